#pragma once

#include "canvas/flow_canvas_frame.h"

#include <QHash>
#include <QRectF>

class QPainter;

namespace kto {

// The loop groups on the canvas: each member set's dashed frame with its title and header strip, and
// while one of its tasks runs, the border that runs round it with the loop's iteration.
class FlowGroupPainter {
public:
    // The header strip over a group frame, 36 px high.
    static QRectF headerRect(const QRectF &frame) { return QRectF(frame.topLeft(), QSizeF(frame.width(), 36)); }
    // The "Loop Settings" button of a group frame's header strip.
    static QRectF settingsButtonRect(const QRectF &frame);
    // Whether one of the group's tasks runs.
    static bool running(const FlowGroupConfig &group, const QHash<QString, const RaruzazizTask *> &byId);
    // The frame behind the group's tasks and connections, with its title and header strip.
    static void paintFrame(QPainter &painter, const FlowCanvasFrame &canvasFrame, const FlowGroupConfig &group,
                           const QRectF &frame, qreal dpr);
    // The running border and the "Loop n of m" badge, over the connections and under the tiles.
    static void paintRunOverlay(QPainter &painter, const FlowCanvasFrame &canvasFrame, const FlowGroupConfig &group,
                                const QRectF &frame);
};

} // namespace kto
