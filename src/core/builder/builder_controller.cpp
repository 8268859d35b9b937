#include "builder/builder_controller.h"

#include "acl/acl_project_parser.h"
#include "acl/acl_project_text.h"

#include "history/app_state_manager.h"
#include "history/history_manager.h"
#include "model/flow_document.h"
#include "model/join_table_config.h"
#include "model/snapshot_loader.h"
#include "model/task_traversal.h"
#include "model/workflow_file_loader.h"
#include "model/workflow_json_loader_handler.h"
#include "model/workflow_save_as_handler.h"
#include "platform/console.h"
#include "platform/user_folders.h"
#include "project/duckdb_manager.h"
#include "project/duckdb_table_fields_loader.h"
#include "project/duckdb_table_loader.h"
#include "project/kto_project_open_support.h"
#include "project/objects/flow_operations.h"
#include "project/quindle_metadata_loader.h"
#include "propagation/engine_seams.h"
#include "propagation/field_propagation_manager.h"
#include "propagation/import_data_output_fields.h"
#include "runner/flow_runner.h"
#include "variables/variable_propagation.h"

#include <QCoreApplication>
#include <algorithm>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace kto {

QString unsavedChangesAnswerText(UnsavedChangesAnswer answer) {
    switch (answer) {
    case UnsavedChangesAnswer::save: return QStringLiteral("save");
    case UnsavedChangesAnswer::discard: return QStringLiteral("discard");
    case UnsavedChangesAnswer::cancel: break;
    }
    return QStringLiteral("cancel");
}

void BuilderDialogs::showRunFailure(const ScriptFailureReport &) {}

namespace {

const QString kNoAclProject = QStringLiteral("No ACL project is open. Please link to an ACL project first.");
const QStringList kFileExportTypes{QStringLiteral("Export Data"), QStringLiteral("Export to Excel"),
                                   QStringLiteral("Export to Delimited"), QStringLiteral("Export to PNG")};
const QStringList kMergePointTypes{QStringLiteral("Join Table"), QStringLiteral("Append")};

std::optional<JoinConfigSummary> parseJoinSummary(const QString &text) {
    const auto config = JoinTableConfig::parse(text);
    if (!config)
        return std::nullopt;
    return JoinConfigSummary{config->primaryTaskId(), config->secondaryTaskId(), config->hasFieldSelection(),
                             config->serialize()};
}

NoticeTone toneOf(NoticeKind kind) {
    switch (kind) {
    case NoticeKind::success: return NoticeTone::success;
    case NoticeKind::warning: return NoticeTone::warning;
    case NoticeKind::error: break;
    }
    return NoticeTone::error;
}

// Runs `step` on the controller's thread; dropped when the controller has gone.
void post(QObject *controller, std::function<void()> step) {
    QMetaObject::invokeMethod(controller, std::move(step), Qt::QueuedConnection);
}

} // namespace

// The project object operations' dialogs and notices, answered by the page's dialogs.
class BuilderController::ObjectUi : public ProjectObjectUi {
public:
    explicit ObjectUi(BuilderController &owner) : owner_(owner) {}
    std::optional<QString> askName(const NamePrompt &prompt) override { return owner_.dialogs_.askName(prompt); }
    bool confirmDelete(const QString &title, const QString &question) override {
        return owner_.dialogs_.confirmDelete(title, question);
    }
    void showNotice(NoticeKind kind, const QString &text) override { owner_.showNotice(text, toneOf(kind)); }
    void editProperties(const ObjectProperties &properties,
                        const std::function<std::optional<QString>(const QString &)> &save) override {
        owner_.dialogs_.editProperties(properties, save);
    }

private:
    BuilderController &owner_;
};

class BuilderController::ValidationView : public WorkflowValidationView {
public:
    explicit ValidationView(BuilderController &owner) : owner_(owner) {}
    void showNotice(const QString &text, NoticeTone tone, int seconds) override { owner_.showNotice(text, tone, seconds); }
    void showExecutionOrder(const QList<ExecutionOrderRow> &rows) override { owner_.dialogs_.showExecutionOrder(rows); }

private:
    BuilderController &owner_;
};

class BuilderController::SaveAsViewAdapter : public SaveAsView {
public:
    explicit SaveAsViewAdapter(BuilderController &owner) : owner_(owner) {}
    std::optional<QString> askWorkflowName(const QString &currentName) override {
        return owner_.dialogs_.askName({QStringLiteral("Save Workflow As"), QStringLiteral("Enter a name for the workflow:"),
                                        QStringLiteral("Workflow Name"), currentName, {}});
    }
    void showErrorNotice(const QString &message, int seconds) override { owner_.showNotice(message, NoticeTone::error, seconds); }

private:
    BuilderController &owner_;
};

// One flow run on its worker thread. The sinks forward to the controller's thread; the run reads the
// stop flag directly.
struct BuilderController::RunContext : TaskStatusSink, FlowRunNotices, ScriptRunFeedback {
    QPointer<BuilderController> owner;
    std::atomic<bool> stop{false};
    std::atomic<bool> reloadLists{false};
    // Cleared by "Stop Task Monitoring": the run goes on, its status changes are no longer shown.
    std::atomic<bool> watching{true};
    bool script = false; // a SQL script run rather than a flow run
    std::atomic<bool> succeeded{false}; // the run ended without a failure and was not stopped
    QThread *thread = nullptr;

