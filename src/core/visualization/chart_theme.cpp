/*
 * Builds the two chart palettes with their shared fonts. The dark theme is the light one with its
 * colours replaced, so a change to a font in light() reaches both.
 */
#include "visualization/chart_theme.h"

namespace kto {

namespace {

// Sizes are in pixels, not points, so they don't vary with the paint device's resolution. Weight
// 400 is normal and 600 semi-bold.
QFont font(int pixelSize, int weight) {
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace

ChartTheme ChartTheme::light() {
    ChartTheme t;
    t.surface = QColor(0xFF, 0xFF, 0xFF);
    t.onSurface = QColor(0x1C, 0x1B, 0x1F);
    t.muted = QColor(0x5F, 0x5E, 0x66);
    t.primary = QColor(0x19, 0x76, 0xD2);
    t.outline = QColor(0x79, 0x74, 0x7E);
    t.error = QColor(0xD3, 0x2F, 0x2F);
    t.surfaceContainerHighest = QColor(0xC4, 0xC6, 0xCF);
    t.inverseSurface = QColor(0x31, 0x30, 0x33);
    t.onInverseSurface = QColor(0xF4, 0xEF, 0xF4);
    t.title = font(18, 600);
    t.body = font(14, 400);
    t.small = font(12, 400);
    t.label = font(11, 400);
    return t;
}

ChartTheme ChartTheme::dark() {
    // Only the fonts survive from light(). A colour added to the theme must be set below too, or
    // the dark theme shows the light value.
    ChartTheme t = light();
    t.surface = QColor(0x1E, 0x1F, 0x22);
    t.onSurface = QColor(0xE6, 0xE1, 0xE5);
    t.muted = QColor(0xAE, 0xAA, 0xB4);
    t.primary = QColor(0x90, 0xCA, 0xF9);
    t.outline = QColor(0x93, 0x8F, 0x99);
    t.error = QColor(0xF2, 0xB8, 0xB5);
    t.surfaceContainerHighest = QColor(0x4A, 0x4B, 0x52);
    t.inverseSurface = QColor(0xE6, 0xE1, 0xE5);
    t.onInverseSurface = QColor(0x31, 0x30, 0x33);
    return t;
}

} // namespace kto
