// The builder controller's ways to a flow on the canvas: a stored flow, a flow file, a new flow, and the
// check of a flow's order.

#include "builder/builder_controller.h"
#include "tour/ftx_controller.h"

#include "builder/builder_controller_private.h"
#include "importers/import_data_output_fields.h"
#include "model/codecs/join_table_config.h"
#include "model/flow/workflow_file_loader.h"
#include "model/flow/workflow_validator.h"
#include "project/objects/flow_operations.h"
#include "propagation/field_propagation_manager.h"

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

bool BuilderController::loadFlowFromQuindle(const ResultRow &flowEntry) {
    if (blockIfKoEngineBusy(QStringLiteral("opening another flow")))
        return false;
    if (checkUnsavedChangesBeforeSwitch() == UnsavedChangesAnswer::cancel)
        return false;
    // Whatever the open leaves behind when it fails is undone, so the page stays exactly as it was.
    const BuilderFlow before = flow_;
    const WorkspaceView beforeView = workspace_;
    bool loaded = false;
    // A flow of the AI assistant's that waits for its first run: its refused imports are not read for fields.
    const QVariant flowId = flowEntry.value(QStringLiteral("flow_id"));
    const std::function<bool(const RaruzazizTask &)> readable = flowId.isValid() && !flowId.toString().isEmpty()
                                                                    ? aiAnswerImportReadable(flowId.toString())
                                                                    : std::function<bool(const RaruzazizTask &)>();
    QuindleFlowLoader::loadFlow(
        manager_, *objectUi_, session_.ktoProjectPath, flowEntry,
        [this, &readable](const Json &document) { loadDocument(document, readable); }, [] {},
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

void BuilderController::validateWorkflow() {
    ValidationView view(*this);
    WorkflowValidator::validateWorkflow(flow_.connections, view, flow_.tasks);
}

// ---- new flow ----

void BuilderController::newFlow() {
    if (blockIfKoEngineBusy(QStringLiteral("starting a new flow")))
        return;
    // In the ACL mode the engine guard above says nothing; a run there is refused in the same words.
    if (run_.isRunning() || isAclRunInProgress()) {
        showNotice(QStringLiteral("A flow or SQL script is still running. Stop it before starting a new flow."),
                   NoticeTone::warning);
        return;
    }
    if (checkUnsavedChangesBeforeSwitch() == UnsavedChangesAnswer::cancel)
        return;
    const std::optional<QString> name = dialogs_.askNewFlowName();
    if (!name || name->trimmed().isEmpty())
        return;
    if (session_.isQuindle() && refuseTakenFlowName(*name, std::nullopt))
        return;
    // A new flow starts without the previous flow's groups and live data settings: they name tasks that
    // are no longer there, and would be saved with the new flow.
    const auto startEmptyFlow = [this](const QString &flowName) {
        flow_.clearCanvas();
        flow_.groups = Json::array();
        flow_.flowName = flowName;
        flow_.liveDataView = LiveDataViewSettings();
        flow_.liveDataFollowTaskId.reset();
        workspace_.viewMode = UiViewMode::viewFlow;
        workspace_.forgetContent();
        workspace_.selectedTaskIds.clear();
    };
    if (session_.isQuindle()) {
        QuindleNewWorkflowWrapper::Callbacks callbacks;
        callbacks.adoptNewFlow = [this, startEmptyFlow](const QString &flowId, const QString &flowName) {
            startEmptyFlow(flowName);
            flow_.flowId = flowId;
            FtxController::instance().onFlowCreated();
        };
        callbacks.resetUndoHistory = [this] { resetHistory(); };
        callbacks.setSaved = [this](bool saved) { setSaved(saved); };
        callbacks.reloadMetadata = [this] { reloadMetadata(); };
        QuindleNewWorkflowWrapper::newWorkflowQuindle(manager_, *objectUi_, name->trimmed(), session_.ktoProjectPath,
                                                      callbacks);
    } else {
        startEmptyFlow(name->trimmed());
        flow_.workflowPath.reset();
        setSaved(false);
        resetHistory();
    }
    emitFlowChanged();
    emit workspaceChanged();
}

} // namespace kto
