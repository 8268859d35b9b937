#pragma once

#include "shell/project_file_service.h"

namespace kto {

class DuckDbManager;

// The shell's project files on the project database manager (the process-wide one unless a test gives
// its own). It owns nothing: the manager outlives it.
class DuckDbProjectFileService : public ProjectFileService {
public:
    explicit DuckDbProjectFileService(DuckDbManager &manager);
    DuckDbProjectFileService();

    DuckDbManager &manager() const { return manager_; }

    QString createProject(const QString &folder, const QString &name) override;
    void verifyProjectOpenable(const QString &path) override;
    QStringList takeOpenWarnings() override;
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

private:
    DuckDbManager &manager_;
};

} // namespace kto
