#include "builder/project_properties.h"

#include "engine/duckdb_exception.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "text/sql_text.h"

#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <filesystem>

namespace kto {

namespace {

void say(const QString &line) { printLine(QStringLiteral("[ProjectProperties] ") + line); }

std::filesystem::path fsPath(const QString &path) { return std::filesystem::path(path.toStdString()); }

bool exists(const QString &path) {
    std::error_code ignored;
    return std::filesystem::exists(fsPath(path), ignored);
}

void removeIfThere(const QString &path) {
    std::error_code ignored;
    std::filesystem::remove_all(fsPath(path), ignored);
}

QString walOf(const QString &path) { return path + QStringLiteral(".wal"); }

// What the copy must hold: each table's row count and each view, by schema and name.
QMap<QString, qint64> contentsOf(DuckDbManager &manager, const QString &database) {
    QMap<QString, qint64> contents;
    const QString literal = duckDbSqlStringLiteral(database);
    const ResultRows tables =
        manager.query(QStringLiteral("SELECT schema_name, table_name FROM duckdb_tables() WHERE database_name = ") +
                      literal + QStringLiteral(" AND NOT temporary ORDER BY schema_name, table_name"));
    for (const ResultRow &row : tables) {
        const QString schema = row.value(QStringLiteral("schema_name")).toString();
        const QString table = row.value(QStringLiteral("table_name")).toString();
        const ResultRows count =
            manager.query(QStringLiteral("SELECT count(*) AS n FROM ") + sqlQuoteIdentifier(database) +
                          QLatin1Char('.') + sqlQuoteIdentifier(schema) + QLatin1Char('.') + sqlQuoteIdentifier(table));
        contents.insert(QStringLiteral("table ") + schema + QLatin1Char('.') + table,
                        count.isEmpty() ? -1 : count.first().value(QStringLiteral("n")).toLongLong());
    }
    const ResultRows views =
        manager.query(QStringLiteral("SELECT schema_name, view_name FROM duckdb_views() WHERE database_name = ") +
                      literal + QStringLiteral(" AND NOT internal AND NOT temporary"));
    for (const ResultRow &row : views)
        contents.insert(QStringLiteral("view ") + row.value(QStringLiteral("schema_name")).toString() +
                            QLatin1Char('.') + row.value(QStringLiteral("view_name")).toString(),
                        0);
    return contents;
}

QString firstDifference(const QMap<QString, qint64> &original, const QMap<QString, qint64> &copy) {
    for (auto it = original.cbegin(); it != original.cend(); ++it) {
        if (!copy.contains(it.key()))
            return it.key() + QStringLiteral(" is missing");
        if (copy.value(it.key()) != it.value())
            return it.key() + QStringLiteral(" has %1 rows instead of %2").arg(copy.value(it.key())).arg(it.value());
    }
    for (auto it = copy.cbegin(); it != copy.cend(); ++it)
        if (!original.contains(it.key()))
            return it.key() + QStringLiteral(" was not in the original");
    return {};
}

qint64 clampReclaimed(qint64 before, qint64 after) { return std::clamp<qint64>(before - after, 0, qint64(1) << 62); }

} // namespace

std::optional<qint64> parseHumanReadableSizeToBytes(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)\\s*([A-Za-z]+)$"));
    const QRegularExpressionMatch match = pattern.match(value.toString().trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QString unit = match.captured(2).toUpper();
    double factor = 0;
    if (unit == QLatin1String("B") || unit == QLatin1String("BYTE") || unit == QLatin1String("BYTES"))
        factor = 1;
    else if (unit == QLatin1String("KB") || unit == QLatin1String("KIB"))
        factor = 1024.0;
    else if (unit == QLatin1String("MB") || unit == QLatin1String("MIB"))
        factor = 1048576.0;
    else if (unit == QLatin1String("GB") || unit == QLatin1String("GIB"))
        factor = 1073741824.0;
    else if (unit == QLatin1String("TB") || unit == QLatin1String("TIB"))
        factor = 1099511627776.0;
    else
        return std::nullopt;
    return static_cast<qint64>(std::llround(match.captured(1).toDouble() * factor));
}

std::optional<qint64> sizeToInt(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort: return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        return static_cast<qint64>(std::trunc(number));
    }
    case QMetaType::QString: {
        QString digits;
        for (const QChar c : value.toString())
            if (c.isDigit() || c == QLatin1Char('-'))
                digits += c;
        if (digits.isEmpty() || digits == QLatin1String("-"))
            return std::nullopt;
        bool ok = false;
        const qint64 number = digits.toLongLong(&ok);
        return ok ? std::optional<qint64>(number) : std::nullopt;
    }
    default: return std::nullopt;
    }
}

