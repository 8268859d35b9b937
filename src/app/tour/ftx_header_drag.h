#pragma once

// Lets a card be dragged by its header: it watches the header's press, move and release and hands each
// move's distance to the card, which clamps its new place itself.

#include <QObject>
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace kto {

class FtxHeaderDrag : public QObject {
    Q_OBJECT
public:
    // Owned by the header; the header shows a grab cursor.
    FtxHeaderDrag(QWidget *header, std::function<void(QPointF delta)> moveBy);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *header_;
    std::function<void(QPointF)> moveBy_;
    std::optional<QPointF> from_;
};

// A header of this object name for a card that keeps its own place: each move adds its distance to the
// stored place (the card's current one when none is stored), then place() lays the card out, clamped.
QWidget *makeFtxDragHeader(const QString &objectName, QWidget *card, std::optional<QPointF> &stored,
                           std::function<void()> place);

} // namespace kto
