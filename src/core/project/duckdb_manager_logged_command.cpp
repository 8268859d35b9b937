// A logged command: its command-log row and its table metadata, written in the statement's own
// transaction where the statement fits one, and the rollback and second run apart from the log when
// that bookkeeping fails.

#include "project/duckdb_manager.h"

#include "project/command_log_writer.h"
#include "project/duckdb_manager_private.h"
#include "project/project_file_check.h"
#include "project/sql_logger.h"
#include "project/table_metadata_registry.h"
#include "text/readable_message.h"

#include <QElapsedTimer>
#include <QScopeGuard>

namespace kto {

using namespace duckdb_manager_detail;

namespace {

// The words a statement starts with, lower case, past blanks, comments and opening brackets.
QStringList leadingWords(const QString &sql, int count) {
    QStringList words;
    qsizetype pos = 0;
    while (pos < sql.size() && words.size() < count) {
        const QChar c = sql.at(pos);
        if (c.isSpace() || c == QLatin1Char('(')) {
            ++pos;
        } else if (sql.mid(pos, 2) == QLatin1String("--")) {
            pos = sql.indexOf(QLatin1Char('\n'), pos);
            if (pos < 0)
                break;
        } else if (sql.mid(pos, 2) == QLatin1String("/*")) {
            pos = sql.indexOf(QLatin1String("*/"), pos + 2);
            if (pos < 0)
                break;
            pos += 2;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            const qsizetype start = pos;
            while (pos < sql.size() && (sql.at(pos).isLetterOrNumber() || sql.at(pos) == QLatin1Char('_')))
                ++pos;
            words.append(sql.mid(start, pos - start).toLower());
        } else {
            break;
        }
    }
    return words;
}

QString rollbackFailedToo(const QString &rollback) {
    return QStringLiteral("\nRolling the statement back failed too: ") + rollback;
}

// A statement's failure followed by the refused rollback after it; a stop stays a stop.
DuckDbException withRollbackFailure(const std::exception &error, const QString &rollback) {
    const auto *db = dynamic_cast<const DuckDbException *>(&error);
    return DuckDbException(messageOf(error) + rollbackFailedToo(rollback), db && db->wasInterrupted());
}

// Statements that may run inside a transaction of the runner's and never end one themselves: queries,
// changes of data and of the catalogue, and the session variables of group loops. Anything else (a
// transaction statement, CHECKPOINT, VACUUM, ATTACH, COPY, EXPORT, PRAGMA, ...) runs as it always has.
bool fitsCommandTransaction(const QString &sql) {
    static const QStringList kinds = {QStringLiteral("create"), QStringLiteral("alter"),  QStringLiteral("drop"),
                                      QStringLiteral("insert"), QStringLiteral("update"), QStringLiteral("delete"),
                                      QStringLiteral("select"), QStringLiteral("with"),   QStringLiteral("from")};
    const QStringList words = leadingWords(sql, 2);
    if (words.isEmpty())
        return false;
    if (words.first() == QLatin1String("set") || words.first() == QLatin1String("reset"))
        return words.size() == 2 && words.at(1) == QLatin1String("variable");
    return kinds.contains(words.first());
}

} // namespace

bool DuckDbManager::isCommitStatement(const QString &sql) {
    const QStringList words = leadingWords(sql, 1);
    return !words.isEmpty() && (words.first() == QLatin1String("commit") || words.first() == QLatin1String("end"));
}

QueryResult DuckDbManager::runLoggedCommand(const QString &source, const QString &command,
                                            const LoggedCommandLinks &links) {
    std::lock_guard operation(operationMutex_);
    if (!isOpen())
        throw DuckDbException(kNoConnection);
    // Its log row cannot be written: nothing runs unlogged.
    if (const std::optional<QString> readOnly = readOnlyReason())
        throw DuckDbException(readOnlyRefusal(projectPath(), *readOnly));
    refuseWorkOfAStoppedRun(); // it never started, so it leaves no log row
    const auto token = std::make_shared<CancellationToken>();
    {
        std::lock_guard lock(stateMutex_);
        commandToken_ = token;
    }
    const auto endCommand = qScopeGuard([&] {
        std::lock_guard lock(stateMutex_);
        if (commandToken_ == token)
            commandToken_.reset();
    });
    // The metadata follows from the text alone; its table is made sure of before any transaction opens.
    QList<TableMetadataRegistry::Write> writes;
    try {
        writes = TableMetadataRegistry::loggedStatementWrites(*this, links.flowId, links.scriptId, source, command,
                                                              fetchCopies_.creationSqlOf(command), links.through);
        if (!writes.isEmpty())
            TableMetadataRegistry::ensureSchemaOnce(*this);
    } catch (const std::exception &error) {
        warnOfBookkeeping(QStringLiteral("Warning: Failed to sync table metadata: ") + errorText(error));
        writes.clear();
    }
    CommandLogRow pending;
    if (SqlLogger *logger = sqlLogger()) {
        try {
            pending = logger->logPending(source, command, links.flowId, links.stepId);
        } catch (const std::exception &error) {
            // Nothing runs without its entry: a statement whose start cannot be logged (a full disk) is not run.
            throw DuckDbException(QStringLiteral("The command log could not be written to the project file, so the "
                                                 "statement was not run (%1). Check the disk and the project file "
                                                 "before running again.")
                                      .arg(messageOf(error)));
        }
    }
    const qint64 logId = pending.logId;
    commitRefusal_.reset();
    if (logId >= 0 && callerRecord_ && callerTransactionOpen_ && isCommitStatement(command) &&
        transactionOpenOnMain() && !transactionAbortedOnMain() &&
        hasTable(QStringLiteral("kto_meta"), QStringLiteral("command_log")))
        return commitCallerTransaction(pending, token);
    const bool ownTransaction = logId >= 0 && beginCommandTransaction(command);
    QElapsedTimer stopwatch;
    stopwatch.start();
    CommandRun run;
    try {
        run = runCommandStatement(command, token);
    } catch (const std::exception &error) {
        if (const std::optional<QString> unrolled = ownTransaction ? rollbackCommandTransaction() : std::nullopt)
            failCommand(logId, stopwatch.elapsed(), withRollbackFailure(error, *unrolled));
        recordInCallerTransaction(source, links, command, nullptr);
        failCommand(logId, stopwatch.elapsed(), error);
    }
    if (std::optional<QString> refusal = std::exchange(commitRefusal_, std::nullopt))
        failCommand(logId, stopwatch.elapsed(), DuckDbException(*refusal));
    if (links.statementDone)
        links.statementDone();
    if (ownTransaction) {
        const CommitOutcome commit = commitCommandTransaction(pending, run, writes);
        if (commit.committed) {
            fetchCopies_.noteDone(command);
            return run.outcome;
        }
        commandTransactionsOff_ = true;
        // Only a statement that is known to have changed nothing runs again: one whose bookkeeping failed before the
        // commit and was rolled back, or a query. A failed COMMIT may have kept a change, and a second run would
        // make it twice.
        if (commit.rollbackFailure || (commit.commitRefused && !run.changesNoTable))
            failCommand(logId, stopwatch.elapsed(), DuckDbException(commitFailureText(commit)));
        printProjectLine(QStringLiteral("Warning: The statement was rolled back and runs again with its log entry "
                                        "written apart from it."));
        stopwatch.restart();
        try {
            run = runCommandStatement(command, token);
        } catch (const std::exception &error) {
            failCommand(logId, stopwatch.elapsed(), error);
        }
    }
    fetchCopies_.noteDone(command);
    // The end goes to the journal at once and, with the metadata, in one transaction of the log writer.
    if (SqlLogger *logger = sqlLogger()) {
        const std::optional<QString> summary = SqlLogger::generateResultSummary(run.resultRows, run.outcome.rowCount);
        const std::optional<QString> hash = SqlLogger::hashResults(run.resultRows);
        CommandLogEnd end = SqlLogger::endOf(logId, QStringLiteral("success"), summary, run.outcome.rowCount,
                                             run.outcome.elapsedMs, std::nullopt, hash);
        end.sideWrites = {writes, QStringLiteral("Warning: Failed to sync table metadata: ")};
        // Inside the caller's transaction the entry stays pending, and the metadata waits, until the transaction
        // ends: its work is not in the project before the COMMIT.
        if (logId < 0 || !recordInCallerTransaction(source, links, command, &end, &pending))
            logger->logAfter(logId, QStringLiteral("success"), summary, run.outcome.rowCount, run.outcome.elapsedMs,
                             std::nullopt, hash, std::move(end.sideWrites));
    }
    // Outside a run a statement that has returned has its log row and metadata in the file. Within a
    // run, a statement that could not take them into its own transaction may leave them to wait for the
    // next statements' (see RunScope), in the writer and in its journal, up to kRunBookkeepingWait.
    if (SqlLogger *logger = sqlLogger()) {
        if (!inRun() || logger->waitedLongerThan(kRunBookkeepingWait))
            logger->flush();
        refuseUnrecordedWork(*logger);
    }
    return run.outcome;
}

void DuckDbManager::warnOfBookkeeping(const QString &warning) {
    printProjectLine(warning);
    if (SqlLogger *logger = sqlLogger())
        logger->noteWriteFailure(warning);
}

void DuckDbManager::refuseUnrecordedWork(SqlLogger &logger) {
    if (const std::optional<QString> failure = logger.takeWriteFailure())
        throw DuckDbException(QStringLiteral("The command log or the table metadata could not be written to the "
                                             "project file, so this work has no sound record (%1). Check the disk "
                                             "and the project file before running again.")
                                  .arg(failure->section(QStringLiteral(": "), 1).trimmed()));
}

DuckDbManager::CommandRun DuckDbManager::runCommandStatement(const QString &command,
                                                             const std::shared_ptr<CancellationToken> &token) {
    QElapsedTimer stopwatch;
    stopwatch.start();
    Result result =
        runStatement(command, {}, QStringLiteral("Error executing logged command: "), kNoConnection, false, token);
    CommandRun run;
    run.outcome.elapsedMs = stopwatch.elapsed();
    run.changesNoTable = result.statementType() == DUCKDB_STATEMENT_TYPE_SELECT ||
                         result.statementType() == DUCKDB_STATEMENT_TYPE_VARIABLE_SET;
    if (result.returnsRows()) {
        run.outcome.rows = rowsFromResult(result);
        run.outcome.rowCount = run.outcome.rows.size();
        run.resultRows = run.outcome.rows;
        return run;
    }
    run.outcome.rowCount = result.rowsChanged();
    // A CREATE TABLE ... AS answers with the count of the rows it stored.
    if (result.statementType() == DUCKDB_STATEMENT_TYPE_CREATE && result.columnCount() == 1 && result.rowCount() == 1 &&
        result.column(0).name == QLatin1String("Count"))
        run.outcome.createdTableRows = result.value(0, 0).toLongLong();
    return run;
}

void DuckDbManager::failCommand(qint64 logId, qint64 elapsedMs, const std::exception &error) {
    if (logId >= 0 && sqlLogger()) {
        // The entry holds the failure's words without the name of the exception that carried them.
        sqlLogger()->logAfter(logId, QStringLiteral("error"), std::nullopt, std::nullopt, elapsedMs, messageOf(error),
                              std::nullopt);
        sqlLogger()->flush();
    }
    if (auto *db = dynamic_cast<const DuckDbException *>(&error))
        throw *db;
    throw DuckDbException(QStringLiteral("Error executing logged command: ") + QString::fromUtf8(error.what()));
}

bool DuckDbManager::beginCommandTransaction(const QString &command) {
    // A statement that reads the log must see the entries in flight, which its own transaction would not.
    if (commandTransactionsOff_ || callerTransactionOpen_ || !fitsCommandTransaction(command) ||
        SqlLogger::namesLog(command))
        return false;
    try {
        if (connection_->statementCount(command) != 1)
            return false;
        // Kept prepared, as the bookkeeping writes are: a transaction statement binds to no table, so no
        // change of the catalog makes the engine bind it again, and each statement saves a parse and a plan.
        connection_->executeKept(QStringLiteral("BEGIN TRANSACTION"), {});
        return true;
    } catch (const std::exception &) {
        return false; // the statement's own run reports what the engine makes of it
    }
}

DuckDbManager::CommitOutcome
DuckDbManager::commitCommandTransaction(const CommandLogRow &pending, const CommandRun &run,
                                        const QList<TableMetadataRegistry::Write> &writes) {
    const qint64 logId = pending.logId;
    {
        std::lock_guard lock(stateMutex_);
        finishingCommand_ = true;
    }
    const auto endFinishing = qScopeGuard([&] {
        std::lock_guard lock(stateMutex_);
        finishingCommand_ = false;
    });
    Connection &connection = *connection_;
    // The same few bookkeeping texts follow every logged command, so they stay prepared.
    const auto onMain = [&connection](const QString &sql, const QVariantList &params) {
        return connection.executeKept(sql, params).rowsChanged();
    };
    const CommandLogEnd end = SqlLogger::endOf(
        logId, QStringLiteral("success"), SqlLogger::generateResultSummary(run.resultRows, run.outcome.rowCount),
        run.outcome.rowCount, run.outcome.elapsedMs, std::nullopt, SqlLogger::hashResults(run.resultRows));
    CommandLogWriter::Claim claim = sqlLogger()->claimUnwritten();
    // A statement that ran past the writer's grace, or whose row a reader of the log had written, finds
    // its pending row in the file already: its end still commits here, with the statement.
    const bool rowHeld = claim.holds(logId);
    if (rowHeld)
        claim.finish(end);
    bool committing = false;
    try {
        claim.writeWith(onMain);
        if (!rowHeld)
            claim.endWritten(pending, end, onMain);
        TableMetadataRegistry::applyWrites(writes, onMain, TableMetadataRegistry::WritesRun::inOneTransaction);
        committing = true;
        connection.execute(QStringLiteral("COMMIT"));
    } catch (const std::exception &error) {
        warnOfBookkeeping(QStringLiteral("Warning: Failed to write the command log with the statement: ") +
                          bookkeepingFailure(errorText(error)));
        // The claim goes back to the writer.
        return {false, committing, messageOf(error), rollbackCommandTransaction()};
    }
    claim.committed(onMain);
    return {true, false, {}, std::nullopt};
}

QString DuckDbManager::commitFailureText(const CommitOutcome &commit) {
    QString text = QStringLiteral("The statement and its command log entry could not be committed together, so it is "
                                  "not run again: ") +
                   commit.failure;
    if (commit.rollbackFailure)
        text += rollbackFailedToo(*commit.rollbackFailure);
    return text;
}

std::optional<QString> DuckDbManager::rollbackCommandTransaction() {
    std::unique_lock lock(stateMutex_);
    const bool finishing = std::exchange(finishingCommand_, true);
    lock.unlock();
    std::optional<QString> failure;
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            connection_->execute(QStringLiteral("ROLLBACK"));
            failure.reset();
            break;
        } catch (const std::exception &error) {
            failure = messageOf(error);
        }
    }
    // A refusal counts only while the transaction stays open: the engine may have ended it already (a failed
    // commit does), or the last interrupt of a cancelled statement hit a ROLLBACK that was not needed.
    if (failure && !transactionOpenOnMain())
        failure.reset();
    lock.lock();
    finishingCommand_ = finishing;
    return failure;
}

} // namespace kto