QString formatBytes(qint64 bytes) {
    const double megabytes = static_cast<double>(std::max<qint64>(bytes, 0)) / 1048576.0;
    if (megabytes >= 1024.0)
        return QString::number(megabytes / 1024.0, 'f', 2) + QStringLiteral(" GB");
    return QString::number(megabytes, 'f', 2) + QStringLiteral(" MB");
}

DonutFractions donutFractions(qint64 usedBytes, qint64 freeBytes) {
    const double sum = static_cast<double>(usedBytes) + static_cast<double>(freeBytes);
    if (sum < 1)
        return {};
    return {std::clamp(usedBytes / sum, 0.0, 1.0), std::clamp(freeBytes / sum, 0.0, 1.0)};
}

qint64 fileLengthOrZero(const QString &path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile() ? info.size() : 0;
}

QString compactionCopyPath(const QString &projectPath) { return projectPath + QStringLiteral(".compact_new"); }

DatabaseSizeStats loadDatabaseSizeStats(DuckDbManager &manager, const QString &projectPath) {
    const qint64 fallback = fileLengthOrZero(projectPath);
    say(QStringLiteral("Loading stats from projectPath=%1 (fallback file size=%2)").arg(projectPath).arg(fallback));
    const bool openedHere = manager.ensureOpen(projectPath);
    struct CloseAfter {
        DuckDbManager &manager;
        bool close;
        ~CloseAfter() {
            if (close)
                manager.closeProject();
        }
    } closeAfter{manager, openedHere};

    const QString openPath = manager.projectPath();
    const QString databasePath = openPath.isEmpty() ? projectPath : openPath;
    const qint64 diskSize = fileLengthOrZero(databasePath);
    say(QStringLiteral("DB connection path=%1 (disk size=%2, openedHere=%3)")
            .arg(databasePath)
            .arg(diskSize)
            .arg(openedHere ? QStringLiteral("true") : QStringLiteral("false")));
    const ResultRows rows = manager.query(QStringLiteral("SELECT\n  database_name,\n  database_size,\n  block_size,\n"
                                                         "  total_blocks,\n  used_blocks,\n  free_blocks\n"
                                                         "FROM pragma_database_size();"));
    const qint64 reference = diskSize > 0 ? diskSize : fallback;
    const qint64 logBytes = fileLengthOrZero(walOf(databasePath));
    if (rows.isEmpty())
        return {databasePath, reference, 0, 0, logBytes};
    // The first row is the project's database: later ones are attached or in-memory ones.
    const ResultRow &row = rows.first();
    const qint64 blockSize = sizeToInt(row.value(QStringLiteral("block_size"))).value_or(0);
    const qint64 totalBlocks = sizeToInt(row.value(QStringLiteral("total_blocks"))).value_or(0);
    const qint64 freeBlocks = std::clamp<qint64>(sizeToInt(row.value(QStringLiteral("free_blocks"))).value_or(0), 0,
                                                 std::max<qint64>(totalBlocks, 0));
    const qint64 usedBlocks = std::clamp<qint64>(totalBlocks - freeBlocks, 0, std::max<qint64>(totalBlocks, 0));
    const QVariant reported = row.value(QStringLiteral("database_size"));
    qint64 total = parseHumanReadableSizeToBytes(reported).value_or(sizeToInt(reported).value_or(0));
    const qint64 blockBytes = blockSize * usedBlocks + blockSize * freeBlocks;
    if (total < 1 || (blockBytes > 0 && total < blockBytes)) {
        const qint64 corrected = std::max(blockBytes, reference);
        say(QStringLiteral("Overriding implausible pragma total (%1) with %2.").arg(total).arg(corrected));
        total = corrected;
    }
    DatabaseSizeStats stats{databasePath, total, blockSize * usedBlocks, blockSize * freeBlocks, logBytes};
    say(QStringLiteral(
            "Parsed sizes: total=%1, blockSize=%2, totalBlocks=%3, freeBlocks=%4, used=%5, free=%6, dbFileSize=%7")
            .arg(total)
            .arg(blockSize)
            .arg(totalBlocks)
            .arg(freeBlocks)
            .arg(stats.usedBytes)
            .arg(stats.freeBytes)
            .arg(diskSize));
    return stats;
}

