#include "runner/script_run.h"

#include "project/project_folder_scope.h"

#include "commands/kto_application_command_runner.h"

#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "runner/flow_script.h"
#include "sqlgen/sql_generator.h"
#include "text/readable_message.h"

#include <QRegularExpression>
#include <iostream>

namespace kto {

namespace {

const QString kCancelMessage = QStringLiteral("Query cancelled by user.");

void warn(const char *what, const std::exception &error) {
    std::cout << "Warning: " << what << error.what() << std::endl;
}

// Ends the transaction the run's script left open or failed in, so that nothing after the run works inside it. A
// failure or a stop rolls it back as the engine would; a script that ended without its COMMIT fails for it, since
// what it did since the BEGIN is gone.
void endCallerTransaction(DuckDbManager &manager, ScriptRunResult &result) {
    const bool cut = result.hasError || result.abortedByUser || result.cancelled;
    result.transactionRolledBack =
        manager
            .rollbackCallerTransaction(
                cut ? QStringLiteral("the ROLLBACK at the end of the script's run")
                    : QStringLiteral("the ROLLBACK at the end of the script's run, which left it open (BEGIN without "
                                     "COMMIT)"))
            .has_value();
    if (!result.transactionRolledBack || cut)
        return;
    result.hasError = true;
    ++result.errorCount;
    result.errors.append(kScriptTransactionLeftOpen);
    result.firstError = kScriptTransactionLeftOpen;
}

} // namespace

const QString kScriptTransactionRolledBack =
    QStringLiteral("Its transaction was rolled back: nothing the script did since its BEGIN is in the project.");
const QString kScriptTransactionLeftOpen =
    QStringLiteral("The script left a transaction open (BEGIN without COMMIT), so its changes since the BEGIN were "
                   "rolled back and are not in the project.");

void requestRunStop(DuckDbManager &manager, const std::function<void()> &onStopRequested) {
    try {
        if (onStopRequested)
            onStopRequested();
    } catch (...) {}
    try {
        manager.cancelActiveOperation();
    } catch (...) {}
}

std::optional<QString> commandFailuresNotice(const ScriptRunResult &result) {
    if (result.commandFailures.isEmpty())
        return std::nullopt;
    return QStringLiteral("The run went to its end, but not everything succeeded:\n") +
           result.commandFailures.join(QLatin1Char('\n'));
}

bool runWasCancelled(DuckDbManager &manager, const ScriptRunResult &result) {
    // The failing statement's own kind tells a stop; its text could be any message that names a cancel.
    return manager.consumeUserCancelRequest() || result.cancelled;
}

bool isEngineCancelError(const std::optional<QString> &error) {
    // A logged failure keeps only its text, which carries the engine's whole message; a column named
    // "cancel_flag" in some other error is no stop.
    return error && (error->contains(kCancelMessage) || error->endsWith(kStatementStopped));
}

ScriptRunResult executeSqlCodeUnified(DuckDbManager &manager, const QString &sqlCode,
                                      const UnifiedRunOptions &options) {
    const DuckDbManager::RunScope run(manager);
    const ProjectFolderScope folder(manager);
    ScriptRunFeedback *feedback = options.feedback;
    bool progressOpen = false;
    if (options.showProgress) {
        if (feedback && feedback->mounted()) {
            try {
                feedback->showProgress([&manager, stop = options.onStopRequested] { requestRunStop(manager, stop); });
                progressOpen = true;
            } catch (const std::exception &error) {
                warn("Could not show progress dialog: ", error);
            }
        } else {
            std::cout << "Warning: Context is not mounted, skipping progress dialog" << std::endl;
        }
    }
    auto closeProgress = [&] {
        if (!progressOpen || !feedback->mounted())
            return;
        progressOpen = false;
        try {
            feedback->closeProgress();
        } catch (const std::exception &error) {
            warn("Could not close progress dialog: ", error);
        }
    };

    ProjectFlowScriptSource savedFlows;
    // The run's own command runner, so Stop also ends an external script that is running.
    KtoApplicationCommandRunner commands(options.shouldAbort);
    InterpreterServices services = options.services;
    if (!services.flows)
        services.flows = &savedFlows;
    if (!services.commands)
        services.commands = &commands;
    const GeneratorMacroTaskSql macroSql{};
    if (!services.macros)
        services.macros = &macroSql;
    ScriptRunRequest request;
    request.script = sqlCode;
    request.source = options.source;
    request.rootName = options.rootName.value_or(options.source);
    request.flowId = options.flowId;
    request.stepId = options.stepId;
    request.stepIdsOfMarkers = options.stepIdsOfMarkers;
    request.scriptId = options.scriptId;
    request.statementsBefore = options.statementsBefore;
    request.shouldStop = options.shouldAbort;
    request.onLoopProgress = options.onGroupLoopProgress;
    request.onLoopComplete = options.onGroupLoopComplete;
    ScriptRunResult result;
    try {
        result = executeSqlWithStackInterpreter(manager, request, services);
    } catch (const std::exception &error) {
        closeProgress();
        if (feedback && feedback->mounted()) {
            ScriptFailureReport report;
            report.unexpectedError = QString::fromUtf8(error.what());
            report.offerViewLog = options.offerViewLog;
            report.sqlCode = sqlCode;
            try {
                feedback->showFailure(report);
            } catch (const std::exception &shown) {
                warn("Could not show error dialog: ", shown);
            }
        }
        throw;
    } catch (...) {
        closeProgress();
        throw;
    }
    closeProgress();
    if (options.endsCallerTransaction)
        endCallerTransaction(manager, result);

    if (result.abortedByUser)
        return result; // the caller that asked to stop reports it
    if (runWasCancelled(manager, result)) {
        if (feedback && feedback->mounted())
            feedback->showStopped();
        return result;
    }
    if (result.hasError && feedback && feedback->mounted()) {
        ScriptFailureReport report{result.failedStatementNumber,
                                   result.firstError ? formatErrorForDialog(*result.firstError, options.source)
                                                     : QString(),
                                   snapshotDuckDbVariablesForAi(manager)};
        if (result.transactionRolledBack && result.firstError != kScriptTransactionLeftOpen)
            report.formattedError += QStringLiteral("\n\n") + kScriptTransactionRolledBack;
        report.offerViewLog = options.offerViewLog;
        report.sqlCode = sqlCode;
        report.flowRun = options.source == QLatin1String("Visual Flow") || options.source == QLatin1String("Flow");
        if (report.flowRun)
            report.failedTask = result.failedStep ? result.failedStep : options.stepId;
        if (!feedback->mounted())
            return result;
        if (report.failedStatementNumber && options.onHighlightFailedStatement)
            options.onHighlightFailedStatement(*report.failedStatementNumber);
        try {
            feedback->showFailure(report);
        } catch (const std::exception &error) {
            warn("Could not show error dialog: ", error);
        }
    }
    return result;
}

ScriptRunResult executeInterpreterSql(DuckDbManager &manager, const QString &sqlCode,
                                      const UnifiedRunOptions &options) {
    printLine(QStringLiteral("[SqlExecutionGateway] route=interpreter profile=SqlExecutionProfile.userSql source=") +
              options.source);
    UnifiedRunOptions userSql = options;
    userSql.flowId.reset();
    userSql.stepId.reset();
    userSql.stepIdsOfMarkers.clear();
    userSql.onGroupLoopProgress = {};
    userSql.onGroupLoopComplete = {};
    userSql.offerViewLog = false;
    return executeSqlCodeUnified(manager, sqlCode, userSql);
}

QString formatErrorForDialog(const QString &error, const QString &rootName) {
    static const QRegularExpression position(QStringLiteral(
        R"re(^(?:Script|Flow) "(.*)" failed at global statement #\d+ \(statement index (\d+) of (\d+) in that script\)\.$)re"));
    static const QRegularExpression frame(QStringLiteral("^#\\d+\\s"));
    static const QStringList noise = {
        QStringLiteral("Call stack ("),
        QStringLiteral("Stack trace:"),
        QStringLiteral("_rootZone.runUnaryGuarded"),
        QStringLiteral("_BufferingStreamSubscription"),
        QStringLiteral("_DelayedData.perform"),
        QStringLiteral("_PendingEvents."),
        QStringLiteral("_microtaskLoop"),
        QStringLiteral("_startMicrotaskLoop"),
        QStringLiteral("_runPendingImmediateCallback"),
        QStringLiteral("_RawReceivePort._handleMessage"),
    };
    QStringList kept;
    QString skipCaret;
    for (const QString &raw : error.split(QLatin1Char('\n'))) {
        qsizetype end = raw.size();
        while (end > 0 && raw.at(end - 1).isSpace())
            --end;
        const QString line = raw.left(end);
        const QString bare = line.trimmed();
        const bool dropped =
            frame.match(bare).hasMatch() ||
            std::any_of(noise.begin(), noise.end(), [&](const QString &p) { return bare.startsWith(p); });
        if (dropped)
            continue;
        if (const QRegularExpressionMatch at = position.match(bare); at.hasMatch()) {
            if (at.captured(1) != rootName)
                kept.append(QStringLiteral("In script \"") + at.captured(1) + QStringLiteral("\", statement ") +
                            QString::number(at.captured(2).toInt() + 1) + QStringLiteral(" of ") + at.captured(3) +
                            QStringLiteral(" failed."));
            continue;
        }
        // The engine's "LINE n: ..." with its caret line, when the same block came already.
        if (bare.startsWith(QLatin1String("LINE ")) && kept.contains(line)) {
            const qsizetype first = kept.indexOf(line);
            if (first + 1 < kept.size() && !kept.at(first + 1).trimmed().isEmpty())
                skipCaret = kept.at(first + 1);
            while (!kept.isEmpty() && kept.last().trimmed().isEmpty())
                kept.removeLast();
            continue;
        }
        if (!skipCaret.isEmpty()) {
            const bool caret = line == skipCaret;
            skipCaret.clear();
            if (caret)
                continue;
        }
        kept.append(line);
    }
    while (!kept.isEmpty() && kept.last().trimmed().isEmpty())
        kept.removeLast();
    return kept.join(QLatin1Char('\n')).trimmed();
}

QString snapshotDuckDbVariablesForAi(DuckDbManager &manager) {
    try {
        QStringList lines;
        for (const ResultRow &row : manager.query(QStringLiteral("SELECT * FROM duckdb_variables()")))
            lines.append(QStringLiteral("- ") + row.value(QStringLiteral("name")).toString() + QStringLiteral(" (") +
                         row.value(QStringLiteral("type")).toString() + QStringLiteral(") = ") +
                         row.value(QStringLiteral("value")).toString());
        return lines.join(QLatin1Char('\n'));
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace kto
