// Opening and closing the project file: the checks before the engine opens it, the lock held from
// before it opens until after it has closed, the connections and the command-log writer made for it,
// the replay of the command-log journal a killed process left, and the order in which it all goes again.

#include "project/duckdb_manager.h"

#include "platform/credential_redaction.h"

#include "project/command_log_journal.h"
#include "project/duckdb_manager_private.h"
#include "project/session_log_mark.h"
#include "project/project_file_check.h"
#include "project/project_file_lock.h"
#include "project/project_format_upgrade.h"
#include "project/sql_logger.h"
#include "project/unfinished_exports.h"
#include "project/write_ahead_log_guard.h"
#include "text/readable_message.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStorageInfo>
#include <sys/resource.h>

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

// Room for the mark's checkpoint to grow the file: a checkpoint the disk or the process's file size limit stops is one
// the engine does not survive (it gives up on the file for the rest of the session), where a run that meets a full
// disk later says what the disk stopped.
constexpr qint64 kMarkRoom = 16 * 1024 * 1024;

bool roomToMark(const QString &projectPath) {
    const qint64 free = QStorageInfo(QFileInfo(projectPath).absolutePath()).bytesAvailable();
    if (free >= 0 && free < kMarkRoom)
        return false;
    struct rlimit limit {};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           qint64(limit.rlim_cur) >= QFileInfo(projectPath).size() + kMarkRoom;
}

// A project whose log cannot be marked (a full disk) opens all the same: should its session not close, the next
// open asks about an older-format project's log rather than apply it unjudged.
bool marksSessionLog(Connection &connection, const QString &projectPath, bool olderFormat) {
    if (!roomToMark(projectPath)) {
        printProjectLine(QStringLiteral("Warning: the write-ahead log was not marked: the project file has no room to "
                                        "grow beside it."));
        return false;
    }
    try {
        return markSessionLog(connection, olderFormat);
    } catch (const std::exception &error) {
        printProjectLine(QStringLiteral("Warning: the write-ahead log could not be marked: ") + errorText(error));
        return false;
    }
}