    void setTaskStatus(const QString &taskId, TaskStatus status) override {
        if (!watching)
            return;
        if (BuilderController *controller = owner.data())
            post(controller, [controller, taskId, status] {
                // A change queued just before the watch stopped is dropped too.
                if (!controller->runContext_ || controller->runContext_->watching)
                    controller->applyRunStatus(taskId, status);
            });
    }
    void showNotice(Kind kind, const QString &text) override {
        if (kind == Kind::success)
            succeeded = true;
        const NoticeTone tone = kind == Kind::success   ? NoticeTone::success
                                : kind == Kind::stopped ? NoticeTone::warning
                                                        : NoticeTone::error;
        const int seconds = kind == Kind::error ? 5 : 3;
        if (BuilderController *controller = owner.data())
            post(controller, [controller, text, tone, seconds] { controller->showNotice(text, tone, seconds); });
    }
    void say(NoticeTone tone, const QString &text, int seconds) {
        if (BuilderController *controller = owner.data())
            post(controller, [controller, text, tone, seconds] { controller->showNotice(text, tone, seconds); });
    }
    bool mounted() const override { return !owner.isNull(); }
    // Script runs and untracked flow runs: the page's progress dialog, whose Stop is the run's stop.
    void showProgress(const std::function<void()> &stopRun) override {
        if (BuilderController *controller = owner.data())
            post(controller, [controller, stopRun] { controller->dialogs_.showRunProgress(stopRun); });
    }
    void closeProgress() override {
        if (BuilderController *controller = owner.data())
            post(controller, [controller] { controller->dialogs_.closeRunProgress(); });
    }
    void showStopped() override {} // the run's own notice says it stopped
    void showFailure(const ScriptFailureReport &report) override {
        if (BuilderController *controller = owner.data())
            post(controller, [controller, report] { controller->dialogs_.showRunFailure(report); });
    }
};

BuilderController::BuilderController(AppMode mode, DuckDbManager &manager, BuilderDialogs &dialogs,
                                     AppSettings settings, QObject *parent)
    : QObject(parent), manager_(manager), dialogs_(dialogs), settings_(std::move(settings)),
      history_(std::make_unique<HistoryManager>()), appState_(std::make_unique<AppStateManager>(*history_)),
      objectUi_(std::make_unique<ObjectUi>(*this)) {
    session_.mode = mode;
    // The page's propagation types formulas, refreshes variables and names Benford fields as its mode does.
    installFieldPropagationSeams(mode == AppMode::ACL_Raruzaziz);
    // A Stop that lands between the run's last stop check and the start of its next statement finds
    // nothing to interrupt; asking again until the run has ended catches that statement too.
    stopRetry_ = new QTimer(this);
    stopRetry_->setInterval(100);
    connect(stopRetry_, &QTimer::timeout, this, [this] {
        if (runContext_ && run_.isStopRequested())
            manager_.cancelActiveOperation();
        else
            stopRetry_->stop();
    });
    appState_->linkGroups([this] { return flow_.groups; },
                          [this](const Json &groups) { flow_.groups = groups.is_array() ? groups : Json::array(); });
    appState_->initialize([this] { return flow_.connections; }, [this] { return flow_.tasks; },
                          [this](const QList<Json> &taskMaps, const QList<Json> &connectorMaps) {
                              restoreFromSnapshot(taskMaps, connectorMaps);
                          });
}

BuilderController::~BuilderController() {
    if (runContext_ && runContext_->thread) {
        runContext_->stop = true;
        manager_.cancelActiveOperation();
        runContext_->thread->wait();
        delete runContext_->thread;
    }
    appState_->dispose();
}

void BuilderController::loadAppSettings() {
    settings_ = AppSettings::load();
    sidebarWidth_ = std::clamp(settings_.sidebarWidth, 180.0, 540.0);
    emit workspaceChanged();
}

bool BuilderController::storeSidebarWidth(double width) {
    sidebarWidth_ = std::clamp(width, 180.0, 540.0);
    settings_.sidebarWidth = sidebarWidth_;
    AppSettings stored = AppSettings::load();
    stored.sidebarWidth = sidebarWidth_;
    return stored.save();
}

bool BuilderController::canUndo() const { return history_->canUndo(); }
bool BuilderController::canRedo() const { return history_->canRedo(); }

ProjectObjectUi &BuilderController::objectUi() { return *objectUi_; }

void BuilderController::showNotice(const QString &text, NoticeTone tone, int seconds) { emit notice(text, tone, seconds); }

void BuilderController::setSaved(bool saved) {
    if (flow_.saved == saved)
        return;
    flow_.saved = saved;
    emit savedChanged(saved);
}

void BuilderController::markEdited() {
    appState_->pushCurrentState();
    setSaved(false);
    emit historyChanged();
    emitFlowChanged();
}

void BuilderController::resetHistory() {
    appState_->resetWithCurrentState();
    emit historyChanged();
}

void BuilderController::emitFlowChanged() {
    emit flowChanged();
    emit taskStatusesChanged();
}

bool BuilderController::isKoEngineBusy() const { return session_.isQuindle() && run_.isRunning(); }

bool BuilderController::blockIfKoEngineBusy(const QString &leavingVerb) {
    if (!isKoEngineBusy())
        return false;
    showNotice(QStringLiteral("A flow or SQL script is still running. Stop it before ") + leavingVerb + QLatin1Char('.'),
               NoticeTone::warning);
    return true;
}

// ---- project ----

bool BuilderController::openProject(const QString &path, QString *error) {
    if (blockIfKoEngineBusy(QStringLiteral("opening another project")))
        return false;
    // Leaving one project for another: a flow left on the canvas would otherwise be saved into the newly
    // opened project. Without a project open yet the canvas (a flow file from the command line) stays.
    const bool switching = session_.hasKtoProject() && !DuckDbManager::sameProjectPath(*session_.ktoProjectPath, path);
    if (switching &&
        checkUnsavedChangesBeforeSwitch(QStringLiteral("opening another project")) == UnsavedChangesAnswer::cancel)
        return false;
    try {
        if (!KtoProjectOpenSupport::verifyProjectOpenable(manager_, path, dialogs_.walRecoveryPrompt()))
            return false;
        manager_.ensureOpen(path); // kept open for the page's work
    } catch (const std::exception &failure) {
        const QString text = QStringLiteral("Error opening Korvel project: ") + QString::fromUtf8(failure.what());
        if (error)
            *error = text;
        else
            showNotice(text, NoticeTone::error);
        return false;
    }
    if (switching) {
        flow_ = BuilderFlow();
        workspace_ = WorkspaceView();
        session_.clearProject();
        resetHistory();
        emit savedChanged(true);
        emitFlowChanged();
        emit workspaceChanged();
    }
    session_.ktoProjectPath = path;
    session_.ktoProjectName = QuindleProjectOpener::projectNameFromPath(path);
    emit projectChanged();
    reloadTables();
    // The secrets check of a newly opened project belongs to the secrets store, which this build lacks.
    showNotice(QStringLiteral("Korvel project loaded: ") + *session_.ktoProjectName, NoticeTone::success);
    return true;
}

