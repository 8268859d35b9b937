#include "model/flow/workflow_json_loader_handler.h"

#include <stdexcept>

namespace kto {

namespace {

RaruzazizTask &taskWithId(QList<RaruzazizTask> &tasks, const QString &id, const char *missing) {
    for (RaruzazizTask &task : tasks)
        if (task.id == id)
            return task;
    throw std::runtime_error(missing);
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
    for (const TaskConnection &connection : connections) {
        RaruzazizTask &source = taskWithId(tasks, connection.sourceTaskId, "Source task not found");
        RaruzazizTask &target = taskWithId(tasks, connection.targetTaskId, "Target task not found");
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
