#pragma once

#include "model/task/raruzaziz_task.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <optional>

namespace kto {

// The flow canvas's geometry, in canvas pixels from the top-left corner of the scrollable content (there is
// no zoom). A task's stored position (x, y) lies 20 px below the top of its 156 x 160 box.
namespace flow_geometry {

inline constexpr double kTaskBoxWidth = 156;
inline constexpr double kTaskBoxHeight = 160;
inline constexpr double kTaskBoxTopOffset = 20;
inline constexpr double kCardWidth = 136;
inline constexpr double kCardHeight = 140;
inline constexpr double kGridStep = 40;
inline constexpr double kGridOriginX = 18;
inline constexpr double kGridOriginY = 34; // the box's top edge lies on 14
inline constexpr double kDropOnConnectionTolerance = 20;
inline constexpr double kConnectionHoverTolerance = 5;
inline constexpr double kConnectionClickTolerance = 15;
inline constexpr double kMarqueeMinimumDiagonal = 4;

// The task box: (x, y - 20) to (x + 156, y + 140).
QRectF taskBounds(const QPointF &position);
// The card that takes the gestures: 136 x 140 at (10, 10) in the box.
QRectF cardBounds(const QPointF &position);

// Nearest grid line, halves away from zero.
double snapStoredPositionX(double x);
double snapStoredPositionY(double y);
// Snapped, then kept inside a canvas of the given size (a clamped value need not lie on the grid).
QPointF snapStoredPosition(const QPointF &position, const QSizeF &canvasSize);

// The content: at least the viewport, and room of 80 px right of and below every task box.
QSizeF contentSize(const QList<RaruzazizTask> &tasks, const QSizeF &viewport);

// Ids, in task order, of the tasks whose box overlaps the rectangle (corners in any order); touching
// edges do not count.
QStringList tasksInRect(const QList<RaruzazizTask> &tasks, const QRectF &rect);

// Where connections leave and enter a task.
QPointF sourceAnchor(const QPointF &position);
QPointF targetAnchor(const QPointF &position);
// The position whose target anchor is the point.
QPointF taskPositionForTargetAnchor(const QPointF &anchor);

// The reference points of a tile's connection points; a drag from the output point reports positions
// relative to its reference.
QPointF outputPointReference(const QPointF &position);
QRectF outputPointRect(const QPointF &position); // 20 x 20, drawn at (x + 131, y + 50)
QRectF inputPointRect(const QPointF &position);  // 20 x 20 at (x - 5, y + 50)

// Where a connection drag starts: the pointer's direction from the card's centre, on the ellipse
// around the card (radii 68 and 59).
QPointF connectionDragStart(const QPointF &taskPosition, const QPointF &pointer);
// A drag released here stays with its source: (x - 5, y - 5) to (x + 141, y + 165).
bool inSourceBufferZone(const QPointF &taskPosition, const QPointF &point);
// The box that hover and release tests use: x <= px < x + 136, y <= py < y + 160.
bool inConnectionHitBox(const QPointF &taskPosition, const QPointF &point);
// The first task (list order) whose stored rectangle (x, y, 136, 140) holds the point: what a tile drag
// hovers over.
std::optional<QString> taskUnderDrag(const QList<RaruzazizTask> &tasks, const QPointF &point);
// The first task whose tile card holds the point (the top-most drawn is the last; taps go to it).
std::optional<QString> taskAtPoint(const QList<RaruzazizTask> &tasks, const QPointF &point);

// The position of the task that a connection released on empty space creates: the release point becomes
// its input anchor; with snapping on the task lands on the grid like every other placed task. Kept inside
// the canvas.
QPointF taskPositionForConnectionDrop(const QPointF &releasePoint, bool snapToGrid, const QSizeF &canvasSize);
// A task inserted into a connection is centred on the drop point with its anchors on the drop line.
QPointF insertedTaskPosition(const QPointF &dropPoint);

// Where a tile dragged with snapping on lands: the pointer plus the grab offset, snapped within the canvas.
QPointF snappedTaskPositionForPointer(const QPointF &pointer, const QPointF &grabOffset, const QSizeF &canvasSize);

} // namespace flow_geometry

} // namespace kto
