#include "runner/batch_workflow_loader.h"

#include "model/flow/flow_document.h"
#include "model/flow/flow_group_json.h"
#include "model/flow/workflow_json_loader_handler.h"
#include "project/duckdb_table_fields_loader.h"
#include "propagation/engine_seams.h"
#include "propagation/field_propagation_manager.h"

#include <QFileInfo>
#include <QHash>
#include <stdexcept>

namespace kto {

namespace {

QList<Json> listOf(const Json &document, const char *key) {
    auto it = document.find(key);
    if (it == document.end() || it->is_null())
        return {};
    if (!it->is_array())
        throw std::runtime_error(std::string("the flow's \"") + key + "\" is not a list");
    return QList<Json>(it->begin(), it->end());
}

QList<TaskConnection> connectionsOf(const Json &document, const QList<RaruzazizTask> &tasks) {
    QHash<QString, quint32> colours;
    for (auto task = tasks.rbegin(); task != tasks.rend(); ++task) // the first task of an id wins
        colours.insert(task->id, task->color);
    QList<TaskConnection> connections;
    for (const Json &entry : listOf(document, "connections")) {
        const auto source = FlowDocument::connectionEnd(entry, {"sourceTaskId", "fromTaskId", "from"});
        const auto target = FlowDocument::connectionEnd(entry, {"targetTaskId", "toTaskId", "to"});
        if (source && target && colours.contains(*source) && colours.contains(*target))
            connections.append({*source, *target, colours.value(*source)});
    }
    return connections;
}

} // namespace

BatchWorkflowLoadResult BatchWorkflowLoader::loadFromFlowJson(DuckDbManager &manager, const QString &projectPath,
                                                              const Json &flowJson) {
    if (!flowJson.is_object())
        throw std::runtime_error("The saved flow is not a JSON object");
    // Batch runs and DO FLOW run saved flows of a Korvel project, so the Quindle mode's rules apply.
    installFieldPropagationSeams(false);
    BatchWorkflowLoadResult result;
    result.tasks = flowTasksFromEntries(listOf(flowJson, "tasks")).tasks;
    result.connections = connectionsOf(flowJson, result.tasks);
    // Only the connection lists are mirrored here; the Join inputs keep their connection order.
    WorkflowJsonLoaderHandler::finishConnections(result.tasks, result.connections,
                                                 [](const QString &) { return std::optional<JoinConfigSummary>(); });
    ProjectTableFields tables(manager, projectPath);
    FieldPropagationManager::reconcileWorkflowFieldPropagation(
        result.tasks, result.connections, [&](RaruzazizTask &task) {
            if (!task.inputData.isEmpty())
                task.outputFieldList = tables.fieldsOf(task.inputData);
        });
    // As after loading a flow onto the canvas: a flow without connections is walked nowhere.
    FieldPropagationManager::refreshTaskScalarVariables(result.tasks, result.connections, false);
    return result;
}

FlowScriptRequest BatchWorkflowLoader::scriptRequest(DuckDbManager &manager, const QString &projectPath,
                                                     const Json &flowJson) {
    BatchWorkflowLoadResult loaded = loadFromFlowJson(manager, projectPath, flowJson);
    FlowScriptRequest request;
    request.tasks = std::move(loaded.tasks);
    request.connections = std::move(loaded.connections);
    request.flowGroups = flowGroupListFromJson(flowJson.value("groups", Json()));
    const QFileInfo file(projectPath);
    request.settings = AppSettings::load();
    request.workflowName = file.completeBaseName();
    request.flowFileName = file.fileName();
    request.databasePath = projectPath;
    request.visualizationStore = &manager; // the flow runs, so its charts are stored
    return request;
}

} // namespace kto
