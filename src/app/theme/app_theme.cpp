/*
 * Defines three fixed colour themes, installs one of them on the application and offers the colour
 * helpers the style code needs. Each theme is built once on first use, and its address then serves
 * as its identity: a single file-wide pointer names the current one. A mode string is resolved to
 * a theme by forThemeMode, and apply makes it current, derives the palette and style sheet from
 * its colours, and announces a change. The system's light or dark preference has to be read before
 * the first palette is replaced, so apply sees to that itself.
 */
#include "theme/app_theme.h"

#include "theme/mark_style_sheet.h"
#include "theme/theme_notifier.h"

#include <QApplication>
#include <QWidget>

namespace kto {

namespace {

// Takes the alpha from the top byte, which the plain QColor constructor for an RGB number ignores.
// The calm theme's scrim, 0x80000000, depends on this to stay translucent.
QColor argb(quint32 value) { return QColor::fromRgba(value); }
const quint32 white = 0xFFFFFFFF, black = 0xFF000000;

AppTheme makeLight() {
    AppTheme t;
    t.name = QStringLiteral("light");
    // A reference into t, so that the assignments below fill the theme being returned; a copy
    // would leave its scheme unset.
    ColorScheme &s = t.scheme;
    s.dark = false;
    s.primary = argb(0xFF1976D2), s.onPrimary = argb(white), s.primaryContainer = argb(0xFFBBDEFB),
    s.onPrimaryContainer = argb(0xFF0D47A1);
    s.secondary = argb(0xFF4CAF50), s.onSecondary = argb(white), s.secondaryContainer = argb(0xFFC8E6C9),
    s.onSecondaryContainer = argb(0xFF1B5E20);
    s.tertiary = argb(0xFFFF9800), s.onTertiary = argb(white), s.tertiaryContainer = argb(0xFFFFE0B2),
    s.onTertiaryContainer = argb(0xFFE65100);
    s.error = argb(0xFFD32F2F), s.onError = argb(white), s.errorContainer = argb(0xFFFFCDD2),
    s.onErrorContainer = argb(0xFFB71C1C);
    s.surface = argb(white), s.onSurface = argb(0xFF212121), s.surfaceVariant = argb(0xFFF5F5F5),
    s.onSurfaceVariant = argb(0xFF2E2E2E);
    s.outline = argb(0xFFBDBDBD), s.outlineVariant = argb(0xFFE0E0E0), s.shadow = argb(black), s.scrim = argb(black);
    s.inverseSurface = argb(0xFF212121), s.onInverseSurface = argb(0xFFFAFAFA), s.inversePrimary = argb(0xFF90CAF9);
    s.background = argb(0xFF9E9E9E), s.onBackground = argb(0xFF212121);
    t.appBarBackground = argb(0xFF1976D2), t.appBarForeground = argb(white);
    t.card = t.dialog = t.bottomSheet = argb(white);
    // The widget colours are written out, not derived from the scheme. The focus border here
    // equals s.primary, as do the raised and text buttons below, so a new primary has to be
    // entered in each place.
    t.fieldFill = argb(0xFFF5F5F5), t.fieldBorder = argb(0xFFBDBDBD), t.fieldFocusBorder = argb(0xFF1976D2),
    t.fieldErrorBorder = argb(0xFFD32F2F);
    t.raisedButtonBackground = argb(0xFF1976D2), t.raisedButtonText = argb(white);
    t.textButton = argb(0xFF1976D2), t.icon = argb(0xFF212121);
    return t;
}

AppTheme makeDark() {
    AppTheme t;
    t.name = QStringLiteral("dark");
    ColorScheme &s = t.scheme;
    s.dark = true;
    s.primary = argb(0xFF90CAF9), s.onPrimary = argb(0xFF0D47A1), s.primaryContainer = argb(0xFF1976D2),
    s.onPrimaryContainer = argb(0xFFE3F2FD);
    s.secondary = argb(0xFF81C784), s.onSecondary = argb(0xFF1B5E20), s.secondaryContainer = argb(0xFF4CAF50),
    s.onSecondaryContainer = argb(0xFFE8F5E8);
    s.tertiary = argb(0xFFFFB74D), s.onTertiary = argb(0xFFE65100), s.tertiaryContainer = argb(0xFFFF9800),
    s.onTertiaryContainer = argb(0xFFFFF3E0);
    s.error = argb(0xFFEF5350), s.onError = argb(0xFFB71C1C), s.errorContainer = argb(0xFFD32F2F),
    s.onErrorContainer = argb(0xFFFFEBEE);
    s.surface = argb(0xFF1E1E1E), s.onSurface = argb(0xFFE0E0E0), s.surfaceVariant = argb(0xFF2D2D2D),
    s.onSurfaceVariant = argb(0xFFBDBDBD);
    s.outline = argb(0xFF424242), s.outlineVariant = argb(0xFF616161), s.shadow = argb(black), s.scrim = argb(black);
    // The inverse primary is the light theme's primary, just as the light theme's inverse primary
    // is this theme's primary.
    s.inverseSurface = argb(0xFFE0E0E0), s.onInverseSurface = argb(0xFF121212), s.inversePrimary = argb(0xFF1976D2);
    s.background = argb(0xFF121212), s.onBackground = argb(0xFFE0E0E0);
    t.appBarBackground = argb(0xFF1E1E1E), t.appBarForeground = argb(0xFFE0E0E0);
    t.card = t.dialog = t.bottomSheet = argb(0xFF1E1E1E);
    t.fieldFill = argb(0xFF2D2D2D), t.fieldBorder = argb(0xFF424242), t.fieldFocusBorder = argb(0xFF90CAF9),
    t.fieldErrorBorder = argb(0xFFEF5350);
    t.raisedButtonBackground = argb(0xFF90CAF9), t.raisedButtonText = argb(0xFF0D47A1);
    t.textButton = argb(0xFF90CAF9), t.icon = argb(0xFFE0E0E0);
    return t;
}

AppTheme makeCalm() {
    AppTheme t;
    t.name = QStringLiteral("calm");
    ColorScheme &s = t.scheme;
    // Counts as dark, yet a dark system preference never selects it; forThemeMode returns it only
    // when asked for it by name.
    s.dark = true;
    s.primary = argb(0xFF2A628F), s.onPrimary = argb(0xFFCAF0F8), s.primaryContainer = argb(0xFF1B4965),
    s.onPrimaryContainer = argb(0xFFCAF0F8);
    s.secondary = argb(0xFFFCBF49), s.onSecondary = argb(0xFF0D1B2A), s.secondaryContainer = argb(0xFF5C4A1A),
    s.onSecondaryContainer = argb(0xFFFCBF49);
    s.tertiary = argb(0xFFF77F00), s.onTertiary = argb(0xFF0D1B2A), s.tertiaryContainer = argb(0xFF6B3D12),
    s.onTertiaryContainer = argb(0xFFFFE4CC);
    s.error = argb(0xFFE57373), s.onError = argb(0xFF0D1B2A), s.errorContainer = argb(0xFF5C2A2A),
    s.onErrorContainer = argb(0xFFFFCDD2);
    s.surface = argb(0xFF152238), s.onSurface = argb(0xFFCAF0F8), s.surfaceVariant = argb(0xFF1B4965),
    s.onSurfaceVariant = argb(0xFFB8D4E3);
    s.outline = argb(0xFF3D6B8C), s.outlineVariant = argb(0xFF4A7A9A), s.shadow = argb(black),
    s.scrim = argb(0x80000000);
    s.inverseSurface = argb(0xFFCAF0F8), s.onInverseSurface = argb(0xFF0D1B2A), s.inversePrimary = argb(0xFF2A628F);
    s.background = argb(0xFF0D1B2A), s.onBackground = argb(0xFFCAF0F8);
    t.appBarBackground = argb(0xFF1B4965), t.appBarForeground = argb(0xFFCAF0F8);
    t.card = t.dialog = t.bottomSheet = argb(0xFF152238);
    // The focus border, like the text button below, takes the tertiary orange, where the light and
    // dark themes use their primary.
    t.fieldFill = argb(0xFF1B4965), t.fieldBorder = argb(0xFF3D6B8C), t.fieldFocusBorder = argb(0xFFF77F00),
    t.fieldErrorBorder = argb(0xFFE57373);
    t.raisedButtonBackground = argb(0xFF2A628F), t.raisedButtonText = argb(0xFFCAF0F8);
    t.textButton = argb(0xFFF77F00), t.icon = argb(0xFFCAF0F8);
    return t;
}

// Returns a reference to the pointer itself, so apply can assign through it. It starts at the
// light theme, so current() has a valid theme to return even before apply has run.
const AppTheme *&currentTheme() {
    static const AppTheme *theme = &AppTheme::lightTheme();
    return theme;
}

} // namespace

// The function-local static is built on the first call and keeps one address until the program
// ends. The current-theme pointer and the comparison in apply both rely on that.
const AppTheme &AppTheme::lightTheme() {
    static const AppTheme t = makeLight();
    return t;
}
const AppTheme &AppTheme::darkTheme() {
    static const AppTheme t = makeDark();
    return t;
}
const AppTheme &AppTheme::calmTheme() {
    static const AppTheme t = makeCalm();
    return t;
}

// The match is exact and case-sensitive. Any other string, an empty one or "Dark" included, falls
// through to the system preference, which counts only in that case.
const AppTheme &AppTheme::forThemeMode(const QString &themeMode, bool systemPrefersDark) {
    if (themeMode == QLatin1String("light"))
        return lightTheme();
    if (themeMode == QLatin1String("dark"))
        return darkTheme();
    if (themeMode == QLatin1String("calm"))
        return calmTheme();
    return systemPrefersDark ? darkTheme() : lightTheme();
}

const AppTheme &AppTheme::current() { return *currentTheme(); }

// Lightness runs from 0 to 255, so 128 splits it in the middle: a window colour of #2D2D2D has
// lightness 45 and counts as dark, #F5F5F5 has 245 and does not. Once a theme is applied, the same
// reading would only report that theme's own window colour.
bool AppTheme::systemPrefersDark() {
    // Captured once, before the first theme replaces the application palette.
    static const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    return dark;
}

// Keeps a pointer to the theme, not a copy, so the object passed in must outlive its time as the
// current theme.
void AppTheme::apply(QApplication &app, const AppTheme &theme) {
    // Called for its side effect: it fixes the system preference before setPalette below
    // overwrites the palette it is read from.
    systemPrefersDark();
    // Compared by address, and before the pointer is overwritten, since afterwards the two would
    // always be equal.
    const bool changed = currentTheme() != &theme;
    // Set ahead of the palette and style sheet, so widgets that react to those changes already get
    // the new theme from current().
    currentTheme() = &theme;
    app.setPalette(theme.palette());
    app.setStyleSheet(theme.styleSheet());
    // Applying the current theme again renews the palette and sheet but sends no signal. That
    // includes a first call with the light theme, which is current from the start.
    if (changed)
        emit ThemeNotifier::instance().themeChanged(theme);
}

QFont AppTheme::font(TextRole role) {
    struct Style {
        int px;
        int weight;
    };
    // Rows are pixel size and weight, indexed by the numeric value of the role. Their order must
    // follow the TextRole enumerators, and a role added there needs a row here, or the lookup
    // reads past the end.
    static const Style styles[] = {{32, 700}, {28, 700}, {24, 700}, {22, 600}, {16, 600},
                                   {14, 600}, {16, 400}, {14, 400}, {12, 400}};
    const Style s = styles[static_cast<int>(role)];
    QFont f;
    f.setPixelSize(s.px);
    f.setWeight(static_cast<QFont::Weight>(s.weight));
    return f;
}

QPalette AppTheme::palette() const {
    const ColorScheme &s = scheme;
    QPalette p;
    // The window gets surfaceVariant and input areas get surface, so in the light theme white
    // fields stand out from a #F5F5F5 window. The scheme's background colour is not used in this
    // palette.
    p.setColor(QPalette::Window, s.surfaceVariant);
    p.setColor(QPalette::WindowText, s.onSurface);
    p.setColor(QPalette::Base, s.surface);
    p.setColor(QPalette::AlternateBase, s.surfaceVariant);
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::PlaceholderText, withOpacity(s.onSurface, 0.5));
    p.setColor(QPalette::Button, s.surface);
    p.setColor(QPalette::ButtonText, s.onSurface);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::ToolTipBase, s.inverseSurface);
    p.setColor(QPalette::ToolTipText, s.onInverseSurface);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::Mid, s.outline);
    // Setting a role without a group writes it for all groups, so these disabled colours must come
    // after the general ones or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, withOpacity(s.onSurface, 0.38));
    p.setColor(QPalette::Disabled, QPalette::WindowText, withOpacity(s.onSurface, 0.38));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, withOpacity(s.onSurface, 0.38));
    // The style etches disabled menu text with Light, white unless set: on a dark menu that etch outshone
    // the dimmed text, so a disabled entry read brighter than an enabled one.
    p.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    return p;
}

