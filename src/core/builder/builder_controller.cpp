#include "builder/builder_controller.h"

#include "acl/acl_project_access.h"
#include "tour/ftx_controller.h"

#include "builder/builder_controller_private.h"
#include "history/app_state_manager.h"
#include "history/history_manager.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/duckdb_table_loader.h"
#include "project/kto_project_open_support.h"
#include "project/project_file_check.h"
#include "project/objects/flow_operations.h"
#include "project/quindle_metadata_loader.h"
#include "propagation/engine_seams.h"
#include "propagation/field_propagation_manager.h"
#include "propagation/field_propagation_status.h"
#include "propagation/task_configuration_check.h"
#include "secrets/secrets_repository.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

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

BuilderController::BuilderController(AppMode mode, DuckDbManager &manager, BuilderDialogs &dialogs,
                                     AppSettings settings, QObject *parent)
    : QObject(parent), manager_(manager), dialogs_(dialogs), settings_(std::move(settings)),
      history_(std::make_unique<HistoryManager>()), appState_(std::make_unique<AppStateManager>(*history_)),
      objectUi_(std::make_unique<ObjectUi>(*this)) {
    session_.mode = mode;
    // The page opens at the width its user left the sidebar at.
    sidebarWidth_ = std::clamp(settings_.sidebarWidth, 180.0, 540.0);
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
    // The table filters belong to one project's table view.
    connect(this, &BuilderController::workspaceChanged, this, &BuilderController::syncTableFilterContext);
    connect(this, &BuilderController::projectChanged, this, &BuilderController::syncTableFilterContext);
    appState_->linkGroups([this] { return flow_.groups; },
                          [this](const Json &groups) { flow_.groups = groups.is_array() ? groups : Json::array(); });
    appState_->initialize([this] { return flow_.connections; }, [this] { return flow_.tasks; },
                          [this](const QList<Json> &taskMaps, const QList<Json> &connectorMaps) {
                              restoreFromSnapshot(taskMaps, connectorMaps);
                          });
}

BuilderController::~BuilderController() {
    leaveAclRunGoing();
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
    return AppSettings::update([width = sidebarWidth_](AppSettings &stored) { stored.sidebarWidth = width; })
        .has_value();
}

bool BuilderController::canUndo() const { return history_->canUndo(); }
bool BuilderController::canRedo() const { return history_->canRedo(); }

ProjectObjectUi &BuilderController::objectUi() { return *objectUi_; }

void BuilderController::showNotice(const QString &text, NoticeTone tone, int seconds) {
    emit notice(text, tone, seconds);
}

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
    refreshFieldErrorMarks();
    emit flowChanged();
    emit taskStatusesChanged();
}

bool BuilderController::isKoEngineBusy() const { return session_.isQuindle() && run_.isRunning(); }

bool BuilderController::blockIfKoEngineBusy(const QString &leavingVerb) {
    if (!isKoEngineBusy())
        return false;
    showNotice(QStringLiteral("A flow or SQL script is still running. Stop it before ") + leavingVerb +
                   QLatin1Char('.'),
               NoticeTone::warning);
    return true;
}

std::optional<QString> BuilderController::readOnlyProjectReason() const {
    if (session_.mode == AppMode::ACL_Raruzaziz)
        return aclProjectReadOnlyReason(session_.aclProjectPath.value_or(QString()));
    if (!session_.isQuindle() || !session_.hasKtoProject() || !manager_.isOpen() ||
        QFileInfo(manager_.projectPath()) != QFileInfo(*session_.ktoProjectPath))
        return std::nullopt;
    return manager_.readOnlyReason();
}

bool BuilderController::refuseRunInReadOnlyProject() {
    const std::optional<QString> reason = readOnlyProjectReason();
    if (!reason)
        return false;
    showNotice(session_.isQuindle() ? readOnlyRefusal(*session_.ktoProjectPath, *reason)
                                    : aclReadOnlyRunRefusal(*session_.aclProjectPath, *reason),
               NoticeTone::warning);
    return true;
}

bool BuilderController::refuseChangeInReadOnlyAclProject(const QString &change) {
    if (session_.mode != AppMode::ACL_Raruzaziz)
        return false;
    const std::optional<QString> reason = readOnlyProjectReason();
    if (!reason)
        return false;
    showNotice(
        QStringLiteral("The ACL project %1 is open read-only: %2. %3.").arg(*session_.aclProjectPath, *reason, change),
        NoticeTone::warning);
    return true;
}

