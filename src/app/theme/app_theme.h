#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

namespace kto {

// The colour roles of one theme.
struct ColorScheme {
    bool dark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor outline, outlineVariant, shadow, scrim;
    QColor inverseSurface, onInverseSurface, inversePrimary;
    QColor background, onBackground;
};

enum class TextRole {
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall
};

// One of the three themes: a colour scheme plus the colours of the common components.
struct AppTheme {
    QString name;
    ColorScheme scheme;
    QColor appBarBackground, appBarForeground;
    QColor card, dialog, bottomSheet;
    QColor fieldFill, fieldBorder, fieldFocusBorder, fieldErrorBorder;
    QColor raisedButtonBackground, raisedButtonText;
    QColor textButton, icon;

    static const AppTheme &lightTheme();
    static const AppTheme &darkTheme();
    static const AppTheme &calmTheme();

    // The theme the setting asks for: "light", "dark" and "calm" exactly; any other text follows the
    // system's light or dark preference (never calm).
    static const AppTheme &forThemeMode(const QString &themeMode, bool systemPrefersDark);

    // The theme in force for the whole application (light until one is applied).
    static const AppTheme &current();
    // Applies the theme to every window: palette, component style sheet and the current theme.
    static void apply(QApplication &app, const AppTheme &theme);
    // Whether the desktop's own palette is dark (read before any theme was applied).
    static bool systemPrefersDark();

    // Pixel size and weight of a text style (the same in all three themes).
    static QFont font(TextRole role);

    QPalette palette() const;
    QString styleSheet() const;
};

// A colour with its alpha replaced by the given share of full.
QColor withOpacity(const QColor &color, double fraction);
// The colour a share `t` of the way from `from` to `to`, alpha included.
QColor mixColors(const QColor &from, const QColor &to, double t);
// "#AARRGGBB" for style sheets.
QString cssColor(const QColor &color);
// Sets a style sheet only when it changes: every set re-polishes the widget and all its children.
void setStyleSheetIfChanged(QWidget *widget, const QString &sheet);

} // namespace kto
