#pragma once

#include "engine/database.h"
#include "shell/project_file_service.h"

#include <memory>
#include <mutex>

namespace kto {

// A minimal project database over the engine wrapper, standing in for the project database manager that
// is built separately; the shell talks to it only through ProjectFileService.
class StandInProjectFileService : public ProjectFileService {
public:
    ~StandInProjectFileService() override { closeProject(true); }

    void createProject(const QString &path) override;
    void verifyProjectOpenable(const QString &path) override;
    void openProject(const QString &path) override;
    void closeProject(bool skipCheckpoint = false) override;
    bool isOpen() const override;
    QString projectPath() const override;
    std::optional<QString> backupAndRemoveWal(const QString &path) override;
    void retryOpenAfterWalRemoval(const QString &path) override;
    void collectDiagnostics(const QString &path, const QString &phase,
                            const std::optional<QString> &error = std::nullopt) override;
    int cleanupTemporaryTaskTables(const std::function<bool()> &shouldStop) override;
    void cancelActiveOperation() override;

    // Runs one statement on the open project (tests use it to keep the engine busy).
    void execute(const QString &sql);

private:
    // Opens the path unless it is already open (closing another first); true when this call opened it.
    bool ensureOpen(const QString &path);
    static void initializeSchema(Connection &connection);
    mutable std::mutex mutex_; // guards the handles against a cancel from another thread
    std::unique_ptr<Database> db_;
    std::unique_ptr<Connection> connection_;
};

} // namespace kto
