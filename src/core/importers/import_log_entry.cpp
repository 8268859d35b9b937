#include "importers/import_log_entry.h"

#include "engine/database.h"
#include "engine/duckdb_exception.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "text/readable_message.h"

namespace kto {

namespace {

thread_local bool failureLogged = false;

} // namespace

ImportLogEntry::ImportLogEntry(DuckDbManager &manager, bool write, const QString &source, const QString &command,
                               const std::optional<QString> &flowId)
    : manager_(manager), flowId_(flowId), source_(source), command_(command) {
    failureLogged = false;
    logger_ = write ? manager.sqlLogger() : nullptr;
}

void ImportLogEntry::begin() {
    clock_.start();
    if (!logger_ || pending_)
        return;
    try {
        pending_ = logger_->logPending(source_, command_, flowId_, std::nullopt);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Warning: The command log could not take the entry of the import, so the log "
                                 "lacks it: ") +
                  readableMessage(errorText(error)));
        logger_ = nullptr;
    }
}

ImportLogEntry::~ImportLogEntry() {
    // Ended in a transaction that did not commit: the claimed entries go back to the writer, and this one is
    // ended by failed(), which the load's failure reaches first.
    claim_.reset();
}

bool ImportLogEntry::endInLoad(Connection &connection, const SqlLogger::ImportEntry &entry) {
    if (!logger_ || !pending_ || ended_)
        return false;
    // A log of another shape or none: a statement that does not prepare leaves the transaction usable.
    if (!CommandLogWriter::takesEntries([&connection](const QString &sql) { connection.prepare(sql); }))
        return false;
    const auto execute = [&connection](const QString &sql, const QVariantList &params) {
        return connection.executeKept(sql, params).rowsChanged();
    };
    const CommandLogEnd end = SqlLogger::endOf(pending_->logId, entry.status, entry.summary, entry.rowsAffected,
                                               clock_.elapsed(), entry.errorMessage);
    claim_.emplace(logger_->claimUnwritten());
    const bool held = claim_->holds(pending_->logId);
    if (held)
        claim_->finish(end);
    claim_->writeWith(execute);
    if (!held)
        claim_->endWritten(*pending_, end, execute);
    return true;
}

void ImportLogEntry::committed() {
    if (!claim_)
        return;
    ended_ = true;
    // A pending row written before the load's end was copied finished inside it: the old row goes now, in a
    // transaction of its own (the journal names it, so a failure here leaves it for the next open to remove).
    try {
        manager_.runInTransaction([&](Connection &connection, const std::atomic<bool> &) {
            claim_->committed([&connection](const QString &sql, const QVariantList &params) {
                return connection.executeKept(sql, params).rowsChanged();
            });
        });
    } catch (const std::exception &) {
        claim_->committed([](const QString &, const QVariantList &) -> qint64 {
            throw std::runtime_error("the project took no more statements");
        });
    }
    claim_.reset();
}

void ImportLogEntry::loaded(const SqlLogger::ImportEntry &entry) {
    if (!logger_ || !pending_ || std::exchange(ended_, true))
        return;
    try {
        logger_->logAfter(pending_->logId, entry.status, entry.summary, entry.rowsAffected, clock_.elapsed(),
                          entry.errorMessage);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Warning: The command log could not take how the import ended: ") +
                  readableMessage(errorText(error)));
    }
}

void ImportLogEntry::failed(const std::exception &error) {
    claim_.reset();
    if (!logger_ || !pending_ || std::exchange(ended_, true))
        return;
    try {
        logger_->logAfter(pending_->logId, QStringLiteral("error"), std::nullopt, 0, clock_.elapsed(),
                          errorText(error));
        failureLogged = true;
    } catch (const std::exception &failure) {
        printLine(QStringLiteral("Warning: The command log could not take how the import ended: ") +
                  readableMessage(errorText(failure)));
    }
}

bool ImportLogEntry::takeFailureLogged() { return std::exchange(failureLogged, false); }

} // namespace kto
