#pragma once

#include <QString>

namespace kto {

// The mode chosen on the welcome screen; the index order is stored.
enum class AppMode { NotSelected, ACL_Raruzaziz, Quindle };

inline QString appModeText(AppMode mode) {
    switch (mode) {
    case AppMode::ACL_Raruzaziz: return QStringLiteral("AppMode.ACL_Raruzaziz");
    case AppMode::Quindle: return QStringLiteral("AppMode.Quindle");
    case AppMode::NotSelected: break;
    }
    return QStringLiteral("AppMode.NotSelected");
}

} // namespace kto