// What the rewrite of an older storage format did, for whoever opened the project: a run without a window is
// told as the window is. `running` is told of the rewrite while it runs, so that a stop reaches it; a stopped
// rewrite stops the open.
QStringList rewriteInCurrentFormat(const QString &projectPath, ProjectOpenLog &log,
                                   const std::function<void(ProjectFormatUpgrade *)> &running) {
    QStringList notes;
    if (const std::optional<QString> leftover = removeUnfinishedFormatCopy(projectPath))
        notes << *leftover;
    if (!projectFormatUpgradeDue(projectPath))
        return notes;
    ProjectFormatUpgrade upgrade(projectPath);
    running(&upgrade);
    const auto unhook = qScopeGuard([&running] { running(nullptr); });
    const ProjectFormatUpgrade::Result result = upgrade.run();
    log.log(result.text);
    if (result.outcome == ProjectFormatUpgrade::Outcome::stopped)
        throw DuckDbException(result.text);
    if (result.outcome == ProjectFormatUpgrade::Outcome::rewritten)
        notes << result.text + QLatin1Char(' ') + kOlderEnginesCannotOpen;
    else
        notes << result.text + QStringLiteral(" It is opened as it is.");
    return notes;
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
    // Kept absolute: a run makes the project's folder the current one, after which a relative path would
    // name another file.
    const QString normalized =
        normalizePath(!path.isEmpty() && QDir::isRelativePath(path) ? QFileInfo(path).absoluteFilePath() : path);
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
    // A project this process cannot write is opened read-only, where the engine would refuse it or fail at
    // the first write; nothing is then written beside it either.
    const std::optional<QString> readOnly =
        QFileInfo::exists(normalized) ? projectReadOnlyReason(normalized) : std::nullopt;
    std::optional<WriteAheadLogReplay> replay;
    std::optional<QString> logLeftOut; // read-only, a log beside the project that is not its own
    try {
        QElapsedTimer clock;
        clock.start();
        // Our own lock first: the engine's goes whenever anything in a holder closes a descriptor of the file.
        auto projectLock = ProjectFileLock::acquire(normalized, readOnly ? ProjectFileLock::Access::read
                                                                         : ProjectFileLock::Access::write);
        // A project of an older format, closed whole, is rewritten in the current one, whose logs the engine
        // tells apart; with a log beside it, that log must first be replayed into the file as it is. A file that
        // is no project is left as it is, for its refusal. The window rewrites it before, showing that it does.
        QStringList formatNotes;
        if (!readOnly)
            formatNotes = rewriteInCurrentFormat(normalized, log, [this](ProjectFormatUpgrade *upgrade) {
                std::lock_guard lock(stateMutex_);
                formatUpgrade_ = upgrade;
                // A stop that came as the open began, before the rewrite could be reached.
                if (upgrade && userCancelRequested_)
                    upgrade->stop();
            });
        if (!readOnly) {
            // An export of this project killed before its end leaves its copy beside it, where the export goes by
            // default; the next open of the project removes it, as the next export there would.
            formatNotes += removeUnfinishedExports(QFileInfo(normalized).absolutePath(), normalized);
            replay.emplace(normalized);
        } else if (const std::optional<QString> why = WriteAheadLogReplay::misfitReason(normalized); !why) {
            if (QFileInfo::exists(normalized + QStringLiteral(".wal")))
                logLeftOut = WriteAheadLogReplay::leftOutOfReadOnlyView(normalized);
        } else {
            // The engine would apply it to what it shows, and it cannot be put aside here.
            throw DuckDbException(QStringLiteral("The write-ahead log beside the project, %1.wal, is not this "
                                                 "project's: %2. The project can only be opened read-only (%3), "
                                                 "so the log cannot be put aside, and the project was not opened. "
                                                 "Open it where it can be written, or remove the log.")
                                      .arg(normalized, *why, *readOnly));
        }
        // Until the engine has the log, a failure leaves it as it was, with the record that it is this project's.
        if (projectLock && !readOnly)
            projectLock->keepAfterRelease(QFileInfo::exists(normalized + QStringLiteral(".wal")));
        // Read before the engine has the file: closing a descriptor of it afterwards would drop the engine's lock.
        const bool olderFormat =
            projectStorageFormat(normalized).value_or(kFormatWithLogIdentity) < kFormatWithLogIdentity;
        // Opened with unsigned extensions refused (see Database): nothing unverified is ever loaded.
        std::unique_ptr<Database> database;
        // The engine applies the log beside the file it opens, even read-only: such a log is left out by opening the
        // file under its own name in a private folder, where no log is beside it.
        std::unique_ptr<QTemporaryDir> viewWithoutLog;
        QString enginePath = normalized;
        if (logLeftOut) {
            viewWithoutLog =
                std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("kto-view-XXXXXX")));
            enginePath = QDir(viewWithoutLog->path()).filePath(QFileInfo(normalized).fileName());
            if (!viewWithoutLog->isValid() || !QFile::link(QFileInfo(normalized).absoluteFilePath(), enginePath))
                throw DuckDbException(*logLeftOut + QStringLiteral(" No private folder for that view could be made "
                                                                   "in %1, so the project was not opened.")
                                                        .arg(QDir::tempPath()));
        }
        try {
            database = std::make_unique<Database>(enginePath, readOnly.has_value());
        } catch (const DuckDbException &error) {
            if (!replay || !replay->setAsideRefused(errorText(error)))
                throw;
            database = std::make_unique<Database>(normalized);
        }
        log.log(QStringLiteral("Step 2: ✓ Database opened (took %1ms)").arg(clock.elapsed()));
        log.log(QStringLiteral("Step 3: Creating connection..."));
        auto connection = std::make_unique<Connection>(*database);
        // The engine keeps the progress of a statement that runs a while, for the screens where a user waits
        // on an import or a run; it prints nothing of it.
        connection->execute(QStringLiteral("SET enable_progress_bar = true"));
        connection->execute(QStringLiteral("SET enable_progress_bar_print = false"));
        connection->execute(QStringLiteral("SET progress_bar_time = 250"));
        // A session marks its log, by which the next open knows it for its own and not a copy's of the project.
        const bool marksLog = !readOnly && marksSessionLog(*connection, normalized, olderFormat);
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
            readOnlyReason_ = readOnly;
            // In the current format the engine's checkpoints part a copy's logs from the original's by their
            // iteration, and an unmarked log is judged by its identity: only the older format's is marked again.
            marksLog_ = marksLog && olderFormat;
            viewWithoutLog_ = std::move(viewWithoutLog);
            // Values resolved for another project are not masked in this one's texts.
            SecretValueRegistry::projectOpened(normalized);
            callerTransactionOpen_ = false;
            callerRecord_.reset();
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
        QStringList warnings = formatNotes + (replay ? replay->opened() : QStringList());
        if (logLeftOut)
            warnings.prepend(*logLeftOut);
        if (readOnly)
            warnings.prepend(QStringLiteral("The project %1 was opened read-only: %2. Its tables can be looked at, "
                                            "but nothing can be run or changed in it, since every run is written "
                                            "into the project's command log.")
                                 .arg(normalized, *readOnly));
        {
            std::lock_guard lock(stateMutex_);
            // Each said once however often the project is opened (the window's open checks it, then opens
            // it), and never of another project than the one opened last.
            if (openWarningsPath_ != normalized) {
                openWarnings_.clear();
                saidWarnings_.clear();
            }
            openWarningsPath_ = normalized;
            for (const QString &warning : warnings)
                if (!openWarnings_.contains(warning) && !saidWarnings_.contains(warning))
                    openWarnings_ += warning;
        }
        for (const QString &warning : warnings) // said to the user by whoever opened the project
            log.logError(QStringLiteral("WARNING: write-ahead log"), warning);
        if (!readOnly) { // its journal is replayed by the next session that can write the project
            recoverCommandLog(normalized);
            if (SqlLogger *logger = sqlLogger())
                logger->reserveJournal();
        }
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
            viewWithoutLog_.reset();
            releaseProjectLock(normalized);
            projectPath_.clear();
            readOnlyReason_.reset();
            marksLog_ = false;
        }
        if (dynamic_cast<const ProjectInUseException *>(&error))
            throw;
        if (const std::optional<QString> damaged = replay ? replay->damagedRefusal(errorText(error)) : std::nullopt)
            throw DuckDbException(*damaged);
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
    rollbackCallerTransactionAtClose();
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
    if (!skipCheckpoint && connection_ && !readOnlyReason()) {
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
        viewWithoutLog_.reset();
        releaseProjectLock(projectPath_);
        readOnlyReason_.reset();
        marksLog_ = false;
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
    saidWarnings_ += openWarnings_;
    return std::exchange(openWarnings_, {});
}

void DuckDbManager::recoverCommandLog(const QString &projectPath) {
    try {
        const CommandLogJournal::Recovery recovery =
            CommandLogJournal::recover(*this, CommandLogJournal::pathFor(projectPath), QDateTime::currentDateTimeUtc());
        // Said to the user by whoever opened the project, as the write-ahead log's warnings are.
        for (const std::optional<QString> &notice :
             {recovery.lostFailureNotice(), recovery.interruptedNotice(), recovery.refusedLinesNotice()})
            if (notice) {
                std::lock_guard lock(stateMutex_);
                openWarnings_.append(*notice);
            }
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
