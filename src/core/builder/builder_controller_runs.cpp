#include "builder/builder_controller.h"
#include "tour/ftx_controller.h"

#include "ai/ai_script_review.h"
#include "builder/builder_controller_private.h"
#include "builder/live_data_follow.h"
#include "model/task/task_traversal.h"
#include "platform/user_folders.h"
#include "project/duckdb_manager.h"
#include "project/objects/ai_script_review_store.h"
#include "project/objects/saved_script_body.h"
#include "propagation/field_propagation_manager.h"
#include "runner/flow_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace kto {

namespace {

const QStringList kFileExportTypes{QStringLiteral("Export Data"), QStringLiteral("Export to Excel"),
                                   QStringLiteral("Export to Delimited"), QStringLiteral("Export to PNG")};
const QStringList kMergePointTypes{QStringLiteral("Join Table"), QStringLiteral("Append")};
// The types whose step stands without an input; every other step reads the table of the task before it.
const QStringList kInputFreeTypes{QStringLiteral("Open Table"),      QStringLiteral("Import Data"),
                                  QStringLiteral("Comments"),        QStringLiteral("Python"),
                                  QStringLiteral("External Script"), QStringLiteral("Input"),
                                  QStringLiteral("Do SCRIPT"),       QStringLiteral("Do Flow"),
                                  QStringLiteral("Set Variable"),    QStringLiteral("Macro")};

// The tasks that live update leaves to a later save: the file exports, and a step still waiting for its
// input together with everything after it. Run as it stands, such a step would read its own table.
QSet<QString> leftOutOfAutoContinue(const BuilderFlow &flow) {
    QSet<QString> left;
    QSet<QString> fed;
    for (const TaskConnection &connection : flow.connections)
        fed.insert(connection.targetTaskId);
    for (const RaruzazizTask &task : flow.tasks) {
        if (kFileExportTypes.contains(task.type))
            left.insert(task.id);
        if (fed.contains(task.id) || kInputFreeTypes.contains(task.type))
            continue;
        left.insert(task.id);
        for (const RaruzazizTask *after : TaskTraversal::findDownstreamTasks(flow.connections, flow.tasks, task))
            left.insert(after->id);
    }
    return left;
}

} // namespace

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
    } else if (session_.isQuindle() && following() && !isOpenTable && taskIsLiveDataFollowLeaf(flow_, taskId)) {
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

// A flow started while a script or manual SQL runs would share the engine and its Stop: refused, saying why.
bool BuilderController::blockFlowWhileScriptRuns() {
    return run_.isScriptRunning() && blockIfKoEngineBusy(QStringLiteral("running the flow"));
}

void BuilderController::runCode() {
    if (blockFlowWhileScriptRuns() || (session_.isQuindle() && refuseRunInReadOnlyProject()))
        return;
    if (!run_.beginFlowRun())
        return; // a second Run while one is in progress does nothing
    emit runStateChanged();
    if (!session_.isQuindle()) {
        aclLaunchFromCanvas_ = true; // Run stays disabled until ACL has ended
        startAclFlowRun(true);
        return;
    }
    for (RaruzazizTask &task : flow_.tasks)
        task.status = TaskStatus::notProcessed;
    emit taskStatusesChanged();
    startRun(false, std::nullopt);
}

void BuilderController::continueIncompleteFlow(bool skipFileExports) {
    if (blockFlowWhileScriptRuns() || refuseRunInReadOnlyProject())
        return;
    if (!session_.isQuindle() || workspace_.viewMode != UiViewMode::viewFlow || run_.isFlowRunning() ||
        !hasIncompleteRunnableTasks(skipFileExports))
        return;
    run_.beginSelectiveRun();
    emit runStateChanged();
    std::optional<QSet<QString>> only;
    if (skipFileExports) {
        only.emplace();
        const QSet<QString> left = leftOutOfAutoContinue(flow_);
        for (const RaruzazizTask &task : flow_.tasks)
            if (!left.contains(task.id))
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
    if (blockFlowWhileScriptRuns())
        return;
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
    const MergePointValidationResult check =
        TaskTraversal::validateMergePoints(flow_.connections, runList, flow_.tasks);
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
    // Every run of the canvas begins here, so none passes a proposed flow's first-run check by. Its question
    // or refusal is answered before the run shows as running.
    run_.setAwaitingApproval(true);
    emit runStateChanged();
    const bool approved = approveAiFlowFirstRun();
    run_.setAwaitingApproval(false);
    if (!approved) {
        run_.endFlowRun();
        emit runStateChanged();
        return;
    }
    emit runStateChanged();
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
    if (script)
        run_.endScriptRun();
    else
        run_.endFlowRun();
    if (liveDataStorePending_)
        persistLiveDataViewSettings(flow_.liveDataView);
    if (script) {
        emit runStateChanged();
        refreshAfterAdhocSqlExecution();
        // The tables may have changed under the filters typed for them: the table view starts afresh on
        // the table it shows.
        if (session_.isQuindle() && session_.hasKtoProject() && workspace_.viewMode == UiViewMode::viewData) {
            filterMemory_.clear();
            emit tableFiltersForgotten();
        }
        emit runFinished(succeeded);
        return;
    }
    approveAiFlowAfterRun(succeeded);
    if ((reload || listsReloadPending_) && session_.hasKtoProject()) {
        listsReloadPending_ = false;
        reloadTables();
    }
    refreshFieldErrorMarks(true);
    emit taskStatusesChanged();
    emit runStateChanged();
    if (session_.isQuindle()) {
        FtxController::instance().onIndividualTaskRun(succeeded);
        FtxController::instance().onExportRunCompleted(succeeded);
    }
    emit runFinished(succeeded);
}

void BuilderController::runSqlScript(const ResultRow &scriptRow) {
    if (run_.isRunning() || refuseRunInReadOnlyProject())
        return;
    if (!session_.hasKtoProject()) {
        showNotice(QStringLiteral("No database project loaded"), NoticeTone::warning);
        return;
    }
    const auto scriptId = rowText(scriptRow, QStringLiteral("script_id"));
    std::optional<QString> body;
    std::optional<QString> answerSql;
    try {
        ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
        if (scriptId) {
            const ResultRows rows = manager_.query(QStringLiteral("SELECT ") + SavedScriptBody::column() +
                                                       QStringLiteral(" FROM kto_meta.sql_scripts WHERE script_id = ?"),
                                                   {*scriptId});
            if (!rows.isEmpty())
                body = SavedScriptBody::of(rows.first());
            answerSql = AiScriptReviewStore::pendingAnswer(manager_, *scriptId);
        }
    } catch (const std::exception &error) {
        showNotice(QStringLiteral("Error running script: ") + QString::fromUtf8(error.what()), NoticeTone::error);
        return;
    }
    if (!body) {
        showNotice(QStringLiteral("Script not found"), NoticeTone::error);
        return;
    }
    if (answerSql ? !approveAiScriptFirstRun(*scriptId, *body, *answerSql) : scriptId && !aiScriptPlacesHold(*scriptId))
        return;
    runSqlCodeFromString(*body, scriptId);
}

bool BuilderController::approveAiScriptSelection(const QString &scriptId, const QString &code) {
    if (scriptId.isEmpty() || !session_.hasKtoProject())
        return true;
    std::optional<QString> answerSql;
    try {
        ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
        answerSql = AiScriptReviewStore::pendingAnswer(manager_, scriptId);
    } catch (const std::exception &error) {
        showNotice(QStringLiteral("Error running script: ") + QString::fromUtf8(error.what()), NoticeTone::error);
        return false;
    }
    return answerSql ? approveAiScriptCode(scriptId, code, *answerSql) : aiScriptPlacesHold(scriptId);
}

bool BuilderController::aiScriptPlacesHold(const QString &scriptId) {
    QString name = scriptId;
    for (const ResultRow &row : session_.sqlScripts)
        if (row.value(QStringLiteral("script_id")).toString() == scriptId)
            name = row.value(QStringLiteral("name")).toString();
    std::optional<QString> moved;
    try {
        ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
        moved = AiScriptReviewStore::movedPlacesText(manager_, scriptId, name, AiScriptReviewStore::Told::inWindow);
        // The next run from the editor reviews it again, where its paths lead then.
        if (moved)
            AiScriptReviewStore::withdrawApproval(manager_, scriptId);
    } catch (const std::exception &error) {
        showNotice(QStringLiteral("Error running script: ") + QString::fromUtf8(error.what()), NoticeTone::error);
        return false;
    }
    if (moved)
        dialogs_.showMessage(QStringLiteral("Script not run"), *moved);
    return !moved;
}

bool BuilderController::approveAiScriptCode(const QString &scriptId, const QString &code, const QString &answerSql,
                                            QStringList *answerPaths) {
    // A script a DO SCRIPT of the answer calls is read as the run would find it, by its name.
    const CalledScriptBody calledScript = [this](const QString &name) -> std::optional<QString> {
        try {
            ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
            const ResultRows rows =
                manager_.query(QStringLiteral("SELECT ") + SavedScriptBody::column() +
                                   QStringLiteral(" FROM kto_meta.sql_scripts WHERE name = ? LIMIT 1"),
                               {name});
            return rows.isEmpty() ? std::nullopt : std::optional(SavedScriptBody::of(rows.first()));
        } catch (const std::exception &) {
            return std::nullopt; // the run refuses a script it cannot read
        }
    };
    AiScriptReview review =
        reviewAiScript(code, answerSql, QFileInfo(*session_.ktoProjectPath).absolutePath(), calledScript);
    for (const ResultRow &row : session_.sqlScripts)
        if (row.value(QStringLiteral("script_id")).toString() == scriptId)
            review.scriptName = row.value(QStringLiteral("name")).toString();
    if (!review.refused.isEmpty()) {
        dialogs_.showMessage(QStringLiteral("Script not run"), aiScriptRefusalText(review));
        return false;
    }
    if (answerPaths)
        *answerPaths = review.answerPaths;
    if (review.runsWithoutAsking())
        return true;
    try {
        ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
        review.ranOnlyIn = AiScriptReviewStore::reviewAgainReason(manager_, QStringLiteral("ai_script_reviews"),
                                                                  QStringLiteral("script_id"), scriptId);
    } catch (const std::exception &) {
        // Where it ran is only told; the review asks all the same.
    }
    return dialogs_.confirmAiScriptStatements(review);
}

bool BuilderController::approveAiScriptFirstRun(const QString &scriptId, const QString &body,
                                                const QString &answerSql) {
    QStringList answerPaths;
    if (!approveAiScriptCode(scriptId, body, answerSql, &answerPaths))
        return false;
    try {
        ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
        AiScriptReviewStore::approveHere(manager_, scriptId, answerPaths);
    } catch (const std::exception &error) {
        showNotice(QStringLiteral("Error running script: ") + QString::fromUtf8(error.what()), NoticeTone::error);
        return false;
    }
    return true;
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
    options.endsCallerTransaction = true;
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
            const ScriptRunResult result = executeInterpreterSql(*manager, sql, options);
            if (result.abortedByUser || runWasCancelled(*manager, result))
                ctx->say(NoticeTone::warning,
                         result.transactionRolledBack
                             ? QStringLiteral("SQL script stopped. ") + kScriptTransactionRolledBack
                             : QStringLiteral("SQL script stopped."),
                         3);
            else if (result.errorCount == 0) {
                ctx->succeeded = true;
                if (const std::optional<QString> failures = commandFailuresNotice(result))
                    ctx->say(NoticeTone::error, *failures, 6);
                else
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
    } catch (const std::exception &) {}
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
    aclRunStates_.clear();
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
    const QSet<QString> left = forAutoContinue ? leftOutOfAutoContinue(flow_) : QSet<QString>();
    for (const RaruzazizTask &task : flow_.tasks) {
        if (!runnable.contains(task.id) || task.status == TaskStatus::completed || left.contains(task.id))
            continue;
        return true;
    }
    return false;
}

} // namespace kto
