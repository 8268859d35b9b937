#pragma once

#include <functional>
#include <optional>

#include "interpreter/interpreter_services.h"
#include "project/result_row.h"
#include "project/table_metadata_registry.h"

#include <QString>
#include <optional>

namespace kto {

class DuckDbManager;

// What one statement gave the interpreter: success, or the failure text; rows only when a database
// statement returned at least one.
struct StatementOutcome {
    bool success = false;
    std::optional<QString> error;
    std::optional<ResultRows> queryRows;
    bool cancelled = false;                // the engine's work was interrupted by a stop, whatever the text says
    std::optional<QString> commandFailure; // see ApplicationCommandOutcome::failure
};

struct StatementContext {
    std::optional<QString> flowId;
    std::optional<QString> scriptId;
    QString source;
    int statementNumber = 0;
    std::optional<QString> stepId;
    CreationFrames through; // the run's script or flow, then each a DO called on the way to the statement
};

// The services a statement may need; null members take the defaults (no placeholders, and application
// commands that report themselves unavailable).
struct StatementServices {
    TaskVariableServices *variables = nullptr;
    ApplicationCommandRunner *commands = nullptr;
    // The engine's failure of a database statement in the words of the step that ran it, where that step knows them
    // better (a CSV import names its ragged line); none keeps the engine's own.
    std::function<std::optional<QString>(const std::optional<QString> &stepId, const QString &engineMessage)>
        explainFailure;
};

class SqlExecutor {
public:
    // Runs one statement of a script: refuses interpreter statements and what the safety policy
    // denies, carries out application commands with a command-log row of their own, and runs
    // everything else on the project database through the logged path. Ordinary failures come back
    // in the outcome; only unexpected ones (of the shorthand expansion) are raised.
    static StatementOutcome executeCommand(const QString &statement, DuckDbManager &manager,
                                           const StatementContext &context, const StatementServices &services = {});

    // The denial text for a statement, or none when it may run. The kto_meta schema is read-only;
    // DROP is limited to tables and views outside it; a table is never rebuilt from itself; extensions
    // are neither loaded, installed nor reconfigured. Statements are classified with the engine's parser.
    static std::optional<QString> interpreterCommandPolicyError(const QString &sql);

    // The application command (RUN EXTERNAL SCRIPT, EXPORT TO EXCEL, IMPORT ...) the run carries the
    // statement out as: from the first code line that starts one to the statement's end, as the command
    // reads it. None for a statement that goes to the engine or to the interpreter.
    static std::optional<QString> applicationCommandText(const QString &statement);
    // The same command with the label the run hands it on under ("KTO EXPORT TO EXCEL", "KTO IMPORT JSON");
    // an empty label for one this build cannot run (RUN PYTHON).
    struct ApplicationCommand {
        QString label;
        QString payload;
    };
    static std::optional<ApplicationCommand> applicationCommand(const QString &statement);
    // True when the run never hands the statement as written to the engine: an application command, an
    // interpreter command (DO SCRIPT, DO FLOW, DO MACRO, a group loop's ends) or the variable shorthand.
    static bool runsBeforeTheEngine(const QString &statement);

    static std::optional<QString> originFlowIdForMetadata(const QString &source, const std::optional<QString> &flowId);
    static std::optional<QString> originScriptIdForMetadata(const QString &source,
                                                            const std::optional<QString> &scriptId);
};

} // namespace kto
