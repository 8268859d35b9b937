#pragma once

#include "interpreter/interpreter_services.h"
#include "project/result_row.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <utility>

namespace kto {

class DuckDbManager;
class MacroTaskSqlSource;

// One script run: its text, where its statements are logged from, and the caller's hooks.
struct ScriptRunRequest {
    QString script;
    QString source;                                                // command-log source of every statement
    std::optional<QString> flowId;                                 // written to the command log
    std::function<void(const QString &)> onLoopComplete;           // a group loop's name
    std::function<void(const QString &, int, int)> onLoopProgress; // name, iteration, count
    QString rootName;                                              // the root frame's name (the source, as a rule)
    std::optional<QString> scriptId;                               // the saved script being run
    std::function<bool()> shouldStop;                              // polled before every step
    std::optional<QString> stepId; // command-log step id; decides called code's namespace
    // A flow's whole script run at once: each step marker of the root script (by its number) switches
    // `stepId` to its step's id, so the statements run under the keys a run step by step gives them.
    QHash<int, QString> stepIdsOfMarkers;
    std::function<void(const QString &)> onNotice; // things the user should see (the loop row cap)
    // A flow run step by step: the statements its steps before ran, so that statements are numbered in
    // the flow's whole script, as a run of it at once numbers them.
    int statementsBefore = 0;
};

// The services of a run; null members take the defaults of interpreter_services.h (DO FLOW and DO MACRO
// then fail with their expansion messages).
struct InterpreterServices {
    TaskVariableServices *variables = nullptr;
    ApplicationCommandRunner *commands = nullptr;
    FlowScriptSource *flows = nullptr;
    const MacroTaskSqlSource *macros = nullptr; // the SQL generator, for the inner tasks of DO MACRO
    // Called after each statement of the root script that succeeded, with the step it ran under: a flow's
    // run checks there what a step made before the steps after it read it. Must not throw.
    std::function<void(const std::optional<QString> &stepId)> afterRootStatement;
    // Gives a failed statement of the root script the words of its step (StatementServices::explainFailure).
    std::function<std::optional<QString>(const std::optional<QString> &stepId, const QString &engineMessage)>
        explainRootFailure;
};

// What every script run returns. The run ends normally, at its first error, or by a stop request.
struct ScriptRunResult {
    int successCount = 0;
    int errorCount = 0;
    QStringList errors;
    QList<std::pair<QString, ResultRows>> queryResults; // "Statement <n>" to its rows, in run order
    std::optional<QString> firstError;
    std::optional<int> failedStatementNumber;
    // The step of a flow's script (its task's name) whose statement failed, from the root script's step
    // markers; none for a script without them (not one of the eight keys).
    std::optional<QString> failedStep;
    bool hasError = false;
    bool abortedByUser = false;
    bool cancelled = false; // the failing statement was interrupted by a stop (not one of the eight keys)
    // It stopped at a DO SCRIPT or DO FLOW of a model's script or flow that is to be reviewed (again) in the
    // window first: nothing of that script or flow ran (not one of the eight keys either).
    bool awaitsReview = false;
    // Failures that did not stop the run (an external script's non-zero exit), in run order; the run's end
    // reports them (not one of the eight keys either).
    QStringList commandFailures;
    // The run's end rolled back the transaction that its script had left open or that had failed (not one of the
    // eight keys either).
    bool transactionRolledBack = false;

    // The map form with exactly the eight keys; rows become lists of column-to-value maps.
    QVariantMap toVariantMap() const;
};

// Runs a script statement by statement on the open project database, with a stack of frames for
// DO SCRIPT, DO FLOW and group loops (at most 10 frames). Interpreter failures come back in the
// result; exceptions of the statement execution and of the placeholder resolver are not caught.
ScriptRunResult executeSqlWithStackInterpreter(DuckDbManager &manager, const ScriptRunRequest &request,
                                               const InterpreterServices &services = {});

// The frames' names from the root up, with `extra` last, joined by " -> ".
QString callChainLabel(const QStringList &frameNames, const std::optional<QString> &extra = std::nullopt);

// Writes the comment lines of a text to the command log as one entry, placeholders resolved in plain
// mode; logging failures are printed and never stop the run.
void logCommentOnlyStatement(DuckDbManager &manager, const QString &comment, const QString &source,
                             const std::optional<QString> &flowId, const std::optional<QString> &stepId,
                             TaskVariableServices &variables);

} // namespace kto
