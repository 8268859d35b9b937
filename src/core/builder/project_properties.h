#pragma once

// The project properties figures and the compaction of the project file: how large the database is, how
// much of it is free blocks, and giving that space back. The file is only ever replaced by a complete,
// verified copy, so an interrupted compaction leaves a project that opens.

#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

namespace kto {

class DuckDbManager;

struct DatabaseSizeStats {
    QString databasePath;
    qint64 totalBytes = 0;
    qint64 usedBytes = 0;
    qint64 freeBytes = 0;
    // The write-ahead log beside the file: rows written since the last checkpoint, on disk as well.
    qint64 logBytes = 0;
    bool operator==(const DatabaseSizeStats &) const = default;
};

// "1.5 GiB" and the like; none for an unknown unit or a text that is no size.
std::optional<qint64> parseHumanReadableSizeToBytes(const QVariant &value);
// Integers unchanged, other numbers cut, texts by their digits and "-"; none otherwise.
std::optional<qint64> sizeToInt(const QVariant &value);
// "12.34 MB" below 1024 MB, "1.50 GB" from there on; a negative count shows as 0.
QString formatBytes(qint64 bytes);

// The used and reclaimable shares of the ring chart, each between 0 and 1; both 0 without any blocks.
struct DonutFractions {
    double used = 0;
    double free = 0;
    bool operator==(const DonutFractions &) const = default;
};
DonutFractions donutFractions(qint64 usedBytes, qint64 freeBytes);

// The length of a file, 0 when there is none.
qint64 fileLengthOrZero(const QString &path);

// Figures from pragma_database_size(), with the file's length standing in for an implausible total.
// Opens the project when it is closed and closes it again; failures pass through.
DatabaseSizeStats loadDatabaseSizeStats(DuckDbManager &manager, const QString &projectPath);

struct CompactionOutcome {
    DatabaseSizeStats before;
    DatabaseSizeStats after;
    qint64 reclaimedBytes = 0;
    bool rebuilt = false; // the checkpoint and vacuum gave nothing back and the file was rebuilt
};

class ProjectCompactionError : public std::runtime_error {
public:
    explicit ProjectCompactionError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// CHECKPOINT, VACUUM, CHECKPOINT; when that gives nothing back while free blocks remain, the database is
// copied into a fresh file beside the project, the copy checked table by table against the original, and
// the fresh file renamed over the project file in one step. Refused while `runInProgress` says a run is
// going. A project that was open is open again afterwards. Throws on failure; the project file is then the
// original one.
CompactionOutcome compactProjectDatabase(DuckDbManager &manager, const QString &projectPath,
                                         const DatabaseSizeStats &before, const std::function<bool()> &runInProgress);

// The rebuild alone (the manager is left with the project closed). Exposed for the tests' interruption.
void rebuildDatabaseFileForCompaction(DuckDbManager &manager, const QString &projectPath);

// The file names the rebuild uses beside the project; left-overs of an interrupted attempt are removed
// before the next one.
QString compactionCopyPath(const QString &projectPath);

QString compactionNotice(const CompactionOutcome &outcome);

} // namespace kto
