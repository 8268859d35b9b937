#include "widgets/grabbing_cursor.h"

#include <QDrag>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kto::GrabbingCursor {

namespace {

constexpr int kSize = 24; // logical pixels; the hot spot is the centre

// A fist seen from the back: four folded fingers over the palm, the thumb tucked in on the left.
QPixmap paintHand(qreal ratio) {
    QPixmap out(QSize(kSize, kSize) * ratio);
    out.setDevicePixelRatio(ratio);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath hand;
    for (int i = 0; i < 4; ++i) {
        QPainterPath finger;
        finger.addRoundedRect(QRectF(6 + i * 3.25, 6.5, 3.5, 7), 1.75, 1.75);
        hand = hand.united(finger);
    }
    QPainterPath palm;
    palm.addRoundedRect(QRectF(5.5, 9.5, 14, 10.5), 4, 4);
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(3.5, 10.5, 5, 6.5), 2.5, 2.5);
    hand = hand.united(palm).united(thumb).simplified();
    p.setPen(QPen(Qt::black, 1.25, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(hand);
    // The folds between the fingers.
    p.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::RoundCap));
    for (int i = 1; i < 4; ++i)
        p.drawLine(QPointF(6 + i * 3.25, 8.5), QPointF(6 + i * 3.25, 12));
    return out;
}

} // namespace

QPixmap pixmap() {
    static const QPixmap hand = paintHand(qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    return hand;
}

void applyTo(QDrag &drag, Qt::DropActions actions) {
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction})
        if (actions & action)
            drag.setDragCursor(pixmap(), action);
}

} // namespace kto::GrabbingCursor
