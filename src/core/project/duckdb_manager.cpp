// The manager's own state and its plain statements: the handles that keep it alive for other threads,
// what is open, statements run unlogged or in one transaction, the throwaway in-memory query and the
// clean-up of the working tables that flow runs leave behind. Opening and closing, logged commands,
// the second connections and stopping work each have a file of their own beside this one.

#include "project/duckdb_manager.h"

#include "project/duckdb_manager_private.h"
#include "project/session_log_mark.h"
#include "project/project_file_lock.h"
#include "project/sql_logger.h"
#include "project/table_metadata_registry.h"
#include "text/sql_text.h"

#include <QRegularExpression>
#include <QSet>
#include <condition_variable>

namespace kto {

using namespace duckdb_manager_detail;

namespace {

// Sources of flow runs: only their tables count as working tables at clean-up.
const QStringList kRunSources = {QStringLiteral("Visual Flow"), QStringLiteral("Flow"), QStringLiteral("DO FLOW")};

QString tableNameOf(const ResultRow &row) {
    for (const char *key : {"name", "table_name", "Name", "Table"})
        if (row.contains(QString::fromLatin1(key)))
            return row.value(QString::fromLatin1(key)).typeId() == QMetaType::QString
                       ? row.value(QString::fromLatin1(key)).toString()
                       : QString();
    return row.isEmpty() || row.values().first().typeId() != QMetaType::QString ? QString()
                                                                                : row.values().first().toString();
}

} // namespace

struct DuckDbManager::Shares {
    std::mutex mutex;
    std::condition_variable released;
    int count = 0;
};

DuckDbManager::DuckDbManager() : shares_(std::make_shared<Shares>()) {}

DuckDbManager::~DuckDbManager() {
    // What other threads still run here is cut short rather than waited out (nobody wants its answer any
    // more), and then waited for: it must never use the manager after it is gone.
    {
        std::lock_guard lock(stateMutex_);
        for (const std::unique_ptr<Connection> *connection :
             {&connection_, &watchConnection_, &countConnection_, &chartConnection_})
            if (*connection)
                (*connection)->interrupt();
    }
    waitForShares();
    closeProject();
    stopInterrupter();
}

std::shared_ptr<DuckDbManager> DuckDbManager::share() {
    {
        std::lock_guard lock(shares_->mutex);
        ++shares_->count;
    }
    // The deleter only counts down: the manager is not owned by its handles, its destructor waits for them.
    return {this, [shares = shares_](DuckDbManager *) {
                std::lock_guard lock(shares->mutex);
                if (--shares->count == 0)
                    shares->released.notify_all();
            }};
}

void DuckDbManager::waitForShares() {
    std::unique_lock lock(shares_->mutex);
    shares_->released.wait(lock, [this] { return shares_->count == 0; });
}

DuckDbManager &DuckDbManager::instance() {
    static DuckDbManager manager;
    return manager;
}

void DuckDbManager::setOpenLog(ProjectOpenLog *log) {
    std::lock_guard lock(stateMutex_);
    openLog_ = log;
}

ProjectOpenLog &DuckDbManager::openLog() const {
    std::lock_guard lock(stateMutex_);
    return openLog_ ? *openLog_ : stdoutProjectOpenLog();
}

bool DuckDbManager::isOpen() const {
    std::lock_guard lock(stateMutex_);
    return database_ && connection_;
}

QString DuckDbManager::projectPath() const {
    std::lock_guard lock(stateMutex_);
    return projectPath_;
}

std::optional<QString> DuckDbManager::readOnlyReason() const {
    std::lock_guard lock(stateMutex_);
    return readOnlyReason_;
}

SqlLogger *DuckDbManager::sqlLogger() const {
    std::lock_guard lock(stateMutex_);
    return sqlLogger_.get();
}

bool DuckDbManager::excelExtensionLoaded() const {
    std::lock_guard lock(stateMutex_);
    return excelExtensionLoaded_;
}

bool DuckDbManager::hasActiveOperation() const {
    std::lock_guard lock(stateMutex_);
    return activeToken_ != nullptr;
}

std::optional<double> DuckDbManager::statementProgress() const {
    std::lock_guard lock(stateMutex_);
    if (!connection_)
        return std::nullopt;
    return connection_->queryProgress();
}

Result DuckDbManager::runStatement(const QString &sql, const QVariantList &params, const QString &failurePrefix,
                                   const QString &closedMessage, bool alwaysPrepare,
                                   std::shared_ptr<CancellationToken> token) {
    std::lock_guard operation(operationMutex_);
    const auto settled = settleLogFor(sql);
    TableMetadataRegistry::noteStatement(*this, sql);
    if (!token)
        token = std::make_shared<CancellationToken>();
    Connection *connection = nullptr;
    {
        std::lock_guard lock(stateMutex_);
        if (!connection_)
            throw DuckDbException(closedMessage);
        if (token->cancelled)
            throw DuckDbException(kCancelled, true);
        connection = connection_.get();
        activeToken_ = token;
        userCancelRequested_ = false; // a stop asked for while nothing ran is forgotten here
    }
    const bool callerWasOpen = callerTransactionOpen_;
    // The engine answers a COMMIT of a transaction that a failure aborted as a success, and rolls it back.
    const bool abortedBefore = callerWasOpen && isCommitStatement(sql) && transactionAbortedOnMain();
    try {
        Result result = runOn(*connection, sql, params, alwaysPrepare);
        clearToken(token);
        if (result.statementType() == DUCKDB_STATEMENT_TYPE_TRANSACTION) {
            callerTransactionOpen_ = transactionOpenOnMain();
            noteCallerTransaction(sql, callerWasOpen, false, abortedBefore);
        }
        // A checkpoint folded the log's mark into the file: the log after it is marked afresh.
        if (marksLog_ && !callerTransactionOpen_ && isCheckpointStatement(sql)) {
            try {
                markSessionLog(*connection, true);
            } catch (const std::exception &error) {
                // The statement itself ran; the next open asks about an unmarked log rather than guess.
                printProjectLine(QStringLiteral("Warning: the write-ahead log could not be marked again: ") +
                                 errorText(error));
            }
        }
        return result;
    } catch (const DuckDbException &error) {
        clearToken(token);
        noteCallerTransactionAfterFailure(sql, callerWasOpen);
        if (error.wasInterrupted() || token->cancelled)
            throw DuckDbException(kCancelled, true);
        throw;
    } catch (const std::exception &error) {
        clearToken(token);
        noteCallerTransactionAfterFailure(sql, callerWasOpen);
        throw DuckDbException(failurePrefix + QString::fromUtf8(error.what()));
    }
}

// A failed statement may end the caller's transaction (a refused COMMIT does), its work with it.
void DuckDbManager::noteCallerTransactionAfterFailure(const QString &sql, bool wasOpen) {
    if (!wasOpen)
        return;
    callerTransactionOpen_ = transactionOpenOnMain();
    noteCallerTransaction(sql, true, true, false);
}

void DuckDbManager::clearToken(const std::shared_ptr<CancellationToken> &token) {
    std::lock_guard lock(stateMutex_);
    if (activeToken_ == token)
        activeToken_.reset();
}

int DuckDbManager::execute(const QString &sql, const QVariantList &params) {
    runStatement(sql, params, QStringLiteral("Error executing statement: "), kNoConnectionForExecute);
    return 0;
}

ResultRows DuckDbManager::query(const QString &sql, const QVariantList &params, ExactValues exact) {
    return rowsFromResult(runStatement(sql, params, QStringLiteral("Error executing query: "), kNoConnection), exact);
}

ResultRows DuckDbManager::querySingleStatement(const QString &sql, const QVariantList &params) {
    return rowsFromResult(runStatement(sql, params, QStringLiteral("Error executing query: "), kNoConnection, true));
}

std::optional<QStringList> DuckDbManager::tableColumns(const QString &schema, const QString &table) {
    std::lock_guard operation(operationMutex_);
    Connection *connection = nullptr;
    {
        std::lock_guard lock(stateMutex_);
        if (!connection_)
            throw DuckDbException(kNoConnection);
        connection = connection_.get();
    }
    return connection->tableColumns(schema, table);
}

bool DuckDbManager::hasTable(const QString &schema, const QString &table) {
    return tableColumns(schema, table).has_value();
}

std::unique_lock<std::mutex> DuckDbManager::settleLogFor(const QString &sql) {
    SqlLogger *logger = sqlLogger();
    return logger ? logger->settleFor(sql) : std::unique_lock<std::mutex>();
}

bool DuckDbManager::callerTransactionLeftOpen() {
    std::lock_guard operation(operationMutex_);
    return connection_ && transactionOpenOnMain();
}

bool DuckDbManager::transactionAbortedOnMain() {
    try {
        connection_->query(QStringLiteral("SELECT 1"));
        return false;
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what()).contains(QLatin1String("Current transaction is aborted"));
    }
}

