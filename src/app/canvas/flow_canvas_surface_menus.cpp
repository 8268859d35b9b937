// The flow canvas surface's context menus, of a tile and of a loop's header strip, and the strips'
// own gestures: the "Loop Settings" button and a double click open the loop's settings.

#include "canvas/flow_canvas_surface.h"

#include "builder/builder_controller.h"
#include "canvas/flow_canvas_geometry.h"
#include "canvas/flow_canvas_host.h"
#include "canvas/flow_canvas_painter.h"
#include "canvas/flow_group_topology.h"
#include "canvas/task_context_menu.h"

#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>

namespace kto {

namespace g = flow_geometry;

void FlowCanvasSurface::openContextMenu(const QPointF &p, const QPoint &globalPos) {
    setFocus(Qt::MouseFocusReason);
    if (gesture_ != Gesture::none)
        return;
    if (const std::optional<QString> id = g::taskAtPoint(controller_.flow().tasks, p)) {
        const QString &taskId = *id;
        // After this event: the menu's own loop must not run inside the press.
        QTimer::singleShot(0, &host_.scrollArea(),
                           [this, taskId, globalPos] { host_.showTaskContextMenu(taskId, globalPos); });
    } else if (const auto header = groupHeaderAt(p)) {
        const QString groupId = header->first.id;
        QTimer::singleShot(0, &host_.scrollArea(), [this, groupId, globalPos] {
            FlowGroupContextMenu::show(this, controller_, groupId, globalPos);
        });
    }
}

// The loop whose header strip holds the point (tiles take the pointer before strips).
std::optional<std::pair<FlowGroupConfig, QRectF>> FlowCanvasSurface::groupHeaderAt(const QPointF &p) const {
    if (controller_.mode() != AppMode::Quindle)
        return std::nullopt;
    const QList<FlowGroupConfig> groups = controller_.flowGroups();
    for (auto it = groups.crbegin(); it != groups.crend(); ++it)
        if (const std::optional<QRectF> frame = FlowGroupLayout::boundsFor(*it, controller_.flow().tasks);
            frame && FlowCanvasPainter::loopHeaderRect(*frame).contains(p))
            return std::make_pair(*it, *frame);
    return std::nullopt;
}

// A press on a loop's header strip, which takes it: on its "Loop Settings" button it opens the settings.
bool FlowCanvasSurface::pressGroupHeader(const QPointF &p) {
    const auto header = groupHeaderAt(p);
    if (!header)
        return false;
    gesture_ = Gesture::none;
    if (FlowCanvasPainter::loopSettingsButtonRect(header->second).contains(p)) {
        const QString groupId = header->first.id;
        QTimer::singleShot(0, &host_.scrollArea(), [this, groupId] { controller_.editFlowGroup(groupId); });
    }
    return true;
}

void FlowCanvasSurface::mouseDoubleClickEvent(QMouseEvent *event) {
    const QPointF p = scene(event->position());
    if (event->button() == Qt::LeftButton && !g::taskAtPoint(controller_.flow().tasks, p))
        if (const auto header = groupHeaderAt(p)) {
            const QString groupId = header->first.id;
            QTimer::singleShot(0, &host_.scrollArea(), [this, groupId] { controller_.editFlowGroup(groupId); });
            return;
        }
    // The first click already opened the editor; the second is an ordinary press.
    mousePressEvent(event);
}

} // namespace kto
