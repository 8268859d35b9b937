#pragma once

// The rules for the loop groups drawn on the canvas: which selections may form or join a loop, the
// members' order, the frame around them, where a dragged task lands relative to a frame, and the pure
// list operations (prune, ungroup, append targets). Nothing here changes the page; every operation
// returns a value that the controller stores.

#include "model/task/raruzaziz_task.h"
#include "model/flow/flow_group_config.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <optional>

namespace kto {

// The outcome of a selection check: the message of the first failing rule, or the members in member
// order with the source task of the one connection that enters them.
struct FlowGroupTopologyResult {
    std::optional<QString> error;
    QStringList memberIds;
    std::optional<QString> upstreamTaskId;
};

// An append-mode Extract Data member whose output table the loop may clear before its first round.
struct FlowGroupAppendClearTarget {
    QString taskName;
    QString tableName;
    bool operator==(const FlowGroupAppendClearTarget &) const = default;
};

// A dragged task whose centre lies in a group's frame.
struct FlowGroupDropOffer {
    FlowGroupConfig group;
    QRectF bounds;
    bool canJoin = false;
};

class FlowGroupTopology {
public:
    // `selected` keeps the user's selection order (it decides the order of members the walk misses).
    static FlowGroupTopologyResult validateSelection(const QList<TaskConnection> &connections,
                                                     const QList<FlowGroupConfig> &groupsToCheck,
                                                     const QStringList &selected, const QList<RaruzazizTask> &tasks);
    static FlowGroupTopologyResult validateExpandedGroup(const QList<TaskConnection> &connections,
                                                         const QList<FlowGroupConfig> &groups,
                                                         const QStringList &idsToAdd, const FlowGroupConfig &group,
                                                         const QList<RaruzazizTask> &tasks);
    // The single task outside the group feeding it, or none (no input, or inputs from two tasks).
    static std::optional<QString> externalUpstreamTaskId(const QList<TaskConnection> &connections,
                                                         const FlowGroupConfig &group);
    static bool isAdjacentToGroup(const QList<TaskConnection> &connections, const FlowGroupConfig &group,
                                  const QString &taskId, const QList<RaruzazizTask> &tasks);
    // Empty for a task already in a group; else the groups it touches, in list order.
    static QList<FlowGroupConfig> eligibleGroupsToJoin(const QList<TaskConnection> &connections,
                                                       const QList<FlowGroupConfig> &groups, const QString &taskId,
                                                       const QList<RaruzazizTask> &tasks);
};

// Group list operations.
namespace flow_groups {

// The group's name in the script, the progress map and the questions: its trimmed name, or its id.
QString loopLabel(const FlowGroupConfig &group);
// The first group holding the task (a loaded flow may hold a task in two).
std::optional<FlowGroupConfig> findContaining(const QList<FlowGroupConfig> &groups, const QString &taskId);
// Members that name no task go; a group left without members goes.
QList<FlowGroupConfig> pruneAgainstTasks(const QList<FlowGroupConfig> &groups, const QSet<QString> &existingTaskIds);
QList<FlowGroupConfig> ungroup(const QList<FlowGroupConfig> &groups, const QString &groupId);
// The list with the group of the same id replaced.
QList<FlowGroupConfig> replaced(const QList<FlowGroupConfig> &groups, const FlowGroupConfig &group);
QList<FlowGroupAppendClearTarget> appendClearTargetsForMembers(const QStringList &memberIds,
                                                               const QList<RaruzazizTask> &tasks);
// The tables a group clears after its members changed to `memberIds`.
QStringList clearTablesAfterMemberChange(const FlowGroupConfig &group, const QStringList &memberIds,
                                         const QList<RaruzazizTask> &tasks);
// "grp_" and the milliseconds since the epoch.
QString newGroupId();
// The frame title's second part: "No loop", "Every record • <column>", "Distinct • <column>".
QString subtitle(const FlowGroupConfig &group);

} // namespace flow_groups

class FlowGroupLayout {
public:
    // The member boxes' union widened by 5 left, right and below and 14 above; none without members.
    static std::optional<QRectF> boundsFor(const FlowGroupConfig &group, const QList<RaruzazizTask> &tasks);
    // A member this far down keeps its frame, and so the frame's header strip, on the canvas.
    static constexpr double kMinimumMemberY = 34;
    // The members of the groups whose position lies above kMinimumMemberY, with the lowered position.
    static QHash<QString, QPointF> membersBelowHeader(const QList<FlowGroupConfig> &groups,
                                                      const QList<RaruzazizTask> &tasks);
};

class FlowGroupCanvasDrop {
public:
    // The frame holding the dropped task's centre (the smallest when several do), with whether it may join.
    static std::optional<FlowGroupDropOffer> evaluateDrop(const QList<TaskConnection> &connections,
                                                          const QList<FlowGroupConfig> &groups,
                                                          const RaruzazizTask &task, const QList<RaruzazizTask> &tasks);
    // The position that moves the task's box 24 px clear of the frame by the shortest way that keeps it on
    // the canvas (a move to a negative x or y would put the tile where no one can reach it).
    static QPointF slideOutStoredPosition(const QRectF &frame, const QPointF &position);
};

} // namespace kto
