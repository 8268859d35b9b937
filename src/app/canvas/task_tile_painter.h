#pragma once

#include "canvas/flow_canvas_frame.h"

#include <QPointF>
#include <QRectF>

class QPainter;

namespace kto {

class CanvasSpriteCache;
class TaskDisableState;

// The tile of a task: its card with shadow, type icon and lines, the selection frame, the connection
// points, the status border and the badges of its state.
class TaskTilePainter {
public:
    // Everything a tile draws lies in this box: its hover shadow and selection glow reach 4 px past the
    // card, the input point sticks out 16 px to the left.
    static QRectF bounds(const QPointF &position);
    // Paints the task's tile where it meets the exposed area, from its kept picture when a cache is given
    // (a running or failed border is drawn over that picture on every frame).
    static void paint(QPainter &painter, const FlowCanvasFrame &frame, const RaruzazizTask &task,
                      const TaskDisableState &disable, bool inRunningLoop, qreal dpr, CanvasSpriteCache *cache,
                      const QRectF &exposed);
};

} // namespace kto
