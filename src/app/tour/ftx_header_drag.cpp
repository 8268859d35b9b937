#include "tour/ftx_header_drag.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace kto {

FtxHeaderDrag::FtxHeaderDrag(QWidget *header, std::function<void(QPointF delta)> moveBy)
    : QObject(header), header_(header), moveBy_(std::move(moveBy)) {
    header_->setCursor(Qt::OpenHandCursor);
    header_->installEventFilter(this);
}

bool FtxHeaderDrag::eventFilter(QObject *watched, QEvent *event) {
    if (watched != header_)
        return false;
    // Only the mouse cases below may read the event as a mouse event; the header sees every kind.
    const auto pointer = [event] { return static_cast<QMouseEvent *>(event)->globalPosition(); };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        from_ = pointer();
        header_->setCursor(Qt::ClosedHandCursor);
        return true;
    case QEvent::MouseMove:
        if (from_) {
            // The card moves while this runs, so the next distance is taken from where the pointer is now.
            const QPointF now = pointer();
            const QPointF delta = now - *from_;
            from_ = now;
            moveBy_(delta);
        }
        return true;
    case QEvent::MouseButtonRelease:
        from_.reset();
        header_->setCursor(Qt::OpenHandCursor);
        return true;
    default: return false;
    }
}

QWidget *makeFtxDragHeader(const QString &objectName, QWidget *card, std::optional<QPointF> &stored,
                           std::function<void()> place) {
    auto *header = new QWidget;
    header->setObjectName(objectName);
    header->setAttribute(Qt::WA_StyledBackground);
    new FtxHeaderDrag(header, [card, &stored, place = std::move(place)](QPointF delta) {
        stored = stored.value_or(QPointF(card->pos())) + delta;
        place();
    });
    return header;
}

} // namespace kto