void rebuildDatabaseFileForCompaction(DuckDbManager &manager, const QString &projectPath) {
    const QString copy = compactionCopyPath(projectPath);
    say(QStringLiteral("Rebuild compact copy path: ") + copy);
    // Left-overs of an interrupted attempt (never the project file itself).
    for (const QString &stale : {copy, walOf(copy), projectPath + QStringLiteral(".compact_export"),
                                 projectPath + QStringLiteral(".compact_bak")})
        if (exists(stale)) {
            say(QStringLiteral("Deleting stale compaction file: ") + stale);
            removeIfThere(stale);
        }

    manager.ensureOpen(projectPath);
    const ResultRows current = manager.query(QStringLiteral("SELECT current_database() AS name"));
    const QString database = current.isEmpty() ? QString() : current.first().value(QStringLiteral("name")).toString();
    if (database.isEmpty())
        throw ProjectCompactionError(QStringLiteral("The project database could not be named."));
    const QString copyAlias = QStringLiteral("kto_compact_copy");
    const QString checkAlias = QStringLiteral("kto_compact_check");
    auto detachQuietly = [&manager](const QString &alias) {
        try {
            manager.execute(QStringLiteral("DETACH DATABASE IF EXISTS ") + alias);
        } catch (const std::exception &) {}
    };
    try {
        say(QStringLiteral("Copying the database into a fresh file..."));
        manager.execute(QStringLiteral("ATTACH ") + duckDbSqlStringLiteral(copy) + QStringLiteral(" AS ") + copyAlias);
        manager.execute(QStringLiteral("COPY FROM DATABASE ") + sqlQuoteIdentifier(database) + QStringLiteral(" TO ") +
                        copyAlias);
        // Detaching checkpoints the copy, so the file alone holds everything.
        manager.execute(QStringLiteral("DETACH DATABASE ") + copyAlias);
        if (exists(walOf(copy)))
            throw ProjectCompactionError(QStringLiteral("The compacted copy kept a write-ahead log."));
        say(QStringLiteral("Verifying the copy against the original..."));
        manager.execute(QStringLiteral("ATTACH ") + duckDbSqlStringLiteral(copy) + QStringLiteral(" AS ") + checkAlias +
                        QStringLiteral(" (READ_ONLY)"));
        const QString difference = firstDifference(contentsOf(manager, database), contentsOf(manager, checkAlias));
        manager.execute(QStringLiteral("DETACH DATABASE ") + checkAlias);
        if (!difference.isEmpty())
            throw ProjectCompactionError(QStringLiteral("The compacted copy differs from the project: ") + difference);
    } catch (...) {
        detachQuietly(copyAlias);
        detachQuietly(checkAlias);
        removeIfThere(copy);
        removeIfThere(walOf(copy));
        throw;
    }

    say(QStringLiteral("Closing DB before compact file replacement."));
    manager.closeProject();
    if (exists(walOf(projectPath))) {
        // Changes still in the log would be replayed onto the copy: keep the original.
        removeIfThere(copy);
        throw ProjectCompactionError(
            QStringLiteral("The project's write-ahead log could not be folded into the file."));
    }
    say(QStringLiteral("Replacing original DB file with the verified compact copy."));
    std::error_code error;
    // One rename: the project path names either the original or the complete copy, never a partial file.
    std::filesystem::rename(fsPath(copy), fsPath(projectPath), error);
    if (error) {
        removeIfThere(copy);
        throw ProjectCompactionError(QStringLiteral("Could not replace the project file: ") +
                                     QString::fromStdString(error.message()));
    }
    say(QStringLiteral("Copy-based compaction completed successfully."));
}

