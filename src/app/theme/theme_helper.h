#pragma once

#include "theme/app_theme.h"

#include <QWidget>

namespace kto {

// Theme-aware colours for notices and text. Every screen asks these instead of fixing colours; the calm
// theme is tested before the dark one because it is dark too.
class ThemeHelper {
public:
    static bool isDarkTheme(const AppTheme &t = AppTheme::current()) { return t.scheme.dark; }
    // The calm theme is the one with this background; no other theme may use it.
    static bool isCalmTheme(const AppTheme &t = AppTheme::current());
    static QColor getErrorColor(const AppTheme &t = AppTheme::current());
    static QColor getSuccessColor(const AppTheme &t = AppTheme::current());
    static QColor getWarningColor(const AppTheme &t = AppTheme::current());
    static QColor getPrimaryColor(const AppTheme &t = AppTheme::current()) { return t.scheme.primary; }
    static QColor getOnPrimaryColor(const AppTheme &t = AppTheme::current()) { return t.scheme.onPrimary; }
    static QColor getPrimaryTextColor(const AppTheme &t = AppTheme::current()) { return t.scheme.onSurface; }
    static QColor getSecondaryTextColor(const AppTheme &t = AppTheme::current());
    static QColor getPrimaryBorderColor(const AppTheme &t = AppTheme::current());
    static QColor getSurfaceBackgroundColor(const AppTheme &t = AppTheme::current()) { return t.scheme.surface; }
    static QColor getSurfaceVariantBackgroundColor(const AppTheme &t = AppTheme::current());
    static QColor getDisabledColor(const AppTheme &t = AppTheme::current());
    static QColor getDisabledTextColor(const AppTheme &t = AppTheme::current());

    // Draws a widget's text in the secondary text colour of the current theme, and again after every
    // theme change: a colour fixed when the widget was built stays the old theme's (dark grey on dark).
    static void useSecondaryText(QWidget *widget);
    // The WCAG contrast ratio of two opaque colours (1 to 21); text wants at least 4.5.
    static double contrastRatio(const QColor &a, const QColor &b);
    // White or black, whichever reads better on a filled shape (task tiles carry their type's colour).
    static QColor readableInkOn(const QColor &fill);
};

} // namespace kto
