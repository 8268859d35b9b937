#include "builder/builder_controller.h"
#include "tour/ftx_controller.h"

#include "acl/acl_project_parser.h"
#include "builder/builder_controller_private.h"
#include "history/app_state_manager.h"
#include "history/history_manager.h"
#include "model/codecs/join_table_config.h"
#include "model/flow/snapshot_loader.h"
#include "model/flow/workflow_file_loader.h"
#include "model/flow/workflow_json_loader_handler.h"
#include "platform/console.h"
#include "project/duckdb_table_fields_loader.h"
#include "project/objects/flow_operations.h"
#include "propagation/field_propagation_manager.h"
#include "importers/import_data_output_fields.h"
#include "variables/variable_propagation.h"

#include <algorithm>

namespace kto {

class BuilderController::ValidationView : public WorkflowValidationView {
public:
    explicit ValidationView(BuilderController &owner) : owner_(owner) {}
    void showNotice(const QString &text, NoticeTone tone, int seconds) override {
        owner_.showNotice(text, tone, seconds);
    }
    void showExecutionOrder(const QList<ExecutionOrderRow> &rows) override { owner_.dialogs_.showExecutionOrder(rows); }

private:
    BuilderController &owner_;
};

// ---- loading ----

void BuilderController::loadTableFieldsSimple(RaruzazizTask &task) {
    const QString table = task.inputData.trimmed();
    if (table.isEmpty())
        return;
    FieldList fields;
    if (session_.isQuindle()) {
        if (!session_.hasKtoProject())
            return;
        // Beside the run: a table dropped or an undo during a run must not wait for its statement.
        fields = DuckDbTableFieldsLoader::loadTableFieldsFromDuckDb(manager_, table, session_.ktoProjectPath,
                                                                    DuckDbTableFieldsLoader::Connection::besideRun);
    } else {
        // The ACL project's layout of the table; without it a reopened flow's Open Table had no fields.
        const QString project = session_.aclProjectPath.value_or(QString());
        if (project.trimmed().isEmpty())
            return;
        fields = AclProjectParser::getTableFields(project, table);
    }
    // A table that is missing or empty keeps the fields the task already has.
    if (!fields.isEmpty())
        task.setOutputFields(fields);
}

void BuilderController::loadDocument(const Json &document) {
    WorkflowJsonLoaderCallbacks c;
    c.addConnection = [this](const TaskConnection &connection) { flow_.connections.append(connection); };
    c.addTask = [this](const RaruzazizTask &task) { flow_.tasks.append(task); };
    c.clearFlow = [this] {
        flow_.tasks.clear();
        flow_.connections.clear();
        flow_.groups = Json::array();
    };
    c.connections = [this]() -> QList<TaskConnection> & { return flow_.connections; };
    c.tasks = [this]() -> QList<RaruzazizTask> & { return flow_.tasks; };
    int migrated = 0;
    c.reportMigratedExportTasks = [&migrated](int count) { migrated = count; };
    c.loadTableFields = [this](RaruzazizTask &task) { loadTableFieldsSimple(task); };
    c.resetHistory = [this] {
        resetHistory();
        setSaved(true);
    };
    c.setGroups = [this](const Json &groups) { flow_.groups = groups.is_array() ? groups : Json::array(); };
    c.setLiveDataView = [this](const LiveDataViewSettings &settings) {
        flow_.liveDataView = settings;
        flow_.liveDataFollowTaskId.reset();
    };
    c.setTaskCounter = [this](qint64 counter) { flow_.taskCounter = counter; };
    c.setViewMode = [this](UiViewMode mode) {
        workspace_.viewMode = mode;
        // A loaded document is no stored macro: its first save asks for a name and stores a new one.
        workspace_.currentMacroName.reset();
        workspace_.currentMacroId.reset();
    };
    c.setFlowName = [this](const QString &name) { flow_.flowName = name; };
    c.runStateUpdate = [](const std::function<void()> &update) { update(); };
    std::function<void()> completion;
    c.scheduleCompletion = [&completion](const std::function<void()> &step) { completion = step; };
    c.restoreImportDataOutputFields = [](RaruzazizTask &task) { restoreImportDataOutputFieldsIfNeeded(task); };
    c.reconcileFieldPropagation = [this] {
        FieldPropagationManager::reconcileWorkflowFieldPropagation(
            flow_.tasks, flow_.connections, [this](RaruzazizTask &task) { loadTableFieldsSimple(task); });
    };
    c.refreshVariables = [this] { VariablePropagation::refresh(flow_.tasks, flow_.connections); };
    WorkflowJsonLoaderHandler::loadWorkflowFromJson(c, joinConfigSummary, document);
    // Stored names may predate a rename or a rule change; the flow's own rules decide them.
    updateAllOutputTableNames();
    // The field work runs at once, so a run started right after a load sees the loaded fields.
    if (completion)
        completion();
    if (migrated > 0)
        dialogs_.showMessage(QStringLiteral("Export tasks updated"),
                             QStringLiteral("KTO now combines Export to Excel and Export to CSV into a single Export "
                                            "Data task. Your existing export tasks have been updated automatically "
                                            "and their settings have been preserved. No action is required."));
}

bool BuilderController::loadFlowFromQuindle(const ResultRow &flowEntry) {
    if (blockIfKoEngineBusy(QStringLiteral("opening another flow")))
        return false;
    if (checkUnsavedChangesBeforeSwitch() == UnsavedChangesAnswer::cancel)
        return false;
    // Whatever the open leaves behind when it fails is undone, so the page stays exactly as it was.
    const BuilderFlow before = flow_;
    const WorkspaceView beforeView = workspace_;
    bool loaded = false;
    QuindleFlowLoader::loadFlow(
        manager_, *objectUi_, session_.ktoProjectPath, flowEntry,
        [this](const Json &document) { loadDocument(document); }, [] {},
        [&](const QString &flowId, const QString &name) {
            flow_.flowId = flowId;
            flow_.flowName = name;
            workspace_.currentMacroName.reset();
            workspace_.currentMacroId.reset();
            workspace_.viewMode = UiViewMode::viewFlow;
            workspace_.currentTableName.reset();
            loaded = true;
        });
    if (!loaded) {
        flow_ = before;
        workspace_ = beforeView;
        resetHistory();
        emit savedChanged(flow_.saved);
        return false;
    }
    resetHistory();
    setSaved(true);
    emitFlowChanged();
    emit workspaceChanged();
    reloadMetadata();
    FtxController::instance().onFlowReopened();
    return true;
}

bool BuilderController::loadWorkflowFromFile(const QString &path, QString *error) {
    if (blockIfKoEngineBusy(QStringLiteral("opening another flow")))
        return false;
    if (checkUnsavedChangesBeforeSwitch() == UnsavedChangesAnswer::cancel)
        return false;
    ValidationView view(*this);
    WorkflowFileLoaderCallbacks c;
    c.isMounted = [] { return true; };
    c.notifyStartupFileHandled = [] {};
    c.addConnection = [this](const TaskConnection &connection) { flow_.connections.append(connection); };
    c.addTask = [this](const RaruzazizTask &task) { flow_.tasks.append(task); };
    c.clearFlow = [this] {
        flow_.tasks.clear();
        flow_.connections.clear();
        flow_.groups = Json::array(); // a flow file has none; the previous flow's would name absent tasks
    };
    c.aclProjectName = [this] { return session_.projectName.value_or(QString()); };
    c.aclProjectPath = [this] { return session_.aclProjectPath.value_or(QString()); };
    c.connections = [this]() -> QList<TaskConnection> & { return flow_.connections; };
    c.tasks = [this]() -> QList<RaruzazizTask> & { return flow_.tasks; };
    int migrated = 0;
    c.reportMigratedExportTasks = [&migrated](int count) { migrated = count; };
    c.loadAclProjectData = [] {}; // the ACL project's lists are read by the ACL project work
    c.loadTableFields = [this](RaruzazizTask &task) { loadTableFieldsSimple(task); };
    c.restoreImportDataOutputFields = [](RaruzazizTask &task) { restoreImportDataOutputFieldsIfNeeded(task); };
    c.refreshAllTaskFields = [this] { FieldPropagationManager::refreshAllTaskFields(flow_.tasks, flow_.connections); };
    c.resetHistory = [this] {
        resetHistory();
        setSaved(true);
    };
    c.setAclProject = [this](const QString &aclPath, const QString &name) {
        session_.aclProjectPath = aclPath;
        session_.projectName = name;
    };
    c.setTaskCounter = [this](qint64 counter) { flow_.taskCounter = counter; };
    c.setWorkflowFile = [this](const QString &filePath, const QString &name) {
        flow_.workflowPath = filePath;
        flow_.flowName = name;
    };
    c.refresh = [] {};
    // The field work follows at once rather than after a pause, so the loaded flow is complete on return.
    c.afterDelay = [](int, const std::function<void()> &step) { step(); };
    try {
        WorkflowFileLoader::loadWorkflowFromFileDirect(view, path, c, joinConfigSummary);
    } catch (const std::exception &failure) {
        const QString text = QString::fromUtf8(failure.what());
        if (error)
            *error = text;
        else
            showNotice(QStringLiteral("Error loading file: ") + text, NoticeTone::error);
        return false;
    }
    // A stored flow of the project is not what is on the canvas now.
    flow_.flowId.reset();
    workspace_.viewMode = UiViewMode::viewFlow;
    workspace_.selectedTaskIds.clear();
    emitFlowChanged();
    emit workspaceChanged();
    emit projectChanged();
    if (migrated > 0)
        dialogs_.showMessage(QStringLiteral("Export tasks updated"),
                             QStringLiteral("KTO now combines Export to Excel and Export to CSV into a single Export "
                                            "Data task. Your existing export tasks have been updated automatically "
                                            "and their settings have been preserved. No action is required."));
    return true;
}

bool BuilderController::loadFlowFromQuindle(const QString &flowId) {
    ResultRow entry;
    entry.insert(QStringLiteral("flow_id"), flowId);
    return loadFlowFromQuindle(entry);
}

void BuilderController::runStoredFlow(const ResultRow &flowEntry) {
    if (loadFlowFromQuindle(flowEntry))
        runCode();
}

void BuilderController::restoreFromSnapshot(const QList<Json> &taskMaps, const QList<Json> &connectorMaps) {
    try {
        SnapshotLoader::loadFromSnapshot(
            connectorMaps, [this](const TaskConnection &connection) { flow_.connections.append(connection); },
            [this](const RaruzazizTask &task) { flow_.tasks.append(task); }, [this] { flow_.connections.clear(); },
            [this] {
                flow_.tasks.clear();
                workspace_.selectedTaskIds.clear();
            },
            [](const std::function<void()> &update) { update(); }, taskMaps);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Undo restore failed: ") + QString::fromUtf8(error.what()));
    }
}

void BuilderController::recomputeFieldsAfterRestore() {
    // A restore reads table fields in the Korvel mode only; the ACL mode keeps the restored ones.
    const std::function<void(RaruzazizTask &)> loader = [this](RaruzazizTask &task) {
        if (session_.isQuindle())
            loadTableFieldsSimple(task);
    };
    try {
        for (RaruzazizTask &task : flow_.tasks)
            if (task.type == QLatin1String("Open Table") && task.outputFieldList.isEmpty() &&
                !task.inputData.trimmed().isEmpty())
                loader(task);
        const bool untouched = history_->cursor() == 0 &&
                               std::all_of(flow_.tasks.begin(), flow_.tasks.end(), [](const RaruzazizTask &task) {
                                   return task.getOutputFields().isEmpty() && task.inputFieldLists.isEmpty() &&
                                          task.fieldPropagationStatus == kFieldFlowNeedsAttention;
                               });
        if (!untouched)
            FieldPropagationManager::reconcileWorkflowFieldPropagation(flow_.tasks, flow_.connections, loader);
        FieldPropagationManager::refreshTaskScalarVariables(flow_.tasks, flow_.connections,
                                                            session_.mode == AppMode::ACL_Raruzaziz);
    } catch (const std::exception &error) {
        // The restored tasks stay as they are.
        printLine(QStringLiteral("Field propagation after undo failed: ") + QString::fromUtf8(error.what()));
    }
}

void BuilderController::validateWorkflow() {
    ValidationView view(*this);
    WorkflowValidator::validateWorkflow(flow_.connections, view, flow_.tasks);
}

} // namespace kto
