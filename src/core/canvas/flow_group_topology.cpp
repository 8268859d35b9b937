#include "canvas/flow_group_topology.h"

#include "canvas/flow_canvas_geometry.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <array>

namespace kto {

namespace {

const RaruzazizTask *findTask(const QList<RaruzazizTask> &tasks, const QString &id) {
    for (const RaruzazizTask &task : tasks)
        if (task.id == id)
            return &task;
    return nullptr;
}

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

FlowGroupTopologyResult failure(const QString &message) { return {message, {}, std::nullopt}; }

QRectF taskBox(const QPointF &position) {
    return {position.x(), position.y() - flow_geometry::kTaskBoxTopOffset, flow_geometry::kTaskBoxWidth,
            flow_geometry::kTaskBoxHeight};
}

// Left and top inclusive, right and bottom exclusive.
bool holds(const QRectF &rect, const QPointF &point) {
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

} // namespace

FlowGroupTopologyResult FlowGroupTopology::validateSelection(const QList<TaskConnection> &connections,
                                                             const QList<FlowGroupConfig> &groupsToCheck,
                                                             const QStringList &selectedIds,
                                                             const QList<RaruzazizTask> &tasks) {
    QStringList selected;
    for (const QString &id : selectedIds)
        if (!selected.contains(id))
            selected.append(id);
    if (selected.isEmpty())
        return failure(QStringLiteral("Select at least one task."));
    if (selected.size() == 1)
        return failure(QStringLiteral("Select at least two tasks to create a loop."));
    for (const QString &id : selected)
        if (!findTask(tasks, id))
            return failure(QStringLiteral("Selection includes a missing task."));
    for (const FlowGroupConfig &group : groupsToCheck)
        for (const QString &id : selected)
            if (group.memberTaskIds.contains(id))
                return failure(QStringLiteral("Task ") + quoted(findTask(tasks, id)->name) +
                               QStringLiteral(" is already in loop ") + quoted(group.name) + QLatin1Char('.'));
    const QSet<QString> inside(selected.begin(), selected.end());
    QList<TaskConnection> incoming, outgoing, internal;
    for (const TaskConnection &c : connections) {
        const bool from = inside.contains(c.sourceTaskId);
        const bool to = inside.contains(c.targetTaskId);
        if (!from && to)
            incoming.append(c);
        else if (from && !to)
            outgoing.append(c);
        else if (from && to)
            internal.append(c);
    }
    if (incoming.size() != 1)
        return failure(
            QStringLiteral("A loop must have exactly one connection coming in (found %1).").arg(incoming.size()));
    if (outgoing.size() >= 2)
        return failure(
            QStringLiteral("A loop may have at most one connection going out (found %1).").arg(outgoing.size()));
    const QString entry = incoming.first().targetTaskId;
    QSet<QString> reached{entry};
    QStringList stack{entry};
    while (!stack.isEmpty()) {
        const QString id = stack.takeLast();
        for (const TaskConnection &c : internal) {
            const QString other = c.sourceTaskId == id   ? c.targetTaskId
                                  : c.targetTaskId == id ? c.sourceTaskId
                                                         : QString();
            if (!other.isEmpty() && !reached.contains(other)) {
                reached.insert(other);
                stack.append(other);
            }
        }
    }
    if (reached.size() < inside.size())
        return failure(QStringLiteral("Selected tasks must form one connected chain inside the loop."));
    // Members in the order the loop runs them: breadth first from the entry along internal connections.
    QStringList members{entry};
    for (qsizetype at = 0; at < members.size(); ++at)
        for (const TaskConnection &c : internal)
            if (c.sourceTaskId == members.at(at) && !members.contains(c.targetTaskId))
                members.append(c.targetTaskId);
    for (const QString &id : selected)
        if (!members.contains(id))
            members.append(id);
    return {std::nullopt, members, incoming.first().sourceTaskId};
}

FlowGroupTopologyResult FlowGroupTopology::validateExpandedGroup(const QList<TaskConnection> &connections,
                                                                 const QList<FlowGroupConfig> &groups,
                                                                 const QStringList &idsToAdd,
                                                                 const FlowGroupConfig &group,
                                                                 const QList<RaruzazizTask> &tasks) {
    if (idsToAdd.isEmpty())
        return failure(QStringLiteral("No tasks to add."));
    for (const QString &id : idsToAdd) {
        std::optional<QString> holder;
        if (group.memberTaskIds.contains(id))
            holder = group.name;
        else if (const std::optional<FlowGroupConfig> other = flow_groups::findContaining(groups, id))
            holder = other->name;
        if (holder)
            return failure(QStringLiteral("Task is already in loop ") + quoted(*holder) + QLatin1Char('.'));
    }
    QList<FlowGroupConfig> others;
    for (const FlowGroupConfig &each : groups)
        if (each.id != group.id)
            others.append(each);
    return validateSelection(connections, others, group.memberTaskIds + idsToAdd, tasks);
}

std::optional<QString> FlowGroupTopology::externalUpstreamTaskId(const QList<TaskConnection> &connections,
                                                                 const FlowGroupConfig &group) {
    std::optional<QString> source;
    for (const TaskConnection &c : connections) {
        if (!group.memberTaskIds.contains(c.targetTaskId) || group.memberTaskIds.contains(c.sourceTaskId))
            continue;
        if (source && *source != c.sourceTaskId)
            return std::nullopt;
        source = c.sourceTaskId;
    }
    return source;
}

bool FlowGroupTopology::isAdjacentToGroup(const QList<TaskConnection> &connections, const FlowGroupConfig &group,
                                          const QString &taskId, const QList<RaruzazizTask> &tasks) {
    if (group.memberTaskIds.contains(taskId))
        return false;
    for (const TaskConnection &c : connections)
        if ((c.sourceTaskId == taskId && group.memberTaskIds.contains(c.targetTaskId)) ||
            (c.targetTaskId == taskId && group.memberTaskIds.contains(c.sourceTaskId)))
            return true;
    if (const RaruzazizTask *task = findTask(tasks, taskId))
        for (const QString &input : task->inputConnections)
            if (group.memberTaskIds.contains(input))
                return true;
    for (const QString &member : group.memberTaskIds)
        if (const RaruzazizTask *each = findTask(tasks, member); each && each->inputConnections.contains(taskId))
            return true;
    return false;
}

QList<FlowGroupConfig> FlowGroupTopology::eligibleGroupsToJoin(const QList<TaskConnection> &connections,
                                                               const QList<FlowGroupConfig> &groups,
                                                               const QString &taskId,
                                                               const QList<RaruzazizTask> &tasks) {
    if (flow_groups::findContaining(groups, taskId))
        return {};
    QList<FlowGroupConfig> eligible;
    for (const FlowGroupConfig &group : groups)
        if (isAdjacentToGroup(connections, group, taskId, tasks))
            eligible.append(group);
    return eligible;
}

namespace flow_groups {

QString loopLabel(const FlowGroupConfig &group) {
    const QString name = group.name.trimmed();
    return name.isEmpty() ? group.id : name;
}

std::optional<FlowGroupConfig> findContaining(const QList<FlowGroupConfig> &groups, const QString &taskId) {
    for (const FlowGroupConfig &group : groups)
        if (group.memberTaskIds.contains(taskId))
            return group;
    return std::nullopt;
}

QList<FlowGroupConfig> pruneAgainstTasks(const QList<FlowGroupConfig> &groups, const QSet<QString> &existingTaskIds) {
    QList<FlowGroupConfig> kept;
    for (const FlowGroupConfig &group : groups) {
        FlowGroupConfig pruned = group;
        pruned.memberTaskIds.removeIf([&](const QString &id) { return !existingTaskIds.contains(id); });
        if (!pruned.memberTaskIds.isEmpty())
            kept.append(pruned);
    }
    return kept;
}

QList<FlowGroupConfig> ungroup(const QList<FlowGroupConfig> &groups, const QString &groupId) {
    QList<FlowGroupConfig> kept;
    for (const FlowGroupConfig &group : groups)
        if (group.id != groupId)
            kept.append(group);
    return kept;
}

QList<FlowGroupConfig> replaced(const QList<FlowGroupConfig> &groups, const FlowGroupConfig &group) {
    QList<FlowGroupConfig> result = groups;
    for (FlowGroupConfig &each : result)
        if (each.id == group.id)
            each = group;
    return result;
}

QList<FlowGroupAppendClearTarget> appendClearTargetsForMembers(const QStringList &memberIds,
                                                               const QList<RaruzazizTask> &tasks) {
    static const QRegularExpression marker(QStringLiteral("\\bEXTRACT_APPEND\\b"));
    QList<FlowGroupAppendClearTarget> targets;
    QSet<QString> taken;
    for (const RaruzazizTask &task : tasks) {
        if (!memberIds.contains(task.id) || task.type != QLatin1String("Extract Data") || !task.filter.contains(marker))
            continue;
        const QString table =
            task.outputTableName.trimmed().isEmpty() ? task.name.trimmed() : task.outputTableName.trimmed();
        if (table.isEmpty() || taken.contains(table))
            continue;
        taken.insert(table);
        targets.append({task.name, table});
    }
    return targets;
}

QStringList clearTablesAfterMemberChange(const FlowGroupConfig &group, const QStringList &memberIds,
                                         const QList<RaruzazizTask> &tasks) {
    if (group.loopMode == MacroLoopMode::none)
        return group.clearAppendTables;
    QStringList available;
    for (const FlowGroupAppendClearTarget &target : appendClearTargetsForMembers(memberIds, tasks))
        available.append(target.tableName);
    QStringList tables;
    for (const QString &table : group.clearAppendTables)
        if (available.contains(table))
            tables.append(table);
    for (const QString &table : available)
        if (!group.clearAppendTables.contains(table))
            tables.append(table);
    return tables;
}

QString newGroupId() { return QStringLiteral("grp_") + QString::number(QDateTime::currentMSecsSinceEpoch()); }

QString subtitle(const FlowGroupConfig &group) {
    const QString column = group.sourceColumn.trimmed();
    switch (group.loopMode) {
    case MacroLoopMode::everyRow:
        return column.isEmpty() ? QStringLiteral("Every record") : QStringLiteral("Every record \u2022 ") + column;
    case MacroLoopMode::distinctRow:
        return column.isEmpty() ? QStringLiteral("Distinct") : QStringLiteral("Distinct \u2022 ") + column;
    case MacroLoopMode::none: break;
    }
    return QStringLiteral("No loop");
}

} // namespace flow_groups

std::optional<QRectF> FlowGroupLayout::boundsFor(const FlowGroupConfig &group, const QList<RaruzazizTask> &tasks) {
    std::optional<QRectF> united;
    for (const QString &id : group.memberTaskIds)
        if (const RaruzazizTask *task = findTask(tasks, id)) {
            const QRectF box = taskBox(task->position);
            united = united ? united->united(box) : box;
        }
    if (!united)
        return std::nullopt;
    return united->adjusted(-5, -14, 5, 5);
}

QHash<QString, QPointF> FlowGroupLayout::membersBelowHeader(const QList<FlowGroupConfig> &groups,
                                                            const QList<RaruzazizTask> &tasks) {
    QHash<QString, QPointF> lowered;
    for (const FlowGroupConfig &group : groups)
        for (const QString &id : group.memberTaskIds)
            if (const RaruzazizTask *task = findTask(tasks, id); task && task->position.y() < kMinimumMemberY)
                lowered.insert(id, QPointF(task->position.x(), kMinimumMemberY));
    return lowered;
}

std::optional<FlowGroupDropOffer> FlowGroupCanvasDrop::evaluateDrop(const QList<TaskConnection> &connections,
                                                                    const QList<FlowGroupConfig> &groups,
                                                                    const RaruzazizTask &task,
                                                                    const QList<RaruzazizTask> &tasks) {
    if (flow_groups::findContaining(groups, task.id))
        return std::nullopt;
    const QPointF centre = task.position + QPointF(78, 60);
    std::optional<FlowGroupDropOffer> chosen;
    for (const FlowGroupConfig &group : groups) {
        const std::optional<QRectF> frame = FlowGroupLayout::boundsFor(group, tasks);
        if (!frame || !holds(*frame, centre))
            continue;
        const double longer = std::max(frame->width(), frame->height());
        if (!chosen || longer < std::max(chosen->bounds.width(), chosen->bounds.height()))
            chosen = FlowGroupDropOffer{group, *frame, false};
    }
    if (!chosen)
        return std::nullopt;
    for (const FlowGroupConfig &group : FlowGroupTopology::eligibleGroupsToJoin(connections, groups, task.id, tasks))
        if (group.id == chosen->group.id)
            chosen->canJoin = true;
    return chosen;
}

QPointF FlowGroupCanvasDrop::slideOutStoredPosition(const QRectF &frame, const QPointF &position) {
    const QRectF box = taskBox(position);
    const bool overlaps = box.left() < frame.right() && box.right() > frame.left() && box.top() < frame.bottom() &&
                          box.bottom() > frame.top();
    if (!overlaps && !holds(frame, box.center()))
        return position;
    const std::array<QPointF, 4> moves{
        QPointF(-(box.right() - frame.left() + 24), 0), QPointF(frame.right() - box.left() + 24, 0),
        QPointF(0, -(box.bottom() - frame.top() + 24)), QPointF(0, frame.bottom() - box.top() + 24)};
    std::optional<QPointF> best;
    for (const QPointF &move : moves) {
        const QPointF to = position + move;
        if ((to.x() < 0 && move.x() < 0) || (to.y() < 0 && move.y() < 0))
            continue; // right and down always remain
        if (!best || move.manhattanLength() < best->manhattanLength())
            best = move;
    }
    return position + *best;
}

} // namespace kto
