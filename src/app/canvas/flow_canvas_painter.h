#pragma once

#include "canvas/flow_canvas_frame.h"

class QPainter;

namespace kto {

// Paints a frame of the flow canvas layer by layer, from the bottom: the grid, the loop frames, the
// connections, the running loops' borders, the tiles, the dragged connection and the marquee.
class FlowCanvasPainter {
public:
    // Paints what lies in the exposed rectangle of the content (canvas coordinates).
    static void paint(QPainter &painter, const FlowCanvasFrame &frame, const QRectF &exposed);
    // Forgets the kept pictures of tiles and connections: they are drawn afresh when next shown.
    static void dropKeptPictures();
    // The "Loop Settings" button of a group frame's header strip.
    static QRectF loopSettingsButtonRect(const QRectF &frame);
    // The header strip over a group frame, 36 px high.
    static QRectF loopHeaderRect(const QRectF &frame);
    // The top-left corner of what the tiles of these tasks and the frames of these loops draw (shadows,
    // selection glow, status borders, connection points, header strips), at most (0, 0): a tile at the
    // canvas's edge draws past it.
    static QPointF drawingOrigin(const QList<RaruzazizTask> &tasks, const QList<FlowGroupConfig> &groups);
    // Whether a frame with these tasks animates (a status border runs or pulses).
    // `progressFollowed`: a task in progress is still being followed, so its ring turns.
    static bool animates(const QList<RaruzazizTask> &tasks, bool progressFollowed = true);
    // The status border of a tile card at the given phase of its animation.
    static void paintStatusBorder(QPainter &painter, const QRectF &card, TaskStatus status, qint64 animationMs);
};

} // namespace kto
