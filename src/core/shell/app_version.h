#pragma once

#include <QString>

namespace kto {

// The version this build reports and compares against the downloads page.
inline QString appVersion() { return QStringLiteral("1.4.0"); }

} // namespace kto
