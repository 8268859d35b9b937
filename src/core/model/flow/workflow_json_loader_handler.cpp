#include "model/flow/workflow_json_loader_handler.h"

#include <QHash>
#include <stdexcept>

namespace kto {

namespace {

RaruzazizTask &taskWithId(QList<RaruzazizTask> &tasks, const QHash<QString, qsizetype> &positions, const QString &id,
                          const char *missing) {
    const auto at = positions.constFind(id);
    if (at == positions.cend())
        throw std::runtime_error(missing);
    return tasks[*at];
}

void orderJoinInputs(RaruzazizTask &task, const JoinConfigParser &parseJoin) {
    if (task.type != QLatin1String("Join Table") || task.inputConnections.size() < 2)
        return;
    const std::optional<JoinConfigSummary> join = parseJoin(task.inputData);
    if (!join || join->primaryTaskId.isEmpty() || join->secondaryTaskId.isEmpty() ||
        !task.inputConnections.contains(join->primaryTaskId) || !task.inputConnections.contains(join->secondaryTaskId))
        return;
    QStringList ordered{join->primaryTaskId, join->secondaryTaskId};
    for (const QString &id : std::as_const(task.inputConnections))
        if (id != join->primaryTaskId && id != join->secondaryTaskId)
            ordered.append(id);
    task.inputConnections = ordered;
}

} // namespace

void WorkflowJsonLoaderHandler::finishConnections(QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections,
                                                  const JoinConfigParser &parseJoin) {
    // The first task of each id, found by its position rather than by a search of the list per connection.
    QHash<QString, qsizetype> positions;
    for (qsizetype i = 0; i < tasks.size(); ++i)
        if (!positions.contains(tasks.at(i).id))
            positions.insert(tasks.at(i).id, i);
    for (const TaskConnection &connection : connections) {
        RaruzazizTask &source = taskWithId(tasks, positions, connection.sourceTaskId, "Source task not found");
        RaruzazizTask &target = taskWithId(tasks, positions, connection.targetTaskId, "Target task not found");
        source.outputConnections.append(connection.targetTaskId);
        target.inputConnections.append(connection.sourceTaskId);
    }
    for (RaruzazizTask &task : tasks)
        orderJoinInputs(task, parseJoin);
}

void WorkflowJsonLoaderHandler::loadWorkflowFromJson(WorkflowJsonLoaderCallbacks callbacks,
                                                     const JoinConfigParser &parseJoin, const Json &document) {
    callbacks.finishConnections = [parseJoin](QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections) {
        finishConnections(tasks, connections, parseJoin);
    };
    WorkflowJsonLoader::loadWorkflowFromJson(callbacks, document);
}

} // namespace kto
