#pragma once

#include "model/settings/app_mode.h"
#include "model/settings/app_settings.h"
#include "model/task/raruzaziz_task.h"
#include "model/flow/flow_group_config.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace kto {

class DuckDbManager;

// The page's state that "Generate SQL Code" shows the script of, without running it.
struct GenerateSqlRequest {
    std::optional<QString> aclProjectPath;
    AppMode mode = AppMode::NotSelected;
    AppSettings settings;
    QList<TaskConnection> connections;
    std::optional<QString> currentFlowName;
    std::optional<QString> currentWorkflowPath;
    QList<FlowGroupConfig> flowGroups;
    QList<RaruzazizTask> tasks;
    std::optional<QString> projectName; // the open Korvel project's name
    std::optional<QString> projectPath; // the open .kto file
};

// The project's name for the script and its file: the name, else the project file's name without its
// extension, else "Untitled Project".
QString generatedSqlProjectName(const GenerateSqlRequest &request);
// Saved into the project only in the Korvel mode with a project file open; otherwise to a .sql file.
bool generatedSqlSavesIntoProject(const GenerateSqlRequest &request);
QString suggestedSqlScriptFileName(const QString &projectName);

// The script of the flow's runnable tasks (disabled tasks and those they block left out). Throws with
// the text the page shows after "Error generating SQL code: ". With a store, the charts of Visualization steps
// are saved into the project as the script is generated, so a script saved from it and run later shows them.
// No source is read in full: the checks that scan a whole input file are the run's.
QString generateSqlForDialog(const GenerateSqlRequest &request, DuckDbManager *visualizationStore = nullptr);

// A new row of kto_meta.sql_scripts with the script as it was generated; a blank description is NULL.
// A project this call had to open is closed again, also on failure. Returns the id; throws on failure.
QString storeGeneratedSqlScript(DuckDbManager &manager, const QString &projectPath, const QString &name,
                                const QString &description, const QString &body,
                                const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace kto
