/*
 * Works out which tasks are held up by a disabled task upstream. compute collects the disabled
 * tasks, then walks downstream from each along the connections and marks what it reaches as
 * blocked, with a reason that names the disabled task. tooltipFor only reads the finished sets.
 */
#include "canvas/task_disable_state.h"

#include <QHash>

namespace kto {

TaskDisableState TaskDisableState::compute(const QList<RaruzazizTask> &tasks,
                                           const QList<TaskConnection> &connections) {
    TaskDisableState state;
    for (const RaruzazizTask &task : tasks)
        if (task.isDisabled)
            state.disabled_.insert(task.id);
    if (state.disabled_.isEmpty())
        return state;
    // The tiles compute this on every paint: one adjacency list keeps each walk linear in the flow's size.
    QSet<QString> known;
    for (const RaruzazizTask &task : tasks)
        known.insert(task.id);
    QHash<QString, QStringList> targets;
    // A connection to an id outside the task list is dropped, so no unknown id can end up blocked.
    for (const TaskConnection &c : connections)
        if (known.contains(c.targetTaskId))
            targets[c.sourceTaskId].append(c.targetTaskId);
    for (const RaruzazizTask &task : tasks) {
        if (!task.isDisabled)
            continue;
        const QString reason = QStringLiteral("Blocked because \"") + task.name + QStringLiteral("\" is disabled");
        // The start counts as visited and an id is expanded once per walk, so a cycle in the flow
        // can't keep the loop running.
        QSet<QString> visited{task.id};
        QStringList stack = targets.value(task.id);
        while (!stack.isEmpty()) {
            const QString id = stack.takeLast();
            if (visited.contains(id))
                continue;
            visited.insert(id);
            // The first walk to reach a task gives its reason: if A and B are disabled, both feed
            // C and A is listed first, C names A. The walk still goes on through tasks that are
            // disabled or already blocked.
            if (!state.disabled_.contains(id) && !state.blocked_.contains(id)) {
                state.blocked_.insert(id);
                state.reasons_.insert(id, reason);
            }
            stack.append(targets.value(id));
        }
    }
    return state;
}

std::optional<QString> TaskDisableState::tooltipFor(const QString &taskId) const {
    if (disabled_.contains(taskId))
        return QStringLiteral("This task is disabled and will not run");
    if (blocked_.contains(taskId))
        return reasons_.value(taskId);
    return std::nullopt;
}

} // namespace kto
