#include "widgets/progress_ring.h"

#include <QPainter>

namespace kto {

ProgressRing::ProgressRing(int diameter, int strokeWidth, const QColor &color, int periodMs, QWidget *parent)
    : QWidget(parent), stroke_(strokeWidth), color_(color), periodMs_(periodMs) {
    setFixedSize(diameter, diameter);
    startTimer(16);
}

void ProgressRing::timerEvent(QTimerEvent *) {
    angle_ = (angle_ + 360 * 16 / periodMs_) % 360;
    if (isVisible())
        update();
}

void ProgressRing::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = stroke_ / 2.0;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPen pen(color_, stroke_, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    p.drawArc(r, -angle_ * 16, 270 * 16);
}

} // namespace kto
