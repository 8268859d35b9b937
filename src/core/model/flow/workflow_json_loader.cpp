/*
 * Loads a flow from a JSON document already in memory. The document is first read whole into one
 * struct, so a document that cannot be read fails before the page changes; the page is then
 * rebuilt inside one state update. A scheduled completion step follows, working on the page's own
 * task list to load fields, bring propagation and variables up to date and restart the history.
 * The same reading step also serves callers that want just the tasks and connections.
 */
#include "model/flow/workflow_json_loader.h"

#include "model/flow/flow_document.h"
#include "model/flow/workflow_loader.h"
#include "platform/console.h"

#include <QSet>
#include <stdexcept>

namespace kto {

namespace {

// Everything the page receives, read before the page is touched.
struct JsonFlowLoad {
    // Selects the view mode, and also decides whether a blank name falls back to the untitled one.
    bool isMacro = false;
    std::optional<QString> flowName; // nothing: the page keeps its name
    FlowTasks tasks;
    QList<TaskConnection> connections;
    qint64 taskCounter = 1;
    LiveDataViewSettings liveDataView;
    // Null when the document has no groups; the value is passed on without a check of its shape.
    Json groups;
};

QString entryText(const Json &entry) { return dumpJson(entry); }

QList<TaskConnection> readConnections(const Json &document, const QList<RaruzazizTask> &tasks) {
    // Does two jobs: its keys are the known task ids, and its values give each connection the
    // colour of its source task.
    QHash<QString, quint32> colours;
    for (const RaruzazizTask &task : tasks)
        colours.insert(task.id, task.color);
    QList<TaskConnection> connections;
    for (const Json &entry : WorkflowLoader::loadConnectionsFromWorkflowData(document)) {
        const auto source = FlowDocument::connectionEnd(entry, {"sourceTaskId", "fromTaskId", "from"});
        const auto target = FlowDocument::connectionEnd(entry, {"targetTaskId", "toTaskId", "to"});
        if (!source || !target) {
            printLine(QStringLiteral("Skipping connection with missing endpoints (expected "
                                     "sourceTaskId/targetTaskId or from/to): ") +
                      entryText(entry));
            continue;
        }
        const QString route = QStringLiteral("Skipping connection ") + *source + QStringLiteral(" -> ") + *target;
        if (!colours.contains(*source)) {
            printLine(route + QStringLiteral(" (source task not found)"));
            continue;
        }
        if (!colours.contains(*target)) {
            printLine(route + QStringLiteral(" (target task not found)"));
            continue;
        }
        connections.append({*source, *target, colours.value(*source)});
    }
    return connections;
}

// Missing or null gives 1. Any other value that is not an integer, such as "5" or 5.0, throws and
// so stops the whole load.
qint64 readTaskCounter(const Json &document) {
    auto it = document.find("taskCounter");
    if (it == document.end() || it->is_null())
        return 1;
    if (!it->is_number_integer())
        throw std::runtime_error("taskCounter is not an integer");
    return it->get<qint64>();
}

JsonFlowLoad readDocument(const Json &document) {
    if (!document.is_object())
        throw std::runtime_error("the workflow document is not a JSON object");
    JsonFlowLoad load;
    load.isMacro = jsonBool(document, "isMacro", false);
    const QString name = jsonString(document, "workflowName").trimmed();
    // A blank name on a macro leaves flowName unset; on an ordinary flow it becomes the untitled
    // name.
    if (!name.isEmpty())
        load.flowName = name;
    else if (!load.isMacro)
        load.flowName = kUntitledWorkflow;
    load.tasks = flowTasksFromEntries(WorkflowLoader::loadTasksFromWorkflowData(document));
    load.connections = readConnections(document, load.tasks.tasks);
    load.taskCounter = readTaskCounter(document);
    const Json liveDataView = document.value("liveDataView", Json());
    // Any other type leaves the default settings in place, which then replace those of the page.
    if (liveDataView.is_object())
        load.liveDataView = LiveDataViewSettings::fromJson(liveDataView);
    load.groups = document.value("groups", Json());
    return load;
}

} // namespace

void WorkflowJsonLoader::loadWorkflowFromJson(const WorkflowJsonLoaderCallbacks &callbacks, const Json &document) {
    JsonFlowLoad load;
    try {
        load = readDocument(document);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Error loading workflow from JSON: ") + QString::fromUtf8(error.what()));
        throw;
    }
    // The lambda refers to the local load, so runStateUpdate must run it before returning.
    callbacks.runStateUpdate([&] {
        callbacks.clearFlow();
        for (const RaruzazizTask &task : load.tasks.tasks)
            callbacks.addTask(task);
        for (const TaskConnection &connection : load.connections)
            callbacks.addConnection(connection);
        callbacks.setTaskCounter(load.taskCounter);
        callbacks.setLiveDataView(load.liveDataView);
        callbacks.setGroups(load.groups);
        callbacks.setViewMode(load.isMacro ? UiViewMode::macroEdit : UiViewMode::viewFlow);
        if (load.flowName)
            callbacks.setFlowName(*load.flowName);
        // Comes last because it needs the page's lists with all tasks and connections already in
        // them.
        callbacks.finishConnections(callbacks.tasks(), callbacks.connections());
    });
    if (load.tasks.migratedExportTasks > 0)
        callbacks.reportMigratedExportTasks(load.tasks.migratedExportTasks);
    // The callbacks are captured by value, so the completion may run after this function has
    // returned.
    callbacks.scheduleCompletion([callbacks] { completeLoad(callbacks); });
}

// Touches no page and prints no error line of its own; exceptions from readDocument go straight to
// the caller.
WorkflowJsonLoader::TasksAndConnections WorkflowJsonLoader::readTasksAndConnections(const Json &document) {
    JsonFlowLoad load = readDocument(document);
    return {std::move(load.tasks.tasks), std::move(load.connections)};
}

void WorkflowJsonLoader::completeLoad(const WorkflowJsonLoaderCallbacks &callbacks) {
    for (RaruzazizTask &task : callbacks.tasks()) {
        // Open Table fields are loaded each time, while Import Data is restored only when its list
        // is empty, so fields from the document are kept.
        if (task.type == QLatin1String("Open Table"))
            callbacks.loadTableFields(task);
        else if (task.type == QLatin1String("Import Data") && task.getOutputFields().isEmpty())
            callbacks.restoreImportDataOutputFields(task);
    }
    try {
        callbacks.reconcileFieldPropagation();
        // The inner try gives a variable failure its own message. When propagation itself fails,
        // the variable refresh is skipped.
        try {
            callbacks.refreshVariables();
        } catch (const std::exception &error) {
            printLine(QStringLiteral("Variable refresh after loading failed: ") + QString::fromUtf8(error.what()));
        }
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Field propagation after loading failed: ") + QString::fromUtf8(error.what()));
    }
    // Runs after either logged failure too, so the history starts from the state the steps above
    // have left.
    callbacks.resetHistory();
}

} // namespace kto
