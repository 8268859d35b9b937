#include "shell/duckdb_project_file_service.h"

#include "project/duckdb_manager.h"
#include "project/kto_project_open_support.h"

namespace kto {

DuckDbProjectFileService::DuckDbProjectFileService(DuckDbManager &manager) : manager_(manager) {}

DuckDbProjectFileService::DuckDbProjectFileService() : manager_(DuckDbManager::instance()) {}

QString DuckDbProjectFileService::createProject(const QString &folder, const QString &name) {
    return QuindleProjectCreator::createProjectFile(manager_, folder, name);
}

void DuckDbProjectFileService::verifyProjectOpenable(const QString &path) {
    // Without a prompt every failure is thrown; the shell shows its own recovery dialog.
    KtoProjectOpenSupport::verifyProjectOpenable(manager_, path, nullptr);
}

QStringList DuckDbProjectFileService::takeOpenWarnings() { return manager_.takeOpenWarnings(); }

void DuckDbProjectFileService::openProject(const QString &path) { manager_.ensureOpen(path); }

void DuckDbProjectFileService::closeProject(bool skipCheckpoint) { manager_.closeProject(skipCheckpoint); }

bool DuckDbProjectFileService::isOpen() const { return manager_.isOpen(); }

QString DuckDbProjectFileService::projectPath() const { return manager_.projectPath(); }

std::optional<QString> DuckDbProjectFileService::backupAndRemoveWal(const QString &path) {
    return KtoProjectOpenSupport::backupAndRemoveWal(manager_, path);
}

void DuckDbProjectFileService::retryOpenAfterWalRemoval(const QString &path) {
    KtoProjectOpenSupport::retryOpenAfterWalRemoval(manager_, path);
}

void DuckDbProjectFileService::collectDiagnostics(const QString &path, const QString &phase,
                                                  const std::optional<QString> &error) {
    KtoProjectOpenSupport::collectDiagnostics(manager_, path, phase, error);
}

int DuckDbProjectFileService::cleanupTemporaryTaskTables(const std::function<bool()> &shouldStop) {
    return manager_.cleanupTemporaryTaskTables(shouldStop);
}

void DuckDbProjectFileService::cancelActiveOperation() { manager_.cancelActiveOperation(); }

} // namespace kto
