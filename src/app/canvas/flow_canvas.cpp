#include "canvas/flow_canvas.h"

#include "builder/builder_controller.h"
#include "canvas/canvas_payload.h"
#include "canvas/connection_details_dialog.h"
#include "canvas/connection_rules.h"
#include "canvas/connector_geometry.h"
#include "canvas/flow_canvas_geometry.h"
#include "canvas/flow_delete_confirm.h"
#include "canvas/flow_task_picker.h"
#include "canvas/flow_group_topology.h"
#include "canvas/task_context_menu.h"
#include "canvas/task_disable_state.h"
#include "canvas/task_tile_content.h"
#include "canvas/visualization_drop.h"
#include "model/task/do_flow_config.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "theme/theme_helper.h"
#include "widgets/background_task.h"
#include "widgets/notice.h"

#include <QApplication>
#include <QLabel>
#include <QDragEnterEvent>
#include <QEasingCurve>
#include <QHelpEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>

namespace kto {

namespace g = flow_geometry;

class FlowCanvas::Surface : public QWidget {
public:
    Surface(FlowCanvas &owner, BuilderController &controller) : QWidget(), owner_(owner), controller_(controller) {
        setObjectName(QStringLiteral("flowCanvasSurface"));
        setMouseTracking(true);
        setAcceptDrops(true);
        setFocusPolicy(Qt::StrongFocus);
        clock_.start();
        animation_ = new QTimer(this);
        animation_->setInterval(33);
        connect(animation_, &QTimer::timeout, this, [this] { update(); });
        pulse_ = new QVariantAnimation(this);
        pulse_->setStartValue(0.0);
        pulse_->setKeyValueAt(0.5, 1.0);
        pulse_->setEndValue(0.0);
        pulse_->setDuration(1100); // 550 ms each way
        pulse_->setLoopCount(-1);
        connect(pulse_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    // Content size and the status animation follow the flow.
    void sync() {
        // Not while a gesture runs: the scene would shift under the pointer.
        if (gesture_ == Gesture::none)
            inset_ = loopFrameOverhang();
        const QSize viewport = owner_.viewport()->size();
        const QSizeF content = g::contentSize(controller_.flow().tasks,
                                              QSizeF(viewport.width(), std::max(0.0, viewport.height() - inset_)));
        const QSize size(int(std::ceil(content.width())), int(std::ceil(content.height() + inset_)));
        if (size != this->size())
            resize(size);
        const bool animate = FlowCanvasPainter::animates(controller_.flow().tasks);
        if (animate && !animation_->isActive())
            animation_->start();
        else if (!animate && animation_->isActive())
            animation_->stop();
        if (hoverTaskId_.size() && !controller_.flow().task(hoverTaskId_))
            hoverTaskId_.clear();
        update();
    }

    void cancelConnectionDrag() {
        gesture_ = Gesture::none;
        dragSourceId_.clear();
        dragEnd_.reset();
        dragTargetId_.clear();
        update();
    }

    // Everything a drop or a deletion ends: drags, the picker, the selection.
    void clearDragState() {
        pulse_->stop();
        entryHover_.reset();
        cancelConnectionDrag();
        owner_.closePicker();
        controller_.setTaskSelection({});
    }

    // Stored positions to and from the widget's own: the scene moves down while a loop's frame would
    // begin above the canvas.
    QPointF scene(const QPointF &widgetPoint) const { return widgetPoint - QPointF(0, inset_); }
    QPointF widgetPoint(const QPointF &scenePoint) const { return scenePoint + QPointF(0, inset_); }

    FlowCanvasFrame frame() const {
        FlowCanvasFrame f;
        f.tasks = &controller_.flow().tasks;
        f.connections = &controller_.flow().connections;
        f.isQuindle = controller_.mode() == AppMode::Quindle;
        f.dark = ThemeHelper::isDarkTheme();
        f.primary = ThemeHelper::getPrimaryColor();
        f.showGrid = controller_.settings().snapToGrid;
        f.showTaskNumberInFlow = controller_.settings().showTaskNumberInFlow;
        f.showTaskTableOutputName = controller_.settings().showTaskTableOutputName;
        f.selected = controller_.workspace().selectedTaskIds;
        f.connectionDragging = gesture_ == Gesture::connectionDrag;
        f.hoveredTaskId = f.connectionDragging ? dragTargetId_ : hoverTaskId_;
        if (entryHover_) {
            f.hoverPoint = entryHover_;
            f.hoverThreshold = g::kDropOnConnectionTolerance;
            f.emphasizeDropTarget = true;
            f.dropTargetPulse = pulse_->currentValue().toDouble();
        } else if (gesture_ == Gesture::none && pointer_) {
            f.hoverPoint = pointer_;
            f.hoverThreshold = g::kConnectionHoverTolerance;
        }
        if (gesture_ == Gesture::connectionDrag) {
            f.dragSourceId = dragSourceId_;
            f.dragEnd = dragEnd_;
            f.dragTargetId = dragTargetId_;
        } else if (!owner_.pendingSourceId_.isEmpty() && owner_.pendingTaskPosition_) {
            // The dashed line stays while the picker is open, ending where the new task's input will be.
            f.dragSourceId = owner_.pendingSourceId_;
            f.dragEnd = g::targetAnchor(*owner_.pendingTaskPosition_);
        }
        if (gesture_ == Gesture::marquee && marqueeEnd_)
            f.marquee = QRectF(marqueeStart_, *marqueeEnd_);
        f.animationMs = clock_.elapsed();
        if (controller_.flow().liveDataView.enabled())
            f.liveViewTaskId = controller_.flow().liveDataView.selectedTaskId().value_or(QString());
        f.unconfirmedTaskIds = controller_.aclTasksCompletedWithoutReport();
        // Loops are drawn only in the Quindle mode.
        if (f.isQuindle) {
            f.groups = controller_.flowGroups();
            const auto &progress = controller_.runState().loopProgress();
            for (auto it = progress.begin(); it != progress.end(); ++it)
                f.loopProgress.insert(it.key(), {it.value().iteration, it.value().iterationCount});
        }
        return f;
    }

protected:
    void paintEvent(QPaintEvent *event) override {
        QPainter p(this);
        p.fillRect(event->rect(), ThemeHelper::getSurfaceBackgroundColor());
        p.translate(0, inset_);
        FlowCanvasPainter::paint(p, frame(), QRectF(event->rect()).translated(0, -inset_));
    }

    // A disabled or blocked tile says why it will not run. After each press, move and release the drag
    // feedback follows the gesture.
    bool event(QEvent *event) override {
        if (event->type() != QEvent::ToolTip) {
            const bool handled = QWidget::event(event);
            switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseMove:
            case QEvent::MouseButtonRelease:
            case QEvent::Leave: syncDragFeedback(); break;
            default: break;
            }
            return handled;
        }
        auto *help = static_cast<QHelpEvent *>(event);
        const QList<RaruzazizTask> &tasks = controller_.flow().tasks;
        const std::optional<QString> id = g::taskAtPoint(tasks, scene(QPointF(help->pos())));
        const RaruzazizTask *task = id ? controller_.flow().task(*id) : nullptr;
        const std::optional<QString> text =
            task ? taskTileState(*task, TaskDisableState::compute(tasks, controller_.flow().connections)).tooltip
                 : std::nullopt;
        if (text)
            QToolTip::showText(help->globalPos(), *text, this);
        else
            QToolTip::hideText();
        return true;
    }

    // The grabbing hand while tiles move, and the hint of a connection drag: where to release.
    void syncDragFeedback() {
        if (gesture_ == Gesture::tileDrag)
            setCursor(Qt::ClosedHandCursor);
        else
            unsetCursor();
        if (gesture_ != Gesture::connectionDrag) {
            owner_.showConnectionHint({});
            return;
        }
        const RaruzazizTask *target = dragTargetId_ == dragSourceId_ ? nullptr : controller_.flow().task(dragTargetId_);
        owner_.showConnectionHint(target ? QStringLiteral("Release to connect to ") + target->name
                                         : QStringLiteral("Drag to a task, or release on empty space to add a new "
                                                          "task"));
    }

    // The loop whose header strip holds the point (tiles take the pointer before strips).
    std::optional<std::pair<FlowGroupConfig, QRectF>> groupHeaderAt(const QPointF &p) const {
        if (controller_.mode() != AppMode::Quindle)
            return std::nullopt;
        const QList<FlowGroupConfig> groups = controller_.flowGroups();
        for (auto it = groups.crbegin(); it != groups.crend(); ++it)
            if (const std::optional<QRectF> frame = FlowGroupLayout::boundsFor(*it, controller_.flow().tasks);
                frame && FlowCanvasPainter::loopHeaderRect(*frame).contains(p))
                return std::make_pair(*it, *frame);
        return std::nullopt;
    }

    void mousePressEvent(QMouseEvent *event) override {
        const QPointF p = scene(event->position());
        const QList<RaruzazizTask> &tasks = controller_.flow().tasks;
        if (event->button() == Qt::RightButton) {
            setFocus(Qt::MouseFocusReason);
            if (gesture_ != Gesture::none)
                return;
            const QPoint global = event->globalPosition().toPoint();
            if (const std::optional<QString> id = g::taskAtPoint(tasks, p)) {
                const QString &taskId = *id;
                // After this event: the menu's own loop must not run inside the press.
                QTimer::singleShot(0, &owner_, [this, taskId, global] { owner_.showTaskContextMenu(taskId, global); });
            } else if (const auto header = groupHeaderAt(p)) {
                const QString groupId = header->first.id;
                QTimer::singleShot(0, &owner_, [this, groupId, global] {
                    FlowGroupContextMenu::show(this, controller_, groupId, global);
                });
            }
            return;
        }
        if (event->button() != Qt::LeftButton)
            return;
        setFocus(Qt::MouseFocusReason);
        pressPos_ = p;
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
        if (const auto header = groupHeaderAt(p)) {
            gesture_ = Gesture::none;
            if (FlowCanvasPainter::loopSettingsButtonRect(header->second).contains(p)) {
                const QString groupId = header->first.id;
                QTimer::singleShot(0, &owner_, [this, groupId] { controller_.editFlowGroup(groupId); });
            }
            return; // the strip takes the pointer: no marquee starts on it
        }
        if (const std::optional<TaskConnection> hit =
                connectionNearPoint(controller_.flow().connections, p, tasks, g::kConnectionClickTolerance)) {
            gesture_ = Gesture::none;
            ConnectionDetailsDialog dialog(controller_, *hit, this);
            dialog.exec();
            return;
        }
        gesture_ = Gesture::marquee;
        marqueeStart_ = p;
        marqueeEnd_.reset();
    }

    void mouseMoveEvent(QMouseEvent *event) override {
        const QPointF p = scene(event->position());
        const QList<RaruzazizTask> &tasks = controller_.flow().tasks;
        switch (gesture_) {
        case Gesture::tilePress:
            if ((p - pressPos_).manhattanLength() < QApplication::startDragDistance())
                return;
            beginTileDrag();
            [[fallthrough]];
        case Gesture::tileDrag: dragTiles(p); return;
        case Gesture::connectionDrag: {
            dragEnd_ = p;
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
            return;
        }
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

    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() != Qt::LeftButton)
            return;
        const QPointF p = scene(event->position());
        const Gesture gesture = gesture_;
        gesture_ = Gesture::none;
        switch (gesture) {
        case Gesture::tilePress:
            if (event->modifiers() & Qt::ShiftModifier) {
                QSet<QString> selection = controller_.workspace().selectedTaskIds;
                if (!selection.remove(pressTaskId_))
                    selection.insert(pressTaskId_);
                controller_.setTaskSelection(QStringList(selection.begin(), selection.end()));
            } else {
                emit owner_.taskEditorRequested(pressTaskId_);
            }
            break;
        case Gesture::tileDrag: {
            grabOffset_.reset();
            const bool single = startPositions_.size() == 1;
            startPositions_.clear();
            controller_.endTaskDrag();
            // A single task dropped into a loop's frame joins it (after the question) or slides out.
            if (single && controller_.mode() == AppMode::Quindle &&
                controller_.workspace().viewMode == UiViewMode::viewFlow && !controller_.flowGroups().isEmpty()) {
                const QString taskId = pressTaskId_;
                QTimer::singleShot(0, &owner_, [this, taskId] {
                    if (const std::optional<QPointF> target = controller_.flowGroupDropAfterDrag(taskId))
                        glideTask(taskId, *target);
                });
            }
            break;
        }
        case Gesture::connectionDrag: endConnectionDrag(p); break;
        case Gesture::marquee:
            if (marqueeEnd_ && (*marqueeEnd_ - marqueeStart_).manhattanLength() > 0) {
                const QPointF d = *marqueeEnd_ - marqueeStart_;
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
            break;
        case Gesture::none: break;
        }
        sync(); // the gesture has ended: the scene may move again
    }

    void mouseDoubleClickEvent(QMouseEvent *event) override {
        const QPointF p = scene(event->position());
        if (event->button() == Qt::LeftButton && !g::taskAtPoint(controller_.flow().tasks, p))
            if (const auto header = groupHeaderAt(p)) {
                const QString groupId = header->first.id;
                QTimer::singleShot(0, &owner_, [this, groupId] { controller_.editFlowGroup(groupId); });
                return;
            }
        // The first click already opened the editor; the second is an ordinary press.
        mousePressEvent(event);
    }

    void leaveEvent(QEvent *) override {
        pointer_.reset();
        if (gesture_ != Gesture::connectionDrag)
            hoverTaskId_.clear();
        update();
    }

    void keyPressEvent(QKeyEvent *event) override {
        const QSet<QString> &selection = controller_.workspace().selectedTaskIds;
        const bool onCanvas = controller_.workspace().onCanvas();
        switch (event->key()) {
        case Qt::Key_Delete:
        case Qt::Key_Backspace: {
            if (!onCanvas || selection.isEmpty()) {
                event->ignore();
                return;
            }
            if (event->isAutoRepeat())
                return; // a held key deletes once
            const int count = int(selection.size());
            const QString message = QStringLiteral("Are you sure you want to delete %1 task%2 from the flow?")
                                        .arg(count)
                                        .arg(count == 1 ? QString() : QStringLiteral("s"));
            if (!confirmFlowDeleteIfNeeded(this, controller_.settings().confirmFlowDelete, message,
                                           QStringLiteral("Delete tasks")))
                return;
            const QStringList ids(selection.begin(), selection.end());
            controller_.deleteTasks(ids);
            controller_.setTaskSelection({});
            return;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (selection.size() == 1 && !event->isAutoRepeat()) {
                emit owner_.taskEditorRequested(*selection.begin());
                return;
            }
            break;
        case Qt::Key_Escape:
            if (gesture_ == Gesture::connectionDrag) {
                cancelConnectionDrag();
                return;
            }
            break;
        default: break;
        }
        QWidget::keyPressEvent(event);
    }

    void dragEnterEvent(QDragEnterEvent *event) override {
        if (acceptedPayload(event->mimeData()))
            event->acceptProposedAction();
        else
            event->ignore();
    }

    void dragMoveEvent(QDragMoveEvent *event) override {
        if (!acceptedPayload(event->mimeData())) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        entryHover_ = scene(event->position());
        if (pulse_->state() != QAbstractAnimation::Running)
            pulse_->start();
        update();
    }

    void dragLeaveEvent(QDragLeaveEvent *) override {
        pulse_->stop();
        entryHover_.reset();
        update();
    }

    void dropEvent(QDropEvent *event) override {
        std::optional<CanvasPayload> payload = acceptedPayload(event->mimeData());
        if (!payload) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        dropEntry(*payload, scene(event->position()));
    }

public:
    void dropEntry(const CanvasPayload &payload, const QPointF &p) {
        const QSizeF canvas = QSizeF(size());
        // The tile is centred on the drop point, as an insertion centres it on the connection.
        QPointF q = g::insertedTaskPosition(p);
        if (controller_.settings().snapToGrid)
            q = g::snapStoredPosition(q, canvas);
        const std::optional<TaskConnection> onto = connectionNearPoint(
            controller_.flow().connections, p, controller_.flow().tasks, g::kDropOnConnectionTolerance);
        QString insertedId;
        switch (payload.kind) {
        case CanvasPayloadKind::taskType:
            if (onto) {
                if (!controller_.insertTaskOnConnection(payload.name, p, *onto, &insertedId))
                    insertedId.clear();
            } else {
                insertedId = controller_.addCanvasTask(payload.name, q);
            }
            // Only a task that took its place in a connection has fields to edit; one dropped on empty
            // canvas waits for its input.
            if (onto && !insertedId.isEmpty() && controller_.opensEditorForNewTask(payload.name))
                owner_.requestEditorSoon(insertedId);
            break;
        case CanvasPayloadKind::table:
            if (onto)
                controller_.insertTaskOnConnection(QStringLiteral("Open Table"), p, *onto, nullptr, payload.tableName);
            else
                controller_.addCanvasTask(QStringLiteral("Open Table"), q, payload.tableName);
            break;
        case CanvasPayloadKind::script:
            if (onto)
                controller_.insertTaskOnConnection(QStringLiteral("Do SCRIPT"), p, *onto, nullptr, {},
                                                   payload.scriptName);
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
            owner_.showNotice(QStringLiteral("Macros are disabled in this build (planned for a later release)."),
                              QColor(0xFFFF9800));
            break;
        }
        clearDragState();
    }

private:
    enum class Gesture { none, tilePress, tileDrag, connectionDrag, marquee };

    std::optional<CanvasPayload> acceptedPayload(const QMimeData *mime) const {
        if (!mime || !mime->hasFormat(QString::fromLatin1(kCanvasEntryMimeType)))
            return std::nullopt;
        std::optional<CanvasPayload> payload =
            classifyCanvasPayload(parseJson(QString::fromUtf8(mime->data(QString::fromLatin1(kCanvasEntryMimeType)))));
        if (!payload)
            return std::nullopt;
        const bool quindle = controller_.mode() == AppMode::Quindle;
        const bool macro = controller_.workspace().viewMode == UiViewMode::macroEdit;
        if (!canvasAcceptsPayload(*payload, quindle, macro, controller_.flow().flowId.value_or(QString())))
            return std::nullopt;
        return payload;
    }

    void placeFlow(const CanvasPayload &payload, const QPointF &q) {
        if (controller_.mode() != AppMode::Quindle || controller_.workspace().viewMode == UiViewMode::macroEdit)
            return;
        const QString id = payload.flowId.trimmed();
        const QString name = payload.flowName.trimmed().isEmpty() ? QStringLiteral("Flow") : payload.flowName.trimmed();
        if (!id.isEmpty() && id == controller_.flow().flowId.value_or(QString())) {
            owner_.showNotice(QStringLiteral("Cannot embed the current flow \"") + name +
                                  QStringLiteral("\" into itself."),
                              QColor(0xFFFF9800));
            return;
        }
        controller_.addTask({.type = QStringLiteral("Do Flow"),
                             .position = q,
                             .name = DoFlowConfig::canvasTaskName(name),
                             .inputData = DoFlowConfig{id, name}.encode()});
    }

    // The stored chart is read off the user-interface thread; the task is added once it is known.
    void placeVisualization(const CanvasPayload &payload, const QPointF &q) {
        if (controller_.mode() != AppMode::Quindle)
            return;
        const std::shared_ptr<DuckDbManager> manager = controller_.databaseManager().share();
        const QString path = controller_.session().ktoProjectPath.value_or(QString());
        const QString id = payload.visualizationId;
        const QString name = payload.visualizationName;
        runInBackground<VisualizationDropTask>(
            this, [manager, path, id, name] { return visualizationDropTask(*manager, path, id, name); },
            [this, q](std::optional<VisualizationDropTask> task, const QString &) {
                if (task)
                    controller_.addTask({.type = QStringLiteral("Visualization"),
                                         .position = q,
                                         .name = task->name,
                                         .inputData = task->inputData});
            });
    }

    void beginTileDrag() {
        gesture_ = Gesture::tileDrag;
        const QSet<QString> &selection = controller_.workspace().selectedTaskIds;
        if (!selection.contains(pressTaskId_))
            controller_.setTaskSelection({});
        const QSet<QString> moving = controller_.workspace().selectedTaskIds.size() > 1 &&
                                             controller_.workspace().selectedTaskIds.contains(pressTaskId_)
                                         ? controller_.workspace().selectedTaskIds
                                         : QSet<QString>{pressTaskId_};
        startPositions_.clear();
        for (const QString &id : moving)
            if (const RaruzazizTask *task = controller_.flow().task(id))
                startPositions_.insert(id, task->position);
        grabOffset_ = startPositions_.value(pressTaskId_) - pressPos_;
        hoverTaskId_.clear();
    }

    void dragTiles(const QPointF &p) {
        if (!grabOffset_ || !startPositions_.contains(pressTaskId_))
            return;
        const QSizeF canvas = QSizeF(size());
        QPointF landing = p + *grabOffset_;
        landing = controller_.settings().snapToGrid ? g::snappedTaskPositionForPointer(p, *grabOffset_, canvas)
                                                    : QPointF(std::max(0.0, landing.x()), std::max(0.0, landing.y()));
        const QPointF delta = landing - startPositions_.value(pressTaskId_);
        QHash<QString, QPointF> positions;
        for (auto it = startPositions_.begin(); it != startPositions_.end(); ++it) {
            const QPointF moved = it.value() + delta;
            positions.insert(it.key(), QPointF(std::max(0.0, moved.x()), std::max(0.0, moved.y())));
        }
        controller_.moveTasksDuringDrag(positions);
        hoverTaskId_ = g::taskUnderDrag(controller_.flow().tasks, p).value_or(QString());
        autoScrollTo(p);
    }

    void autoScrollTo(const QPointF &p) {
        const QPointF at = widgetPoint(p);
        owner_.ensureVisible(int(at.x()), int(at.y()), 20, 20);
    }

    // How far the highest loop frame reaches above the canvas: a loop whose members a stored flow placed
    // near the top keeps its header strip in view without its tasks being moved.
    double loopFrameOverhang() const {
        if (controller_.mode() != AppMode::Quindle)
            return 0;
        double top = 0;
        for (const FlowGroupConfig &group : controller_.flowGroups())
            if (const std::optional<QRectF> frame = FlowGroupLayout::boundsFor(group, controller_.flow().tasks))
                top = std::min(top, frame->top());
        return std::ceil(-top);
    }

    // The task moves to the target in a short glide, then the move is one (debounced) undo step.
    void glideTask(const QString &taskId, const QPointF &target) {
        const RaruzazizTask *task = controller_.flow().task(taskId);
        if (!task)
            return;
        const QPointF start = task->position;
        auto *glide = new QVariantAnimation(this);
        glide->setDuration(220);
        glide->setStartValue(0.0);
        glide->setEndValue(1.0);
        glide->setEasingCurve(QEasingCurve::OutCubic);
        connect(glide, &QVariantAnimation::valueChanged, this, [this, taskId, start, target](const QVariant &v) {
            const double t = v.toDouble();
            controller_.moveTasksDuringDrag({{taskId, start * (1 - t) + target * t}});
        });
        connect(glide, &QVariantAnimation::finished, this, [this] { controller_.endTaskDrag(); });
        glide->start(QAbstractAnimation::DeleteWhenStopped);
    }

    void endConnectionDrag(const QPointF &p) {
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
            if (refusal != BuilderFlow::ConnectRefusal::none &&
                refusal != BuilderFlow::ConnectRefusal::alreadyConnected &&
                refusal != BuilderFlow::ConnectRefusal::unknownTask)
                owner_.showNotice(refusalText, ThemeHelper::getErrorColor());
            return;
        }
        if (g::inSourceBufferZone(source->position, p))
            return;
        for (const RaruzazizTask &task : controller_.flow().tasks)
            if (task.id != sourceId && g::inConnectionHitBox(task.position, p))
                return; // over a task that cannot take it: the drag simply ends
        owner_.openPicker(sourceId, p);
    }

    FlowCanvas &owner_;
    BuilderController &controller_;
    QElapsedTimer clock_;
    QTimer *animation_;
    QVariantAnimation *pulse_;
    Gesture gesture_ = Gesture::none;
    QPointF pressPos_;
    QString pressTaskId_;
    std::optional<QPointF> grabOffset_;
    QHash<QString, QPointF> startPositions_;
    QString dragSourceId_;
    QPointF dragStart_;
    std::optional<QPointF> dragEnd_;
    QString dragTargetId_;
    QPointF marqueeStart_;
    std::optional<QPointF> marqueeEnd_;
    bool suppressNextTap_ = false;
    std::optional<QPointF> pointer_;
    QString hoverTaskId_;
    std::optional<QPointF> entryHover_;
    double inset_ = 0;
};

FlowCanvas::FlowCanvas(BuilderController &controller, QWidget *parent)
    : QScrollArea(parent), controller_(controller), surface_(new Surface(*this, controller)) {
    setObjectName(QStringLiteral("flowCanvas"));
    setWidget(surface_);
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(&controller, &BuilderController::flowChanged, this, &FlowCanvas::refresh);
    connect(&controller, &BuilderController::taskStatusesChanged, this, &FlowCanvas::refresh);
    connect(&controller, &BuilderController::workspaceChanged, this, &FlowCanvas::refresh);
    connect(&controller, &BuilderController::projectChanged, this, [this] { closePicker(); });
    refresh();
}

FlowCanvas::~FlowCanvas() = default;

QWidget *FlowCanvas::surface() const { return surface_; }

FlowTaskPicker *FlowCanvas::picker() const { return picker_.data(); }

void FlowCanvas::refresh() {
    if (!pendingSourceId_.isEmpty() && !controller_.flow().task(pendingSourceId_))
        closePicker();
    surface_->sync();
}

void FlowCanvas::showConnectionHint(const QString &text) {
    if (text.isEmpty()) {
        if (connectionHint_)
            connectionHint_->hide();
        return;
    }
    if (!connectionHint_) {
        connectionHint_ = new QLabel(this);
        connectionHint_->setObjectName(QStringLiteral("connectionDragHint"));
        connectionHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
        connectionHint_->setStyleSheet(QStringLiteral("QLabel { background: rgba(0, 0, 0, 0.75); color: white; "
                                                      "font-weight: bold; border-radius: 6px; padding: 6px 10px; }"));
    }
    connectionHint_->setText(text);
    connectionHint_->adjustSize();
    placeConnectionHint();
    connectionHint_->show();
    connectionHint_->raise();
}

// 8 px below the top and 48 px in from the right of the visible canvas.
void FlowCanvas::placeConnectionHint() {
    if (!connectionHint_)
        return;
    const QRect area = viewport()->geometry();
    connectionHint_->move(area.right() - 48 - connectionHint_->width(), area.top() + 8);
}

void FlowCanvas::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    placeConnectionHint();
    surface_->sync();
    if (picker_)
        picker_->setGeometry(rect());
}

void FlowCanvas::openPicker(const QString &sourceId, const QPointF &releasePoint) {
    closePicker();
    const RaruzazizTask *source = controller_.flow().task(sourceId);
    if (!source)
        return;
    pendingSourceId_ = sourceId;
    pendingTaskPosition_ =
        g::taskPositionForConnectionDrop(releasePoint, controller_.settings().snapToGrid, QSizeF(surface_->size()));
    picker_ = new FlowTaskPicker(
        source->name, connectableTaskTypesFor(*source, controller_.mode(), controller_.workspace().viewMode), this);
    picker_->setGeometry(rect());
    // The picker opens where the pointer is, whatever the scroll position.
    picker_->placeAt(QPointF(surface_->mapTo(this, surface_->widgetPoint(releasePoint).toPoint())));
    picker_->onCancel = [this] { closePicker(); };
    picker_->onSelected = [this](const PaletteEntry &entry) { completePicker(entry); };
    picker_->show();
    picker_->raise();
    surface_->update();
}

void FlowCanvas::closePicker() {
    pendingSourceId_.clear();
    pendingTaskPosition_.reset();
    if (picker_) {
        picker_->hide();
        picker_->deleteLater();
        picker_ = nullptr;
    }
    surface_->update();
}

void FlowCanvas::completePicker(const PaletteEntry &entry) {
    const QString sourceId = pendingSourceId_;
    const std::optional<QPointF> position = pendingTaskPosition_;
    closePicker();
    if (sourceId.isEmpty() || !position)
        return;
    const QString id = controller_.addCanvasTask(entry.name, *position);
    if (id.isEmpty())
        return;
    controller_.connectTasks(sourceId, id);
    if (controller_.opensEditorForNewTask(entry.name))
        requestEditorSoon(id);
    surface_->setFocus();
}

void FlowCanvas::requestEditorSoon(const QString &taskId) {
    // After the caller's own work (the connection is made before the editor opens).
    QTimer::singleShot(0, this, [this, taskId] {
        if (controller_.flow().task(taskId))
            emit taskEditorRequested(taskId);
    });
}

void FlowCanvas::showNotice(const QString &text, const QColor &color, int ms) { Notice::show(this, text, color, ms); }

void FlowCanvas::showTaskContextMenu(const QString &taskId, const QPoint &globalPos) {
    TaskContextMenu::show(surface_, controller_, taskId, globalPos,
                          [this](const QString &id) { emit taskEditorRequested(id); });
}

void FlowCanvas::startAutoLayout() {
    if (layoutAnimation_ || controller_.isAutoLayoutRunning())
        return; // a second start while the tasks glide is ignored
    const std::optional<QHash<QString, QPointF>> targets = controller_.beginAutoLayout();
    if (!targets)
        return;
    QHash<QString, QPointF> starts;
    for (const RaruzazizTask &task : controller_.flow().tasks)
        if (targets->contains(task.id))
            starts.insert(task.id, task.position);
    auto *animation = new QVariantAnimation(this);
    layoutAnimation_ = animation;
    animation->setDuration(800);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    const QHash<QString, QPointF> &ends = *targets;
    connect(animation, &QVariantAnimation::valueChanged, this, [this, starts, ends](const QVariant &value) {
        const double t = value.toDouble();
        QHash<QString, QPointF> positions;
        for (auto it = ends.begin(); it != ends.end(); ++it)
            positions.insert(it.key(), starts.value(it.key(), it.value()) * (1 - t) + it.value() * t);
        controller_.autoLayoutFrame(positions);
    });
    connect(animation, &QVariantAnimation::finished, this, [this, ends] {
        controller_.autoLayoutFrame(ends);
        controller_.finishAutoLayout();
    });
    // A canvas closed while the tasks glide still ends the layout, so the next one can start.
    connect(animation, &QObject::destroyed, &controller_,
            [controller = &controller_] { controller->finishAutoLayout(); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace kto
