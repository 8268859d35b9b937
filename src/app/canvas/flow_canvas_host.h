#pragma once

#include <QPointF>
#include <QString>
#include <optional>

class QColor;
class QPoint;
class QScrollArea;

namespace kto {

// What the painted flow surface asks of the canvas that holds it: the scroll area it lies in, the
// connection task picker, the hint and notices shown over it, and the editors and menus of tasks.
class FlowCanvasHost {
public:
    // A connection waiting for the picker's choice: its source and where the new task will be placed.
    struct PendingConnection {
        QString sourceId;
        QPointF taskPosition;
    };

    virtual ~FlowCanvasHost() = default;
    virtual QScrollArea &scrollArea() = 0;
    virtual std::optional<PendingConnection> pendingConnection() const = 0;
    // A connection dragged from the source and released on empty canvas at the point picks its new task.
    virtual void openPicker(const QString &sourceId, const QPointF &releasePoint) = 0;
    virtual void closePicker() = 0;
    // An empty text hides the hint.
    virtual void showConnectionHint(const QString &text) = 0;
    virtual void showNotice(const QString &text, const QColor &color) = 0;
    virtual void showTaskContextMenu(const QString &taskId, const QPoint &globalPos) = 0;
    virtual void requestEditor(const QString &taskId) = 0;
    // The editor opens after the caller's own work (a new task is connected before its editor opens).
    virtual void requestEditorSoon(const QString &taskId) = 0;
};

} // namespace kto