void BuilderController::reloadTables() {
    if (run_.isRunning()) {
        listsReloadPending_ = true;
        return;
    }
    DuckDbTableLoaderHandler::loadDuckDbTables(
        manager_,
        [this](const QStringList &tables, const QSet<QString> &benford, bool loading) {
            session_.ktoTableNames = tables;
            session_.benfordResultTables = benford;
            session_.isLoadingKtoTables = loading;
            emit projectListsChanged();
        },
        session_.ktoProjectPath);
    if (session_.isQuindle() && session_.hasKtoProject())
        reloadMetadata();
}

void BuilderController::reloadMetadata() {
    if (run_.isRunning()) {
        listsReloadPending_ = true;
        return;
    }
    QuindleMetadataLoader::Callbacks callbacks;
    callbacks.clear = [this] {
        session_.sqlScripts.clear();
        session_.flows.clear();
        session_.visualizations.clear();
        session_.macros.clear();
        emit projectListsChanged();
    };
    callbacks.loading = [this](bool loading) { session_.isLoadingKtoMetadata = loading; };
    callbacks.loaded = [this](const QuindleObjectLists &lists) {
        session_.sqlScripts = lists.sqlScripts;
        session_.flows = lists.flows;
        session_.visualizations = lists.visualizations;
        session_.macros = lists.macros;
        emit projectListsChanged();
    };
    QuindleMetadataLoader::loadQuindleMetadata(manager_, callbacks, session_.ktoProjectPath, metadataStores());
}

bool BuilderController::ensureCanCloseWhileBusy(bool exiting) {
    if (!isKoEngineBusy())
        return true;
    if (!dialogs_.askStopWhileRunning(exiting))
        return false;
    stopFlowRun();
    waitForEngineIdle();
    return true;
}

