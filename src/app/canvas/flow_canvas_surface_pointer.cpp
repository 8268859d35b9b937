// The flow canvas surface's pointer gestures: a press on a tile and its drag with the selection, a
// connection dragged from an output point, a click on a connection, and the marquee on the background.

#include "canvas/flow_canvas_surface.h"

#include "builder/builder_controller.h"
#include "canvas/connection_details_dialog.h"
#include "canvas/connection_rules.h"
#include "canvas/connector_geometry.h"
#include "canvas/flow_canvas_geometry.h"
#include "canvas/flow_canvas_host.h"
#include "platform/console.h"
#include "theme/theme_helper.h"

#include <QApplication>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>

namespace kto {

namespace g = flow_geometry;

// Decides which gesture the later move and release events carry on, by testing targets in a fixed
// order: output points, tiles, loop header strips, connections, then the bare background. The
// first hit wins, so reordering the tests changes what a click on overlapping items does.
void FlowCanvasSurface::mousePressEvent(QMouseEvent *event) {
    const QPointF p = scene(event->position());
    if (event->button() == Qt::RightButton) {
        openContextMenu(p, event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    // The drag threshold and the grab offset are both measured from this point, not from the first
    // move.
    pressPos_ = p;
    const QList<RaruzazizTask> &tasks = controller_.flow().tasks;
    // Output points stick out of their tiles: they are tested first, top-most first.
    for (auto it = tasks.crbegin(); it != tasks.crend(); ++it) {
        const TaskTypeStyle &style = TaskTypeInfo::getStyle(TaskTypeInfo::getTaskTypeFromString(it->type));
        if (style.hasOutput && g::outputPointRect(it->position).contains(p)) {
            printLine(QStringLiteral("Starting connection from output of ") + it->name);
            gesture_ = Gesture::connectionDrag;
            dragSourceId_ = it->id;
            dragStart_ = g::connectionDragStart(it->position, p);
            dragEnd_ = p;
            dragTargetId_.clear();
            update();
            return;
        }
    }
    if (const std::optional<QString> id = g::taskAtPoint(tasks, p)) {
        gesture_ = Gesture::tilePress;
        pressTaskId_ = *id;
        return;
    }
    if (pressGroupHeader(p))
        return; // the strip takes the pointer: no marquee starts on it
    if (const std::optional<TaskConnection> hit =
            connectionNearPoint(controller_.flow().connections, p, tasks, g::kConnectionClickTolerance)) {
        // Set before exec(), which runs an event loop of its own: a move or release that arrives
        // during or after the dialog must find no gesture to carry on.
        gesture_ = Gesture::none;
        ConnectionDetailsDialog dialog(controller_, *hit, this);
        dialog.exec();
        return;
    }
    gesture_ = Gesture::marquee;
    marqueeStart_ = p;
    // Stays empty until the pointer moves, which is how endMarquee() tells a plain click from a
    // drawn marquee.
    marqueeEnd_.reset();
}

void FlowCanvasSurface::mouseMoveEvent(QMouseEvent *event) {
    const QPointF p = scene(event->position());
    const QList<RaruzazizTask> &tasks = controller_.flow().tasks;
    switch (gesture_) {
    case Gesture::tilePress:
        // Up to the platform's drag distance the press still counts as a click, so a slight tremor
        // does not move the tile. With a distance of 10, an offset of (4, 5) sums to 9 and is
        // ignored, while (4, 6) starts the drag.
        if ((p - pressPos_).manhattanLength() < QApplication::startDragDistance())
            return;
        // The move that crosses the threshold falls through to dragTiles(), so the tile catches up
        // with the pointer at once instead of waiting for the next move.
        beginTileDrag();
        [[fallthrough]];
    case Gesture::tileDrag: dragTiles(p); return;
    case Gesture::connectionDrag: dragConnection(p); return;
    case Gesture::marquee:
        marqueeEnd_ = p;
        controller_.setTaskSelection(g::tasksInRect(tasks, QRectF(marqueeStart_, p)));
        update();
        return;
    case Gesture::none: break;
    }
    pointer_ = p;
    const QString hovered = g::taskAtPoint(tasks, p).value_or(QString());
    hoverTaskId_ = hovered;
    update();
}

void FlowCanvasSurface::mouseReleaseEvent(QMouseEvent *event) {
    // Gestures start with the left button only, so letting go of another button in the middle of a
    // drag leaves the drag running.
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF p = scene(event->position());
    // The gesture is copied and reset first, so that the handlers below, and sync() after them,
    // already find gesture_ at none.
    const Gesture gesture = gesture_;
    gesture_ = Gesture::none;
    switch (gesture) {
    case Gesture::tilePress:
        // With Shift the click toggles the tile: remove() returns false for an unselected id,
        // which is then added. With A and B selected, a click on B leaves A, and a click on C
        // gives A, B and C.
        if (event->modifiers() & Qt::ShiftModifier) {
            QSet<QString> selection = controller_.workspace().selectedTaskIds;
            if (!selection.remove(pressTaskId_))
                selection.insert(pressTaskId_);
            controller_.setTaskSelection(QStringList(selection.begin(), selection.end()));
        } else {
            host_.requestEditor(pressTaskId_);
        }
        break;
    case Gesture::tileDrag: endTileDrag(); break;
    case Gesture::connectionDrag: endConnectionDrag(p); break;
    case Gesture::marquee: endMarquee(p); break;
    case Gesture::none: break;
    }
    sync(); // the gesture has ended: the scene may move again
}

void FlowCanvasSurface::beginTileDrag() {
    gesture_ = Gesture::tileDrag;
    const QSet<QString> &selection = controller_.workspace().selectedTaskIds;
    // Dragging a tile from outside the selection drops that selection, so no unrelated tiles come
    // along.
    if (!selection.contains(pressTaskId_))
        controller_.setTaskSelection({});
    // Read after the possible clearing above. The whole selection moves only if it has two or more
    // tasks and the pressed one is among them; otherwise the pressed task moves alone.
    const QSet<QString> moving = controller_.workspace().selectedTaskIds.size() > 1 &&
                                         controller_.workspace().selectedTaskIds.contains(pressTaskId_)
                                     ? controller_.workspace().selectedTaskIds
                                     : QSet<QString>{pressTaskId_};
    // These positions stay fixed for the whole drag, and dragTiles() works out each step from
    // them. An id with no task in the flow is left out.
    startPositions_.clear();
    for (const QString &id : moving)
        if (const RaruzazizTask *task = controller_.flow().task(id))
            startPositions_.insert(id, task->position);
    // Taken from the press point, so the tile does not jump when the drag begins. A tile at (100,
    // 80) pressed at (130, 95) gives (-30, -15); with the pointer at (150, 95) it lands at (120,
    // 80).
    grabOffset_ = startPositions_.value(pressTaskId_) - pressPos_;
    hoverTaskId_.clear();
}

void FlowCanvasSurface::dragTiles(const QPointF &p) {
    if (!grabOffset_ || !startPositions_.contains(pressTaskId_))
        return;
    const QSizeF canvas = sceneSize();
    QPointF landing = p + *grabOffset_;
    landing = controller_.settings().snapToGrid ? g::snappedTaskPositionForPointer(p, *grabOffset_, canvas)
                                                : QPointF(std::max(0.0, landing.x()), std::max(0.0, landing.y()));
    // The pressed tile leads: its landing place, snapped or not, gives one offset for all the
    // moving tiles. The others keep their distance to it and need not land on the grid themselves.
    const QPointF delta = landing - startPositions_.value(pressTaskId_);
    QHash<QString, QPointF> positions;
    for (auto it = startPositions_.begin(); it != startPositions_.end(); ++it) {
        // Each tile is held at zero on its own, so a group pushed against the edge closes up:
        // starts of 100 and 40 moved by -80 give 20 and 0. Because the sum begins at the start
        // positions, moving back restores the spacing.
        const QPointF moved = it.value() + delta;
        positions.insert(it.key(), QPointF(std::max(0.0, moved.x()), std::max(0.0, moved.y())));
    }
    controller_.moveTasksDuringDrag(positions);
    hoverTaskId_ = g::taskUnderDrag(controller_.flow().tasks, p).value_or(QString());
    autoScrollTo(p);
}

void FlowCanvasSurface::endTileDrag() {
    grabOffset_.reset();
    // Has to be read before the map is cleared on the next line.
    const bool single = startPositions_.size() == 1;
    startPositions_.clear();
    controller_.endTaskDrag();
    // A single task dropped into a loop's frame joins it (after the question) or slides out.
    if (single && controller_.mode() == AppMode::Quindle && controller_.workspace().viewMode == UiViewMode::viewFlow &&
        !controller_.flowGroups().isEmpty()) {
        // Copied because a new press may replace pressTaskId_ before the timer fires. The timer
        // lets the release event finish before any question is asked.
        const QString taskId = pressTaskId_;
        QTimer::singleShot(0, &host_.scrollArea(), [this, taskId] {
            if (const std::optional<QPointF> target = controller_.flowGroupDropAfterDrag(taskId))
                glideTask(taskId, *target);
        });
    }
}

// The task moves to the target in a short glide, then the move is one (debounced) undo step.
void FlowCanvasSurface::glideTask(const QString &taskId, const QPointF &target) {
    const RaruzazizTask *task = controller_.flow().task(taskId);
    if (!task)
        return;
    // The start is kept by value, and each step looks the task up again by its id, since the steps
    // themselves change the flow.
    const QPointF start = task->position;
    auto *glide = new QVariantAnimation(this);
    glide->setDuration(220);
    glide->setStartValue(0.0);
    glide->setEndValue(1.0);
    glide->setEasingCurve(QEasingCurve::OutCubic);
    connect(glide, &QVariantAnimation::valueChanged, this, [this, taskId, start, target](const QVariant &v) {
        const double t = v.toDouble();
        // A straight blend of both ends, with the easing already in t: from x 100 to x 200, t =
        // 0.25 gives 125.
        controller_.moveTasksDuringDrag({{taskId, start * (1 - t) + target * t}});
    });
    connect(glide, &QVariantAnimation::finished, this, [this] { controller_.endTaskDrag(); });
    glide->start(QAbstractAnimation::DeleteWhenStopped);
}

// The pointer's end of the line moves; the first task under it that may take the connection is its target.
void FlowCanvasSurface::dragConnection(const QPointF &p) {
    const QList<RaruzazizTask> &tasks = controller_.flow().tasks;
    dragEnd_ = p;
    // Found anew on each move, so a task the pointer has left does not stay the target. Close to
    // the source no target is looked for at all.
    dragTargetId_.clear();
    const RaruzazizTask *source = controller_.flow().task(dragSourceId_);
    if (source && !g::inSourceBufferZone(source->position, p))
        for (const RaruzazizTask &task : tasks)
            if (g::inConnectionHitBox(task.position, p) &&
                acceptsConnectionDrop(*source, task, controller_.flow().connections, tasks)) {
                dragTargetId_ = task.id;
                break;
            }
    update();
}

void FlowCanvasSurface::endConnectionDrag(const QPointF &p) {
    // Both ids are copied because cancelConnectionDrag() clears the members.
    const QString sourceId = dragSourceId_;
    const QString targetId = dragTargetId_;
    cancelConnectionDrag();
    const RaruzazizTask *source = controller_.flow().task(sourceId);
    if (!source)
        return;
    if (!targetId.isEmpty()) {
        const RaruzazizTask *target = controller_.flow().task(targetId);
        if (!target)
            return;
        // The message is worded on the flow as it stands at the release.
        const QString refusalText = connectionRefusalMessage(*source, *target, controller_.flow().connections);
        const BuilderFlow::ConnectRefusal refusal = controller_.connectTasks(sourceId, targetId);
        // An existing connection or a task that is gone ends the drag quietly; the other refusals
        // are shown to the user.
        if (refusal != BuilderFlow::ConnectRefusal::none && refusal != BuilderFlow::ConnectRefusal::alreadyConnected &&
            refusal != BuilderFlow::ConnectRefusal::unknownTask)
            host_.showNotice(refusalText, ThemeHelper::getErrorColor());
        return;
    }
    if (g::inSourceBufferZone(source->position, p))
        return;
    for (const RaruzazizTask &task : controller_.flow().tasks)
        if (task.id != sourceId && g::inConnectionHitBox(task.position, p))
            return; // over a task that cannot take it: the drag simply ends
    // Reached only when the drop is clear of the source's zone and of the other tasks: the picker
    // gets the source and the drop point.
    host_.openPicker(sourceId, p);
}

void FlowCanvasSurface::cancelConnectionDrag() {
    gesture_ = Gesture::none;
    dragSourceId_.clear();
    dragEnd_.reset();
    dragTargetId_.clear();
    update();
}

void FlowCanvasSurface::endMarquee(const QPointF &p) {
    if (marqueeEnd_ && (*marqueeEnd_ - marqueeStart_).manhattanLength() > 0) {
        const QPointF d = *marqueeEnd_ - marqueeStart_;
        // The moves have already selected tasks along the way. A marquee that ends too small
        // counts as a click, so that selection is emptied again.
        if (std::hypot(d.x(), d.y()) >= g::kMarqueeMinimumDiagonal) {
            suppressNextTap_ = true;
            controller_.setTaskSelection(g::tasksInRect(controller_.flow().tasks, QRectF(marqueeStart_, p)));
        } else {
            controller_.setTaskSelection({});
        }
    } else if (suppressNextTap_) {
        suppressNextTap_ = false; // a tap right after a marquee keeps its selection
    } else {
        controller_.setTaskSelection({});
    }
    marqueeEnd_.reset();
}

} // namespace kto
