#include "canvas/task_disable_state.h"

#include "model/task_traversal.h"

namespace kto {

TaskDisableState TaskDisableState::compute(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections) {
    TaskDisableState state;
    for (const RaruzazizTask &task : tasks)
        if (task.isDisabled)
            state.disabled_.insert(task.id);
    if (state.disabled_.isEmpty())
        return state;
    for (const RaruzazizTask &task : tasks) {
        if (!task.isDisabled)
            continue;
        const QString reason = QStringLiteral("Blocked because \"") + task.name + QStringLiteral("\" is disabled");
        for (const RaruzazizTask *downstream : TaskTraversal::findDownstreamTasks(connections, tasks, task)) {
            if (state.disabled_.contains(downstream->id) || state.blocked_.contains(downstream->id))
                continue;
            state.blocked_.insert(downstream->id);
            state.reasons_.insert(downstream->id, reason);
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
