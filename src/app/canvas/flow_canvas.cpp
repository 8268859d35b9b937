/*
 * Hosts the painted surface in a scroll area and runs the work around it: the picker for a new
 * connected task, the hint shown during a drag, and the animated auto layout. Controller signals
 * lead to refresh, which closes a picker whose source task is gone and then syncs the surface. The
 * pending source, the pending position and the picker belong together: openPicker sets them and
 * closePicker clears them. The animation feeds interpolated positions to the controller and ends
 * in finishAutoLayout, even if the canvas is destroyed midway.
 */
#include "canvas/flow_canvas.h"

#include "builder/builder_controller.h"
#include "canvas/connection_rules.h"
#include "canvas/flow_canvas_geometry.h"
#include "canvas/flow_canvas_surface.h"
#include "canvas/flow_task_picker.h"
#include "canvas/task_context_menu.h"
#include "widgets/notice.h"

#include <QEasingCurve>
#include <QLabel>
#include <QTimer>
#include <QVariantAnimation>

namespace kto {

namespace g = flow_geometry;

// The surface receives this canvas while it is still being constructed, and the members declared
// after surface_ do not exist yet, so the surface's constructor must not call anything that reads
// them.
FlowCanvas::FlowCanvas(BuilderController &controller, QWidget *parent)
    : QScrollArea(parent), controller_(controller), surface_(new FlowCanvasSurface(*this, controller)) {
    setObjectName(QStringLiteral("flowCanvas"));
    setWidget(surface_);
    // The scroll area leaves the surface's size alone, so the surface has to set it itself.
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(&controller, &BuilderController::flowChanged, this, &FlowCanvas::refresh);
    connect(&controller, &BuilderController::taskStatusesChanged, this, &FlowCanvas::refresh);
    connect(&controller, &BuilderController::workspaceChanged, this, &FlowCanvas::refresh);
    connect(&controller, &BuilderController::runStateChanged, this, &FlowCanvas::refresh);
    connect(&controller, &BuilderController::projectChanged, this, [this] { closePicker(); });
    refresh();
}

FlowCanvas::~FlowCanvas() = default;

QWidget *FlowCanvas::surface() const { return surface_; }

QPointF FlowCanvas::surfacePoint(const QPointF &canvasPoint) const { return surface_->widgetPoint(canvasPoint); }

void FlowCanvas::setReservedRight(int pixels) { surface_->setReservedRight(pixels); }

FlowTaskPicker *FlowCanvas::picker() const { return picker_.data(); }

void FlowCanvas::refresh() {
    // The picker is closed before the sync, so that the surface does not read a pending connection
    // from a task that no longer exists.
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
        // The label lies over the canvas during a drag, so it lets mouse events through to what is
        // beneath.
        connectionHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
        connectionHint_->setStyleSheet(QStringLiteral("QLabel { background: rgba(0, 0, 0, 0.75); color: white; "
                                                      "font-weight: bold; border-radius: 6px; padding: 6px 10px; }"));
    }
    connectionHint_->setText(text);
    // The size must be settled before placing, because placeConnectionHint works back from the
    // label's width.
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
    // QRect::right() is left + width - 1, so with a viewport 800 wide starting at 0, a label 200
    // wide lands at x = 799 - 48 - 200 = 551.
    connectionHint_->move(area.right() - 48 - connectionHint_->width(), area.top() + 8);
}

// The base class goes first so that the viewport has its new geometry. The hint and the picker are
// children of the canvas, not of the scrolled surface, so they have to be placed again by hand.
void FlowCanvas::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    placeConnectionHint();
    surface_->sync();
    if (picker_)
        picker_->setGeometry(rect());
}

void FlowCanvas::openPicker(const QString &sourceId, const QPointF &releasePoint) {
    // Any earlier picker goes first, so at most one is open, and an unknown source leaves nothing
    // pending.
    closePicker();
    const RaruzazizTask *source = controller_.flow().task(sourceId);
    if (!source)
        return;
    pendingSourceId_ = sourceId;
    pendingTaskPosition_ =
        g::taskPositionForConnectionDrop(releasePoint, controller_.settings().snapToGrid, surface_->sceneSize());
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
        // This can run inside the picker's own onCancel or onSelected callback, so the picker must
        // outlive the call; deleting it at once would destroy an object still on the call stack.
        picker_->deleteLater();
        picker_ = nullptr;
    }
    surface_->update();
}

void FlowCanvas::completePicker(const PaletteEntry &entry) {
    // Both values are copied because closePicker clears the members.
    const QString sourceId = pendingSourceId_;
    const std::optional<QPointF> position = pendingTaskPosition_;
    closePicker();
    if (sourceId.isEmpty() || !position)
        return;
    // An empty id means that no task was added, so there is nothing to connect or edit.
    const QString id = controller_.addCanvasTask(entry.name, *position);
    if (id.isEmpty())
        return;
    controller_.connectTasks(sourceId, id);
    if (controller_.opensEditorForNewTask(entry.name))
        requestEditorSoon(id);
    surface_->setFocus();
}

std::optional<FlowCanvasHost::PendingConnection> FlowCanvas::pendingConnection() const {
    if (pendingSourceId_.isEmpty() || !pendingTaskPosition_)
        return std::nullopt;
    return PendingConnection{pendingSourceId_, *pendingTaskPosition_};
}

void FlowCanvas::requestEditor(const QString &taskId) { emit taskEditorRequested(taskId); }

void FlowCanvas::requestEditorSoon(const QString &taskId) {
    // After the caller's own work (the connection is made before the editor opens).
    QTimer::singleShot(0, this, [this, taskId] {
        // The task is looked up again because it may have been removed before the timer fires.
        // With the canvas as the timer's context, the call is dropped if the canvas is gone.
        if (controller_.flow().task(taskId))
            emit taskEditorRequested(taskId);
    });
}

void FlowCanvas::showNotice(const QString &text, const QColor &color) { Notice::show(this, text, color); }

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
    // The lambdas capture ends by value and so hold their own copy of the targets, which they need
    // because the animation runs on after this method has returned.
    const QHash<QString, QPointF> &ends = *targets;
    connect(animation, &QVariantAnimation::valueChanged, this, [this, starts, ends](const QVariant &value) {
        const double t = value.toDouble();
        QHash<QString, QPointF> positions;
        // Each position is a weighted mean of start and end: from (0, 0) to (100, 40) at t = 0.25
        // it is (25, 10). A task without a recorded start uses its end for both and stays there.
        for (auto it = ends.begin(); it != ends.end(); ++it)
            positions.insert(it.key(), starts.value(it.key(), it.value()) * (1 - t) + it.value() * t);
        controller_.autoLayoutFrame(positions);
    });
    // The exact end positions are set before the layout is finished. After a normal run
    // finishAutoLayout is called here and again when the animation is destroyed, so it has to
    // accept a call with no layout running.
    connect(animation, &QVariantAnimation::finished, this, [this, ends] {
        controller_.autoLayoutFrame(ends);
        controller_.finishAutoLayout();
    });
    // A canvas closed while the tasks glide still ends the layout, so the next one can start.
    connect(animation, &QObject::destroyed, &controller_,
            [controller = &controller_] { controller->finishAutoLayout(); });
    // The animation deletes itself once it stops, which also resets the QPointer layoutAnimation_
    // and lets the next start pass the check at the top.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace kto
