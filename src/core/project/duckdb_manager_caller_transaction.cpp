// The caller's own transactions (a script's BEGIN): the command log keeps the entries of their statements as they
// ran, and marks them "rolled back", naming what ended the transaction, when its work did not stay.

#include "project/duckdb_manager.h"

#include "project/command_log_writer.h"
#include "project/duckdb_manager_private.h"
#include "project/session_log_mark.h"
#include "project/project_open_log.h"
#include "project/sql_logger.h"

#include <QElapsedTimer>
#include <QScopeGuard>

namespace kto {

using namespace duckdb_manager_detail;

struct DuckDbManager::CallerTransactionRecord {
    // The statements that ran in it, its BEGIN first, as they ended: their entries stay pending until it ends, so
    // that a process killed before then leaves them unfinished, never a success of work the engine threw away.
    std::vector<CommandLogEnd> ends;
    std::vector<std::optional<CommandLogRow>> rows; // their pending rows, where known, one for each end
    std::optional<QString> failedAt;                // the first that failed in it
    std::optional<QString> source;                  // of its BEGIN, for a ROLLBACK of the manager's
    LoggedCommandLinks links;
    // A bookkeeping table (the table metadata's) was made or altered beside it, which it does not see.
    bool bookkeepingBeside = false;
};

namespace {

// A statement as a message quotes it: on one line, and short.
QString quotedStatement(const QString &sql) {
    QString text = sql.simplified();
    while (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    constexpr int kLimit = 80;
    if (text.size() > kLimit)
        text = text.left(kLimit - 3) + QStringLiteral("...");
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

void DuckDbManager::noteCallerTransaction(const QString &sql, bool wasOpen, bool failed, bool abortedBefore) {
    if (!wasOpen) {
        if (callerTransactionOpen_)
            callerRecord_ = std::make_shared<CallerTransactionRecord>();
        return;
    }
    if (callerTransactionOpen_)
        return;
    if (std::exchange(checkpointAfterCallerTransaction_, false)) {
        try {
            runStatement(QStringLiteral("CHECKPOINT"), {}, QStringLiteral("Error executing statement: "),
                         kNoConnectionForExecute);
        } catch (const std::exception &error) {
            printProjectLine(QStringLiteral("Warning: the project's bookkeeping tables could not be checkpointed: ") +
                             errorText(error));
        }
    }
    const std::shared_ptr<CallerTransactionRecord> record = std::exchange(callerRecord_, nullptr);
    const bool commit = isCommitStatement(sql);
    SqlLogger *logger = sqlLogger();
    if (commit && !failed && !abortedBefore) {
        // Its work is in the project: the entries end as the statements did, with their metadata.
        if (record && logger)
            for (CommandLogEnd &end : record->ends)
                logger->logAfter(end.logId, end.status, end.resultSummary, end.rowsAffected, end.durationMs,
                                 end.errorMessage, end.hashOfResult, std::move(end.sideWrites));
        return;
    }
    const QString ender = callerTransactionEnder_.value_or(quotedStatement(sql));
    const std::optional<QString> failedAt = record ? record->failedAt : std::nullopt;
    if (commit && abortedBefore)
        commitRefusal_ = QStringLiteral("COMMIT did not commit: the transaction had failed") +
                         (failedAt ? QStringLiteral(" at ") + quotedStatement(*failedAt) : QString()) +
                         QStringLiteral(", so it was rolled back and nothing since its BEGIN is in the project.");
    if (!record || !logger)
        return;
    markRolledBack(*record,
                   QStringLiteral("Rolled back: its transaction ") +
                       (failedAt ? QStringLiteral("failed at ") + quotedStatement(*failedAt) + QStringLiteral(" and ")
                                 : QString()) +
                       QStringLiteral("ended with ") + ender + QStringLiteral(", so its work is not in the project."));
}

void DuckDbManager::markRolledBack(const CallerTransactionRecord &record, const QString &message) {
    SqlLogger *logger = sqlLogger();
    if (!logger)
        return;
    for (const CommandLogEnd &end : record.ends)
        logger->logAfter(end.logId, QStringLiteral("rolled back"), end.resultSummary, end.rowsAffected, end.durationMs,
                         message, end.hashOfResult);
}

QueryResult DuckDbManager::commitCallerTransaction(const CommandLogRow &pending,
                                                   const std::shared_ptr<CancellationToken> &token) {
    SqlLogger &logger = *sqlLogger();
    const std::shared_ptr<CallerTransactionRecord> record = callerRecord_;
    QElapsedTimer stopwatch;
    stopwatch.start();
    bool stopped = false;
    {
        std::lock_guard lock(stateMutex_);
        // From here a stop lets the COMMIT end: once the engine commits it keeps the work whatever it answers.
        stopped = token->cancelled;
        finishingCommand_ = !stopped;
    }
    // A stop before the COMMIT began: it does not begin, and the run's end rolls the transaction back.
    if (stopped)
        failCommand(pending.logId, 0, DuckDbException(kCancelled, true));
    const auto endFinishing = qScopeGuard([&] {
        std::lock_guard lock(stateMutex_);
        finishingCommand_ = false;
    });
    Connection &connection = *connection_;
    const auto onMain = [&connection](const QString &sql, const QVariantList &params) {
        return connection.executeKept(sql, params).rowsChanged();
    };
    const CommandLogEnd commitEnd = SqlLogger::endOf(pending.logId, QStringLiteral("success"), std::nullopt, 0, 0);
    std::optional<QString> failure;
    bool committed = false;
    qint64 commitRowId = pending.logId;
    // The table metadata commits with the work too, unless its table was made or completed during the transaction,
    // on the watchers' connection: the transaction does not see that, and the metadata then follows the commit.
    const bool metadataInside = !record->bookkeepingBeside;
    {
        CommandLogWriter::Claim claim = logger.claimUnwritten();
        bool bookkept = false;
        try {
            // The entries of the transaction's statements and the COMMIT's own, finished, with their table metadata:
            // the COMMIT's row is the mark of what the engine kept.
            std::vector<std::pair<CommandLogRow, CommandLogEnd>> written;
            for (size_t i = 0; i < record->ends.size(); ++i) {
                const CommandLogEnd &end = record->ends[i];
                if (claim.holds(end.logId))
                    claim.finish(end);
                else if (record->rows[i])
                    written.emplace_back(*record->rows[i], end);
            }
            const bool commitRowHeld = claim.holds(pending.logId);
            if (commitRowHeld)
                claim.finish(commitEnd);
            claim.writeWith(onMain);
            for (const auto &[row, end] : written)
                claim.endWritten(row, end, onMain);
            if (metadataInside)
                for (const CommandLogEnd &end : record->ends)
                    TableMetadataRegistry::applyWrites(end.sideWrites.statements, onMain,
                                                       TableMetadataRegistry::WritesRun::inOneTransaction);
            if (!commitRowHeld)
                commitRowId = claim.endWritten(pending, commitEnd, onMain);
            bookkept = true;
            connection.execute(QStringLiteral("COMMIT"));
            committed = true;
        } catch (const std::exception &error) {
            failure = messageOf(error);
            if (!bookkept)
                failure = QStringLiteral("the command log could not take the entries of its statements (") + *failure +
                          QStringLiteral(")");
        }
        // What the engine kept decides: a COMMIT that answered with a failure may have committed all the same.
        if (!committed && !transactionOpenOnMain()) {
            try {
                committed = connection
                                .executeKept(QStringLiteral("SELECT 1 FROM kto_meta.command_log WHERE log_id = ? "
                                                            "AND status = 'success'"),
                                             {commitRowId})
                                .rowCount() == 1;
            } catch (const std::exception &) {
                committed = false;
            }
        }
        if (committed) {
            // Metadata that could not go in with the work goes to the writer's journal first, before anything else.
            for (CommandLogEnd &end : record->ends)
                if (!metadataInside && !end.sideWrites.statements.isEmpty())
                    logger.logAfter(end.logId, end.status, end.resultSummary, end.rowsAffected, end.durationMs,
                                    end.errorMessage, end.hashOfResult, std::move(end.sideWrites));
            claim.committed(onMain);
        } else if (transactionOpenOnMain()) {
            // Not committed, and the bookkeeping written into it must not commit later with the writer's own copy.
            for (int attempt = 0; attempt < 3 && transactionOpenOnMain(); ++attempt) {
                try {
                    connection.execute(QStringLiteral("ROLLBACK"));
                } catch (const std::exception &) {
                    // the close rolls it back
                }
            }
        }
    } // an unused claim goes back to the writer, which writes the pending rows itself
    callerRecord_.reset();
    callerTransactionOpen_ = transactionOpenOnMain();
    noteCallerTransaction(QStringLiteral("COMMIT"), true, !committed, false); // the checkpoint it may owe
    if (committed) {
        if (commitRowId == pending.logId)
            logger.logAfter(pending.logId, QStringLiteral("success"), std::nullopt, 0, stopwatch.elapsed());
        if (!inRun())
            logger.flush();
        QueryResult outcome;
        outcome.elapsedMs = stopwatch.elapsed();
        return outcome;
    }
    const QString refusal = QStringLiteral("COMMIT did not commit: ") + failure.value_or(kCancelled) +
                            QStringLiteral(", so the transaction was rolled back and nothing since its BEGIN is in "
                                           "the project.");
    markRolledBack(*record, QStringLiteral("Rolled back: its transaction's COMMIT did not commit (") +
                                failure.value_or(kCancelled) + QStringLiteral("), so its work is not in the project."));
    failCommand(pending.logId, stopwatch.elapsed(), DuckDbException(refusal, failure && failure->contains(kCancelled)));
}

bool DuckDbManager::recordInCallerTransaction(const QString &source, const LoggedCommandLinks &links,
                                              const QString &command, const CommandLogEnd *end,
                                              const CommandLogRow *row) {
    if (!callerTransactionOpen_ || !callerRecord_)
        return false;
    CallerTransactionRecord &record = *callerRecord_;
    if (!record.source) {
        record.source = source;
        record.links = links;
    }
    if (end) {
        record.ends.push_back(*end);
        record.rows.push_back(row ? std::optional<CommandLogRow>(*row) : std::nullopt);
    } else if (!record.failedAt)
        record.failedAt = command;
    return true;
}

void DuckDbManager::executeBookkeeping(const QString &sql) {
    std::lock_guard operation(operationMutex_);
    if (!callerTransactionOpen_) {
        execute(sql);
        return;
    }
    if (isCheckpointStatement(sql)) {
        checkpointAfterCallerTransaction_ = true;
        return;
    }
    std::lock_guard watch(watchMutex_);
    Connection *connection = nullptr;
    {
        std::lock_guard lock(stateMutex_);
        connection = watchConnection_.get();
    }
    if (!connection)
        throw DuckDbException(kNoConnectionForExecute);
    if (callerRecord_)
        callerRecord_->bookkeepingBeside = true;
    try {
        runOn(*connection, sql, {});
    } catch (const DuckDbException &) {
        throw;
    } catch (const std::exception &error) {
        throw DuckDbException(QStringLiteral("Error executing statement: ") + QString::fromUtf8(error.what()));
    }
}

void DuckDbManager::rollbackCallerTransactionAtClose() {
    if (callerTransactionOpen_ && callerRecord_ && !callerRecord_->ends.empty())
        rollbackCallerTransaction(QStringLiteral("the ROLLBACK at the close of the project, which found it open "
                                                 "(BEGIN without COMMIT)"));
}

std::optional<int> DuckDbManager::rollbackCallerTransaction(const QString &ender) {
    std::lock_guard operation(operationMutex_);
    if (!connection_ || !callerTransactionOpen_ || !transactionOpenOnMain())
        return std::nullopt;
    const int undone = callerRecord_ ? int(callerRecord_->ends.size()) : 0;
    callerTransactionEnder_ = ender;
    const auto forget = qScopeGuard([this] { callerTransactionEnder_.reset(); });
    const QString source =
        callerRecord_ && callerRecord_->source ? *callerRecord_->source : QStringLiteral("manual_entry");
    const LoggedCommandLinks links = callerRecord_ ? callerRecord_->links : LoggedCommandLinks{};
    try {
        runLoggedCommand(source, QStringLiteral("ROLLBACK"), links);
    } catch (const std::exception &) {
        // Not logged (a stopped run takes no statement, a read-only project no entry): rolled back all the same,
        // and the entries of its statements say so.
        try {
            runStatement(QStringLiteral("ROLLBACK"), {}, QStringLiteral("Error executing statement: "),
                         kNoConnectionForExecute);
        } catch (const std::exception &) {
            // the close rolls it back
        }
    }
    if (SqlLogger *logger = sqlLogger())
        logger->flush();
    return undone;
}

DuckDbManager::ApplicationCommandScope::ApplicationCommandScope(DuckDbManager &manager, const QString &command)
    : manager_(manager) {
    std::lock_guard operation(manager_.operationMutex_);
    manager_.applicationCommand_ = command;
}

DuckDbManager::ApplicationCommandScope::~ApplicationCommandScope() {
    std::lock_guard operation(manager_.operationMutex_);
    manager_.applicationCommand_.reset();
}

bool DuckDbManager::holdInCallerTransaction(const QString &source, const CommandLogRow &row, const CommandLogEnd &end) {
    std::lock_guard operation(operationMutex_);
    return connection_ && transactionOpenOnMain() && recordInCallerTransaction(source, {}, row.commandText, &end, &row);
}

void DuckDbManager::noteFailureInCallerTransaction(const QString &command) {
    std::lock_guard operation(operationMutex_);
    if (callerRecord_ && !callerRecord_->failedAt)
        callerRecord_->failedAt = command;
}

void DuckDbManager::rollbackCallerTransactionAfterFailure() {
    if (callerRecord_ && !callerRecord_->failedAt && applicationCommand_)
        callerRecord_->failedAt = *applicationCommand_;
    rollbackCallerTransaction(QStringLiteral("the ROLLBACK after it failed"));
}

void DuckDbManager::inOneTransaction(const std::function<void()> &work) {
    std::lock_guard operation(operationMutex_);
    if (connection_ && callerTransactionOpen_ && transactionOpenOnMain()) {
        try {
            work();
        } catch (...) {
            rollbackCallerTransactionAfterFailure();
            throw;
        }
        return;
    }
    execute(QStringLiteral("BEGIN TRANSACTION"));
    try {
        work();
        execute(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            execute(QStringLiteral("ROLLBACK"));
        } catch (...) {
            // The transaction may be gone already; the first error is the one to report.
        }
        throw;
    }
}

} // namespace kto
