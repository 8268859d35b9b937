/*
 * Holds the single notifier, made on first use, and ties each restyle callback to its owner's
 * lifetime.
 */
#include "theme/theme_notifier.h"

#include "theme/app_theme.h"

namespace kto {

ThemeNotifier &ThemeNotifier::instance() {
    static ThemeNotifier notifier;
    return notifier;
}

void ThemeNotifier::follow(QObject *owner, std::function<void()> restyle) {
    QObject::connect(&instance(), &ThemeNotifier::themeChanged, owner, [restyle = std::move(restyle)] { restyle(); });
}

} // namespace kto
