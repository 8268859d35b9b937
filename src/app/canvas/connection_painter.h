#pragma once

#include "canvas/flow_canvas_frame.h"

#include <QHash>
#include <QSet>
#include <optional>

class QPainter;

namespace kto {

class CanvasSpriteCache;

// The connections of one frame: each as a curve with its colour gradient, its arrow head and the badge
// of its input, with the highlight or drop glow of the one under the pointer; and the dashed line of a
// connection being dragged. Input badge places are laid out per target when first drawn.
class ConnectionPainter {
public:
    // byId holds the frame's tasks by id; pictures of connections are kept in the cache when one is given.
    ConnectionPainter(const FlowCanvasFrame &frame, const QHash<QString, const RaruzazizTask *> &byId,
                      CanvasSpriteCache *cache);
    // Paints the connections that meet the exposed area (canvas coordinates).
    void paint(QPainter &painter, const QRectF &exposed);
    // The dashed line from the dragged connection's source to its free end or would-be target.
    static void paintDragged(QPainter &painter, const FlowCanvasFrame &frame);

private:
    void paintConnection(QPainter &painter, const TaskConnection &connection, const RaruzazizTask &source,
                         const RaruzazizTask &target, const QRectF &exposed);
    std::optional<QPointF> badgeCentre(const RaruzazizTask &target, const QString &sourceId);

    const FlowCanvasFrame &frame_;
    const QHash<QString, const RaruzazizTask *> &byId_;
    CanvasSpriteCache *cache_;
    // Target and source pairs whose target's inputs carry badges.
    QSet<QString> badgeLinks_;
    QHash<QString, QHash<QString, QPointF>> badges_;
};

} // namespace kto
