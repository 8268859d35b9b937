// The flow canvas surface's keys: Delete and Backspace remove the selected tasks (after the question),
// Return opens the one selected task's editor, Escape ends a connection drag.

#include "canvas/flow_canvas_surface.h"

#include "builder/builder_controller.h"
#include "canvas/flow_canvas_host.h"
#include "canvas/flow_delete_confirm.h"

#include <QKeyEvent>

namespace kto {

void FlowCanvasSurface::keyPressEvent(QKeyEvent *event) {
    // A reference to the controller's own set, not a copy, so it follows later selection changes.
    const QSet<QString> &selection = controller_.workspace().selectedTaskIds;
    const bool onCanvas = controller_.workspace().onCanvas();
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace: {
        // Ignoring the event lets a parent widget handle the key.
        if (!onCanvas || selection.isEmpty()) {
            event->ignore();
            return;
        }
        if (event->isAutoRepeat())
            return; // a held key deletes once
        const int count = int(selection.size());
        // One selected task reads "1 task", three read "3 tasks".
        const QString message = QStringLiteral("Are you sure you want to delete %1 task%2 from the flow?")
                                    .arg(count)
                                    .arg(count == 1 ? QString() : QStringLiteral("s"));
        // A declined question leaves both the tasks and the selection as they were.
        if (!confirmFlowDeleteIfNeeded(this, controller_.settings().confirmFlowDelete, message,
                                       QStringLiteral("Delete tasks")))
            return;
        // The ids are copied out first, since deleting may change the set that selection refers
        // to.
        const QStringList ids(selection.begin(), selection.end());
        controller_.deleteTasks(ids);
        controller_.setTaskSelection({});
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With no task or several selected, or on a held key, the event goes on to QWidget.
        if (selection.size() == 1 && !event->isAutoRepeat()) {
            host_.requestEditor(*selection.begin());
            return;
        }
        break;
    case Qt::Key_Escape:
        // Outside a connection drag Escape isn't consumed here, so it stays available to the
        // parent widgets.
        if (gesture_ == Gesture::connectionDrag) {
            cancelConnectionDrag();
            return;
        }
        break;
    default: break;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kto
