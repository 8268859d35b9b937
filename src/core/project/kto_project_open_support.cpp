#include "project/kto_project_open_support.h"

#include "project/command_log_journal.h"
#include "project/duckdb_manager.h"
#include "project/project_file_check.h"
#include "project/quindle_schema_initializer.h"
#include "project/write_ahead_log_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kto {

namespace {

QString timeText(const std::optional<QDateTime> &time) {
    return time ? utcDiagnosticTime(*time) : QStringLiteral("null");
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

void logDiagnostics(DuckDbManager &manager, const KtoProjectOpenDiagnostics &record) {
    const QStringList lines = record.describe();
    for (const QString &line : lines)
        printProjectLine(QStringLiteral("KTO_OPEN: ") + line);
    ProjectOpenLog &log = manager.openLog();
    log.log(QStringLiteral("=== KTO PROJECT OPEN (%1) ===").arg(record.phase));
    for (const QString &line : lines)
        log.log(line);
    if (record.error) {
        log.logError(QStringLiteral("KTO open failure"), *record.error);
        if (record.stackTrace && !record.stackTrace->isEmpty())
            log.log(*record.stackTrace);
    }
}

} // namespace

QStringList KtoProjectOpenDiagnostics::describe() const {
    QStringList lines = {
        QStringLiteral("phase: ") + phase,
        QStringLiteral("dbPath: ") + dbPath,
        QStringLiteral("db exists: %1 (%2 bytes, modified: %3)")
            .arg(flag(dbExists))
            .arg(dbSizeBytes)
            .arg(timeText(dbModifiedUtc)),
        QStringLiteral("wal exists: %1 (%2 bytes, modified: %3)")
            .arg(flag(walExists))
            .arg(walSizeBytes)
            .arg(timeText(walModifiedUtc)),
        QStringLiteral("DuckDbManager open: %1 (current: %2)")
            .arg(flag(managerOpen), managerPath.value_or(QStringLiteral("null"))),
    };
    if (error)
        lines.push_back(QStringLiteral("error: ") + *error);
    return lines;
}

QString KtoProjectOpenSupport::walPathFor(const QString &path) { return path + QStringLiteral(".wal"); }

bool KtoProjectOpenSupport::isWalReplayError(const QString &errorText) {
    if (WriteAheadLogReplay::isDamagedRefusal(errorText) || WriteAheadLogReplay::isUnjudgedRefusal(errorText))
        return true;
    const QString text = errorText.toLower();
    if (text.contains(QLatin1String("replaying wal")))
        return true;
    return text.contains(QLatin1String(".wal")) &&
           (text.contains(QLatin1String("internal error")) || text.contains(QLatin1String("internal exception")) ||
            text.contains(QLatin1String("getdefaultdatabase")));
}

KtoProjectOpenDiagnostics KtoProjectOpenSupport::collectDiagnostics(DuckDbManager &manager, const QString &path,
                                                                    const QString &phase,
                                                                    const std::optional<QString> &error,
                                                                    const std::optional<QString> &stackTrace) {
    KtoProjectOpenDiagnostics record;
    record.dbPath = DuckDbManager::normalizePath(path);
    record.phase = phase;
    const QFileInfo db(record.dbPath), wal(walPathFor(record.dbPath));
    auto modified = [](const QFileInfo &file) {
        const QDateTime time = file.exists() ? file.lastModified() : QDateTime();
        return time.isValid() ? std::optional(time.toUTC()) : std::nullopt;
    };
    record.dbExists = db.exists();
    record.dbSizeBytes = db.exists() ? db.size() : 0;
    record.dbModifiedUtc = modified(db);
    record.walExists = wal.exists();
    record.walSizeBytes = wal.exists() ? wal.size() : 0;
    record.walModifiedUtc = modified(wal);
    record.managerOpen = manager.isOpen();
    const QString managerPath = manager.projectPath();
    record.managerPath = managerPath.isEmpty() ? std::nullopt : std::optional(managerPath);
    record.error = error;
    record.stackTrace = stackTrace;
    logDiagnostics(manager, record);
    return record;
}

std::optional<QString> KtoProjectOpenSupport::backupAndRemoveWal(DuckDbManager &manager, const QString &path) {
    const QString normalized = DuckDbManager::normalizePath(path);
    const QString wal = walPathFor(normalized);
    if (!QFileInfo::exists(wal)) {
        collectDiagnostics(manager, normalized, QStringLiteral("wal_missing"));
        return std::nullopt;
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss"));
    const QString backup = wal + QStringLiteral(".recovery_") + stamp + QStringLiteral(".bak");
    QFile source(wal);
    if (!source.copy(backup))
        throw DuckDbException(QStringLiteral("Cannot copy %1 to %2: %3").arg(wal, backup, source.errorString()));
    if (!QFile::remove(wal))
        throw DuckDbException(QStringLiteral("Cannot remove %1 after backing it up to %2").arg(wal, backup));
    // The command-log entries of the session whose log goes were written with its work: the next open would put
    // them back as done. They are kept beside the log's backup.
    const QString journal = CommandLogJournal::pathFor(normalized);
    if (QFileInfo::exists(journal))
        QFile::rename(journal, journal + QStringLiteral(".recovery_") + stamp + QStringLiteral(".bak"));
    collectDiagnostics(manager, normalized, QStringLiteral("wal_removed"));
    return backup;
}

bool KtoProjectOpenSupport::retryOpenAfterWalRemoval(DuckDbManager &manager, const QString &path) {
    manager.closeProject();
    const QString normalized = DuckDbManager::normalizePath(path);
    if (manager.ensureOpen(normalized))
        manager.closeProject();
    collectDiagnostics(manager, normalized, QStringLiteral("recovery_open_ok"));
    return true;
}

void KtoProjectOpenSupport::recoverWal(DuckDbManager &manager, const QString &path) {
    try {
        manager.closeProject();
        backupAndRemoveWal(manager, path);
        retryOpenAfterWalRemoval(manager, path);
    } catch (const std::exception &error) {
        collectDiagnostics(manager, path, QStringLiteral("recovery_failed"), errorText(error));
        throw;
    }
}

bool KtoProjectOpenSupport::verifyProjectOpenable(DuckDbManager &manager, const QString &path,
                                                  WalRecoveryPrompt *prompt) {
    const QString normalized = DuckDbManager::normalizePath(path);
    collectDiagnostics(manager, normalized, QStringLiteral("before_open"));
    try {
        if (manager.isOpen() && !DuckDbManager::sameProjectPath(manager.projectPath(), normalized))
            manager.closeProject();
        // Refused before the open writes to it (or rewrites one of an older format): it stays as it was.
        if (!manager.isOpen() && holdsProjectTables(normalized) == false)
            throw DuckDbException(notAProjectRefusal(normalized));
        const bool opened = manager.ensureOpen(normalized);
        collectDiagnostics(manager, normalized, QStringLiteral("open_ok"));
        if (opened)
            manager.closeProject();
        return true;
    } catch (const DuckDbException &error) {
        collectDiagnostics(manager, normalized, QStringLiteral("open_failed"), error.toString());
        if (!prompt || !isWalReplayError(error.toString()))
            throw;
        while (prompt->confirmRecovery(normalized, error.toString())) {
            try {
                recoverWal(manager, normalized);
                return true;
            } catch (const std::exception &failure) {
                prompt->recoveryFailed(errorText(failure));
            }
        }
        return false;
    }
}

QString QuindleProjectOpener::projectNameFromPath(const QString &path) {
    // Stored paths may come from Windows: both separators count.
    QString portable = path;
    portable.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString fileName = QFileInfo(portable).fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

QString QuindleProjectCreator::projectFilePath(const QString &folder, const QString &name) {
    return QDir(folder).filePath(name.trimmed() + QStringLiteral(".kto"));
}

QString QuindleProjectCreator::createProjectFile(DuckDbManager &manager, const QString &folder, const QString &name) {
    QString path = projectFilePath(folder, name);
    const bool existed = QFileInfo::exists(path);
    bool opened = false;
    try {
        opened = manager.ensureOpen(path);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        printProjectLine(QStringLiteral("Korvel schema initialized successfully"));
        if (opened)
            manager.closeProject();
        return path;
    } catch (const DuckDbException &) {
        if (opened)
            manager.closeProject(true);
        // A file that this call made and could not complete is no project: take it away again.
        if (!existed && !manager.isOpen()) {
            QFile::remove(path);
            QFile::remove(KtoProjectOpenSupport::walPathFor(path));
        }
        throw;
    }
}

} // namespace kto
