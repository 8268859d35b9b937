#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kto {

// What the shell needs of the project database: create, check, open and close a project file, recover
// one whose write-ahead log cannot be replayed, and drop the per-task temporary tables before closing.
// Operations throw on failure unless said otherwise. cancelActiveOperation() is safe from any thread.
class ProjectFileService {
public:
    virtual ~ProjectFileService() = default;

    // Creates (or completes) folder/name.kto with the kto_meta schema and leaves it as it was (closed
    // unless open); returns its path.
    virtual QString createProject(const QString &folder, const QString &name) = 0;
    // Proves that the file opens (closing another open project first); leaves it closed unless it was open.
    virtual void verifyProjectOpenable(const QString &path) = 0;
    // What the opens found beside the project that the user must hear of; each is given once.
    virtual QStringList takeOpenWarnings() = 0;
    // Opens the project for work (closing another open project first) and keeps it open.
    virtual void openProject(const QString &path) = 0;
    // CHECKPOINT unless skipped, then close; never throws.
    virtual void closeProject(bool skipCheckpoint = false) = 0;
    virtual bool isOpen() const = 0;
    virtual QString projectPath() const = 0;

    // Copies "<path>.wal" to its ".recovery_<time>.bak" and deletes it; none when there is no log.
    virtual std::optional<QString> backupAndRemoveWal(const QString &path) = 0;
    virtual void retryOpenAfterWalRemoval(const QString &path) = 0;
    // Writes the diagnostics of one open phase to standard output and the open log.
    virtual void collectDiagnostics(const QString &path, const QString &phase,
                                    const std::optional<QString> &error = std::nullopt) = 0;

    // Drops the per-task temporary tables, asking shouldStop before listing and before each drop.
    virtual int cleanupTemporaryTaskTables(const std::function<bool()> &shouldStop) = 0;
    // Interrupts the statement running now.
    virtual void cancelActiveOperation() = 0;
};

} // namespace kto
