/*
 * Supplies constant colours and fonts, built afresh on each call, with no shared state; for tile
 * text the hovered flag picks the brighter of two shades.
 */
#pragma once

#include <QColor>
#include <QFont>

namespace kto {

// The welcome screen's fixed dark look; it does not follow the application theme.
struct WelcomeTheme {
    static QColor accentBlue() { return QColor::fromRgba(0xFF3B82F6); }
    static QColor heading() { return QColor::fromRgba(0xFFF1F5F9); }
    static QColor name() { return QColor::fromRgba(0xFFE2E8F0); }
    static QColor tagline() { return QColor::fromRgba(0xFF94A3B8); }
    static QColor caption() { return QColor::fromRgba(0xFF64748B); }
    static QColor exit() { return QColor::fromRgba(0xFF991B1B); }
    static QColor pageBackground() { return QColor::fromRgba(0xFF050A12); }

    static QFont tileTitleFont();
    // Hovered has the value of heading(), at rest that of name(); the numbers are written out
    // again, so changing one place leaves the other as it was.
    static QColor tileTitleColor(bool hovered) { return QColor::fromRgba(hovered ? 0xFFF1F5F9 : 0xFFE2E8F0); }
    static QFont tileSubtitleFont();
    static QColor tileSubtitleColor(bool hovered) { return QColor::fromRgba(hovered ? 0xFF94A3B8 : 0xFF64748B); }
};

} // namespace kto
