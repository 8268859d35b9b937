#include "project/duckdb_manager.h"

#include "platform/credential_redaction.h"

#include "project/command_log_journal.h"
#include "project/command_log_writer.h"
#include "project/project_file_check.h"
#include "project/project_file_lock.h"
#include "project/sql_logger.h"
#include "project/table_metadata_registry.h"
#include "text/sql_text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <condition_variable>

namespace kto {

namespace {

const QString kNoConnectionForExecute =
    QStringLiteral("No database open or connection is invalid. Call openProject() first.");
const QString kNoConnection = QStringLiteral("No database open. Call openProject() first.");
const QString kCancelled = QStringLiteral("Query cancelled by user.");

// Sources of flow runs: only their tables count as working tables at clean-up.
const QStringList kRunSources = {QStringLiteral("Visual Flow"), QStringLiteral("Flow"), QStringLiteral("DO FLOW")};

Result runOn(Connection &connection, const QString &sql, const QVariantList &params, bool alwaysPrepare = false) {
    if (params.isEmpty() && !alwaysPrepare)
        return connection.query(sql);
    return connection.prepare(sql).bindAll(params).execute();
}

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

// An error's text without the "DuckDbException: " of its text form, for a message that wraps it.
QString messageOf(const std::exception &error) {
    if (auto *db = dynamic_cast<const DuckDbException *>(&error))
        return db->message();
    return QString::fromUtf8(error.what());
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

QString walProbeLine(const QString &walPath) {
    const QFileInfo wal(walPath);
    if (!wal.exists())
        return QStringLiteral("No WAL sidecar at: ") + walPath;
    return QStringLiteral("WAL sidecar present: %1 (%2 bytes, modified %3)")
        .arg(walPath)
        .arg(wal.size())
        .arg(utcDiagnosticTime(wal.lastModified()));
}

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

namespace {

// The engine's words when another process holds the file's write lock.
bool isLockConflict(const QString &engineError) {
    return engineError.contains(QLatin1String("Could not set lock on file"), Qt::CaseInsensitive);
}

} // namespace

QString DuckDbManager::normalizePath(const QString &path) {
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(path)));
}

bool DuckDbManager::sameProjectPath(const QString &a, const QString &b) {
    QString left = normalizePath(a), right = normalizePath(b);
    return left.replace(QLatin1Char('\\'), QLatin1Char('/')) == right.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

void DuckDbManager::openProject(const QString &path) {
    std::lock_guard operation(operationMutex_);
    ProjectOpenLog &log = openLog();
    log.log(QStringLiteral("=== DUCKDB: Opening Project ==="));
    log.log(QStringLiteral("Database path: ") + path);
    if (isOpen()) {
        log.logError(QStringLiteral("Database already open"));
        throw DuckDbException(QStringLiteral("Database already open: ") + projectPath() +
                              QStringLiteral("\nCall closeProject() before opening another database."));
    }
    log.log(QStringLiteral("Step 1: Normalizing path..."));
    const QString normalized = normalizePath(path);
    log.log(QStringLiteral("Step 1: ✓ Normalized path: ") + normalized);
    log.log(QStringLiteral("Step 2: Opening DuckDB database (this may take a moment if DLL is loading)..."));
    log.log(walProbeLine(normalized + QStringLiteral(".wal")));
    if (const std::optional<QString> damage = projectFileDamageReason(normalized)) {
        log.logError(QStringLiteral("ERROR opening DuckDB database"), *damage);
        throw DuckDbException(*damage);
    }
    try {
        QElapsedTimer clock;
        clock.start();
        // Our own lock first: the engine's goes whenever anything in a holder closes a descriptor of the file.
        auto projectLock = ProjectFileLock::acquire(normalized, ProjectFileLock::Access::write);
        // Opened with unsigned extensions refused (see Database): nothing unverified is ever loaded.
        auto database = std::make_unique<Database>(normalized);
        log.log(QStringLiteral("Step 2: ✓ Database opened (took %1ms)").arg(clock.elapsed()));
        log.log(QStringLiteral("Step 3: Creating connection..."));
        auto connection = std::make_unique<Connection>(*database);
        auto watchConnection = std::make_unique<Connection>(*database);
        auto countConnection = std::make_unique<Connection>(*database);
        auto chartConnection = std::make_unique<Connection>(*database);
        auto logConnection = std::make_shared<Connection>(*database);
        log.log(QStringLiteral("Step 3: ✓ Connection created"));
        {
            std::lock_guard lock(stateMutex_);
            projectLock_ = std::move(projectLock);
            database_ = std::move(database);
            connection_ = std::move(connection);
            watchConnection_ = std::move(watchConnection);
            countConnection_ = std::move(countConnection);
            chartConnection_ = std::move(chartConnection);
            projectPath_ = normalized;
            // Values resolved for another project are not masked in this one's texts.
            SecretValueRegistry::projectOpened(normalized);
            callerTransactionOpen_ = false;
            commandTransactionsOff_ = false;
            sqlLogger_ = std::make_unique<SqlLogger>(
                *this,
                [logConnection](const QString &sql, const QVariantList &params) {
                    return runOn(*logConnection, sql, params).rowsChanged();
                },
                [logConnection](const QString &schema, const QString &table, const QStringList &columns,
                                const QList<QVariantList> &rows) {
                    Appender appender(*logConnection, table, schema);
                    appender.setColumns(columns);
                    for (const QVariantList &row : rows) {
                        for (const QVariant &value : row)
                            appender.append(value);
                        appender.endRow();
                    }
                    appender.close();
                },
                CommandLogJournal::pathFor(normalized));
        }
        recoverCommandLog(normalized);
        log.log(QStringLiteral("✓ DuckDB database opened successfully: ") + normalized);
        log.log(QStringLiteral("=== DUCKDB: Project Open Complete ==="));
    } catch (const std::exception &error) {
        log.logError(QStringLiteral("ERROR opening DuckDB database"), errorText(error));
        {
            std::lock_guard lock(stateMutex_);
            sqlLogger_.reset();
            chartConnection_.reset();
            countConnection_.reset();
            watchConnection_.reset();
            connection_.reset();
            database_.reset();
            projectLock_.reset();
            projectPath_.clear();
        }
        if (dynamic_cast<const ProjectInUseException *>(&error))
            throw;
        if (isLockConflict(errorText(error)))
            throw ProjectInUseException(ProjectLockHolder::fromEngineError(errorText(error)).inUseMessage(normalized));
        if (auto *db = dynamic_cast<const DuckDbException *>(&error))
            throw *db;
        throw DuckDbException(QStringLiteral("Error opening database: ") + QString::fromUtf8(error.what()));
    }
}

bool DuckDbManager::ensureOpen(const QString &path) {
    // Already open: nothing to wait for, even while a statement holds the connection.
    if (isOpen() && sameProjectPath(projectPath(), path))
        return false;
    std::lock_guard operation(operationMutex_);
    if (isOpen()) {
        if (sameProjectPath(projectPath(), path))
            return false;
        closeProject();
    }
    openProject(path);
    return true;
}

void DuckDbManager::closeProject(bool skipCheckpoint) {
    std::lock_guard operation(operationMutex_);
    // Every entry in flight goes in before the file closes; the writer's connection goes with it.
    if (SqlLogger *logger = sqlLogger())
        logger->stop();
    {
        std::lock_guard lock(stateMutex_);
        activeToken_.reset();
        userCancelRequested_ = false;
        excelExtensionLoaded_ = false;
    }
    fetchCopies_.clear(); // the session's temporary tables close with it
    closeConnections(skipCheckpoint);
    std::lock_guard lock(stateMutex_);
    if (!projectPath_.isEmpty()) {
        printProjectLine(QStringLiteral("DuckDB database closed: ") + projectPath_);
        projectPath_.clear();
    }
    sqlLogger_.reset();
}

void DuckDbManager::closeConnections(bool skipCheckpoint) {
    if (!skipCheckpoint && connection_) {
        try {
            connection_->execute(QStringLiteral("CHECKPOINT"));
        } catch (const std::exception &error) {
            printProjectLine(QStringLiteral("DuckDB closeProject - CHECKPOINT skipped: ") + errorText(error));
        }
    }
    // A chart's query is no longer wanted once the file closes.
    {
        std::lock_guard lock(stateMutex_);
        if (chartStop_ && chartConnection_) {
            chartStop_->stopped = true;
            chartConnection_->interrupt();
            startInterrupter();
        }
    }
    // A watcher may be mid-query on its own connection; wait for it before the database goes.
    {
        std::lock_guard watch(watchMutex_);
        std::lock_guard count(countMutex_);
        std::lock_guard chart(chartMutex_);
        std::lock_guard lock(stateMutex_);
        chartConnection_.reset();
        countConnection_.reset();
        watchConnection_.reset();
        connection_.reset();
        database_.reset();
        projectLock_.reset();
    }
    stopInterrupter();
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
    try {
        Result result = runOn(*connection, sql, params, alwaysPrepare);
        clearToken(token);
        if (result.statementType() == DUCKDB_STATEMENT_TYPE_TRANSACTION)
            callerTransactionOpen_ = transactionOpenOnMain();
        return result;
    } catch (const DuckDbException &error) {
        clearToken(token);
        if (error.wasInterrupted() || token->cancelled)
            throw DuckDbException(kCancelled, true);
        throw;
    } catch (const std::exception &error) {
        clearToken(token);
        throw DuckDbException(failurePrefix + QString::fromUtf8(error.what()));
    }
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

ResultRows DuckDbManager::query(const QString &sql, const QVariantList &params) {
    return rowsFromResult(runStatement(sql, params, QStringLiteral("Error executing query: "), kNoConnection));
}

ResultRows DuckDbManager::querySingleStatement(const QString &sql, const QVariantList &params) {
    return rowsFromResult(runStatement(sql, params, QStringLiteral("Error executing query: "), kNoConnection, true));
}

std::unique_lock<std::mutex> DuckDbManager::settleLogFor(const QString &sql) {
    SqlLogger *logger = sqlLogger();
    return logger ? logger->settleFor(sql) : std::unique_lock<std::mutex>();
}

ResultRows DuckDbManager::watchQuery(const QString &sql, const QVariantList &params, LogReads reads) {
    const auto settled = reads == LogReads::committed ? std::unique_lock<std::mutex>() : settleLogFor(sql);
    std::lock_guard watch(watchMutex_);
    Connection *connection = nullptr;
    {
        std::lock_guard lock(stateMutex_);
        connection = watchConnection_.get();
    }
    if (!connection)
        throw DuckDbException(kNoConnection);
    return rowsFromResult(runOn(*connection, sql, params));
}

ResultRows DuckDbManager::readBesideRun(const QString &path, const QString &sql, const QVariantList &params) {
    if (isOpen() && sameProjectPath(projectPath(), path))
        return watchQuery(sql, params, LogReads::committed);
    const bool opened = ensureOpen(path);
    try {
        ResultRows rows = query(sql, params);
        if (opened)
            closeProject();
        return rows;
    } catch (...) {
        if (opened)
            closeProject();
        throw;
    }
}

ResultRows DuckDbManager::readerSelect(const QString &sql, ReaderLane lane) {
    const auto settled = settleLogFor(sql);
    std::lock_guard reader(lane == ReaderLane::Rows ? watchMutex_ : countMutex_);
    Connection *connection = nullptr;
    {
        std::lock_guard lock(stateMutex_);
        connection = lane == ReaderLane::Rows ? watchConnection_.get() : countConnection_.get();
    }
    if (!connection)
        throw DuckDbException(kNoConnection);
    return rowsFromResult(connection->querySingleSelect(sql), ExactValues::asText);
}

void DuckDbManager::interruptReader(ReaderLane lane) {
    std::lock_guard lock(stateMutex_);
    if (Connection *connection = lane == ReaderLane::Rows ? watchConnection_.get() : countConnection_.get())
        connection->interrupt();
}

ResultRows DuckDbManager::chartQuery(const QString &sql, const std::shared_ptr<ChartQueryStop> &stop) {
    std::lock_guard chart(chartMutex_);
    Connection *connection = nullptr;
    {
        std::lock_guard lock(stateMutex_);
        if (!chartConnection_)
            throw DuckDbException(kNoConnection);
        if (stop->stopped)
            throw DuckDbException(kCancelled, true);
        connection = chartConnection_.get();
        chartStop_ = stop;
    }
    const auto finished = [&] {
        std::lock_guard lock(stateMutex_);
        chartStop_.reset();
    };
    try {
        ResultRows rows = rowsFromResult(connection->querySingleSelect(sql));
        finished();
        return rows;
    } catch (const std::exception &) {
        finished();
        if (stop->stopped)
            throw DuckDbException(kCancelled, true);
        throw;
    }
}

void DuckDbManager::stopChartQuery(const std::shared_ptr<ChartQueryStop> &stop) {
    std::lock_guard lock(stateMutex_);
    stop->stopped = true;
    if (chartStop_ == stop && chartConnection_) {
        chartConnection_->interrupt();
        startInterrupter();
    }
}

QueryResult DuckDbManager::runLoggedCommand(const QString &source, const QString &command,
                                            const LoggedCommandLinks &links) {
    std::lock_guard operation(operationMutex_);
    if (!isOpen())
        throw DuckDbException(kNoConnection);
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
        writes = TableMetadataRegistry::writesAfterLoggedSql(links.flowId, links.scriptId, source, command,
                                                             fetchCopies_.creationSqlOf(command));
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
            warnOfBookkeeping(QStringLiteral("Warning: Failed to log before command: ") + errorText(error));
        }
    }
    const qint64 logId = pending.logId;
    const bool ownTransaction = logId >= 0 && beginCommandTransaction(command);
    QElapsedTimer stopwatch;
    stopwatch.start();
    CommandRun run;
    try {
        run = runCommandStatement(command, token);
    } catch (const std::exception &error) {
        if (const std::optional<QString> unrolled = ownTransaction ? rollbackCommandTransaction() : std::nullopt)
            failCommand(logId, stopwatch.elapsed(), withRollbackFailure(error, *unrolled));
        failCommand(logId, stopwatch.elapsed(), error);
    }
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
    if (SqlLogger *logger = sqlLogger())
        logger->logAfter(logId, QStringLiteral("success"),
                         SqlLogger::generateResultSummary(run.resultRows, run.outcome.rowCount), run.outcome.rowCount,
                         run.outcome.elapsedMs, std::nullopt, SqlLogger::hashResults(run.resultRows),
                         {writes, QStringLiteral("Warning: Failed to sync table metadata: ")});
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

DuckDbManager::RunScope::RunScope(DuckDbManager &manager) : manager_(manager) {
    std::lock_guard lock(manager_.stateMutex_);
    if (manager_.runDepth_++ > 0)
        return;
    manager_.runThread_ = std::this_thread::get_id();
    manager_.runStopped_ = false; // a stop from before the run is not this run's
}

DuckDbManager::RunScope::~RunScope() {
    {
        std::lock_guard lock(manager_.stateMutex_);
        if (--manager_.runDepth_ > 0)
            return;
        manager_.runThread_ = {};
        manager_.runStopped_ = false;
    }
    if (SqlLogger *logger = manager_.sqlLogger())
        logger->flush(); // the run has ended: everything it logged is in the file
}

bool DuckDbManager::inRun() const { return runDepth_.load() > 0; }

bool DuckDbManager::runStoppedHere() const { return runStopped_ && runThread_ == std::this_thread::get_id(); }

// Other threads' work on the connection is not the run's, so a stop of the run leaves it alone.
void DuckDbManager::refuseWorkOfAStoppedRun() const {
    std::lock_guard lock(stateMutex_);
    if (runStoppedHere())
        throw DuckDbException(kCancelled, true);
}

void DuckDbManager::recoverCommandLog(const QString &projectPath) {
    try {
        CommandLogJournal::recover(*this, CommandLogJournal::pathFor(projectPath), QDateTime::currentDateTimeUtc());
    } catch (const std::exception &error) {
        // The project opens all the same. The journal is kept aside, since this session's writer empties
        // the journal whenever it has written what it was handed.
        const QString journal = CommandLogJournal::pathFor(projectPath);
        const QString kept = journal + QStringLiteral(".unrecovered_") +
                             QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd_HHmmss"));
        QFile::rename(journal, kept);
        printProjectLine(QStringLiteral("Warning: Failed to recover the command log from its journal (kept as %1): %2")
                             .arg(kept, errorText(error)));
    }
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
        sqlLogger()->logAfter(logId, QStringLiteral("error"), std::nullopt, std::nullopt, elapsedMs, errorText(error),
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
                          errorText(error));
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

void DuckDbManager::cancelActiveOperation() {
    std::lock_guard lock(stateMutex_);
    userCancelRequested_ = true;
    if (runDepth_ > 0)
        runStopped_ = true;
    if (commandToken_)
        commandToken_->cancelled = true;
    if (activeToken_)
        activeToken_->cancelled = true;
    if (!connection_ || finishingCommand_)
        return;
    connection_->interrupt();
    if (activeToken_)
        startInterrupter();
}

void DuckDbManager::startInterrupter() {
    if (interrupterRunning_)
        return;
    if (interrupter_.joinable())
        interrupter_.join(); // it has left the loop and gives up the lock for good
    interrupterRunning_ = true;
    interrupter_ = std::thread([this] {
        for (;;) {
            {
                std::lock_guard lock(stateMutex_);
                const bool main = connection_ && activeToken_ && activeToken_->cancelled;
                const bool chart = chartConnection_ && chartStop_ && chartStop_->stopped;
                if (!main && !chart) {
                    interrupterRunning_ = false;
                    return;
                }
                if (main)
                    connection_->interrupt();
                if (chart)
                    chartConnection_->interrupt();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

void DuckDbManager::stopInterrupter() {
    // With the connection gone the loop ends at its next look.
    if (interrupter_.joinable())
        interrupter_.join();
}

bool DuckDbManager::consumeUserCancelRequest() {
    std::lock_guard lock(stateMutex_);
    return std::exchange(userCancelRequested_, false);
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
