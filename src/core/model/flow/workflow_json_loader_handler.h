#pragma once

#include "model/codecs/join_config_access.h"
#include "model/flow/workflow_json_loader.h"

namespace kto {

// The builder page's adapter to the JSON loader: it supplies the connection-finishing step.
class WorkflowJsonLoaderHandler {
public:
    // callbacks.finishConnections is replaced by finishConnections with the given Join parser.
    static void loadWorkflowFromJson(WorkflowJsonLoaderCallbacks callbacks, const JoinConfigParser &parseJoin,
                                     const Json &document);

    // Mirrors every connection into its ends' outputConnections and inputConnections, then puts a Join
    // Table task's configured primary and secondary inputs first. Throws std::runtime_error ("Source task
    // not found" / "Target task not found") on a connection whose end is no task.
    static void finishConnections(QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections,
                                  const JoinConfigParser &parseJoin);
};

} // namespace kto