bool BuilderController::refuseSaveInReadOnlyProject() {
    const std::optional<QString> reason = readOnlyProjectReason();
    if (!reason)
        return false;
    showNotice((session_.isQuindle() ? QStringLiteral("The project %1 is open read-only: %2. Nothing was saved.")
                                     : QStringLiteral("The ACL project %1 is open read-only: %2. Nothing was saved."))
                   .arg(session_.isQuindle() ? *session_.ktoProjectPath : *session_.aclProjectPath, *reason),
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
    showNotice(QStringLiteral("Korvel project loaded: ") + *session_.ktoProjectName, NoticeTone::success);
    // What the open did with a write-ahead log beside the project stays until the user has read it.
    for (const QString &warning : manager_.takeOpenWarnings())
        showNotice(warning, NoticeTone::warning, 0);
    // Secrets stored under another user's key cannot be read here: the user is told how many need re-entry.
    try {
        SecretsImportValidator::validateOnProjectOpen(
            manager_, path, [this](const QString &text) { showNotice(text, NoticeTone::warning, 8); });
    } catch (const std::exception &failure) {
        printLine(QStringLiteral("Secrets check after open failed: ") + secretsErrorText(failure));
    }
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

void BuilderController::afterNewTablesLoaded(const QString &preferredTable) {
    if (!session_.isQuindle()) {
        loadAclProjectData(); // the new table is in the project file
        return;
    }
    const QStringList before = session_.ktoTableNames;
    reloadTables();
    filterMemory_.clearAfterNewTables();
    emit tableFiltersForgotten();
    const QStringList &tables = session_.ktoTableNames;
    QString wanted = preferredTable.trimmed();
    if (wanted.isEmpty()) {
        const auto fresh = std::find_if(tables.begin(), tables.end(), [&](const QString &name) {
            return !before.contains(name, Qt::CaseInsensitive);
        });
        if (fresh != tables.end())
            wanted = *fresh;
    }
    // The engine's table names ignore letter case; the list's spelling is the one opened.
    const auto listed = std::find_if(tables.begin(), tables.end(), [&](const QString &name) {
        return name.compare(wanted, Qt::CaseInsensitive) == 0;
    });
    if (!wanted.isEmpty() && listed != tables.end())
        viewTableData(*listed);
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
    if (isAclRunInProgress() && !letAclRunOnClose(exiting))
        return false;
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

// ---- edits ----

QString BuilderController::addTask(const TaskDraft &draft) {
    const TaskTypeStyle &style = TaskTypeInfo::getStyle(TaskTypeInfo::getTaskTypeFromString(draft.type));
    const QString name = draft.name ? *draft.name : flow_.takeNextTaskName();
    RaruzazizTask task({.id = newTaskId(),
                        .type = draft.type,
                        .name = name,
                        .icon = style.icon,
                        .color = style.color | 0xFF000000u,
                        .position = draft.position,
                        .inputData = draft.inputData,
                        .filter = draft.filter,
                        .outputTableName = draft.outputTableName});
    if (task.type == QLatin1String("Open Table"))
        loadTableFieldsSimple(task);
    task.updateSettingsStatus();
    flow_.tasks.append(task);
    FieldPropagationStatus::updateTaskFieldPropagationStatus(flow_.tasks.last(), flow_.tasks);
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
    if (session_.isQuindle())
        FtxController::instance().onExtractTaskConnected(flow_.task(sourceId)->type, flow_.task(targetId)->type);
    return refusal;
}

bool BuilderController::editTask(const QString &taskId, const std::function<void(RaruzazizTask &)> &edit) {
    RaruzazizTask *task = flow_.task(taskId);
    if (!task)
        return false;
    const bool lackedConfiguration = TaskConfigurationCheck::lacksConfiguration(*task);
    edit(*task);
    try {
        FieldPropagationManager::applyFieldPropagationRules(*task);
        FieldPropagationManager::propagateFieldsToConnectedTasksRespectingModifiers(*flow_.task(taskId), flow_.tasks,
                                                                                    flow_.connections);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Field propagation after a task edit failed: ") + QString::fromUtf8(error.what()));
    }
    // The mark of a task that cannot do its work goes once it is configured, and comes when it no longer is.
    if (RaruzazizTask *edited = flow_.task(taskId);
        lackedConfiguration || TaskConfigurationCheck::lacksConfiguration(*edited))
        FieldPropagationStatus::updateTaskFieldPropagationStatus(*edited, flow_.tasks);
    resetTaskAndDownstreamStatuses(taskId);
    markEdited();
    maybeAutoContinueAfterTaskSave(taskId);
    return true;
}

void BuilderController::setFlowGroups(const Json &groups) {
    flow_.groups = groups.is_array() ? groups : Json::array();
    markEdited();
}

void BuilderController::setViewMode(UiViewMode mode) {
    if (workspace_.viewMode == mode)
        return;
    workspace_.viewMode = mode;
    emit workspaceChanged();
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
    FtxController::instance().onUndoOrRedoUsed();
}

void BuilderController::redo() {
    if (!history_->canRedo())
        return;
    appState_->redo();
    recomputeFieldsAfterRestore();
    setSaved(false);
    emit historyChanged();
    emitFlowChanged();
    FtxController::instance().onUndoOrRedoUsed();
}

} // namespace kto
