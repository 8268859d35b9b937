#pragma once

#include "interpreter/stack_interpreter.h"

#include <QString>
#include <functional>
#include <optional>

namespace kto {

class DuckDbManager;

// What a failed run tells the failure dialog.
struct ScriptFailureReport {
    std::optional<int> failedStatementNumber;
    QString formattedError;
    QString variablesSnapshot;
    // The interpreter threw instead of returning a result: its text, and no statement number.
    std::optional<QString> unexpectedError;
    // The caller can open the command log from the dialog ("View Log File").
    bool offerViewLog = false;
    QString sqlCode; // the script that ran, for the AI assist
    // A flow's run: the dialog speaks of the flow, and of the task whose statement failed when it is known.
    bool flowRun = false;
    std::optional<QString> failedTask;
};

// The dialogs and messages of an interactive run. Unattended runs pass none and see nothing.
class ScriptRunFeedback {
public:
    virtual ~ScriptRunFeedback() = default;
    // Whether the calling page is still shown; asked before every dialog or message.
    virtual bool mounted() const = 0;
    // Opens the progress dialog; its Stop button calls `stop`.
    virtual void showProgress(const std::function<void()> &stop) = 0;
    virtual void closeProgress() = 0;
    virtual void showStopped() = 0; // "Execution stopped."
    virtual void showFailure(const ScriptFailureReport &report) = 0;
};

struct UnifiedRunOptions {
    QString source;
    std::optional<QString> rootName; // the run's own script in its failure messages; the source when absent
    bool showProgress = false;
    std::optional<QString> flowId;
    std::optional<QString> stepId;
    QHash<int, QString> stepIdsOfMarkers; // a flow's script: its steps' ids by marker number
    std::optional<QString> scriptId;
    std::function<bool()> shouldAbort;
    std::function<void(const QString &, int, int)> onGroupLoopProgress;
    std::function<void(const QString &)> onGroupLoopComplete;
    std::function<void()> onStopRequested;
    std::function<void(int)> onHighlightFailedStatement;
    bool offerViewLog = false; // the failure dialog offers the command log
    // A flow run step by step: the statements its steps before ran, so that a failure names its statement
    // in the flow's whole script rather than in the step's own part of it (headline and error alike).
    int statementsBefore = 0;
    ScriptRunFeedback *feedback = nullptr;
    InterpreterServices services; // a missing flow source becomes the project's saved flows
    // A run in the window ends a transaction that it left open or that failed, as an unattended run does at its
    // end: the next run and the close of the project would otherwise work inside it, and lose what they did.
    bool endsCallerTransaction = false;
};

// The one front of every run of SQL text: progress, the stop decision and the failure report around
// the stack interpreter. Returns the interpreter's result unchanged; what the interpreter throws is
// thrown on after the progress dialog is closed.
ScriptRunResult executeSqlCodeUnified(DuckDbManager &manager, const QString &sqlCode, const UnifiedRunOptions &options);

// The entry for SQL that a user wrote (saved and ad hoc scripts, a table reload): one diagnostic line
// naming its route and source, then the unified run, without a flow's or a loop's arguments.
ScriptRunResult executeInterpreterSql(DuckDbManager &manager, const QString &sqlCode, const UnifiedRunOptions &options);

// What a run in the window says when it ended the transaction of its script (`endsCallerTransaction`).
extern const QString kScriptTransactionRolledBack;
extern const QString kScriptTransactionLeftOpen;

// The Stop button: the caller's stop command first, then the engine's running statement is cancelled.
void requestRunStop(DuckDbManager &manager, const std::function<void()> &onStopRequested);

// A run that ended without the interpreter's own stop counts as stopped only for a real stop: the
// manager's pending cancel request (consumed here) or a failing statement that the engine interrupted.
bool runWasCancelled(DuckDbManager &manager, const ScriptRunResult &result);
// What the end of a run without errors says in place of its success when commands failed without stopping
// it; none when none did.
std::optional<QString> commandFailuresNotice(const ScriptRunResult &result);
// A command-log row's failure text that holds the engine's cancel message (the row keeps no kind).
bool isEngineCancelError(const std::optional<QString> &error);

// The error text under "Error:", without stack frames and trailing blank lines. The interpreter's
// position line goes for the run's own script (`rootName`; the dialog's headline names the statement)
// and says a called script's statement counted from 1; an engine's LINE block repeated is shown once.
QString formatErrorForDialog(const QString &error, const QString &rootName = {});

// The engine's variables, one "- name (type) = value" line each; empty on any failure.
QString snapshotDuckDbVariablesForAi(DuckDbManager &manager);

} // namespace kto
