#include "runner/flow_runner.h"

#include "project/project_folder_scope.h"

#include "project/duckdb_manager.h"
#include "runner/flow_run_preparation.h"
#include "runner/import_unread_notes.h"
#include "platform/credential_redaction.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <iostream>

namespace kto {

namespace {

void notify(const FlowRunHooks &hooks, FlowRunNotices::Kind kind, const QString &text) {
    if (hooks.notices && (!hooks.feedback || hooks.feedback->mounted()))
        hooks.notices->showNotice(kind, redactSecrets(text));
}

QString flowFileNameOf(const QString &path) { return path.split(QRegularExpression(QStringLiteral("[/\\\\]"))).last(); }

TrackedRunResult runScript(DuckDbManager &manager, const FlowRunRequest &request, const FlowRunHooks &hooks,
                           const FlowScript &script) {
    if (request.tracked) {
        TrackedRunRequest tracked;
        tracked.sqlCode = script.text;
        tracked.stepTaskIds = script.stepTaskIds;
        tracked.executionOrder = script.executionOrder;
        tracked.flowId = request.flowId;
        tracked.continueIncompleteOnly = request.continueIncompleteOnly;
        tracked.onlyTaskIds = request.onlyTaskIds;
        tracked.shouldAbort = request.shouldAbort;
        tracked.feedback = hooks.feedback;
        tracked.services = hooks.services;
        tracked.statuses = hooks.statuses;
        tracked.watchInterval = hooks.watchInterval;
        tracked.onGroupLoopProgress = request.onGroupLoopProgress;
        tracked.onGroupLoopComplete = request.onGroupLoopComplete;
        return executeSqlCodeWithTaskTracking(manager, tracked);
    }
    UnifiedRunOptions options;
    options.source = QStringLiteral("Visual Flow");
    options.showProgress = true;
    options.flowId = request.flowId;
    options.stepIdsOfMarkers = script.stepIds();
    options.shouldAbort = request.shouldAbort;
    options.onStopRequested = request.onStopRequested;
    options.offerViewLog = true;
    options.feedback = hooks.feedback;
    options.services = hooks.services;
    TrackedRunResult result;
    result.run = executeSqlCodeUnified(manager, script.text, options);
    return result;
}

// The tasks of `order` that this run carries out: the chosen ones, or those not yet complete on a Continue.
QList<RaruzazizTask> tasksThisRunRuns(const FlowRunRequest &request, const QList<RaruzazizTask> &order) {
    QList<RaruzazizTask> tasks;
    for (const RaruzazizTask &task : order)
        if ((!request.onlyTaskIds || request.onlyTaskIds->contains(task.id)) &&
            !(request.continueIncompleteOnly && task.status == TaskStatus::completed))
            tasks.append(task);
    return tasks;
}

} // namespace

QString flowRunDatabasePath(const std::optional<QString> &projectPath, const std::optional<QString> &workflowPath,
                            const QString &tempFolder) {
    if (projectPath && !projectPath->isEmpty())
        return *projectPath;
    if (workflowPath && !workflowPath->isEmpty()) {
        const QString name = flowFileNameOf(*workflowPath);
        const QString folder = workflowPath->left(workflowPath->size() - name.size());
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        return folder + (dot > 0 ? name.left(dot) : name) + QStringLiteral(".duckdb");
    }
    return QDir(tempFolder).filePath(QStringLiteral("tamsor_workflow.duckdb"));
}

std::optional<TrackedRunResult> runFlow(DuckDbManager &manager, const FlowRunRequest &request,
                                        const FlowRunHooks &hooks) {
    const QString databasePath = flowRunDatabasePath(request.projectPath, request.workflowPath);
    FlowScriptRequest generation = request.flow;
    generation.databasePath = databasePath;
    generation.visualizationStore = &manager;
    generation.runWidensCsvNumeric = true;
    if (request.workflowPath)
        generation.flowFileName = flowFileNameOf(*request.workflowPath);
    const auto generationFailed = [&](const std::exception &error) -> std::optional<TrackedRunResult> {
        notify(hooks, FlowRunNotices::Kind::error,
               QStringLiteral("Error running SQL code: Exception: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    };
    const auto databaseFailed = [&](const std::exception &error) -> std::optional<TrackedRunResult> {
        std::cout << "=== DuckDB Error ===\nError: " << redactSecrets(QString::fromUtf8(error.what())).toStdString()
                  << std::endl;
        if (hooks.feedback && hooks.feedback->mounted())
            hooks.feedback->closeProgress();
        notify(hooks, FlowRunNotices::Kind::error,
               QStringLiteral("Error running SQL code: Exception: Korvel error: ") + QString::fromUtf8(error.what()));
        return std::nullopt;
    };
    QList<RaruzazizTask> order;
    try {
        order = flowRunOrder(generation);
    } catch (const std::exception &error) {
        return generationFailed(error);
    }
    QStringList importNotes;
    // Relative paths of the flow's imports, exports and SQL mean the project's folder, for the whole run.
    std::optional<ProjectFolderScope> folder;
    // The imports the application carries out come before the script is generated: generators that
    // read the database (the all-null probe of Cleanse Fields, saved charts) then find their tables.
    try {
        manager.ensureOpen(databasePath);
        folder.emplace(manager);
        importNotes = runApplicationSideImports(manager, tasksThisRunRuns(request, order), hooks.imports,
                                                request.flowId, QStringLiteral("Visual Flow"));
    } catch (const std::exception &error) {
        return databaseFailed(error);
    }
    FlowScript script;
    try {
        script = generateFlowScript(generation);
        refuseReplacingForeignTables(manager, script.text, request.flowId);
        createExportFolders(script);
    } catch (const std::exception &error) {
        return generationFailed(error);
    }
    TrackedRunResult result;
    try {
        std::cout << "=== Starting DuckDB SQL Execution ===\nDatabase path: " << databasePath.toStdString()
                  << "\nSQL code length: " << script.text.size() << " characters" << std::endl;
        CsvImportStepCheck csvCheck(manager, tasksThisRunRuns(request, script.executionOrder), request.flowId);
        FlowRunHooks runHooks = hooks;
        runHooks.services.afterRootStatement =
            [&csvCheck, after = hooks.services.afterRootStatement](const std::optional<QString> &stepId) {
                csvCheck.afterStatement(stepId);
                if (after)
                    after(stepId);
            };
        runHooks.services.explainRootFailure = [&csvCheck](const std::optional<QString> &stepId,
                                                           const QString &message) {
            return csvCheck.explainFailure(stepId, message);
        };
        result = runScript(manager, request, runHooks, script);
        // A run that went to its end says which imported values it left empty.
        if (!result.run.abortedByUser && result.run.errorCount == 0)
            result.run.commandFailures += importNotes + csvCheck.notes();
    } catch (const std::exception &error) {
        return databaseFailed(error);
    }
    std::cout << "=== SQL Execution Complete ===\nSuccess: " << result.run.successCount
              << ", Errors: " << result.run.errorCount << std::endl;
    if (request.projectPath && request.reloadProjectLists)
        request.reloadProjectLists();
    if (result.run.abortedByUser)
        notify(hooks, FlowRunNotices::Kind::stopped, QStringLiteral("Flow run stopped."));
    else if (const std::optional<QString> failures = commandFailuresNotice(result.run);
             failures && result.run.errorCount == 0)
        notify(hooks, FlowRunNotices::Kind::error, *failures);
    else if (result.run.errorCount == 0)
        notify(hooks, FlowRunNotices::Kind::success,
               QStringLiteral("SQL executed successfully! Database: ") + databasePath);
    else
        notify(hooks, FlowRunNotices::Kind::error,
               QStringLiteral("SQL execution stopped") +
                   (result.failedTaskName && !result.failedTaskName->isEmpty()
                        ? QStringLiteral(" at task \"") + *result.failedTaskName + QLatin1Char('"')
                        : QString()) +
                   QStringLiteral(" due to an error. Downstream tasks were not run."));
    return result;
}

} // namespace kto
