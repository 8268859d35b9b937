#include "theme/theme_helper.h"

namespace kto {

namespace {
QColor byTheme(const AppTheme &t, quint32 light, quint32 dark, quint32 calm) {
    if (ThemeHelper::isCalmTheme(t))
        return QColor::fromRgba(calm);
    return QColor::fromRgba(ThemeHelper::isDarkTheme(t) ? dark : light);
}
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

} // namespace kto
