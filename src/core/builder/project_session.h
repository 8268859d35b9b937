#pragma once

#include "model/settings/app_mode.h"
#include "project/result_row.h"

#include <QSet>
#include <QStringList>
#include <optional>

namespace kto {

// What the builder page knows of the open project: the mode (fixed for the page's life), the project
// files and the lists the sidebar shows. The lists are caches: every change to the project reloads the
// matching list as a whole.
struct ProjectSession {
    AppMode mode = AppMode::NotSelected;

    std::optional<QString> ktoProjectPath;
    std::optional<QString> ktoProjectName;
    std::optional<QString> aclProjectPath;
    std::optional<QString> projectName; // the ACL project's name

    QStringList ktoTableNames;
    QSet<QString> benfordResultTables;
    bool isLoadingKtoTables = false;
    ResultRows sqlScripts; // script_id, name, description, is_favorite
    ResultRows flows;      // flow_id, name, description, is_active
    ResultRows visualizations;
    ResultRows macros;
    bool isLoadingKtoMetadata = false;

    QStringList aclTableNames, aclScriptNames, aclFlowNames, aclLogNames;

    bool isQuindle() const { return mode == AppMode::Quindle; }
    bool hasKtoProject() const { return ktoProjectPath && !ktoProjectPath->trimmed().isEmpty(); }

    // Forgets the project and every list; the mode stays.
    void clearProject() {
        const AppMode kept = mode;
        *this = ProjectSession();
        mode = kept;
    }
};

} // namespace kto