bool DuckDbManager::transactionOpenOnMain() {
    try {
        // Outside a transaction every statement runs in one of its own.
        const auto id = [this] { return connection_->query(QStringLiteral("SELECT txid_current()")).value(0, 0); };
        return id() == id();
    } catch (const std::exception &) {
        return true; // an aborted transaction refuses every statement until it is rolled back
    }
}

void DuckDbManager::runInTransaction(
    const std::function<void(Connection &, const std::atomic<bool> &cancelled)> &work) {
    std::lock_guard operation(operationMutex_);
    refuseWorkOfAStoppedRun();
    const auto token = std::make_shared<CancellationToken>();
    Connection *connection = nullptr;
    {
        std::lock_guard lock(stateMutex_);
        if (!connection_)
            throw DuckDbException(kNoConnectionForExecute);
        connection = connection_.get();
        activeToken_ = token;
        userCancelRequested_ = false;
    }
    // Inside the caller's transaction the work is part of it: a failure or a cancel rolls all of that back.
    if (callerTransactionOpen_ && transactionOpenOnMain()) {
        try {
            work(*connection, token->cancelled);
            if (token->cancelled)
                throw DuckDbException(kCancelled, true);
            clearToken(token);
        } catch (const std::exception &error) {
            clearToken(token);
            rollbackCallerTransactionAfterFailure();
            const auto *engine = dynamic_cast<const DuckDbException *>(&error);
            if (token->cancelled || (engine && engine->wasInterrupted()))
                throw DuckDbException(kCancelled, true);
            throw;
        }
        return;
    }
    try {
        connection->execute(QStringLiteral("BEGIN TRANSACTION"));
        work(*connection, token->cancelled);
        if (token->cancelled)
            throw DuckDbException(kCancelled, true);
        connection->execute(QStringLiteral("COMMIT"));
        clearToken(token);
    } catch (const std::exception &error) {
        // The interrupter stops with the token, so it cannot cut the rollback short.
        clearToken(token);
        for (int attempt = 0; attempt < 3; ++attempt) {
            try {
                connection->execute(QStringLiteral("ROLLBACK"));
                break;
            } catch (const std::exception &) {
                // None open (BEGIN itself failed), already ended by the engine, or interrupted.
            }
        }
        const auto *engine = dynamic_cast<const DuckDbException *>(&error);
        if (token->cancelled || (engine && engine->wasInterrupted()))
            throw DuckDbException(kCancelled, true);
        throw;
    }
}

