#include "canvas/flow_canvas_surface.h"

#include "builder/builder_controller.h"
#include "canvas/flow_canvas_geometry.h"
#include "canvas/flow_canvas_host.h"
#include "canvas/flow_canvas_painter.h"
#include "canvas/flow_group_topology.h"
#include "canvas/task_disable_state.h"
#include "canvas/task_tile_content.h"
#include "theme/theme_helper.h"

#include <QHelpEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>

namespace kto {

namespace g = flow_geometry;

FlowCanvasSurface::FlowCanvasSurface(FlowCanvasHost &host, BuilderController &controller)
    : QWidget(), host_(host), controller_(controller) {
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

void FlowCanvasSurface::setReservedRight(int pixels) {
    reservedRight_ = std::max(0, pixels);
    sync();
}

void FlowCanvasSurface::sync() {
    // Not while a gesture runs: the scene would shift under the pointer.
    if (gesture_ == Gesture::none)
        origin_ = sceneOverhang();
    const QSize viewport = host_.scrollArea().viewport()->size();
    const QSizeF content =
        g::contentSize(controller_.flow().tasks, QSizeF(std::max(0.0, viewport.width() - origin_.x()),
                                                        std::max(0.0, viewport.height() - origin_.y())));
    const QSize size(int(std::ceil(content.width() + origin_.x())) + reservedRight_,
                     int(std::ceil(content.height() + origin_.y())));
    if (size != this->size())
        resize(size);
    const bool animate = FlowCanvasPainter::animates(controller_.flow().tasks, controller_.isTaskProgressFollowed());
    if (animate && !animation_->isActive())
        animation_->start();
    else if (!animate && animation_->isActive())
        animation_->stop();
    if (hoverTaskId_.size() && !controller_.flow().task(hoverTaskId_))
        hoverTaskId_.clear();
    update();
}

// How far the drawing reaches left of and above the canvas. Tasks may stand at 0 on either axis, where
// a tile's status border and selection glow reach above the canvas and its input point left of it; and a
// loop whose members a stored flow placed near the top has its header strip above them. All of it stays
// in view without a task being moved.
QPointF FlowCanvasSurface::sceneOverhang() const {
    // Loops are drawn only in the Quindle mode.
    const QPointF origin = FlowCanvasPainter::drawingOrigin(
        controller_.flow().tasks,
        controller_.mode() == AppMode::Quindle ? controller_.flowGroups() : QList<FlowGroupConfig>());
    return {std::ceil(-origin.x()), std::ceil(-origin.y())};
}

void FlowCanvasSurface::autoScrollTo(const QPointF &p) {
    const QPointF at = widgetPoint(p);
    host_.scrollArea().ensureVisible(int(at.x()), int(at.y()), 20, 20);
}

FlowCanvasFrame FlowCanvasSurface::frame() const {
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
    } else if (const std::optional<FlowCanvasHost::PendingConnection> pending = host_.pendingConnection()) {
        // The dashed line stays while the picker is open, ending where the new task's input will be.
        f.dragSourceId = pending->sourceId;
        f.dragEnd = g::targetAnchor(pending->taskPosition);
    }
    if (gesture_ == Gesture::marquee && marqueeEnd_)
        f.marquee = QRectF(marqueeStart_, *marqueeEnd_);
    f.animationMs = clock_.elapsed();
    f.progressFollowed = controller_.isTaskProgressFollowed();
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

void FlowCanvasSurface::paintEvent(QPaintEvent *event) {
    QPainter p(this);
    p.fillRect(event->rect(), ThemeHelper::getSurfaceBackgroundColor());
    p.translate(origin_);
    FlowCanvasPainter::paint(p, frame(), QRectF(event->rect()).translated(-origin_));
}

// A disabled or blocked tile says why it will not run. After each press, move and release the drag
// feedback follows the gesture.
bool FlowCanvasSurface::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        showTooltip(*static_cast<QHelpEvent *>(event));
        return true;
    }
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

void FlowCanvasSurface::showTooltip(const QHelpEvent &help) {
    const QList<RaruzazizTask> &tasks = controller_.flow().tasks;
    const std::optional<QString> id = g::taskAtPoint(tasks, scene(QPointF(help.pos())));
    const RaruzazizTask *task = id ? controller_.flow().task(*id) : nullptr;
    const std::optional<QString> text =
        task ? taskTileState(*task, TaskDisableState::compute(tasks, controller_.flow().connections)).tooltip
             : std::nullopt;
    if (text)
        QToolTip::showText(help.globalPos(), *text, this);
    else
        QToolTip::hideText();
}

// The grabbing hand while tiles move, and the hint of a connection drag: where to release.
void FlowCanvasSurface::syncDragFeedback() {
    if (gesture_ == Gesture::tileDrag)
        setCursor(Qt::ClosedHandCursor);
    else
        unsetCursor();
    if (gesture_ != Gesture::connectionDrag) {
        host_.showConnectionHint({});
        return;
    }
    const RaruzazizTask *target = dragTargetId_ == dragSourceId_ ? nullptr : controller_.flow().task(dragTargetId_);
    host_.showConnectionHint(target ? QStringLiteral("Release to connect to ") + target->name
                                    : QStringLiteral("Drag to a task, or release on empty space to add a new "
                                                     "task"));
}

void FlowCanvasSurface::leaveEvent(QEvent *) {
    pointer_.reset();
    if (gesture_ != Gesture::connectionDrag)
        hoverTaskId_.clear();
    update();
}

} // namespace kto