bool BuilderController::waitForEngineIdle(std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (run_.isRunning() && clock.elapsed() < limit.count()) {
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        connect(this, &BuilderController::runFinished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return !run_.isRunning();
}

void BuilderController::clearAfterProjectClosed() {
    flow_ = BuilderFlow();
    workspace_ = WorkspaceView();
    session_.clearProject();
    run_.clearSelectiveRun();
    resetHistory();
    emit savedChanged(true);
    emitFlowChanged();
    emit workspaceChanged();
    emit projectChanged();
    emit projectListsChanged();
}

// ---- loading ----

void BuilderController::loadTableFieldsSimple(RaruzazizTask &task) {
    const QString table = task.inputData.trimmed();
    if (table.isEmpty())
        return;
    FieldList fields;
    if (session_.isQuindle()) {
        if (!session_.hasKtoProject())
            return;
        fields = DuckDbTableFieldsLoader::loadTableFieldsFromDuckDb(manager_, table, session_.ktoProjectPath);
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
        if (mode == UiViewMode::viewFlow)
            workspace_.currentMacroName.reset();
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
    WorkflowJsonLoaderHandler::loadWorkflowFromJson(c, parseJoinSummary, document);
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
        manager_, *objectUi_, session_.ktoProjectPath, flowEntry, [this](const Json &document) { loadDocument(document); },
        [] {},
        [&](const QString &flowId, const QString &name) {
            flow_.flowId = flowId;
            flow_.flowName = name;
            workspace_.currentMacroName.reset();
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
        WorkflowFileLoader::loadWorkflowFromFileDirect(view, path, c, parseJoinSummary);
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
        const bool untouched =
            history_->cursor() == 0 && std::all_of(flow_.tasks.begin(), flow_.tasks.end(), [](const RaruzazizTask &task) {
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

// ---- saving ----

QString BuilderController::encodeFlowDocument() const {
    FlowDocumentContent content;
    content.tasks = flow_.tasks;
    content.connections = flow_.connections;
    content.taskCounter = flow_.taskCounter;
    content.liveDataView = flow_.liveDataView;
    content.groups = flow_.groups;
    return QString::fromStdString(FlowDocument::build(content, FlowSaveMode::quindle).dump());
}

void BuilderController::discardFlowEdits() {
    bool reloaded = false;
    if (session_.isQuindle() && flow_.flowId && session_.hasKtoProject()) {
        const BuilderFlow edited = flow_;
        try {
            ResultRows rows;
            {
                ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
                rows = manager_.query(QStringLiteral("SELECT name, flow_json FROM kto_meta.flows WHERE flow_id = ?"),
                                      {*flow_.flowId});
            }
            if (!rows.isEmpty()) {
                const Json document = Json::parse(rowText(rows.first(), QStringLiteral("flow_json")).value_or(QString()).toStdString());
                loadDocument(document);
                flow_.flowId = edited.flowId;
                flow_.flowName = rowText(rows.first(), QStringLiteral("name")).value_or(kUntitledWorkflow);
                reloaded = true;
            }
        } catch (const std::exception &error) {
            printLine(QStringLiteral("Could not read the stored flow back: ") + QString::fromUtf8(error.what()));
            flow_ = edited;
        }
    }
    if (!reloaded) {
        flow_.clearCanvas();
        flow_.groups = Json::array();
        workspace_.selectedTaskIds.clear();
    }
    resetHistory();
    setSaved(true);
    emitFlowChanged();
}

UnsavedChangesAnswer BuilderController::checkUnsavedChangesBeforeSwitch(const QString &leavingVerb) {
    switch (workspace_.viewMode) {
    case UiViewMode::viewData:
    case UiViewMode::viewLog:
    case UiViewMode::aiExplorer: return UnsavedChangesAnswer::discard;
    case UiViewMode::blank: setSaved(true); return UnsavedChangesAnswer::discard;
    case UiViewMode::viewVisualization: {
        // The editor's own state counts here: leaving it unasked would drop the chart's edits.
        if (!dialogs_.visualizationEditorHasUnsavedChanges())
            return UnsavedChangesAnswer::discard;
        const UnsavedChangesAnswer answer = dialogs_.askUnsavedChanges(QStringLiteral("visualization"), leavingVerb);
        if (answer == UnsavedChangesAnswer::save && !dialogs_.saveVisualizationEditor())
            return UnsavedChangesAnswer::cancel;
        if (answer != UnsavedChangesAnswer::cancel)
            setSaved(true);
        return answer;
    }
    default: break;
    }
    if (flow_.saved)
        return UnsavedChangesAnswer::discard;
    QString item = QStringLiteral("current item");
    if (workspace_.viewMode == UiViewMode::viewFlow && flow_.flowName)
        item = QStringLiteral("flow \"") + *flow_.flowName + QLatin1Char('"');
    else if (workspace_.viewMode == UiViewMode::macroEdit && workspace_.currentMacroName)
        item = QStringLiteral("macro \"") + *workspace_.currentMacroName + QLatin1Char('"');
    else if (workspace_.viewMode == UiViewMode::viewCode && (workspace_.currentAclScriptName || workspace_.currentSqlScript)) {
        QString name = workspace_.currentAclScriptName.value_or(QString());
        if (name.isEmpty() && workspace_.currentSqlScript)
            name = rowText(*workspace_.currentSqlScript, QStringLiteral("name")).value_or(QString());
        item = QStringLiteral("script \"") + (name.isEmpty() ? QStringLiteral("Unnamed") : name) + QLatin1Char('"');
    }
    const UnsavedChangesAnswer answer = dialogs_.askUnsavedChanges(item, leavingVerb);
    if (answer == UnsavedChangesAnswer::cancel)
        return answer;
    if (answer == UnsavedChangesAnswer::discard) {
        if (workspace_.onCanvas())
            discardFlowEdits();
        setSaved(true);
        return answer;
    }
    switch (workspace_.viewMode) {
    case UiViewMode::viewFlow:
        if (session_.mode == AppMode::ACL_Raruzaziz)
            return saveWorkflowAcl() ? answer : UnsavedChangesAnswer::cancel;
        if (session_.isQuindle())
            return saveWorkflowQuindle() ? answer : UnsavedChangesAnswer::cancel;
        return UnsavedChangesAnswer::cancel;
    case UiViewMode::viewCode:
        if (!workspace_.currentAclScriptName && !workspace_.currentSqlScript) {
            setSaved(true);
            return answer;
        }
        return dialogs_.saveScriptEditor() ? answer : UnsavedChangesAnswer::cancel;
    default: return UnsavedChangesAnswer::cancel; // the macro editing view saves nothing
    }
}

bool BuilderController::saveCurrent() {
    if (workspace_.viewMode == UiViewMode::viewCode)
        return dialogs_.saveScriptEditor();
    if (workspace_.viewMode == UiViewMode::viewVisualization) {
        showNotice(QStringLiteral("Saving this view is not available yet; its editor has not landed."), NoticeTone::warning);
        return false;
    }
    return saveFlow();
}

bool BuilderController::saveFlow() {
    if (session_.isQuindle() && workspace_.viewMode == UiViewMode::macroEdit)
        return false; // the macro editing view stores nothing
    if (session_.mode == AppMode::ACL_Raruzaziz)
        return saveWorkflowAcl();
    if (session_.isQuindle())
        return saveWorkflowQuindle();
    return false;
}

FlowSaveRequest BuilderController::quindleSaveRequest() {
    FlowSaveRequest request;
    request.currentFlowId = flow_.flowId;
    request.flowName = flow_.flowName;
    request.projectPath = session_.ktoProjectPath;
    request.encodeDocument = [this] { return encodeFlowDocument(); };
    return request;
}

FlowSaveCallbacks BuilderController::quindleSaveCallbacks() {
    FlowSaveCallbacks callbacks;
    callbacks.reloadMetadata = [this] { reloadMetadata(); };
    callbacks.afterSave = [this] {
        resetHistory();
        setSaved(true);
    };
    callbacks.flowStored = [this](const QString &flowId, const QString &name) {
        flow_.flowId = flowId;
        flow_.flowName = name;
    };
    return callbacks;
}

bool BuilderController::saveWorkflowQuindle() {
    if (blockIfKoEngineBusy(QStringLiteral("saving the flow")))
        return false;
    const FlowSaveRequest request = quindleSaveRequest();
    const FlowSaveCallbacks callbacks = quindleSaveCallbacks();
    const bool saved = QuindleWorkflowSaver::saveWorkflowQuindle(manager_, *objectUi_, request, callbacks);
    if (saved)
        emit flowChanged();
    return saved;
}

bool BuilderController::saveWorkflowAcl() {
    if (!session_.aclProjectPath || session_.aclProjectPath->isEmpty()) {
        showNotice(kNoAclProject, NoticeTone::error);
        return false;
    }
    const QString project = *session_.aclProjectPath;
    if (isAclRunInProgress()) {
        // ACL has the project file open; a section written now would be lost when it writes back.
        showNotice(QStringLiteral("ACL is still running. Save the flow once it has finished."), NoticeTone::warning);
        return false;
    }
    try {
        FlowDocumentContent content;
        content.tasks = flow_.tasks;
        content.connections = flow_.connections;
        content.taskCounter = flow_.taskCounter;
        content.liveDataView = flow_.liveDataView;
        const QString json = QString::fromStdString(FlowDocument::build(content, FlowSaveMode::acl).dump());
        QString name = flow_.flowName.value_or(QStringLiteral("Untitled Workflow"));
        if (!flow_.flowName || !flow_.workflowPath) {
            const std::optional<QString> typed = dialogs_.askName({QStringLiteral("Save Workflow"),
                                                                   QStringLiteral("Enter a name for the workflow:"),
                                                                   QStringLiteral("Workflow Name"), name, {}});
            if (!typed)
                return false;
            name = *typed;
        }
        // While ACL holds the project its working copy is what ACL writes back on closing: a flow
        // written into the project file now would be lost then, so nothing is written.
        const QString workingCopy = aclWorkingCopyPath(aclWriteTargetPath(project));
        if (!workingCopy.isEmpty() && QFileInfo::exists(workingCopy)) {
            showNotice(QStringLiteral("The flow was not saved: ACL Zivavador has the project open (") +
                           QFileInfo(workingCopy).fileName() +
                           QStringLiteral(" exists), and would overwrite it when it closes. Close the project in "
                                          "ACL Zivavador, then save the flow again."),
                       NoticeTone::error, 8);
            return false;
        }
        if (!AclProjectParser::saveFlow(project, name, json)) {
            showNotice(QStringLiteral("Error saving workflow to ACL file"), NoticeTone::error, 4);
            return false;
        }
        flow_.flowName = name;
        flow_.workflowPath = project;
        resetHistory();
        setSaved(true);
        loadAclProjectData();
        emitFlowChanged();
        showNotice(QStringLiteral("Workflow \"") + name + QStringLiteral("\" saved to ACL project"), NoticeTone::success);
        return true;
    } catch (const std::exception &error) {
        showNotice(QStringLiteral("Error saving workflow: ") + QString::fromUtf8(error.what()), NoticeTone::error);
        return false;
    }
}

bool BuilderController::saveFlowAs() {
    if (session_.isQuindle()) {
        if (blockIfKoEngineBusy(QStringLiteral("saving the flow")))
            return false;
        const FlowSaveRequest request = quindleSaveRequest();
        const FlowSaveCallbacks callbacks = quindleSaveCallbacks();
        const std::unique_ptr<ProjectObjectUi> ui = uniqueFlowNameUi(std::nullopt);
        const bool saved = QuindleWorkflowSaver::saveWorkflowAsQuindle(
            manager_, *ui, request, callbacks, [this](const std::optional<QString> &flowId) { flow_.flowId = flowId; });
        if (saved)
            emit flowChanged();
        return saved;
    }
    SaveAsViewAdapter view(*this);
    SaveAsCallbacks callbacks;
    callbacks.aclModeSave = [this] { return saveWorkflowAcl(); };
    callbacks.quindleModeSaveAs = [] { return false; };
    callbacks.setFlowName = [this](const QString &name) { flow_.flowName = name; };
    callbacks.setWorkflowFilePath = [this](const std::optional<QString> &path) { flow_.workflowPath = path; };
    callbacks.runStateUpdate = [](const std::function<void()> &update) { update(); };
    const bool saved = WorkflowSaveAsHandler::saveWorkflowAs(session_.aclProjectPath, session_.mode, view, flow_.flowName, callbacks);
    emit flowChanged();
    return saved;
}

bool BuilderController::persistLiveDataViewSettings(const LiveDataViewSettings &settings) {
    flow_.liveDataView = settings;
    if (!session_.isQuindle() || !flow_.flowId || !session_.hasKtoProject() || run_.isRunning())
        return false;
    try {
        ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
        const ResultRows rows =
            manager_.query(QStringLiteral("SELECT flow_json FROM kto_meta.flows WHERE flow_id = ?"), {*flow_.flowId});
        if (rows.isEmpty())
            return false;
        Json document = Json::parse(rowText(rows.first(), QStringLiteral("flow_json")).value_or(QString()).toStdString());
        if (!document.is_object())
            return false;
        document["liveDataView"] = settings.toJson();
        manager_.execute(QStringLiteral("UPDATE kto_meta.flows SET flow_json = ? WHERE flow_id = ?"),
                         {QString::fromStdString(document.dump()), *flow_.flowId});
        return true;
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Could not store the live data view settings: ") + QString::fromUtf8(error.what()));
        return false;
    }
}

// ---- new flow ----

void BuilderController::newFlow() {
    if (blockIfKoEngineBusy(QStringLiteral("starting a new flow")))
        return;
    if (run_.isRunning())
        return;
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
        };
        callbacks.resetUndoHistory = [this] { resetHistory(); };
        callbacks.setSaved = [this](bool saved) { setSaved(saved); };
        callbacks.reloadMetadata = [this] { reloadMetadata(); };
        QuindleNewWorkflowWrapper::newWorkflowQuindle(manager_, *objectUi_, name->trimmed(), session_.ktoProjectPath, callbacks);
    } else {
        startEmptyFlow(name->trimmed());
        flow_.workflowPath.reset();
        setSaved(false);
        resetHistory();
    }
    emitFlowChanged();
    emit workspaceChanged();
}

// ---- edits ----

QString BuilderController::addTask(const TaskDraft &draft) {
    const TaskTypeStyle &style = TaskTypeInfo::getStyle(TaskTypeInfo::getTaskTypeFromString(draft.type));
    const QString name = draft.name ? *draft.name : flow_.takeNextTaskName();
    RaruzazizTask task({.id = newTaskId(), .type = draft.type, .name = name, .icon = style.icon,
                        .color = style.color | 0xFF000000u, .position = draft.position, .inputData = draft.inputData,
                        .filter = draft.filter, .outputTableName = draft.outputTableName});
    if (task.type == QLatin1String("Open Table"))
        loadTableFieldsSimple(task);
    task.updateSettingsStatus();
    task.updateFieldPropagationStatus();
    flow_.tasks.append(task);
    if (workspace_.viewMode == UiViewMode::blank)
        workspace_.viewMode = UiViewMode::viewFlow;
    markEdited();
    return task.id;
}

BuilderFlow::ConnectRefusal BuilderController::connectTasks(const QString &sourceId, const QString &targetId) {
    const BuilderFlow::ConnectRefusal refusal = flow_.connect(sourceId, targetId);
    if (refusal != BuilderFlow::ConnectRefusal::none)
        return refusal;
    propagateNewConnection(sourceId, targetId);
    markEdited();
    return refusal;
}

bool BuilderController::editTask(const QString &taskId, const std::function<void(RaruzazizTask &)> &edit) {
    RaruzazizTask *task = flow_.task(taskId);
    if (!task)
        return false;
    edit(*task);
    try {
        FieldPropagationManager::applyFieldPropagationRules(*task);
        FieldPropagationManager::propagateFieldsToConnectedTasksRespectingModifiers(*flow_.task(taskId), flow_.tasks,
                                                                                    flow_.connections);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Field propagation after a task edit failed: ") + QString::fromUtf8(error.what()));
    }
    resetTaskAndDownstreamStatuses(taskId);
    markEdited();
    maybeAutoContinueAfterTaskSave(taskId);
    return true;
}

void BuilderController::maybeAutoContinueAfterTaskSave(const QString &taskId) {
    RaruzazizTask *task = flow_.task(taskId);
    if (!task)
        return;
    const bool isExport = kFileExportTypes.contains(task->type);
    const bool isOpenTable = task->type == QLatin1String("Open Table");
    const auto following = [this] { return flow_.liveDataView.enabled() && flow_.liveDataView.liveUpdate(); };
    const auto showInLiveView = [this](const QString &id) {
        const LiveDataViewSettings &view = flow_.liveDataView;
        persistLiveDataViewSettings(LiveDataViewSettings(view.enabled(), view.splitRatio(), id, view.liveUpdate()));
        if (flow_.liveDataFollowTaskId == id)
            flow_.liveDataFollowTaskId.reset();
    };
    // An Open Table task that names its table has nothing to run: it is done at once.
    if (isOpenTable && (!task->inputData.trimmed().isEmpty() || !task->outputTableName.trimmed().isEmpty())) {
        task->status = TaskStatus::completed;
        emit taskStatusesChanged();
        if (following())
            showInLiveView(taskId);
    }
    if (isExport) {
        if (flow_.liveDataFollowTaskId == taskId)
            flow_.liveDataFollowTaskId.reset();
    } else if (session_.isQuindle() && following() && !isOpenTable) {
        flow_.liveDataFollowTaskId = taskId;
    }
    if (!following() || !session_.isQuindle())
        return;
    if (isExport && !hasIncompleteRunnableTasks(true))
        return;
    QTimer::singleShot(0, this, [this, taskId] { autoContinueThenFollowSavedTask(taskId); });
}

void BuilderController::autoContinueThenFollowSavedTask(const QString &taskId) {
    if (run_.isRunning())
        return; // the reset waits for the run in progress; the next save or Continue picks it up
    continueIncompleteFlow(true);
    const auto follow = [this, taskId] {
        const RaruzazizTask *task = flow_.task(taskId);
        if (!task || !flow_.liveDataView.enabled() || !flow_.liveDataView.liveUpdate() ||
            task->type == QLatin1String("Open Table") || kFileExportTypes.contains(task->type) ||
            flow_.liveDataFollowTaskId != taskId)
            return;
        const LiveDataViewSettings &view = flow_.liveDataView;
        flow_.liveDataFollowTaskId.reset();
        persistLiveDataViewSettings(LiveDataViewSettings(view.enabled(), view.splitRatio(), taskId, view.liveUpdate()));
        emit workspaceChanged();
    };
    whenFlowRunEnds(follow);
}

void BuilderController::whenFlowRunEnds(const std::function<void()> &step) {
    if (!run_.isFlowRunning()) {
        step();
        return;
    }
    auto *once = new QObject(this);
    connect(this, &BuilderController::runFinished, once, [once, step] {
        once->deleteLater();
        step();
    });
}

void BuilderController::setFlowGroups(const Json &groups) {
    flow_.groups = groups.is_array() ? groups : Json::array();
    markEdited();
}

void BuilderController::showFlowCanvas() {
    if (workspace_.viewMode == UiViewMode::viewFlow)
        return;
    workspace_.viewMode = UiViewMode::viewFlow;
    emit workspaceChanged();
}

void BuilderController::undo() {
    if (!history_->canUndo())
        return;
    appState_->undo();
    recomputeFieldsAfterRestore();
    setSaved(false);
    emit historyChanged();
    emitFlowChanged();
}

void BuilderController::redo() {
    if (!history_->canRedo())
        return;
    appState_->redo();
    recomputeFieldsAfterRestore();
    setSaved(false);
    emit historyChanged();
    emitFlowChanged();
}

// ---- runs ----

QString BuilderController::scratchWorkflowDatabasePath() {
    return QDir(UserFolders::privateTemp()).filePath(QStringLiteral("tamsor_workflow.duckdb"));
}

void BuilderController::applyRunStatus(const QString &taskId, TaskStatus status) {
    if (RaruzazizTask *task = flow_.task(taskId)) {
        if (task->status == status)
            return;
        task->status = status;
        emit taskStatusesChanged();
    }
}

void BuilderController::setStatuses(const QStringList &taskIds, TaskStatus status) {
    for (const QString &id : taskIds)
        if (RaruzazizTask *task = flow_.task(id))
            task->status = status;
    emit taskStatusesChanged();
}

void BuilderController::runCode() {
    if (!run_.beginFlowRun())
        return; // a second Run while one is in progress does nothing
    emit runStateChanged();
    if (!session_.isQuindle()) {
        aclLaunchFromCanvas_ = true; // Run stays disabled until ACL has ended
        runAclScript();
        return;
    }
    for (RaruzazizTask &task : flow_.tasks)
        task.status = TaskStatus::notProcessed;
    emit taskStatusesChanged();
    startRun(false, std::nullopt);
}

void BuilderController::continueIncompleteFlow(bool skipFileExports) {
    if (!session_.isQuindle() || workspace_.viewMode != UiViewMode::viewFlow || run_.isFlowRunning() ||
        !hasIncompleteRunnableTasks(skipFileExports))
        return;
    run_.beginSelectiveRun();
    emit runStateChanged();
    std::optional<QSet<QString>> only;
    if (skipFileExports) {
        only.emplace();
        for (const RaruzazizTask &task : flow_.tasks)
            if (!kFileExportTypes.contains(task.type))
                only->insert(task.id);
    }
    startRun(true, only);
}

QStringList BuilderController::runFromHereTaskIds(const QString &taskId) const {
    // Depth first; a merge point whose other inputs lie off the walk and are not complete is left out
    // until it is met again through an input on the walk.
    QStringList result;
    QSet<QString> visited;
    const auto inputsReady = [&](const RaruzazizTask &merge, const QString &walkedFrom) {
        for (const TaskConnection &connection : flow_.connections) {
            if (connection.targetTaskId != merge.id)
                continue;
            const RaruzazizTask *source = flow_.task(connection.sourceTaskId);
            if (!source)
                return false;
            if (source->id == walkedFrom || visited.contains(source->id))
                continue;
            if (!result.contains(source->id) && source->status != TaskStatus::completed)
                return false;
        }
        return true;
    };
    std::function<void(const QString &)> walk = [&](const QString &id) {
        if (visited.contains(id))
            return;
        visited.insert(id);
        for (const TaskConnection &connection : flow_.connections) {
            if (connection.sourceTaskId != id)
                continue;
            const RaruzazizTask *target = flow_.task(connection.targetTaskId);
            if (!target)
                continue;
            if (kMergePointTypes.contains(target->type) && !inputsReady(*target, id))
                continue;
            if (!result.contains(target->id))
                result.append(target->id);
            walk(target->id);
        }
    };
    walk(taskId);
    result.removeAll(taskId);
    return result;
}

bool BuilderController::canRunFromHere(const QString &taskId) const {
    if (!session_.isQuindle() || workspace_.viewMode != UiViewMode::viewFlow || run_.isFlowRunning())
        return false;
    const RaruzazizTask *task = flow_.task(taskId);
    if (!task || task->isDisabled || !flow_.runnableTaskIds().contains(taskId))
        return false;
    for (const TaskConnection &connection : flow_.connections) {
        if (connection.targetTaskId != taskId)
            continue;
        const RaruzazizTask *source = flow_.task(connection.sourceTaskId);
        if (!source || source->status != TaskStatus::completed)
            return false;
    }
    return true;
}

void BuilderController::runFromHere(const QString &taskId) {
    if (!canRunFromHere(taskId))
        return;
    const QSet<QString> runnable = flow_.runnableTaskIds();
    QStringList ids{taskId};
    for (const QString &id : runFromHereTaskIds(taskId))
        if (runnable.contains(id))
            ids.append(id);
    QList<RaruzazizTask> runList;
    for (const QString &id : ids)
        runList.append(*flow_.task(id));
    const MergePointValidationResult check = TaskTraversal::validateMergePoints(flow_.connections, runList, flow_.tasks);
    if (!check.isValid) {
        dialogs_.showMessage(QStringLiteral("Cannot Run from Here"), check.message);
        return;
    }
    run_.beginSelectiveRun();
    setStatuses(ids, TaskStatus::notProcessed);
    emit runStateChanged();
    startRun(false, QSet<QString>(ids.begin(), ids.end()));
}

void BuilderController::startRun(bool continueIncompleteOnly, std::optional<QSet<QString>> onlyTaskIds) {
    auto context = std::make_unique<RunContext>();
    context->owner = this;
    RunContext *ctx = context.get();

    FlowRunRequest request;
    request.flow.tasks = flow_.tasks;
    request.flow.connections = flow_.connections;
    request.flow.flowGroups = flow_.groupConfigs();
    request.flow.settings = settings_;
    request.flow.workflowName = flow_.flowName;
    request.projectPath = session_.ktoProjectPath;
    request.workflowPath = flow_.workflowPath;
    // Without a project or a flow file the run's database is a fixed name: keep it out of the shared
    // temporary folder.
    if (!session_.hasKtoProject() && !(flow_.workflowPath && !flow_.workflowPath->isEmpty()))
        request.projectPath = scratchWorkflowDatabasePath();
    request.flowId = flow_.flowId;
    request.continueIncompleteOnly = continueIncompleteOnly;
    request.onlyTaskIds = std::move(onlyTaskIds);
    request.tracked = workspace_.viewMode == UiViewMode::viewFlow;
    request.shouldAbort = [ctx] { return ctx->stop.load(); };
    request.onStopRequested = [ctx] {
        if (BuilderController *controller = ctx->owner.data())
            post(controller, [controller] { controller->stopFlowRun(); });
    };
    request.reloadProjectLists = [ctx] { ctx->reloadLists = true; };
    // The loop frames show "Loop i of n" while their rounds run.
    request.onGroupLoopProgress = [ctx](const QString &label, int round, int rounds) {
        if (BuilderController *controller = ctx->owner.data())
            post(controller, [controller, label, round, rounds] {
                controller->run_.setLoopProgress(label, round, rounds);
                emit controller->taskStatusesChanged();
            });
    };
    request.onGroupLoopComplete = [ctx](const QString &label) {
        if (BuilderController *controller = ctx->owner.data())
            post(controller, [controller, label] {
                controller->run_.completeLoop(label);
                emit controller->taskStatusesChanged();
            });
    };

    FlowRunHooks hooks;
    hooks.feedback = ctx;
    hooks.statuses = ctx;
    hooks.notices = ctx;
    hooks.watchInterval = watchInterval_;

    DuckDbManager *manager = &manager_;
    ctx->thread = QThread::create([manager, request, hooks] { runFlow(*manager, request, hooks); });
    connect(ctx->thread, &QThread::finished, this, &BuilderController::finishRun);
    runContext_ = std::move(context);
    runContext_->thread->start();
}

void BuilderController::finishRun() {
    if (!runContext_)
        return;
    stopRetry_->stop();
    // Status changes the run queued before it ended are applied first.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    const bool stopped = runContext_->stop;
    const bool reload = runContext_->reloadLists;
    const bool script = runContext_->script;
    runContext_->thread->wait();
    const bool succeeded = runContext_->succeeded && !stopped;
    delete runContext_->thread;
    runContext_.reset();
    if (stopped)
        for (RaruzazizTask &task : flow_.tasks)
            if (task.status == TaskStatus::inProgress)
                task.status = TaskStatus::notProcessed;
    // Edits made while the run went on reset their tasks now, so the next Continue runs them again.
    for (const QString &id : run_.takeQueuedStatusResets())
        for (const QString &each : flow_.taskAndDownstreamIds(id))
            if (RaruzazizTask *task = flow_.task(each))
                task->status = TaskStatus::notProcessed;
    if (script) {
        run_.endScriptRun();
        emit runStateChanged();
        refreshAfterAdhocSqlExecution();
        emit runFinished(succeeded);
        return;
    }
    run_.endFlowRun();
    emit taskStatusesChanged();
    emit runStateChanged();
    if ((reload || listsReloadPending_) && session_.hasKtoProject()) {
        listsReloadPending_ = false;
        reloadTables();
    }
    emit runFinished(succeeded);
}

void BuilderController::runSqlScript(const ResultRow &scriptRow) {
    if (run_.isRunning())
        return;
    if (!session_.hasKtoProject()) {
        showNotice(QStringLiteral("No database project loaded"), NoticeTone::warning);
        return;
    }
    const auto scriptId = rowText(scriptRow, QStringLiteral("script_id"));
    std::optional<QString> body;
    try {
        ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
        if (scriptId) {
            const ResultRows rows = manager_.query(
                QStringLiteral("SELECT body FROM kto_meta.sql_scripts WHERE script_id = ?"), {*scriptId});
            if (!rows.isEmpty())
                body = rowText(rows.first(), QStringLiteral("body")).value_or(QString());
        }
    } catch (const std::exception &error) {
        showNotice(QStringLiteral("Error executing SQL: ") + QString::fromUtf8(error.what()), NoticeTone::error);
        return;
    }
    if (!body) {
        showNotice(QStringLiteral("Script not found"), NoticeTone::error);
        return;
    }
    runSqlCodeFromString(*body, scriptId);
}

void BuilderController::runSqlCodeFromString(const QString &sql, const std::optional<QString> &scriptId) {
    if (!run_.beginScriptRun())
        return;
    emit runStateChanged();
    if (!session_.isQuindle() || !session_.hasKtoProject()) {
        run_.endScriptRun();
        emit runStateChanged();
        refreshAfterAdhocSqlExecution();
        return;
    }
    startScript(sql, scriptId);
}

void BuilderController::startScript(const QString &sql, const std::optional<QString> &scriptId) {
    auto context = std::make_unique<RunContext>();
    context->owner = this;
    context->script = true;
    RunContext *ctx = context.get();
    UnifiedRunOptions options;
    options.source = QStringLiteral("SQL Script");
    options.scriptId = scriptId;
    options.shouldAbort = [ctx] { return ctx->stop.load(); };
    // The progress dialog's Stop may come after the run's context has gone: hold the controller only.
    options.onStopRequested = [owner = QPointer<BuilderController>(this)] {
        if (BuilderController *controller = owner.data())
            post(controller, [controller] { controller->stopFlowRun(); });
    };
    options.showProgress = true;
    options.feedback = ctx;
    if (scriptId)
        options.onHighlightFailedStatement = [owner = QPointer<BuilderController>(this), id = *scriptId](int number) {
            if (BuilderController *controller = owner.data())
                post(controller, [controller, id, number] { emit controller->scriptStatementFailed(id, number); });
        };
    DuckDbManager *manager = &manager_;
    const QString projectPath = *session_.ktoProjectPath;
    ctx->thread = QThread::create([manager, ctx, sql, options, projectPath] {
        try {
            manager->ensureOpen(projectPath);
            const ScriptRunResult result = executeSqlCodeUnified(*manager, sql, options);
            if (result.abortedByUser || runWasCancelled(*manager, result))
                ctx->say(NoticeTone::warning, QStringLiteral("SQL script stopped."), 3);
            else if (result.errorCount == 0) {
                ctx->succeeded = true;
                ctx->say(NoticeTone::success, QStringLiteral("SQL executed successfully"), 4);
            }
            // A failing statement has been reported by the failure dialog.
        } catch (const std::exception &error) {
            ctx->say(NoticeTone::error, QStringLiteral("Error executing SQL: ") + QString::fromUtf8(error.what()), 4);
        }
    });
    connect(ctx->thread, &QThread::finished, this, &BuilderController::finishRun);
    runContext_ = std::move(context);
    runContext_->thread->start();
}

void BuilderController::refreshAfterAdhocSqlExecution() {
    if (!session_.isQuindle() || !session_.hasKtoProject())
        return;
    reloadTables();
    FieldPropagationManager::refreshTaskScalarVariablesAligned(flow_.tasks, flow_.connections, session_.ktoProjectPath,
                                                              manager_);
    if (workspace_.viewMode == UiViewMode::viewData && workspace_.currentTableName)
        ++workspace_.tableViewGeneration;
    if (workspace_.viewMode == UiViewMode::viewLog && workspace_.currentLog)
        ++workspace_.logViewGeneration;
    emit workspaceChanged();
}

void BuilderController::stopFlowRun() {
    if (!run_.requestStop())
        return;
    if (runContext_)
        runContext_->stop = true;
    for (RaruzazizTask &task : flow_.tasks)
        if (task.status == TaskStatus::inProgress)
            task.status = TaskStatus::notProcessed;
    try {
        manager_.cancelActiveOperation();
    } catch (const std::exception &) {
    }
    stopRetry_->start();
    emit taskStatusesChanged();
    emit runStateChanged();
}

void BuilderController::stopRunStatusWatch() {
    if (runContext_)
        runContext_->watching = false;
    for (RaruzazizTask &task : flow_.tasks)
        if (task.status == TaskStatus::inProgress)
            task.status = TaskStatus::notProcessed;
    emit taskStatusesChanged();
    emit runStateChanged();
}

void BuilderController::clearTaskStatus() {
    stopFileMonitoring();
    for (RaruzazizTask &task : flow_.tasks)
        task.status = TaskStatus::notProcessed;
    run_.clearSelectiveRun();
    emit taskStatusesChanged();
    emit runStateChanged();
}

void BuilderController::resetTaskAndDownstreamStatuses(const QString &taskId) {
    if (run_.isFlowRunning()) {
        run_.queueStatusReset(taskId);
        return;
    }
    setStatuses(flow_.taskAndDownstreamIds(taskId), TaskStatus::notProcessed);
}

bool BuilderController::hasIncompleteRunnableTasks(bool forAutoContinue) const {
    const QSet<QString> runnable = flow_.runnableTaskIds();
    for (const RaruzazizTask &task : flow_.tasks) {
        if (!runnable.contains(task.id) || task.status == TaskStatus::completed)
            continue;
        if (forAutoContinue && kFileExportTypes.contains(task.type))
            continue;
        return true;
    }
    return false;
}

void BuilderController::validateWorkflow() {
    ValidationView view(*this);
    WorkflowValidator::validateWorkflow(flow_.connections, view, flow_.tasks);
}

} // namespace kto
