#pragma once

#include "model/task/raruzaziz_task.h"
#include "runner/flow_script.h"
#include "text/json_fwd.h"

#include <QList>
#include <QString>

namespace kto {

class DuckDbManager;

struct BatchWorkflowLoadResult {
    QList<RaruzazizTask> tasks;        // in the order of the flow JSON
    QList<TaskConnection> connections; // only those whose two ends are tasks of the flow
};

// A saved flow's JSON turned into canvas tasks and connections without any screen, with each task's
// fields brought up to date against the project database, so that unattended runs and DO FLOW
// generate from the same fields as a run from the canvas.
class BatchWorkflowLoader {
public:
    // Throws std::runtime_error on a document that is not an object, a task without a text type, id or
    // name or a numeric position, and on values of the wrong kind. Connections naming unknown tasks or
    // lacking an end are dropped.
    static BatchWorkflowLoadResult loadFromFlowJson(DuckDbManager &manager, const QString &projectPath,
                                                    const Json &flowJson);

    // The generation of a saved flow run on the project: the loaded tasks and connections, the saved
    // loop groups, the settings, the project file's names in the script header, and the manager as the
    // store of the charts it draws.
    static FlowScriptRequest scriptRequest(DuckDbManager &manager, const QString &projectPath, const Json &flowJson);
};

} // namespace kto
