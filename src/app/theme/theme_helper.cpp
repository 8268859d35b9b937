/*
 * Turns a theme into the colours that notices and text use. Notice colours are picked from three
 * constants by byTheme; the others come from the theme's scheme, some with a fallback or a
 * replaced alpha. useSecondaryText ties this to ThemeNotifier, so a widget's colour is worked out
 * anew at each change, while the contrast functions work on plain colours without a theme.
 */
#include "theme/theme_helper.h"

#include "theme/theme_notifier.h"

#include <QPointer>
#include <cmath>

namespace kto {

namespace {
QColor byTheme(const AppTheme &t, quint32 light, quint32 dark, quint32 calm) {
    if (ThemeHelper::isCalmTheme(t))
        return QColor::fromRgba(calm);
    return QColor::fromRgba(ThemeHelper::isDarkTheme(t) ? dark : light);
}
// A role the scheme leaves unset is an invalid QColor, and that brings in the fallback.
QColor orFallback(const QColor &color, const QColor &fallback) { return color.isValid() ? color : fallback; }
} // namespace

bool ThemeHelper::isCalmTheme(const AppTheme &t) { return t.scheme.background.rgba() == 0xFF0D1B2A; }

QColor ThemeHelper::getErrorColor(const AppTheme &t) { return byTheme(t, 0xFFD32F2F, 0xFFEF5350, 0xFFE57373); }
QColor ThemeHelper::getSuccessColor(const AppTheme &t) { return byTheme(t, 0xFF4CAF50, 0xFF81C784, 0xFF5FA8D3); }
QColor ThemeHelper::getWarningColor(const AppTheme &t) { return byTheme(t, 0xFFFF9800, 0xFFFFB74D, 0xFFFCBF49); }

QColor ThemeHelper::getSecondaryTextColor(const AppTheme &t) {
    return orFallback(t.scheme.onSurfaceVariant, t.scheme.onSurface);
}
QColor ThemeHelper::getPrimaryBorderColor(const AppTheme &t) {
    return orFallback(t.scheme.outline, t.scheme.onBackground);
}
QColor ThemeHelper::getSurfaceVariantBackgroundColor(const AppTheme &t) {
    return orFallback(t.scheme.surfaceVariant, t.scheme.surface);
}
QColor ThemeHelper::getDisabledColor(const AppTheme &t) { return withOpacity(t.scheme.onSurface, 0.12); }
QColor ThemeHelper::getDisabledTextColor(const AppTheme &t) { return withOpacity(t.scheme.onSurface, 0.38); }

void ThemeHelper::useSecondaryText(QWidget *widget) {
    // The colour is looked up inside the lambda, so each run reads the theme then current. It
    // replaces whatever style sheet the widget had of its own.
    const auto restyle = [target = QPointer<QWidget>(widget)] {
        if (target)
            target->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(getSecondaryTextColor())));
    };
    restyle();
    ThemeNotifier::follow(widget, restyle);
}

double ThemeHelper::contrastRatio(const QColor &a, const QColor &b) {
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // White and black give (1 + 0.05) / (0 + 0.05) = 21, in either order; alpha plays no part.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ThemeHelper::readableInkOn(const QColor &fill) {
    // With pure black one of the two always reaches 4.5:1, whatever the fill.
    const QColor light(Qt::white), dark(Qt::black);
    // The two ratios multiply to 21, so the larger is at least the square root of 21, about 4.58.
    // A tie goes to white.
    return contrastRatio(light, fill) >= contrastRatio(dark, fill) ? light : dark;
}

} // namespace kto
