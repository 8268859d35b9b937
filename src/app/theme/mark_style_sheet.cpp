/*
 * Draws the small check, bar and arrow marks as PNG files and builds the style sheet that refers
 * to them. markStyleSheet takes its colours from one theme and asks tick, bar and arrow for image
 * paths; each hands its drawing steps to markFile, which paints only when no file for that shape
 * and colour exists yet. The files share one temporary directory that lasts until the program
 * ends, so a sheet already applied keeps its images.
 */
#include "theme/mark_style_sheet.h"

#include "theme/app_theme.h"
#include "theme/theme_helper.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTemporaryDir>

#include <functional>

namespace kto {

namespace {

constexpr int kMarkPx = 12;

// Style sheets take images by path only: each mark is drawn once per colour into a file of the session.
QString markFile(const QString &kind, const QColor &color, const std::function<void(QPainter &)> &draw) {
    static QTemporaryDir marks;
    // The name carries the alpha as well as the colour, so shades that differ only in opacity get
    // separate files; opaque white gives tick-ffffffff.png.
    QString path = marks.path() + QLatin1Char('/') + kind + QLatin1Char('-') + color.name(QColor::HexArgb).mid(1) +
                   QStringLiteral(".png");
    if (marks.isValid() && !QFileInfo::exists(path)) {
        QPixmap pixmap(kMarkPx * 2, kMarkPx * 2); // drawn at twice the size, for high-density screens
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(2, 2);
        painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(color);
        draw(painter);
        // Painting has to end before the pixmap is saved.
        painter.end();
        pixmap.save(path);
    }
    return path;
}

QString tick(const QColor &color) {
    return markFile(QStringLiteral("tick"), color, [](QPainter &p) {
        p.setBrush(Qt::NoBrush);
        // The round pen reaches one unit past these points, which still lies inside the 12-unit
        // square.
        p.drawPolyline(QPolygonF({{2.5, 6.5}, {5, 9}, {9.5, 3.5}}));
    });
}

// A partly ticked box: a bar across it, in the tick's stroke.
QString bar(const QColor &color) {
    return markFile(QStringLiteral("bar"), color, [](QPainter &p) { p.drawLine(QPointF(3, 6), QPointF(9, 6)); });
}

QString arrow(const QColor &color) {
    return markFile(QStringLiteral("arrow"), color, [](QPainter &p) {
        // Without a pen the triangle keeps its exact 8 by 4 units; a stroke would make it larger.
        p.setPen(Qt::NoPen);
        p.drawPolygon(QPolygonF({{2, 4.5}, {10, 4.5}, {6, 8.5}}));
    });
}

} // namespace

QString markStyleSheet(const AppTheme &theme) {
    const QColor outline = ThemeHelper::getSecondaryTextColor(theme);
    const QColor primary = ThemeHelper::getPrimaryColor(theme);
    const QColor disabled = ThemeHelper::getDisabledTextColor(theme);
    const QString surface = cssColor(ThemeHelper::getSurfaceBackgroundColor(theme));
    // One arg call fills all the markers in a single pass, so a percent sign inside a file path is
    // not taken for a marker. The radio radius of 8px is half of 16px, the 12px indicator plus a
    // 2px border on both sides, which makes it round.
    return QStringLiteral(
               "QCheckBox::indicator, QRadioButton::indicator { width: 12px; height: 12px; border: 2px solid %1;"
               " background: %3; }"
               "QCheckBox::indicator { border-radius: 3px; }"
               "QRadioButton::indicator { border-radius: 8px; }"
               "QCheckBox::indicator:checked { background: %2; border-color: %2; image: url(%5); }"
               "QCheckBox::indicator:indeterminate { background: %2; border-color: %2; image: url(%8); }"
               "QRadioButton::indicator:checked { border-color: %2; background: qradialgradient(cx:0.5, cy:0.5, "
               "radius:0.5, fx:0.5, fy:0.5, stop:0 %2, stop:0.55 %2, stop:0.65 %3, stop:1 %3); }"
               "QCheckBox::indicator:disabled, QRadioButton::indicator:disabled { border-color: %4; }"
               "QCheckBox::indicator:checked:disabled, QCheckBox::indicator:indeterminate:disabled { background: %4; }"
               "QComboBox::drop-down { border: none; }"
               "QComboBox::down-arrow { image: url(%6); width: 12px; height: 12px; }"
               "QComboBox::down-arrow:disabled { image: url(%7); }")
        .arg(cssColor(outline), cssColor(primary), surface, cssColor(disabled),
             tick(ThemeHelper::getOnPrimaryColor(theme)), arrow(outline), arrow(disabled),
             bar(ThemeHelper::getOnPrimaryColor(theme)));
}

} // namespace kto
