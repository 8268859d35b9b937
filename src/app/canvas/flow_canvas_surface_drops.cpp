// Ribbon and sidebar entries dropped on the flow canvas surface: a task type, a table, a script, a flow
// or a chart becomes a task where it is dropped, or takes its place in the connection it is dropped on,
// which glows while an entry is dragged over it.

#include "canvas/flow_canvas_surface.h"

#include "builder/builder_controller.h"
#include "canvas/canvas_payload.h"
#include "canvas/connector_geometry.h"
#include "canvas/flow_canvas_geometry.h"
#include "canvas/flow_canvas_host.h"
#include "canvas/visualization_drop.h"
#include "model/task/do_flow_config.h"
#include "project/duckdb_manager.h"
#include "widgets/background_task.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QVariantAnimation>

namespace kto {

namespace g = flow_geometry;

void FlowCanvasSurface::dragEnterEvent(QDragEnterEvent *event) {
    // Accepting here only lets the drag go on; the payload is not kept, so each later move and the
    // drop read it from the mime data again.
    if (acceptedPayload(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FlowCanvasSurface::dragMoveEvent(QDragMoveEvent *event) {
    if (!acceptedPayload(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The event gives widget coordinates, and scene() takes off the origin to match stored
    // positions: with the origin at (12, 40), a pointer at (112, 140) becomes (100, 100).
    entryHover_ = scene(event->position());
    // The pulse loops without end once started, so a drag that leaves and one that drops must both
    // stop it.
    if (pulse_->state() != QAbstractAnimation::Running)
        pulse_->start();
    update();
}

void FlowCanvasSurface::dragLeaveEvent(QDragLeaveEvent *) {
    pulse_->stop();
    // While this point is set, frame() emphasizes the connection near it, so it has to go when the
    // entry leaves.
    entryHover_.reset();
    update();
}

void FlowCanvasSurface::dropEvent(QDropEvent *event) {
    std::optional<CanvasPayload> payload = acceptedPayload(event->mimeData());
    if (!payload) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    dropEntry(*payload, scene(event->position()));
}

void FlowCanvasSurface::dropEntry(const CanvasPayload &payload, const QPointF &p) {
    const QSizeF canvas = sceneSize();
    // The tile is centred on the drop point, as an insertion centres it on the connection.
    QPointF q = g::insertedTaskPosition(p);
    // Only the tile's position q snaps to the grid. The connection search and the insertion keep
    // the raw point p, so snapping can't change which connection is hit.
    if (controller_.settings().snapToGrid)
        q = g::snapStoredPosition(q, canvas);
    // This is the tolerance frame() sets as the hover threshold during an entry drag, so the
    // highlight and the drop measure nearness alike. Without a connection in reach, the entry is
    // placed at q.
    const std::optional<TaskConnection> onto =
        connectionNearPoint(controller_.flow().connections, p, controller_.flow().tasks, g::kDropOnConnectionTolerance);
    // Stays empty unless a task was really made; the editor request below relies on that.
    QString insertedId;
    switch (payload.kind) {
    case CanvasPayloadKind::taskType:
        if (onto) {
            // A refused insertion must leave no id behind, or an editor would be requested for it.
            if (!controller_.insertTaskOnConnection(payload.name, p, *onto, &insertedId))
                insertedId.clear();
        } else {
            insertedId = controller_.addCanvasTask(payload.name, q);
        }
        // Only a task that took its place in a connection has fields to edit; one dropped on empty
        // canvas waits for its input.
        if (onto && !insertedId.isEmpty() && controller_.opensEditorForNewTask(payload.name))
            host_.requestEditorSoon(insertedId);
        break;
    // Tables, scripts and flows open no editor here, so their insertions pass a null pointer for
    // the new task's id.
    case CanvasPayloadKind::table:
        if (onto)
            controller_.insertTaskOnConnection(QStringLiteral("Open Table"), p, *onto, nullptr, payload.tableName);
        else
            controller_.addCanvasTask(QStringLiteral("Open Table"), q, payload.tableName);
        break;
    case CanvasPayloadKind::script:
        if (onto)
            controller_.insertTaskOnConnection(QStringLiteral("Do SCRIPT"), p, *onto, nullptr, {}, payload.scriptName);
        else
            controller_.addCanvasTask(QStringLiteral("Do SCRIPT"), q, {}, payload.scriptName);
        break;
    case CanvasPayloadKind::flow:
        if (onto)
            controller_.insertTaskOnConnection(QStringLiteral("Do Flow"), p, *onto, nullptr, {}, {},
                                               DoFlowConfig{payload.flowId, payload.flowName});
        else
            placeFlow(payload, q);
        break;
    case CanvasPayloadKind::visualization: placeVisualization(payload, q); break; // never inserted
    case CanvasPayloadKind::macro:
        host_.showNotice(QStringLiteral("Macros are disabled in this build (planned for a later release)."),
                         QColor(0xFFFF9800));
        break;
    }
    // Reached for every kind, also when only a notice was shown, so the glow, the picker and the
    // selection never outlast a drop. An editor requested above opens after this.
    clearDragState();
}

std::optional<CanvasPayload> FlowCanvasSurface::acceptedPayload(const QMimeData *mime) const {
    // The format is tested first, so foreign drags are turned away before any JSON is parsed.
    if (!mime || !mime->hasFormat(QString::fromLatin1(kCanvasEntryMimeType)))
        return std::nullopt;
    std::optional<CanvasPayload> payload =
        classifyCanvasPayload(parseJson(QString::fromUtf8(mime->data(QString::fromLatin1(kCanvasEntryMimeType)))));
    if (!payload)
        return std::nullopt;
    const bool quindle = controller_.mode() == AppMode::Quindle;
    const bool macro = controller_.workspace().viewMode == UiViewMode::macroEdit;
    // The mode, the view and the open flow's id all count here, so the same entry can be accepted
    // on one canvas and refused on another.
    if (!canvasAcceptsPayload(*payload, quindle, macro, controller_.flow().flowId.value_or(QString())))
        return std::nullopt;
    return payload;
}

void FlowCanvasSurface::placeFlow(const CanvasPayload &payload, const QPointF &q) {
    if (controller_.mode() != AppMode::Quindle || controller_.workspace().viewMode == UiViewMode::macroEdit)
        return;
    const QString id = payload.flowId.trimmed();
    // A name of blanks alone falls back to "Flow", while "  Orders " becomes "Orders".
    const QString name = payload.flowName.trimmed().isEmpty() ? QStringLiteral("Flow") : payload.flowName.trimmed();
    // The id must not be empty, because a flow without an id of its own would otherwise match an
    // entry without one and be reported as embedding itself.
    if (!id.isEmpty() && id == controller_.flow().flowId.value_or(QString())) {
        host_.showNotice(QStringLiteral("Cannot embed the current flow \"") + name + QStringLiteral("\" into itself."),
                         QColor(0xFFFF9800));
        return;
    }
    // The tile's name is derived from the flow's name, while the encoded input data carries the
    // trimmed id and name.
    controller_.addTask({.type = QStringLiteral("Do Flow"),
                         .position = q,
                         .name = DoFlowConfig::canvasTaskName(name),
                         .inputData = DoFlowConfig{id, name}.encode()});
}

// The stored chart is read off the user-interface thread; the task is added once it is known.
void FlowCanvasSurface::placeVisualization(const CanvasPayload &payload, const QPointF &q) {
    if (controller_.mode() != AppMode::Quindle)
        return;
    // The job holds its own share of the manager, which therefore lives until the read is over,
    // even if the controller lets go of it.
    const std::shared_ptr<DuckDbManager> manager = controller_.databaseManager().share();
    const QString path = controller_.session().ktoProjectPath.value_or(QString());
    // The id and name are copied because the payload belongs to the drop handler and is gone by
    // the time the job runs.
    const QString id = payload.visualizationId;
    const QString name = payload.visualizationName;
    runInBackground<VisualizationDropTask>(
        this, [manager, path, id, name] { return visualizationDropTask(*manager, path, id, name); },
        [this, q](std::optional<VisualizationDropTask> task, const QString &) {
            // Without a result no task is added. Otherwise it lands at the q captured at the drop,
            // however long the read took.
            if (task)
                controller_.addTask({.type = QStringLiteral("Visualization"),
                                     .position = q,
                                     .name = task->name,
                                     .inputData = task->inputData});
        });
}

// Everything a drop or a deletion ends: drags, the picker, the selection.
void FlowCanvasSurface::clearDragState() {
    pulse_->stop();
    entryHover_.reset();
    cancelConnectionDrag();
    host_.closePicker();
    controller_.setTaskSelection({});
}

} // namespace kto
