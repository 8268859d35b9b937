#include "model/task/task_traversal.h"

#include <QSet>
#include <functional>

namespace kto {

namespace {

const RaruzazizTask *findTask(const QList<RaruzazizTask> &tasks, const QString &id) {
    for (const RaruzazizTask &task : tasks)
        if (task.id == id)
            return &task;
    return nullptr;
}

} // namespace

QList<const RaruzazizTask *> TaskTraversal::findDownstreamTasks(const QList<TaskConnection> &connections,
                                                                const QList<RaruzazizTask> &tasks,
                                                                const RaruzazizTask &start) {
    QList<const RaruzazizTask *> found;
    QSet<QString> resultIds;
    QSet<QString> visited;
    std::function<void(const QString &)> visit = [&](const QString &id) {
        if (visited.contains(id))
            return;
        visited.insert(id);
        for (const TaskConnection &connection : connections) {
            if (connection.sourceTaskId != id)
                continue;
            const RaruzazizTask *target = findTask(tasks, connection.targetTaskId);
            if (!target)
                continue;
            if (!resultIds.contains(target->id)) {
                resultIds.insert(target->id);
                found.append(target);
            }
            visit(target->id);
        }
    };
    visit(start.id);
    return found;
}

MergePointValidationResult TaskTraversal::validateMergePoints(const QList<TaskConnection> &connections,
                                                              const QList<RaruzazizTask> &runTasks,
                                                              const QList<RaruzazizTask> &allTasks) {
    QSet<QString> runIds;
    for (const RaruzazizTask &task : runTasks)
        runIds.insert(task.id);
    QStringList incomplete;
    for (const RaruzazizTask &merge : runTasks) {
        if (merge.type != QLatin1String("Join Table") && merge.type != QLatin1String("Append"))
            continue;
        for (const TaskConnection &connection : connections) {
            if (connection.targetTaskId != merge.id)
                continue;
            const RaruzazizTask *found = findTask(allTasks, connection.sourceTaskId);
            const RaruzazizTask &source = found ? *found : merge;
            if (!runIds.contains(source.id) && source.status != TaskStatus::completed)
                incomplete.append(source.name);
        }
    }
    if (incomplete.isEmpty())
        return {true, QStringLiteral("All merge points have complete inputs")};
    return {false, QStringLiteral("Cannot run from here: The following input tasks for merge points are not "
                                  "complete: ") +
                       incomplete.join(QStringLiteral(", "))};
}

} // namespace kto
