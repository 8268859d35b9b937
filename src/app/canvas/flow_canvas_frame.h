#pragma once

#include "model/flow/flow_group_config.h"
#include "model/task/raruzaziz_task.h"

#include <QColor>
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <optional>

namespace kto {

// Everything one frame of the flow canvas shows, gathered from the controller and the canvas's own
// gesture state. Painting reads only this, so a frame can be drawn off screen (tests, the benchmark).
struct FlowCanvasFrame {
    const QList<RaruzazizTask> *tasks = nullptr;
    const QList<TaskConnection> *connections = nullptr;
    bool isQuindle = true;
    bool dark = false;
    QColor primary = QColor(0xFF2196F3);
    bool showGrid = false;
    bool showTaskNumberInFlow = true;
    bool showTaskTableOutputName = false;
    QSet<QString> selected;
    QString hoveredTaskId; // the tile under the mouse, or the hover target of a connection drag
    bool connectionDragging = false;
    std::optional<QPointF> hoverPoint; // pointer over the connections
    double hoverThreshold = 5;
    bool emphasizeDropTarget = false;
    double dropTargetPulse = 0;
    // A connection being dragged (or waiting for the picker): its source, free end and would-be target.
    QString dragSourceId;
    std::optional<QPointF> dragEnd;
    QString dragTargetId;
    std::optional<QRectF> marquee;
    qint64 animationMs = 0; // the clock of the status borders
    // Off when nothing follows the run any more (the ACL status-log watch stopped): the ring of a task
    // last known in progress stands still.
    bool progressFollowed = true;
    QString liveViewTaskId;
    // Tasks an ACL run marked completed without a status line of their own (a later step reported).
    QSet<QString> unconfirmedTaskIds;
    // Loop groups (the Quindle mode only) and the running loops' progress by loop label: (current, total).
    QList<FlowGroupConfig> groups;
    QHash<QString, std::pair<qint64, qint64>> loopProgress;
    // Tiles and connections are drawn once per look and then copied from a cache; off, every item is
    // drawn afresh (a one-off picture, or the reference the cached picture must match).
    bool cacheItems = true;
};

} // namespace kto
