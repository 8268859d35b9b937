/*
 * Tile fonts start from the application's default font and override only size and, for titles,
 * weight.
 */
#include "theme/welcome_theme.h"

namespace kto {

QFont WelcomeTheme::tileTitleFont() {
    QFont f;
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont WelcomeTheme::tileSubtitleFont() {
    QFont f;
    f.setPixelSize(12);
    return f;
}

} // namespace kto
