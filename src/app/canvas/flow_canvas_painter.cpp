/*
 * Draws one FlowCanvasFrame and measures what a flow will draw. Painting looks the tasks up by id,
 * then hands each layer to its own painter, from the grid up to the marquee, and leaves out frames
 * and tiles that miss the exposed rectangle. Tiles and connections can go through a picture cache
 * shared by every canvas, while the frame itself is only read. The measuring functions use the
 * same tile and loop bounds as painting, so a caller can make room for what is drawn left of or
 * above the canvas.
 */
#include "canvas/flow_canvas_painter.h"

#include "canvas/canvas_grid_painter.h"
#include "canvas/canvas_ink.h"
#include "canvas/canvas_sprite_cache.h"
#include "canvas/connection_painter.h"
#include "canvas/flow_group_painter.h"
#include "canvas/flow_group_topology.h"
#include "canvas/status_border_painter.h"
#include "canvas/task_disable_state.h"
#include "canvas/task_tile_painter.h"

#include <QHash>
#include <QPainter>

namespace kto {

namespace {

// One cache for every canvas: the pictures depend only on what they show. 64 MB hold the tiles of about
// six hundred tasks.
CanvasSpriteCache &keptPictures() {
    // Built on first use and shared by later calls. The limit is 64 × 1,048,576 = 67,108,864
    // bytes.
    static CanvasSpriteCache sprites(64ll << 20);
    return sprites;
}

// The frame's tasks by id, made once per paint (the first of an id wins).
QHash<QString, const RaruzazizTask *> tasksById(const QList<RaruzazizTask> &tasks) {
    // The values point into the given list, so the map is good only while that list lives
    // unchanged.
    QHash<QString, const RaruzazizTask *> byId;
    byId.reserve(tasks.size());
    for (const RaruzazizTask &task : tasks)
        if (!byId.contains(task.id))
            byId.insert(task.id, &task);
    return byId;
}

} // namespace

void FlowCanvasPainter::dropKeptPictures() { keptPictures().clear(); }

QRectF FlowCanvasPainter::loopSettingsButtonRect(const QRectF &frame) {
    return FlowGroupPainter::settingsButtonRect(frame);
}

QRectF FlowCanvasPainter::loopHeaderRect(const QRectF &frame) { return FlowGroupPainter::headerRect(frame); }

QPointF FlowCanvasPainter::drawingOrigin(const QList<RaruzazizTask> &tasks, const QList<FlowGroupConfig> &groups) {
    // Starting at (0, 0) and only taking minimums keeps both coordinates at or below zero: a tile
    // drawn from (-12, 5) gives (-12, 0).
    QPointF origin;
    const auto reach = [&origin](const QRectF &drawn) {
        origin = QPointF(std::min(origin.x(), drawn.left()), std::min(origin.y(), drawn.top()));
    };
    for (const RaruzazizTask &task : tasks)
        reach(TaskTilePainter::bounds(task.position));
    for (const FlowGroupConfig &group : groups)
        if (const std::optional<QRectF> frame = FlowGroupLayout::boundsFor(group, tasks))
            reach(*frame);
    return origin;
}

bool FlowCanvasPainter::animates(const QList<RaruzazizTask> &tasks, bool progressFollowed) {
    // A failed task animates even when progress is no longer followed; a disabled one never does.
    return std::any_of(tasks.begin(), tasks.end(), [progressFollowed](const RaruzazizTask &t) {
        return ((t.status == TaskStatus::inProgress && progressFollowed) || t.status == TaskStatus::failed) &&
               !t.isDisabled;
    });
}

void FlowCanvasPainter::paintStatusBorder(QPainter &p, const QRectF &card, TaskStatus status, qint64 animationMs) {
    StatusBorderPainter::paint(p, card, status, animationMs);
}

void FlowCanvasPainter::paint(QPainter &p, const FlowCanvasFrame &f, const QRectF &exposed) {
    if (!f.tasks || !f.connections)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // A null cache tells the painters below to draw afresh.
    CanvasSpriteCache *cache = f.cacheItems && CanvasSpriteCache::suits(p) ? &keptPictures() : nullptr;
    if (f.showGrid)
        CanvasGridPainter::paint(p, exposed, cache != nullptr);
    const QHash<QString, const RaruzazizTask *> byId = tasksById(*f.tasks);
    // Frames lie behind connections and tiles.
    QList<std::pair<const FlowGroupConfig *, QRectF>> frames;
    // Filled for running loops outside the exposed rectangle too, because a member tile may be
    // exposed where its frame is not.
    QSet<QString> inRunningLoop;
    for (const FlowGroupConfig &group : f.groups)
        if (const std::optional<QRectF> frame = FlowGroupLayout::boundsFor(group, *f.tasks)) {
            frames.append({&group, *frame});
            // The 4 px margin counts in what is drawn just outside the frame: one ending at x =
            // 100 is still painted for an area starting at 103.
            if (frame->adjusted(-4, -4, 4, 4).intersects(exposed))
                FlowGroupPainter::paintFrame(p, f, group, *frame, dpr);
            if (FlowGroupPainter::running(group, byId))
                for (const QString &id : group.memberTaskIds)
                    inRunningLoop.insert(id);
        }
    ConnectionPainter(f, byId, cache).paint(p, exposed);
    for (const auto &[group, frame] : frames)
        if (FlowGroupPainter::running(*group, byId) && frame.adjusted(-4, -4, 4, 4).intersects(exposed))
            FlowGroupPainter::paintRunOverlay(p, f, *group, frame);
    // Worked out over the whole flow, not just the exposed tiles.
    const TaskDisableState disable = TaskDisableState::compute(*f.tasks, *f.connections);
    for (const RaruzazizTask &task : *f.tasks)
        if (TaskTilePainter::bounds(task.position).intersects(exposed))
            TaskTilePainter::paint(p, f, task, disable, inRunningLoop.contains(task.id), dpr, cache, exposed);
    ConnectionPainter::paintDragged(p, f);
    if (f.marquee) {
        const QColor blue(0xFF2196F3);
        p.setBrush(canvas_ink::withAlpha(blue, 0.06));
        p.setPen(QPen(canvas_ink::withAlpha(blue, 0.55), 1.5));
        // A marquee pulled up or left has a negative size: from (100, 100) to (40, 60) it is -60
        // by -40, normalized to 60 by 40 at (40, 60).
        p.drawRect(f.marquee->normalized());
    }
    if (cache)
        cache->endFrame();
}

} // namespace kto
