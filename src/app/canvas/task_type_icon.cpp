/*
 * Supplies a task type's colour, pixmap and icon from its registered style and paints the glyph
 * for tiles. Type names other than "Benford Analysis" are painted from a material icon pixmap;
 * that one is drawn as a vector curve with axes, scaled to the square.
 */
#include "canvas/task_type_icon.h"

#include "canvas/canvas_ink.h"
#include "canvas/task_tile_content.h"
#include "model/task/task_type_info.h"
#include "widgets/material_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace kto {

QColor TaskTypeIcon::color(TaskType type) { return QColor::fromRgba(TaskTypeInfo::getStyle(type).color); }

// An invalid colour, which is the default argument, selects the type's own colour; icon follows
// the same rule.
QPixmap TaskTypeIcon::pixmap(TaskType type, int size, const QColor &color) {
    const TaskTypeStyle &style = TaskTypeInfo::getStyle(type);
    return MaterialIcons::pixmap(style.icon.name, size, color.isValid() ? color : TaskTypeIcon::color(type),
                                 style.icon.mirrored);
}

QIcon TaskTypeIcon::icon(TaskType type, const QColor &color) {
    const TaskTypeStyle &style = TaskTypeInfo::getStyle(type);
    return MaterialIcons::icon(style.icon.name, color.isValid() ? color : TaskTypeIcon::color(type),
                               style.icon.mirrored);
}

void TaskTypeIcon::paint(QPainter &p, const QRectF &square, const QString &typeName, const MaterialIcon &icon,
                         const QColor &color) {
    if (typeName != QLatin1String("Benford Analysis")) {
        // The pixmap is requested at the device's pixel ratio to stay sharp on scaled screens; a
        // painter without a device counts as 1.0.
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        p.drawPixmap(square.topLeft(),
                     canvas_ink::iconPixmap(icon.name, int(square.width()), color, icon.mirrored, dpr));
        return;
    }
    const double w = square.width();
    const double h = square.height();
    // The insets scale with the width: a 40 by 40 square gives b = 4, a baseline at 36.6, a right
    // end at 38 and an axis top at 1.4.
    const double b = 0.1 * w;
    const double y0 = h - 0.85 * b;
    const double c = w - 0.5 * b;
    const double d = 0.35 * b;
    p.save();
    p.translate(square.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(canvas_ink::withAlpha(color, 0.4), benfordAxisWidth(w), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(b, y0), QPointF(c, y0));
    p.drawLine(QPointF(b, y0), QPointF(b, d));
    const QList<QPointF> points = benfordCurvePoints(w, h);
    QPainterPath curve(points.first());
    for (int i = 1; i < points.size(); ++i) {
        // Both control points sit halfway across, at the heights of the two ends. From (10, 5) to
        // (20, 15) they are (15, 5) and (15, 15), so the curve is level at each point and the
        // segments join without a kink.
        const double midX = (points[i - 1].x() + points[i].x()) / 2;
        curve.cubicTo(QPointF(midX, points[i - 1].y()), QPointF(midX, points[i].y()), points[i]);
    }
    // The fill needs a closed shape down to the baseline. Closing a copy keeps the stroked curve
    // open, so no line is drawn along its sides.
    QPainterPath area = curve;
    area.lineTo(c, y0);
    area.lineTo(b, y0);
    area.closeSubpath();
    p.fillPath(area, canvas_ink::withAlpha(color, 0.18));
    p.strokePath(curve, QPen(color, benfordCurveWidth(w), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.restore();
}

} // namespace kto