QString AppTheme::styleSheet() const {
    const ColorScheme &s = scheme;
    // The first arg call fills %1 to %9 and the second the lowest markers left, %10 to %17, so the
    // arguments must stay in marker order. Rules in brackets match widget properties; a widget
    // whose property changes after it was styled must be polished again to show it. The sheet from
    // markStyleSheet is appended last, so its rules win over equally specific ones here.
    return QStringLiteral("QDialog { background: %1; }"
                          "QToolBar, QMenuBar { background: %2; color: %3; border: none; }"
                          "QToolBar QToolButton, QMenuBar::item { color: %3; background: transparent; }"
                          "QLineEdit, QComboBox, QPlainTextEdit, QTextEdit, QSpinBox { background: %4; color: %5;"
                          " border: 1px solid %6; border-radius: 8px; padding: 6px 8px; }"
                          "QLineEdit:focus, QComboBox:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus {"
                          " border: 2px solid %7; }"
                          "QLineEdit[error=\"true\"] { border: 1px solid %8; }"
                          "QPushButton { background: %9; color: %10; border: none; border-radius: 16px;"
                          " padding: 7px 18px; font-weight: 600; }"
                          "QPushButton:disabled { background: %11; color: %12; }"
                          "QPushButton[flat=\"true\"] { background: transparent; color: %13; }"
                          "QPushButton[flat=\"true\"]:hover { background: %14; }"
                          // After the text-button rule, which would otherwise colour a disabled one as live.
                          "QPushButton[flat=\"true\"]:disabled { background: transparent; color: %12; }"
                          "QPushButton[outlined=\"true\"] { background: transparent; color: %9; border: 1px solid %6; }"
                          "QFrame[card=\"true\"] { background: %15; border-radius: 8px; }"
                          "QToolTip { background: %16; color: %17; border: none; }")
               .arg(cssColor(dialog), cssColor(appBarBackground), cssColor(appBarForeground), cssColor(fieldFill),
                    cssColor(s.onSurface), cssColor(fieldBorder), cssColor(fieldFocusBorder),
                    cssColor(fieldErrorBorder), cssColor(raisedButtonBackground))
               .arg(cssColor(raisedButtonText), cssColor(withOpacity(s.onSurface, 0.12)),
                    cssColor(withOpacity(s.onSurface, 0.38)), cssColor(textButton),
                    cssColor(withOpacity(textButton, 0.08)), cssColor(card), cssColor(s.inverseSurface),
                    cssColor(s.onInverseSurface)) +
           markStyleSheet(*this);
}

// Replaces the alpha instead of scaling it, so a colour that was already translucent ends up at
// exactly this fraction. The fraction runs from 0 to 1; 0.38 gives 96.9, rounded to 97.
QColor withOpacity(const QColor &color, double fraction) {
    QColor c = color;
    c.setAlpha(qRound(fraction * 255));
    return c;
}

QColor mixColors(const QColor &from, const QColor &to, double t) {
    const auto mix = [t](float a, float b) { return float(a + (b - a) * t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

// Writes #AARRGGBB, alpha first, which is the order Qt style sheets read. For example, #212121 at
// opacity 0.12 becomes #1f212121.
QString cssColor(const QColor &color) { return color.name(QColor::HexArgb); }

// Setting a sheet makes Qt restyle the widget and its children even when the text is the same, so
// equal text is skipped. This also stops a loop when it is called from a handler for style
// changes.
void setStyleSheetIfChanged(QWidget *widget, const QString &sheet) {
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

} // namespace kto
