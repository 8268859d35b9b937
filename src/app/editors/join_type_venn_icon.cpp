/*
 * Draws two overlapping circles as a fixed-size widget: the constructor stores the style and size,
 * and each paint derives its geometry from the widget's width and height, filling the circle parts
 * first and outlining both circles last.
 */
#include "editors/join_type_venn_icon.h"

#include "editors/join_editor_widgets.h"

#include <QPainter>
#include <QPainterPath>

namespace kto {

JoinTypeVennIcon::JoinTypeVennIcon(JoinVennStyle style, int size, QWidget *parent)
    : QWidget(parent), style_(style), size_(size) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize JoinTypeVennIcon::sizeHint() const { return {size_, qRound(size_ * 0.72)}; }

void JoinTypeVennIcon::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    // The radius follows the height while the centres follow the width. At a size of 50 the widget
    // is 50 by 36, so the radius is 15.12 and the centres lie 14 apart, less than two radii, which
    // makes the circles overlap.
    const double r = 0.42 * h;
    QPainterPath left, right;
    left.addEllipse(QPointF(0.36 * w, 0.52 * h), r, r);
    right.addEllipse(QPointF(0.64 * w, 0.52 * h), r, r);
    const QPainterPath both = left.intersected(right);
    const QColor leftFill(0x42, 0xA5, 0xF5);
    const QColor rightFill(0x66, 0xBB, 0x6A);
    if (style_ == JoinVennStyle::left || style_ == JoinVennStyle::full)
        painter.fillPath(left.subtracted(right), leftFill);
    if (style_ == JoinVennStyle::right || style_ == JoinVennStyle::full)
        painter.fillPath(right.subtracted(left), rightFill);
    // The overlap is striped for every type: the rows both sides match.
    const QRectF bounds = both.boundingRect();
    if (bounds.left() < bounds.right() && bounds.top() < bounds.bottom()) {
        painter.save();
        // The stripes are plain rectangles, so the clip cuts them to the overlap; restore() lifts
        // it before the outlines are drawn.
        painter.setClipPath(both);
        bool first = true;
        for (double x = bounds.left() - 2.5; x < bounds.right() + 2.5; x += 2.5, first = !first)
            painter.fillRect(QRectF(x, bounds.top() - 1, 2.5, bounds.height() + 2), first ? leftFill : rightFill);
        painter.restore();
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(joinSideColor(0), 1.8));
    painter.drawPath(left);
    painter.setPen(QPen(joinSideColor(1), 1.8));
    painter.drawPath(right);
}

} // namespace kto