CompactionOutcome compactProjectDatabase(DuckDbManager &manager, const QString &projectPath,
                                         const DatabaseSizeStats &before, const std::function<bool()> &runInProgress) {
    if ((runInProgress && runInProgress()) || manager.hasActiveOperation())
        throw ProjectCompactionError(
            QStringLiteral("A flow or script is running; compact the database after it has finished."));
    say(QStringLiteral("Compact requested for: ") + projectPath);
    say(QStringLiteral("Before compact: total=%1, used=%2, free=%3")
            .arg(before.totalBytes)
            .arg(before.usedBytes)
            .arg(before.freeBytes));
    const bool wasOpen = manager.isOpen() && DuckDbManager::sameProjectPath(manager.projectPath(), projectPath);

    CompactionOutcome outcome;
    outcome.before = before;
    const bool openedHere = manager.ensureOpen(projectPath);
    try {
        say(QStringLiteral("Executing CHECKPOINT before VACUUM..."));
        manager.execute(QStringLiteral("CHECKPOINT;"));
        say(QStringLiteral("Executing VACUUM..."));
        manager.execute(QStringLiteral("VACUUM;"));
        say(QStringLiteral("Executing CHECKPOINT after VACUUM..."));
        manager.execute(QStringLiteral("CHECKPOINT;"));
    } catch (...) {
        if (openedHere)
            manager.closeProject();
        throw;
    }
    if (openedHere) {
        say(QStringLiteral("Closing DB opened by compact routine."));
        manager.closeProject();
    }
    outcome.after = loadDatabaseSizeStats(manager, projectPath);
    outcome.reclaimedBytes = clampReclaimed(before.totalBytes, outcome.after.totalBytes);
    if (outcome.reclaimedBytes == 0 && outcome.after.freeBytes > 0) {
        say(QStringLiteral(
            "VACUUM reclaimed 0 bytes with free space still present. Starting file rebuild compaction..."));
        try {
            rebuildDatabaseFileForCompaction(manager, projectPath);
        } catch (...) {
            // The file is the original one; the builder keeps working on it.
            if (wasOpen) {
                try {
                    manager.ensureOpen(projectPath);
                } catch (const std::exception &) {}
            }
            throw;
        }
        outcome.rebuilt = true;
        outcome.after = loadDatabaseSizeStats(manager, projectPath);
        outcome.reclaimedBytes = clampReclaimed(before.totalBytes, outcome.after.totalBytes);
        say(QStringLiteral("Rebuild compaction complete. Reclaimed bytes after rebuild: %1")
                .arg(outcome.reclaimedBytes));
    }
    if (wasOpen) {
        say(QStringLiteral("Restoring open connection to compacted DB."));
        manager.ensureOpen(projectPath);
    }
    say(QStringLiteral("After compact: total=%1, used=%2, free=%3, reclaimed=%4")
            .arg(outcome.after.totalBytes)
            .arg(outcome.after.usedBytes)
            .arg(outcome.after.freeBytes)
            .arg(outcome.reclaimedBytes));
    return outcome;
}

QString compactionNotice(const CompactionOutcome &outcome) {
    return QStringLiteral("Compaction completed. ") + formatBytes(outcome.before.totalBytes) + QStringLiteral(" -> ") +
           formatBytes(outcome.after.totalBytes) + QStringLiteral(" (reclaimed ") +
           formatBytes(outcome.reclaimedBytes) + QStringLiteral(").");
}

} // namespace kto
