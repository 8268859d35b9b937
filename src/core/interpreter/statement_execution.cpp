#include "engine/duckdb_exception.h"
#include "interpreter/deep_json_refusal.h"
#include "text/count_text.h"
#include "interpreter/do_commands.h"
#include "interpreter/group_loop_kto_command.h"
#include "interpreter/script_failure.h"
#include "interpreter/sql_lexing.h"
#include "interpreter/sql_executor.h"
#include "interpreter/sql_statement_splitter.h"
#include "macros/macro_do_payload.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/sql_logger.h"
#include "project/table_metadata_registry.h"
#include "secrets/secret_resolver.h"
#include "text/readable_message.h"
#include "text/sql_statement_names.h"
#include "text/sql_text.h"
#include "variables/korvel_field_variable_shorthand.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>

namespace kto {

namespace {

const QString kInterpreterOnly = QStringLiteral(
    " is a Visual Flow interpreter command and must not be sent to the engine. It should have been handled by "
    "the stack interpreter.");
const QString kUnavailable = QStringLiteral("This task type is currently unavailable.");
const QString kNoDatabaseFile = QStringLiteral("No database file is open; open a Korvel project first.");

struct CommandKind {
    QString keyword;     // the upper-cased start of the command line; empty for a pattern test
    QString label;       // command-log label; empty for RUN PYTHON
    QString failureLead; // what the failure text puts before the failure
    bool needsDatabaseFile = false;
};

// In the order the commands are tested; the first that finds its line decides.
const QList<CommandKind> &commandKinds() {
    static const QList<CommandKind> kinds = {
        {"EXPORT TO PNG", "KTO EXPORT TO PNG", "KTO EXPORT TO PNG failed: "},
        {"EXPORT TO EXCEL", "KTO EXPORT TO EXCEL", "KTO Excel export failed: "},
        {"RUN PYTHON", {}, {}},
        {{}, "KTO RUN EXTERNAL SCRIPT", "KTO RUN EXTERNAL SCRIPT failed: "},
        {"IMPORT EXCEL", "KTO IMPORT EXCEL", "KTO Import Excel failed: "},
        {"IMPORT JSON", "KTO IMPORT JSON", "KTO Import JSON failed: "},
        {"IMPORT ODBC", "KTO IMPORT ODBC", "KTO Import ODBC failed: "},
        {"IMPORT REST API", "KTO IMPORT REST API", "KTO Import REST API failed: "},
        {"IMPORT GOOGLE SHEETS", "KTO IMPORT GOOGLE SHEETS", "KTO Import Google Sheets failed: "},
        {"IMPORT PRINT REPORT", "KTO IMPORT PRINT REPORT", "KTO Import Print Report failed: "},
        {"IMPORT ACL", "KTO IMPORT ACL", "KTO IMPORT ACL failed: ", true},
        {"IMPORT KTO", "KTO IMPORT KTO", "KTO IMPORT KTO failed: ", true},
    };
    return kinds;
}

bool lineStartsCommand(const QString &trimmedLine, const CommandKind &kind) {
    if (kind.keyword.isEmpty()) {
        static const QRegularExpression runExternalScript(QStringLiteral("^RUN\\s+EXTERNAL\\s+SCRIPT"),
                                                          QRegularExpression::CaseInsensitiveOption);
        return runExternalScript.match(trimmedLine).hasMatch();
    }
    return trimmedLine.toUpper().startsWith(kind.keyword);
}

// Where each line of the statement starts that the engine would read as code: a line that begins inside
// a string literal, a quoted name or a block comment is text of an ordinary statement, never a command.
QList<int> codeLineStarts(const QString &statement) {
    QList<int> starts{0};
    int pos = 0;
    while (pos < statement.size()) {
        const sql_lexing::Region region = sql_lexing::regionAt(statement, pos);
        if (region.kind == sql_lexing::RegionKind::None && statement[pos] == QLatin1Char('\n'))
            starts.push_back(pos + 1);
        pos = region.end;
    }
    return starts;
}

// The statement from the first code line that starts the command on, trimmed. Every code line counts,
// so a command below an ordinary first line still makes the statement that command.
std::optional<QString> extractPayload(const QString &statement, const CommandKind &kind) {
    for (const int start : codeLineStarts(statement)) {
        const qsizetype end = statement.indexOf(QLatin1Char('\n'), start);
        const QString trimmed = statement.mid(start, end < 0 ? -1 : end - start).trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")) || !lineStartsCommand(trimmed, kind))
            continue;
        return splitScriptLines(statement.mid(start)).join(QLatin1Char('\n')).trimmed();
    }
    return std::nullopt;
}

StatementOutcome failed(const QString &error) { return {false, error, std::nullopt}; }

// A failure the engine raised because a stop interrupted it.
StatementOutcome failedBy(const std::exception &cause, const QString &error) {
    StatementOutcome outcome = failed(error);
    const auto *engine = dynamic_cast<const DuckDbException *>(&cause);
    outcome.cancelled = engine && engine->wasInterrupted();
    return outcome;
}

// The failure as a run reports it: an engine message quoting megabytes of a damaged input line is cut.
QString prefixed(int statementNumber, const QString &text) {
    return QStringLiteral("Statement ") + QString::number(statementNumber) + QStringLiteral(": ") +
           readableMessage(text);
}

// Values of application commands are import settings: {{SECRET.Name.Field}} placeholders resolve there,
// and only there (never in SQL text, comments or the logged command).
QString resolveTaskVariableText(DuckDbManager &manager, TaskVariableServices &variables, const QString &label,
                                TaskVariableResolveMode mode, int statementNumber, const QString &text,
                                bool importSetting = false) {
    QString resolved;
    try {
        resolved = importSetting
                       ? ImportPlaceholderResolver::resolve(
                             text, manager,
                             [&](const QString &placeholder) { return variables.resolve(placeholder, manager, mode); })
                       : variables.resolve(text, manager, mode);
    } catch (const PlaceholderResolutionError &error) {
        throw plainFailure(prefixed(statementNumber, error.message()));
    } catch (const SecretPlaceholderResolutionException &error) {
        throw plainFailure(prefixed(statementNumber, error.message));
    }
    // A value of a megabyte would print twice that for each statement; the start tells which it was.
    const auto shown = [](const QString &statement) {
        return statement.size() <= kMaxMessageLine
                   ? statement
                   : statement.left(kMaxMessageLine) +
                         QStringLiteral("… (%1 more characters)").arg(groupedCount(statement.size() - kMaxMessageLine));
    };
    if (resolved != text)
        printLine(QStringLiteral("[%1] statement %2 placeholders resolved:\n  before: %3\n  after: %4")
                      .arg(label)
                      .arg(statementNumber)
                      .arg(shown(text), shown(resolved)));
    return resolved;
}

std::optional<QString> interpreterStatementError(const QString &text) {
    if (DoScriptCommand::tryParseDoScriptOnlyStatement(text) || DoFlowCommand::tryParseDoFlowOnlyStatement(text))
        return QStringLiteral("`DO \u2026`") + kInterpreterOnly;
    static const QRegularExpression doMacro(QStringLiteral("^DO\\s+MACRO\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (doMacro.match(GroupLoopKtoCommand::stripLeadingComments(text).trimmed()).hasMatch())
        return QStringLiteral("`DO MACRO`") + kInterpreterOnly;
    if (GroupLoopKtoCommand::isBeginStatement(text) || GroupLoopKtoCommand::isEndStatement(text))
        return QStringLiteral("`BEGIN/END GROUP LOOP`") + kInterpreterOnly;
    return std::nullopt;
}

// The commands of a caller that gave no command runner: the interpreter only hands them on, and every
// run of a script or flow gives one.
class NoApplicationCommands : public ApplicationCommandRunner {
public:
    ApplicationCommandOutcome run(const ApplicationCommandContext &context) override {
        throw plainFailure(context.label + QStringLiteral(" cannot run here: no application commands are available."));
    }
};

StatementOutcome runApplicationCommand(const CommandKind &kind, const QString &statement, const QString &payload,
                                       DuckDbManager &manager, const StatementContext &context,
                                       TaskVariableServices &variables, ApplicationCommandRunner &runner) {
    SqlLogger *logger = manager.sqlLogger();
    CommandLogRow pending;
    qint64 &logId = pending.logId;
    if (logger) {
        try {
            pending = logger->logPending(context.source, statement, context.flowId, context.stepId);
        } catch (const std::exception &error) {
            const QString warning = QStringLiteral("Warning: The command log could not take the entry of ") +
                                    kind.label + QStringLiteral(", so the log lacks it: ") + failureText(error);
            printLine(warning);
            logger->noteWriteFailure(warning);
        }
    }
    auto logAfter = [&](const QString &status, const std::optional<QString> &summary, std::optional<qint64> rows,
                        qint64 elapsed, const std::optional<QString> &error) {
        if (!logger || logId < 0 || !manager.isOpen())
            return;
        try {
            // Inside a transaction of the caller's its entry ends with the transaction.
            if (status == QLatin1String("success") &&
                manager.holdInCallerTransaction(
                    context.source, pending,
                    SqlLogger::endOf(logId, status, summary, rows, elapsed, error, std::nullopt)))
                return;
            logger->logAfter(logId, status, summary, rows, elapsed, error);
        } catch (const std::exception &failure) {
            const QString warning = QStringLiteral("Warning: The command log could not take how ") + kind.label +
                                    QStringLiteral(" ended, so its entry does not say: ") + failureText(failure);
            printLine(warning);
            logger->noteWriteFailure(warning);
        }
    };
    QElapsedTimer stopwatch;
    stopwatch.start();
    const DuckDbManager::ApplicationCommandScope running(manager, statement);
    try {
        if (kind.needsDatabaseFile && manager.projectPath().trimmed().isEmpty())
            throw plainFailure(kNoDatabaseFile);
        ApplicationCommandContext commandContext{
            manager,
            kind.label,
            payload,
            context.source,
            context.flowId,
            context.scriptId,
            context.stepId,
            SqlExecutor::originFlowIdForMetadata(context.source, context.flowId),
            SqlExecutor::originScriptIdForMetadata(context.source, context.scriptId),
            [&](const QString &value) {
                return resolveTaskVariableText(manager, variables, kind.label, TaskVariableResolveMode::plain,
                                               context.statementNumber, value, true);
            }};
        // An import in a script or flow that a DO called makes its table as that one's, as a statement there does.
        if (!context.through.isEmpty()) {
            const CreationFrame &own = context.through.last();
            const bool flow = own.kind == CreationFrame::Kind::flow;
            if (own.id != (flow ? commandContext.originFlowId : commandContext.originScriptId).value_or(QString())) {
                commandContext.source = flow ? QStringLiteral("Visual Flow") : QStringLiteral("SQL Script");
                commandContext.flowId = flow ? std::optional(own.id) : std::nullopt;
                commandContext.originFlowId = commandContext.flowId;
                commandContext.originScriptId = flow ? std::nullopt : std::optional(own.id);
            }
        }
        // The tables the command makes, an import of any kind, keep the chain it runs in and whether a model's
        // script or flow is in it, as a statement's do.
        const CreationScope creation(
            {context.through, TableMetadataRegistry::framesMadeByModel(manager, context.through), false});
        const ApplicationCommandOutcome outcome = runner.run(commandContext);
        // What went wrong while the command succeeded (values an import left empty, records it left out) is kept
        // in its row as well as said with the run's warnings.
        logAfter(QStringLiteral("success"),
                 outcome.failure ? outcome.summary + QStringLiteral(". Warning: ") + *outcome.failure : outcome.summary,
                 outcome.rows, stopwatch.elapsed(), std::nullopt);
        return {.success = true, .commandFailure = outcome.failure};
    } catch (const std::exception &error) {
        const auto *unprefixed = dynamic_cast<const UnprefixedCommandFailure *>(&error);
        // The command's words lead; the failure follows without the name of its kind.
        const QString failure = unprefixed ? unprefixed->textForm() : failureMessage(error);
        const QString errorText = prefixed(context.statementNumber, unprefixed ? failure : kind.failureLead + failure);
        const bool png = kind.label == QLatin1String("KTO EXPORT TO PNG");
        manager.noteFailureInCallerTransaction(statement);
        logAfter(QStringLiteral("error"), std::nullopt, png ? std::nullopt : std::optional<qint64>(0),
                 stopwatch.elapsed(), png ? errorText : failure);
        return failedBy(error, errorText);
    }
}

// The statement's first word, upper-cased ("SET" of "SET VARIABLE x = 1").
QString firstWord(const QString &sql) {
    const QString text = sql.trimmed();
    qsizetype end = 0;
    while (end < text.size() && (text.at(end).isLetter() || text.at(end) == QLatin1Char('_')))
        ++end;
    return text.left(end).toUpper();
}

// The kinds of statement a script (and a group loop, which sets its variables) runs every day.
bool isKnownDatabaseStatement(const QString &sql) {
    static const QSet<QString> kinds{QStringLiteral("CREATE"), QStringLiteral("SELECT"), QStringLiteral("UPDATE"),
                                     QStringLiteral("ALTER"),  QStringLiteral("COPY"),   QStringLiteral("DROP"),
                                     QStringLiteral("INSERT"), QStringLiteral("DELETE"), QStringLiteral("WITH"),
                                     QStringLiteral("SET"),    QStringLiteral("RESET"),  QStringLiteral("TRUNCATE"),
                                     QStringLiteral("FROM"),   QStringLiteral("VALUES")};
    return kinds.contains(firstWord(sql));
}

// The name of the table a CREATE TABLE statement makes, read as the engine reads it: dotted parts, each
// bare or quoted, ending where the name ends ("t(i INT)" names t; main."My Table" names My Table in main).
std::optional<QStringList> createdTableNameParts(const QString &sql) {
    static const QRegularExpression head(
        QStringLiteral("^\\s*CREATE\\s+(?:OR\\s+REPLACE\\s+)?TABLE\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = head.match(sql);
    if (!match.hasMatch())
        return std::nullopt;
    qsizetype pos = match.capturedEnd();
    return readSqlQualifiedName(sql, pos);
}

// Diagnostic only: how many rows the table that a CREATE TABLE made holds. A CREATE TABLE ... AS tells
// it itself; only other forms (IF NOT EXISTS, a column list) cost a count.
void reportCreatedTable(DuckDbManager &manager, const QString &sql, std::optional<qint64> createdRows) {
    const std::optional<QStringList> parts = createdTableNameParts(sql);
    if (!parts)
        return;
    const QString name = parts->join(QLatin1Char('.'));
    QStringList quoted;
    for (const QString &part : *parts)
        quoted << sqlQuoteIdentifier(part);
    try {
        QString count;
        if (createdRows) {
            count = QString::number(*createdRows);
        } else {
            const ResultRows rows =
                manager.query(QStringLiteral("SELECT COUNT(*) as row_count FROM ") + quoted.join(QLatin1Char('.')));
            count = rows.isEmpty() ? QStringLiteral("?") : rows.first().value("row_count").toString();
        }
        printLine(QStringLiteral("  Created table %1 holds %2%3")
                      .arg(name, rowsText(count, count == QLatin1String("1") ? 1 : 2),
                           count == QLatin1String("0") ? QStringLiteral(" (warning: empty)") : QString()));
    } catch (const std::exception &error) {
        printLine(QStringLiteral("  Could not verify created table ") + name + QStringLiteral(": ") +
                  failureText(error));
    }
}

StatementOutcome runDatabaseStatement(const QString &text, DuckDbManager &manager, const StatementContext &context,
                                      TaskVariableServices &variables, const StatementServices &services) {
    QString resolved;
    try {
        resolved = resolveTaskVariableText(manager, variables, QStringLiteral("DuckDB SQL"),
                                           TaskVariableResolveMode::sql, context.statementNumber, text);
    } catch (const std::exception &error) {
        return failed(failureMessage(error));
    }
    // The text was checked before its placeholders were resolved; only a changed text is checked again.
    if (resolved != text)
        if (std::optional<QString> denial = SqlExecutor::interpreterCommandPolicyError(resolved))
            return failed(prefixed(context.statementNumber, *denial));
    if (std::optional<QString> refusal = deepJsonReadRefusal(resolved))
        return failed(prefixed(context.statementNumber, *refusal));
    const bool known = isKnownDatabaseStatement(resolved);
    if (!known)
        printLine(QStringLiteral("  Note: statement %1 begins with \"%2\", a kind of statement Korvel does not look "
                                 "into; the engine runs it as written.")
                      .arg(context.statementNumber)
                      .arg(firstWord(resolved)));
    QueryResult result;
    try {
        result = manager.runLoggedCommand(context.source, resolved,
                                          {.flowId = context.flowId,
                                           .scriptId = context.scriptId,
                                           .stepId = context.stepId,
                                           .through = context.through});
    } catch (const DuckDbException &error) {
        if (services.explainFailure && !error.wasInterrupted())
            if (const std::optional<QString> said = services.explainFailure(context.stepId, error.message()))
                return failedBy(error, prefixed(context.statementNumber, *said));
        return failedBy(error, prefixed(context.statementNumber, error.message()));
    } catch (const std::exception &error) {
        return failed(prefixed(context.statementNumber,
                               known ? QStringLiteral("Unexpected error: ") + failureText(error) : failureText(error)));
    }
    const QString upper = resolved.toUpper();
    if (known && upper.contains(QLatin1String("CREATE")) && upper.contains(QLatin1String("TABLE")))
        reportCreatedTable(manager, resolved, result.createdTableRows);
    StatementOutcome outcome{true, std::nullopt, std::nullopt};
    if (!result.rows.isEmpty())
        outcome.queryRows = result.rows;
    return outcome;
}

StatementOutcome dispatch(const QString &statement, DuckDbManager &manager, const StatementContext &context,
                          TaskVariableServices &variables, ApplicationCommandRunner &runner,
                          const StatementServices &services) {
    int start = 0;
    while (start < statement.size() && statement[start].isSpace())
        ++start;
    QString text = statement.mid(start);
    try {
        text = variables.expandStatementIfShorthand(text, context.stepId);
    } catch (const ScriptFailure &error) {
        if (error.kind() != ScriptFailure::Kind::format)
            throw;
        return failed(prefixed(context.statementNumber, error.message()));
    }
    if (std::optional<QString> denial = SqlExecutor::interpreterCommandPolicyError(text))
        return failed(prefixed(context.statementNumber, *denial));
    if (std::optional<QString> refusal = interpreterStatementError(text))
        return failed(prefixed(context.statementNumber, *refusal));
    for (const CommandKind &kind : commandKinds()) {
        const std::optional<QString> payload = extractPayload(text, kind);
        if (!payload)
            continue;
        if (kind.label.isEmpty())
            return failed(prefixed(context.statementNumber, kUnavailable)); // RUN PYTHON: nothing runs or is logged
        return runApplicationCommand(kind, statement, *payload, manager, context, variables, runner);
    }
    return runDatabaseStatement(text, manager, context, variables, services);
}

} // namespace

StatementOutcome SqlExecutor::executeCommand(const QString &statement, DuckDbManager &manager,
                                             const StatementContext &context, const StatementServices &services) {
    TaskVariableServices defaultVariables;
    NoApplicationCommands noCommands;
    StatementOutcome outcome =
        dispatch(statement, manager, context, services.variables ? *services.variables : defaultVariables,
                 services.commands ? *services.commands : noCommands, services);
    printLine(QStringLiteral("  [Statement ") + QString::number(context.statementNumber) + QStringLiteral("] ") +
              (outcome.success ? QStringLiteral("ok") : *outcome.error));
    return outcome;
}

std::optional<QString> SqlExecutor::applicationCommandText(const QString &statement) {
    if (std::optional<ApplicationCommand> command = applicationCommand(statement))
        return command->payload;
    return std::nullopt;
}

std::optional<SqlExecutor::ApplicationCommand> SqlExecutor::applicationCommand(const QString &statement) {
    for (const CommandKind &kind : commandKinds())
        if (std::optional<QString> payload = extractPayload(statement, kind))
            return ApplicationCommand{kind.label, *payload};
    return std::nullopt;
}

bool SqlExecutor::runsBeforeTheEngine(const QString &statement) {
    const QString code = GroupLoopKtoCommand::stripLeadingComments(statement).trimmed();
    return applicationCommandText(statement) || interpreterStatementError(statement) ||
           MacroDoPayload::tryParseDoMacroOnlyStatement(code) || KorvelFieldVariableShorthand::tryParse(code);
}

std::optional<QString> SqlExecutor::originFlowIdForMetadata(const QString &source,
                                                            const std::optional<QString> &flowId) {
    const QString label = source.trimmed();
    const QString id = flowId.value_or(QString()).trimmed();
    if ((label == QLatin1String("Visual Flow") || label == QLatin1String("Flow")) && !id.isEmpty())
        return id;
    return std::nullopt;
}

std::optional<QString> SqlExecutor::originScriptIdForMetadata(const QString &source,
                                                              const std::optional<QString> &scriptId) {
    const QString id = scriptId.value_or(QString()).trimmed();
    if (source.trimmed() == QLatin1String("SQL Script") && !id.isEmpty())
        return id;
    return std::nullopt;
}

} // namespace kto
