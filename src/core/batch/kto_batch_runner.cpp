#include "batch/kto_batch_runner.h"
#include "batch/batch_stop_signals.h"

#include "runner/import_unread_notes.h"
#include "interpreter/engine_statement_reader.h"
#include "runner/batch_workflow_loader.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/project_file_check.h"
#include "project/objects/ai_flow_review_store.h"
#include "project/project_folder_scope.h"
#include "project/project_file_lock.h"
#include "project/project_lock_holder.h"
#include "project/quindle_schema_initializer.h"
#include "project/sql_logger.h"
#include "project/objects/ai_script_review_store.h"
#include "project/objects/saved_script_body.h"
#include "runner/flow_run_preparation.h"
#include "runner/flow_script.h"
#include "runner/script_run.h"
#include "platform/credential_redaction.h"
#include "shell/startup_logger.h"
#include "text/json.h"
#include "text/readable_message.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <stdexcept>
#include <thread>

namespace kto {

std::optional<QString> BatchLogSink::writeln(const QString &line) const {
    if (!path_ || path_->trimmed().isEmpty())
        return std::nullopt;
    // Never through a link: the lines would be appended to whatever file it names. The descriptor appends by
    // itself, so Qt is not asked to seek to the end, which a device or a pipe cannot do.
    QFile file;
    const int fd =
        ::open(QFile::encodeName(*path_).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const QByteArray entry =
        (QLatin1Char('[') + StartupLogger::isoStamp(micros) + QStringLiteral("] ") + line + QLatin1Char('\n')).toUtf8();
    if (file.write(entry) != entry.size() || !file.flush())
        return file.errorString();
    return std::nullopt;
}

namespace {

struct ResolvedNamedItem {
    QString id;
    QString name;
    QString content;
    std::optional<QString> error;
};

// The texts of one kind of saved item: its table, columns and messages.
struct NamedItemKind {
    QString table;
    QString idColumn;
    QString contentSelect; // the select-list item of the content
    std::function<QString(const ResultRow &)> content;
    QString idNotFound;
    QString nameNotFound;
    QString multiplePrefix;
    QString multipleHint;
};

const NamedItemKind scriptKind{QStringLiteral("kto_meta.sql_scripts"),
                               QStringLiteral("script_id"),
                               SavedScriptBody::column(),
                               SavedScriptBody::of,
                               QStringLiteral("Script ID not found: "),
                               QStringLiteral("SQL script not found: "),
                               QStringLiteral("Multiple SQL scripts named "),
                               QStringLiteral("--script-id")};
const NamedItemKind flowKind{QStringLiteral("kto_meta.flows"),
                             QStringLiteral("flow_id"),
                             QStringLiteral("flow_json"),
                             [](const ResultRow &row) { return row.value(QStringLiteral("flow_json")).toString(); },
                             QStringLiteral("Flow ID not found: "),
                             QStringLiteral("Flow not found: "),
                             QStringLiteral("Multiple flows named "),
                             QStringLiteral("--flow-id")};

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// "tasks "A", "B"" or "task "A"".
QString taskList(const QStringList &tasks) {
    QStringList names;
    for (const QString &task : tasks)
        names.append(quoted(task));
    return (tasks.size() == 1 ? QStringLiteral("task ") : QStringLiteral("tasks ")) + names.join(QStringLiteral(", "));
}

bool nonBlank(const std::optional<QString> &value) { return value && !value->trimmed().isEmpty(); }

// A stop signal holds for the whole run, whenever it came: the engine forgets a stop that reaches it between two
// statements, so the run looks before each one.
bool stopSignalCame() { return batchStopSignal().has_value(); }

// A log that cannot be written would lose the run's record silently: refuse it before anything runs.
std::optional<QString> unwritableLogError(const std::optional<QString> &logPath) {
    if (!nonBlank(logPath))
        return std::nullopt;
    if (const QFileInfo log(*logPath); log.isSymLink())
        return QStringLiteral("Cannot write the log file ") + quoted(*logPath) +
               QStringLiteral(": it is a symbolic link (to ") + log.symLinkTarget() +
               QStringLiteral("), and the run's log is appended to the file at that path, never through a link");
    // Opened as the sink opens it; a file that opens but takes no byte is found by the run's first line.
    const int fd =
        ::open(QFile::encodeName(*logPath).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    return QStringLiteral("Cannot write the log file ") + quoted(*logPath) + QStringLiteral(": ") +
           QString::fromLocal8Bit(std::strerror(errno));
}

// The batch log is appended to as text: pointed at the project file (or its write-ahead log) it would write
// into the project.
std::optional<QString> logIntoProjectError(const KtoCliArgs &args) {
    if (!nonBlank(args.logPath) || !nonBlank(args.projectPath))
        return std::nullopt;
    const auto sameFile = [](const QString &a, const QString &b) {
        const QFileInfo left(a), right(b);
        const QString l = left.exists() ? left.canonicalFilePath() : QDir::cleanPath(left.absoluteFilePath());
        const QString r = right.exists() ? right.canonicalFilePath() : QDir::cleanPath(right.absoluteFilePath());
        return l == r;
    };
    const QString project = args.projectPath->trimmed();
    for (const QString &owned : {project, project + QStringLiteral(".wal")})
        if (sameFile(*args.logPath, owned))
            return QStringLiteral("The log file cannot be the project file or its write-ahead log: ") + *args.logPath;
    return std::nullopt;
}

std::optional<QString> unknownOptionError(const KtoCliArgs &args) {
    if (args.unknownOptions.isEmpty())
        return std::nullopt;
    return (args.unknownOptions.size() == 1 ? QStringLiteral("Unknown option: ")
                                            : QStringLiteral("Unknown options: ")) +
           args.unknownOptions.join(QStringLiteral(", "));
}

class BatchRun {
public:
    // `asPassed` holds the paths as the command line gave them, for the messages that quote them.
    BatchRun(const KtoCliArgs &args, const KtoCliArgs &asPassed, DuckDbManager &manager)
        : args_(args), asPassed_(asPassed), manager_(manager), sink_(args.logPath) {}

    void say(const QString &line) const {
        const QString safe = redactSecrets(line);
        printLine(safe);
        if (!logRefused_)
            sink_.writeln(safe);
    }

    // Values are bound, never spliced into the query text.
    ResolvedNamedItem resolve(const NamedItemKind &kind, const std::optional<QString> &id,
                              const std::optional<QString> &name) const {
        const QString columns = QStringLiteral("SELECT ") + kind.idColumn + QStringLiteral(", name, ") +
                                kind.contentSelect + QStringLiteral(" FROM ") + kind.table;
        ResultRows rows;
        QString fallbackName;
        if (nonBlank(id)) {
            rows = manager_.query(columns + QStringLiteral(" WHERE ") + kind.idColumn + QStringLiteral(" = ? LIMIT 1"),
                                  {id->trimmed()});
            if (rows.isEmpty())
                return {{}, {}, {}, kind.idNotFound + *id};
            fallbackName = *id;
        } else {
            fallbackName = name.value_or(QString()).trimmed();
            rows = manager_.query(columns + QStringLiteral(" WHERE name = ? ORDER BY updated_at DESC"), {fallbackName});
            // The application keeps names unique ignoring case, so a name typed in another case means
            // that one item; an exact match still wins over older files that hold both spellings.
            if (rows.isEmpty())
                rows = manager_.query(
                    columns + QStringLiteral(" WHERE lower(name) = lower(?) ORDER BY updated_at DESC"), {fallbackName});
            if (rows.isEmpty())
                return {{}, {}, {}, kind.nameNotFound + quoted(fallbackName)};
            if (rows.size() > 1)
                return {{},
                        {},
                        {},
                        kind.multiplePrefix + quoted(fallbackName) + QStringLiteral(" (") +
                            QString::number(rows.size()) + QStringLiteral("). Rename duplicates or use ") +
                            kind.multipleHint + QLatin1Char('.')};
        }
        const ResultRow &row = rows.first();
        const QVariant storedName = row.value(QStringLiteral("name"));
        return {row.value(kind.idColumn).toString(), storedName.isNull() ? fallbackName : storedName.toString(),
                kind.content(row), std::nullopt};
    }

    // Whether the engine refuses every statement on the project now, after a fatal error of the run's.
    bool projectGivenUp() const {
        if (!manager_.isOpen())
            return false;
        try {
            manager_.query(QStringLiteral("SELECT 1"));
            return false;
        } catch (const std::exception &error) {
            return engineGaveUpOnProject(QString::fromUtf8(error.what()));
        }
    }

    // `imported`: the flow's tasks whose application-side import ran before its SQL.
    int finish(const ScriptRunResult &result, const QString &successLine, const QStringList &imported = {}) const {
        // Whatever the run made of its statements' failures, nothing after the engine gave up passes for success.
        const bool givenUp = projectGivenUp();
        const auto sayGivenUp = [&] {
            if (givenUp && !(result.firstError && result.firstError->contains(kProjectGivenUp)))
                say(QStringLiteral("ERROR: ") + kProjectGivenUp.trimmed());
        };
        if (givenUp && !result.hasError) {
            sayGivenUp();
            return 5;
        }
        const std::optional<int> signal = batchStopSignal();
        const bool stopped = signal && (result.hasError || result.abortedByUser);
        // A transaction the run left open ends here, logged, so that the log says its work was rolled back.
        std::optional<int> undone;
        if (result.hasError || stopped)
            undone = manager_.rollbackCallerTransaction(
                stopped ? QStringLiteral("the ROLLBACK at the end of the stopped run")
                        : QStringLiteral("the ROLLBACK at the end of the run"));
        // A stop signal cut the run short, whatever its last statement made of the interrupt: the words say which
        // statements' work is kept, as the log does.
        if (stopped) {
            say(stopWords(*signal, result, undone, imported));
            // A statement the stop ended outside the engine (a script the run started, and what that started) says
            // how it was ended.
            if (result.hasError && !isEngineCancelError(result.firstError))
                say(QStringLiteral("ERROR: ") + result.firstError.value_or(QString()));
            return 5;
        }
        // One that came once the last statement could no longer be stopped had nothing left to stop: the run's end
        // goes on as without it.
        if (signal)
            say(QStringLiteral("WARNING: ") + batchStopSignalName(*signal) +
                QStringLiteral(" stopped nothing: it came once the run's last statement could no longer be stopped "
                               "(a COMMIT that has begun is let finish), so all of the run's work is done and kept."));
        // A write of the log that failed after the last statement returned is known once the writer is done.
        if (SqlLogger *logger = manager_.sqlLogger(); logger && !result.hasError) {
            logger->flush();
            if (const std::optional<QString> failure = logger->takeWriteFailure()) {
                say(QStringLiteral("ERROR: The command log or the table metadata could not be written to the project "
                                   "file: ") +
                    failure->section(QStringLiteral(": "), 1).trimmed());
                return 5;
            }
        }
        // A BEGIN without its COMMIT: the close at exit rolls the work since it back, so the run did not do it.
        if (!result.hasError &&
            manager_.rollbackCallerTransaction(QStringLiteral("the ROLLBACK at the end of the run, which left it open "
                                                              "(BEGIN without COMMIT)"))) {
            say(QStringLiteral("ERROR: The run left a transaction open (BEGIN without COMMIT), so its changes since "
                               "the BEGIN were rolled back and are not in the project."));
            return 5;
        }
        if (result.hasError) {
            // A flow's failure names its task, as the builder does; the engine's message follows.
            if (result.failedStep)
                say(QStringLiteral("ERROR: SQL execution stopped at task ") + quoted(*result.failedStep) +
                    QStringLiteral(" due to an error. Downstream tasks were not run."));
            say(QStringLiteral("ERROR: ") + result.firstError.value_or(QStringLiteral("Unknown error")));
            sayGivenUp();
            // A scheduler tells "needs a review in the window" from a failure, as for the item run itself.
            return result.awaitsReview ? 4 : 5;
        }
        if (result.errorCount > 0) {
            say(QStringLiteral("ERROR: Run finished with ") + QString::number(result.errorCount) +
                QStringLiteral(" error(s)."));
            return 5;
        }
        // The exit code stays 0, as for any run that went to its end; the output names what failed in it.
        for (const QString &failure : result.commandFailures)
            say(QStringLiteral("WARNING: ") + failure);
        say(successLine);
        return 0;
    }

    // Whether the open file has the tables a project keeps its scripts and flows in; a plain engine file named
    // ".kto" has not, and the engine would answer the look-up with its catalog's suggestions.
    bool holdsSavedItems() const {
        return manager_.hasTable(QStringLiteral("kto_meta"), QStringLiteral("sql_scripts")) &&
               manager_.hasTable(QStringLiteral("kto_meta"), QStringLiteral("flows"));
    }

    int runScript() const {
        const ResolvedNamedItem script = resolve(scriptKind, args_.scriptId, args_.runScript);
        if (script.error) {
            say(QStringLiteral("ERROR: ") + *script.error);
            return 4;
        }
        if (const std::optional<QString> refusal = AiScriptReviewStore::runRefusal(manager_, script.id, script.name)) {
            say(QStringLiteral("ERROR: ") + *refusal);
            return 4;
        }
        say(QStringLiteral("Running SQL script: ") + script.name);
        UnifiedRunOptions options;
        options.source = QStringLiteral("SQL Script");
        options.rootName = script.name; // a failure names the script the user asked for
        options.scriptId = script.id;
        options.shouldAbort = stopSignalCame;
        return finish(executeInterpreterSql(manager_, script.content, options),
                      QStringLiteral("Script ") + quoted(script.name) + QStringLiteral(" completed successfully."));
    }

    int runFlow(const QString &projectPath) const {
        const ResolvedNamedItem flow = resolve(flowKind, args_.flowId, args_.runFlow);
        if (flow.error) {
            say(QStringLiteral("ERROR: ") + *flow.error);
            return 4;
        }
        if (const std::optional<QString> refusal = AiFlowReviewStore::runRefusal(manager_, flow.id, flow.name)) {
            say(QStringLiteral("ERROR: ") + *refusal);
            return 4;
        }
        say(QStringLiteral("Running flow: ") + flow.name);
        FlowScriptRequest request = BatchWorkflowLoader::scriptRequest(manager_, projectPath, parseJson(flow.content));
        request.runWidensCsvNumeric = true; // csvCheck below checks each import right after its step
        if (request.tasks.isEmpty()) {
            say(QStringLiteral("ERROR: Flow ") + quoted(flow.name) + QStringLiteral(" contains no tasks."));
            return 5;
        }
        // Disabled tasks and what lies downstream of them are left out, as in a run from the canvas.
        // The application-side imports come first: generators that read the database find their tables.
        // The tasks whose import began, in order: a stop cuts the last one short and keeps those before it.
        QStringList imported;
        const auto sayImport = [this, &imported](const QString &line) {
            static const QString lead = QStringLiteral(" for task: ");
            if (const qsizetype at = line.indexOf(lead); line.startsWith(QStringLiteral("Importing ")) && at > 0)
                imported.append(line.mid(at + lead.size()));
            say(line);
        };
        QStringList importNotes;
        try {
            importNotes = runApplicationSideImports(manager_, flowRunOrder(request), nullptr, flow.id,
                                                    QStringLiteral("Visual Flow"), sayImport);
        } catch (const std::exception &) {
            const std::optional<int> signal = batchStopSignal();
            if (!signal || imported.isEmpty())
                throw;
            const QString cut = imported.takeLast();
            say(QStringLiteral("ERROR: The run was stopped by ") + batchStopSignalName(*signal) +
                QStringLiteral(" during the import of task ") + quoted(cut) +
                QStringLiteral(", before the flow's SQL: that import did not finish and nothing of it is kept") +
                (imported.isEmpty() ? QString()
                                    : QStringLiteral("; the imports before it (") + taskList(imported) +
                                          QStringLiteral(") are kept")) +
                QStringLiteral(". None of the flow's SQL ran."));
            return 5;
        }
        const FlowScript script = generateFlowScript(request);
        refuseReplacingForeignTables(manager_, script.text, flow.id);
        createExportFolders(script);
        UnifiedRunOptions options;
        options.source = QStringLiteral("Visual Flow");
        options.flowId = flow.id;
        // A failure names the flow the user asked for, as a called flow's frame is named.
        options.rootName = QStringLiteral("flow:") + flow.name;
        options.shouldAbort = stopSignalCame;
        // The same keys as a run from the page, so a DO FLOW's tables and Set Variable's names agree.
        options.stepIdsOfMarkers = script.stepIds();
        CsvImportStepCheck csvCheck(manager_, script.executionOrder, flow.id);
        options.services.afterRootStatement = [&csvCheck](const std::optional<QString> &stepId) {
            csvCheck.afterStatement(stepId);
        };
        options.services.explainRootFailure = [&csvCheck](const std::optional<QString> &stepId,
                                                          const QString &message) {
            return csvCheck.explainFailure(stepId, message);
        };
        ScriptRunResult result = executeSqlCodeUnified(manager_, script.text, options);
        // Values an import left empty are named with the run's other warnings.
        if (!result.hasError && result.errorCount == 0)
            result.commandFailures += importNotes + csvCheck.notes();
        return finish(result, QStringLiteral("Flow ") + quoted(flow.name) + QStringLiteral(" completed successfully."),
                      imported);
    }

    int run(StartupLogger &logger) {
        std::optional<QString> error = unknownOptionError(args_);
        if (!error)
            error = asPassed_.validationError();
        if (!error) {
            error = logIntoProjectError(args_);
            // A refused log is not written to, not even with its own refusal.
            logRefused_ = error.has_value();
        }
        if (!error)
            error = unwritableLogError(args_.logPath);
        // "--batch" alone asks for an unattended run of nothing: an argument error, not a quiet success.
        if (!error && args_.batch && !args_.hasRunTarget())
            error =
                QStringLiteral("--batch needs something to run: --run-script, --run-flow, --script-id, or --flow-id.");
        if (error) {
            say(QStringLiteral("ERROR: ") + *error);
            say(QString());
            say(KtoCliArgs::usageText());
            return 2;
        }
        if (!args_.isBatchJob())
            return 0;
        const QString path =
            QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(args_.projectPath->trimmed())));
        // A log that cannot be written would lose the run's record silently: its first entry is written before
        // anything runs, and a refusal ends the run there.
        const QString header = QStringLiteral("=== KTO BATCH RUN ===");
        if (const std::optional<QString> failure = sink_.writeln(header)) {
            logRefused_ = true;
            say(QStringLiteral("ERROR: Cannot write the log file ") + quoted(*args_.logPath) + QStringLiteral(": ") +
                *failure);
            say(QString());
            say(KtoCliArgs::usageText());
            return 2;
        }
        printLine(header);
        say(QStringLiteral("Project: ") + path);
        if (!QFileInfo(path).isFile()) {
            say(QStringLiteral("ERROR: Project file not found: ") + path);
            return 4;
        }
        // The open leaves a file that is no project as it was: it rewrites a file of an older storage format only
        // once a read-only look has found a project's tables in it.
        const auto refuseAsNoProject = [&] {
            say(QStringLiteral("ERROR: ") + notAProjectRefusal(path) +
                QStringLiteral(" Give the path of a Korvel project."));
            return 4;
        };
        try {
            // Every run reads its statements with the engine's parser, whose database opens beside the project's.
            const std::jthread parserOpen(openEngineStatementReader);
            if (stoppedBeforeItsStatements())
                return 5;
            manager_.ensureOpen(path);
            for (const QString &warning : manager_.takeOpenWarnings())
                say(QStringLiteral("WARNING: ") + warning);
            // A stop during the open is forgotten by the engine once the open is done: the run does not start.
            if (stoppedBeforeItsStatements())
                return 5;
            if (!holdsSavedItems())
                return refuseAsNoProject();
            // Refused before anything starts: no statement of the run could be logged.
            if (const std::optional<QString> readOnly = manager_.readOnlyReason()) {
                say(QStringLiteral("ERROR: Batch run failed: ") + readOnlyRefusal(path, *readOnly));
                return 1;
            }
            // A project another program made may lack the command log: every statement of the run is written there,
            // so the run makes it, and one that cannot be made is no run.
            if (!manager_.hasTable(QStringLiteral("kto_meta"), QStringLiteral("command_log"))) {
                try {
                    QuindleSchemaInitializer::ensureCommandLog(manager_);
                } catch (const std::exception &error) {
                    say(QStringLiteral("ERROR: The project has no command log (kto_meta.command_log), and it could "
                                       "not be made, so nothing was run: ") +
                        readableMessage(QString::fromUtf8(error.what())));
                    return 5;
                }
                say(QStringLiteral("WARNING: The project had no command log (kto_meta.command_log); the run made "
                                   "it, so its statements are logged there."));
            }
            // Relative paths of the project's imports and SQL mean its folder, wherever the run was started.
            const ProjectFolderScope folder(manager_);
            return nonBlank(args_.runScript) || nonBlank(args_.scriptId) ? runScript() : runFlow(path);
        } catch (const ProjectInUseException &error) {
            // A scheduler retries a held project later; an unexpected failure it reports.
            say(QStringLiteral("ERROR: Batch run failed: ") + QString::fromUtf8(error.what()));
            return 3;
        } catch (const std::exception &error) {
            const QString text = readableMessage(QString::fromUtf8(error.what()));
            // The open was cut short by the stop (its rewrite of an older format, or the engine's open itself).
            const auto *engine = dynamic_cast<const DuckDbException *>(&error);
            if (stoppedBeforeItsStatements(engine && engine->wasInterrupted() ? QString() : text))
                return 5;
            say(QStringLiteral("ERROR: Batch run failed: ") + text);
            // The start-up log's error form: the message, then the error's details.
            logger.log(QStringLiteral("ERROR: Batch run failed"));
            logger.log(redactSecrets(QStringLiteral("  Error details: ") + text));
            return 1;
        }
    }

    // A close whose checkpoint did not fit on the disk leaves the run's committed work in the write-ahead log, which
    // the next open applies, and the lock file that tells that open the log is this project's: both stay, said.
    void sayWhatTheCloseLeft(const QString &project) const {
        if (project.isEmpty() || !QFileInfo::exists(project + QStringLiteral(".wal")))
            return;
        const QString lock = ProjectFileLock::lockFilePath(project);
        say(QStringLiteral("WARNING: The project's closing checkpoint could not be written (is the disk full?): the "
                           "run's committed work is in its write-ahead log ") +
            quoted(project + QStringLiteral(".wal")) + QStringLiteral(", which the next open of the project applies") +
            (QFileInfo::exists(lock) ? QStringLiteral("; until then the lock file ") + quoted(lock) +
                                           QStringLiteral(" stays beside it, naming this run, so that the open knows "
                                                          "the log is this project's. Remove neither.")
                                     : QStringLiteral(". Do not remove it.")));
    }

private:
    // What a stop that cut the run short kept: the statements before the one it stopped, but for those of a
    // transaction it was in, which the end of the run rolled back.
    static QString stopWords(int signal, const ScriptRunResult &result, const std::optional<int> &undone,
                             const QStringList &imported) {
        const QString lead = QStringLiteral("ERROR: The run was stopped by ") + batchStopSignalName(signal);
        if (!result.hasError && result.successCount == 0 && !undone)
            return lead + (imported.isEmpty()
                               ? QStringLiteral(" before its first statement: nothing of it was run.")
                               : QStringLiteral(" after the flow's imports (") + taskList(imported) +
                                     QStringLiteral("), which are kept, and before its SQL: none of that ran."));
        QString at = QStringLiteral(" between two statements");
        if (result.hasError)
            at = result.failedStatementNumber
                     ? QStringLiteral(" at statement ") + QString::number(*result.failedStatementNumber)
                     : QStringLiteral(" during a statement");
        if (result.hasError && result.failedStep)
            at += QStringLiteral(" (task ") + quoted(*result.failedStep) + QLatin1Char(')');
        const QString cut = result.hasError ? QStringLiteral("that statement did not finish") : QString();
        if (undone)
            return lead + at + QStringLiteral(", inside a transaction: ") +
                   (cut.isEmpty() ? QString() : cut + QStringLiteral(", and ")) +
                   QStringLiteral("the transaction was rolled back, so nothing since its BEGIN is kept (") +
                   QString::number(*undone) +
                   (*undone == 1 ? QStringLiteral(" statement") : QStringLiteral(" statements")) +
                   QStringLiteral("). The statements before that BEGIN are kept; none after the stop ran.");
        return lead + at + QStringLiteral(": ") +
               (cut.isEmpty() ? QString() : cut + QStringLiteral(" and nothing of it is kept. ")) +
               QStringLiteral("The statements before the stop are kept; none after it ran.");
    }

    // Whether a stop signal came before the run's first statement, which then never runs; `why` says what of the
    // open it cut short.
    bool stoppedBeforeItsStatements(const QString &why = {}) const {
        const std::optional<int> signal = batchStopSignal();
        if (!signal)
            return false;
        say(QStringLiteral("ERROR: The run was stopped by ") + batchStopSignalName(*signal) +
            QStringLiteral(" before its first statement: nothing of it was run.") +
            (why.isEmpty() ? QString() : QLatin1Char(' ') + why));
        return true;
    }

    const KtoCliArgs &args_;
    const KtoCliArgs &asPassed_;
    DuckDbManager &manager_;
    BatchLogSink sink_;
    bool logRefused_ = false;
};

} // namespace

namespace {

// Relative paths are taken from the folder the process started in: a run makes the project's folder the
// current one, after which they would name other files.
KtoCliArgs withAbsolutePaths(KtoCliArgs args) {
    for (std::optional<QString> *path : {&args.projectPath, &args.logPath})
        if (*path && !(*path)->trimmed().isEmpty() && QDir::isRelativePath(**path))
            *path = QFileInfo(**path).absoluteFilePath();
    return args;
}

} // namespace

int KtoBatchRunner::run(const KtoCliArgs &args, StartupLogger &logger, DuckDbManager &manager) {
    const KtoCliArgs absolute = withAbsolutePaths(args);
    BatchRun batch(absolute, args, manager);
    const int code = batch.run(logger);
    const QString project = manager.projectPath();
    manager.closeProject(); // checkpoints, so the run's tables are in the file when the process ends
    batch.sayWhatTheCloseLeft(project);
    return code;
}

} // namespace kto
