/*
 * Keeps one process-wide record, behind its own lock, of how many scopes are entered and which
 * current folder was there before the first. A constructor counts itself in after the engine's
 * search path is set, and the destructor that brings the count to zero restores the folder.
 */
#include "project/project_folder_scope.h"

#include "project/duckdb_manager.h"
#include "text/sql_quoting.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>
#include <stdexcept>

namespace kto {

namespace {

struct FolderState {
    std::mutex lock;
    int depth = 0;
    QString before;
};

FolderState &state() {
    static FolderState folders;
    return folders;
}

} // namespace

ProjectFolderScope::ProjectFolderScope(DuckDbManager &manager) {
    const QString project = manager.projectPath().trimmed();
    if (project.isEmpty())
        return;
    const QString folder = QFileInfo(project).absolutePath();
    // The setting is a comma-separated list: a folder with a comma in its name is found through the
    // current folder alone.
    if (!folder.contains(QLatin1Char(',')))
        manager.execute(QStringLiteral("SET file_search_path = ") + duckDbSingleQuotedPath(folder));
    {
        FolderState &folders = state();
        std::lock_guard guard(folders.lock);
        if (folders.depth == 0)
            folders.before = QDir::currentPath();
        // Done before the count is raised: a throw here leaves the count as it was, and no
        // destructor runs for a scope whose constructor threw.
        if (QDir::currentPath() != folder && !QDir::setCurrent(folder))
            throw std::runtime_error("The project's folder cannot be made the run's folder: " + folder.toStdString());
        ++folders.depth;
        entered_ = true;
    }
}

ProjectFolderScope::~ProjectFolderScope() {
    if (!entered_)
        return;
    FolderState &folders = state();
    std::lock_guard guard(folders.lock);
    if (--folders.depth == 0)
        QDir::setCurrent(folders.before);
}

} // namespace kto
