// Opening and closing the project file: the checks before the engine opens it, the lock held from
// before it opens until after it has closed, the connections and the command-log writer made for it,
// the replay of the command-log journal a killed process left, and the order in which it all goes again.

#include "project/duckdb_manager.h"

#include "platform/credential_redaction.h"

#include "project/command_log_journal.h"
#include "project/duckdb_manager_private.h"
#include "project/project_file_check.h"
#include "project/project_file_lock.h"
#include "project/sql_logger.h"
#include "project/write_ahead_log_guard.h"
#include "text/readable_message.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace kto {

using namespace duckdb_manager_detail;

namespace {

QString walProbeLine(const QString &walPath) {
    const QFileInfo wal(walPath);
    if (!wal.exists())
        return QStringLiteral("No WAL sidecar at: ") + walPath;
    return QStringLiteral("WAL sidecar present: %1 (%2 bytes, modified %3)")
        .arg(walPath)
        .arg(wal.size())
        .arg(utcDiagnosticTime(wal.lastModified()));
}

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
    if (const std::optional<QString> odd = projectSidecarRefusal(normalized)) {
        log.logError(QStringLiteral("ERROR opening DuckDB database"), *odd);
        throw DuckDbException(*odd);
    }
    if (const std::optional<QString> damage = projectFileDamageReason(normalized)) {
        log.logError(QStringLiteral("ERROR opening DuckDB database"), *damage);
        throw DuckDbException(*damage);
    }
    std::optional<WriteAheadLogReplay> replay;
    try {
        QElapsedTimer clock;
        clock.start();
        // Our own lock first: the engine's goes whenever anything in a holder closes a descriptor of the file.
        auto projectLock = ProjectFileLock::acquire(normalized, ProjectFileLock::Access::write);
        replay.emplace(normalized, projectLock.get());
        // Until the engine has the log, a failure leaves it as it was, with the record that it is this project's.
        if (projectLock)
            projectLock->keepAfterRelease(QFileInfo::exists(normalized + QStringLiteral(".wal")));
        // Opened with unsigned extensions refused (see Database): nothing unverified is ever loaded.
        auto database = std::make_unique<Database>(normalized);
        log.log(QStringLiteral("Step 2: ✓ Database opened (took %1ms)").arg(clock.elapsed()));
        log.log(QStringLiteral("Step 3: Creating connection..."));
        auto connection = std::make_unique<Connection>(*database);
        // The engine keeps the progress of a statement that runs a while, for the screens where a user waits
        // on an import or a run; it prints nothing of it.
        connection->execute(QStringLiteral("SET enable_progress_bar = true"));
        connection->execute(QStringLiteral("SET enable_progress_bar_print = false"));
        connection->execute(QStringLiteral("SET progress_bar_time = 250"));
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
        const QStringList warnings = replay->opened();
        {
            std::lock_guard lock(stateMutex_);
            openWarnings_ += warnings;
        }
        for (const QString &warning : warnings) // said to the user by whoever opened the project
            log.logError(QStringLiteral("WARNING: write-ahead log"), warning);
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
            releaseProjectLock(normalized);
            projectPath_.clear();
        }
        if (dynamic_cast<const ProjectInUseException *>(&error))
            throw;
        if (replay && !replay->failedNote().isEmpty()) {
            const QString text = errorText(error);
            throw DuckDbException(text + (text.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) +
                                  replay->failedNote());
        }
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
            printProjectLine(QStringLiteral("DuckDB closeProject - CHECKPOINT skipped: ") +
                             readableMessage(errorText(error)));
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
        releaseProjectLock(projectPath_);
    }
    stopInterrupter();
}

void DuckDbManager::releaseProjectLock(const QString &projectPath) {
    // A log the engine left (a checkpoint that failed at the close) holds work of this session: the next
    // writer must know to replay it.
    if (projectLock_ && !projectPath.isEmpty())
        projectLock_->keepAfterRelease(QFileInfo::exists(projectPath + QStringLiteral(".wal")));
    projectLock_.reset();
}

QStringList DuckDbManager::takeOpenWarnings() {
    std::lock_guard lock(stateMutex_);
    return std::exchange(openWarnings_, {});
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

} // namespace kto
