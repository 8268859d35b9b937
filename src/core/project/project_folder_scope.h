#pragma once

#include <QString>

namespace kto {

class DuckDbManager;

// For the length of a run of the project's SQL, relative paths mean the project's folder, as the checks of
// a model's paths read them: the engine reads and writes a relative path from the process's current
// folder, which becomes the project's, and its file_search_path is set to that folder too. Scopes nest and
// may overlap from several threads (a run and a preview); the first sets the folder, the last one out puts
// the folder before them back. The manager must have the project open.
class ProjectFolderScope {
public:
    explicit ProjectFolderScope(DuckDbManager &manager);
    ~ProjectFolderScope();
    ProjectFolderScope(const ProjectFolderScope &) = delete;
    ProjectFolderScope &operator=(const ProjectFolderScope &) = delete;

private:
    bool entered_ = false;
};

} // namespace kto
