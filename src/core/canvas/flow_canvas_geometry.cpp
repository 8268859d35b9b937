#include "canvas/flow_canvas_geometry.h"

#include <algorithm>
#include <cmath>

namespace kto::flow_geometry {

QRectF taskBounds(const QPointF &position) {
    return {position.x(), position.y() - kTaskBoxTopOffset, kTaskBoxWidth, kTaskBoxHeight};
}

QRectF cardBounds(const QPointF &position) {
    return {position.x() + 10, position.y() - kTaskBoxTopOffset + 10, kCardWidth, kCardHeight};
}

double snapStoredPositionX(double x) { return std::round((x - kGridOriginX) / kGridStep) * kGridStep + kGridOriginX; }

double snapStoredPositionY(double y) { return std::round((y - kGridOriginY) / kGridStep) * kGridStep + kGridOriginY; }

QPointF snapStoredPosition(const QPointF &position, const QSizeF &canvasSize) {
    const double maxX = std::max(canvasSize.width() - kTaskBoxWidth, 0.0);
    const double maxY = std::max(canvasSize.height() - kTaskBoxHeight, 0.0);
    return {std::clamp(snapStoredPositionX(position.x()), 0.0, maxX),
            std::clamp(snapStoredPositionY(position.y()), 0.0, maxY)};
}

QSizeF contentSize(const QList<RaruzazizTask> &tasks, const QSizeF &viewport) {
    double width = viewport.width();
    double height = viewport.height();
    for (const RaruzazizTask &task : tasks) {
        width = std::max(width, task.position.x() + 161 + 80);
        height = std::max(height, task.position.y() - kTaskBoxTopOffset + kTaskBoxHeight + 80);
    }
    return {width, height};
}

QStringList tasksInRect(const QList<RaruzazizTask> &tasks, const QRectF &rect) {
    const QRectF r = rect.normalized();
    QStringList ids;
    for (const RaruzazizTask &task : tasks) {
        const QRectF box = taskBounds(task.position);
        if (r.right() > box.left() && r.left() < box.right() && r.bottom() > box.top() && r.top() < box.bottom())
            ids.append(task.id);
    }
    return ids;
}

QPointF sourceAnchor(const QPointF &position) { return position + QPointF(136, 59); }
QPointF targetAnchor(const QPointF &position) { return position + QPointF(3, 59); }
QPointF taskPositionForTargetAnchor(const QPointF &anchor) { return anchor - QPointF(3, 59); }

QPointF outputPointReference(const QPointF &position) { return position + QPointF(156, 75); }
QRectF outputPointRect(const QPointF &position) { return {position.x() + 131, position.y() + 50, 20, 20}; }
QRectF inputPointRect(const QPointF &position) { return {position.x() - 5, position.y() + 50, 20, 20}; }

QPointF connectionDragStart(const QPointF &taskPosition, const QPointF &pointer) {
    const QPointF centre = taskPosition + QPointF(68, 59);
    const QPointF v = pointer - centre;
    double length = std::hypot(v.x(), v.y());
    if (length == 0)
        length = 1;
    return {centre.x() + 68 * v.x() / length, centre.y() + 59 * v.y() / length};
}

bool inSourceBufferZone(const QPointF &taskPosition, const QPointF &point) {
    const double left = taskPosition.x() - 5;
    const double top = taskPosition.y() - 5;
    return point.x() >= left && point.x() < left + 146 && point.y() >= top && point.y() < top + 170;
}

bool inConnectionHitBox(const QPointF &taskPosition, const QPointF &point) {
    return point.x() >= taskPosition.x() && point.x() < taskPosition.x() + 136 && point.y() >= taskPosition.y() &&
           point.y() < taskPosition.y() + 160;
}

std::optional<QString> taskUnderDrag(const QList<RaruzazizTask> &tasks, const QPointF &point) {
    for (const RaruzazizTask &task : tasks) {
        const QPointF p = task.position;
        if (point.x() >= p.x() && point.x() < p.x() + 136 && point.y() >= p.y() && point.y() < p.y() + 140)
            return task.id;
    }
    return std::nullopt;
}

std::optional<QString> taskAtPoint(const QList<RaruzazizTask> &tasks, const QPointF &point) {
    for (auto it = tasks.crbegin(); it != tasks.crend(); ++it)
        if (cardBounds(it->position).contains(point))
            return it->id;
    return std::nullopt;
}

QPointF taskPositionForConnectionDrop(const QPointF &releasePoint, bool snapToGrid, const QSizeF &canvasSize) {
    const QPointF p = taskPositionForTargetAnchor(releasePoint);
    if (snapToGrid)
        return snapStoredPosition(p, canvasSize);
    const double maxX = std::max(0.0, canvasSize.width() - kTaskBoxWidth);
    const double maxY = std::max(0.0, canvasSize.height() - kTaskBoxHeight);
    return {std::clamp(p.x(), 0.0, maxX), std::clamp(p.y(), 0.0, maxY)};
}

QPointF insertedTaskPosition(const QPointF &dropPoint) {
    return {std::max(0.0, dropPoint.x() - 68), std::max(0.0, dropPoint.y() - 59)};
}

QPointF snappedTaskPositionForPointer(const QPointF &pointer, const QPointF &grabOffset, const QSizeF &canvasSize) {
    return snapStoredPosition(pointer + grabOffset, canvasSize);
}

} // namespace kto::flow_geometry