ResultRows DuckDbManager::queryEphemeral(const QString &sql) {
    Database database;
    Connection connection(database);
    return rowsFromResult(connection.query(sql));
}

bool DuckDbManager::isTaskTableName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^(?:Task\\d+|M_.+_Task\\d+)(?:_Task\\d+)*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name.trimmed()).hasMatch();
}

int DuckDbManager::cleanupTemporaryTaskTables(const std::function<bool()> &shouldAbort) {
    std::lock_guard operation(operationMutex_);
    if (!isOpen() || shouldAbort())
        return 0;
    try {
        // A user may name a table Task1 too: only tables that a flow run created are working tables.
        QSet<QString> runTables;
        try {
            for (const ResultRow &row :
                 query(QStringLiteral("SELECT table_name FROM kto_meta.table_metadata WHERE trim(created_source) IN "
                                      "(?, ?, ?)"),
                       {kRunSources.at(0), kRunSources.at(1), kRunSources.at(2)}))
                runTables.insert(row.value(QStringLiteral("table_name")).toString());
        } catch (const DuckDbException &) {
            // No metadata table: nothing is known to be a working table.
        }
        QStringList kept;
        for (const ResultRow &row : query(QStringLiteral("SHOW TABLES"))) {
            const QString name = tableNameOf(row);
            if (isTaskTableName(name) && runTables.contains(name.trimmed()))
                kept.push_back(name);
        }
        int dropped = 0;
        for (const QString &name : kept) {
            if (shouldAbort()) {
                printProjectLine(
                    QStringLiteral("DuckDB cleanup: aborted after dropping %1 of %2 temporary Task tables.")
                        .arg(dropped)
                        .arg(kept.size()));
                return dropped;
            }
            execute(QStringLiteral("DROP TABLE IF EXISTS ") + sqlQuoteIdentifier(name));
            ++dropped;
        }
        if (dropped > 0)
            printProjectLine(QStringLiteral("DuckDB cleanup: dropped %1 temporary Task tables.").arg(dropped));
        return dropped;
    } catch (const std::exception &error) {
        printProjectLine(QStringLiteral("DuckDB cleanupTemporaryTaskTables warning: ") + errorText(error));
        return 0;
    }
}

void DuckDbManager::markExcelExtensionLoaded() {
    std::lock_guard lock(stateMutex_);
    excelExtensionLoaded_ = true;
}

} // namespace kto
