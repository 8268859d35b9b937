#pragma once

#include "runner/script_run.h"

#include <QString>
#include <optional>

namespace kto {

class DuckDbManager;

// Where typed SQL runs: the open project, else a database beside the open flow file named after it,
// else the scratch database.
QString manualSqlDatabasePath(const std::optional<QString> &projectPath, const std::optional<QString> &workflowPath,
                              const QString &scratchDatabasePath);

struct ManualSqlRequest {
    QString sqlCode;
    std::optional<QString> projectPath;
    std::optional<QString> workflowPath;
    QString scratchDatabasePath; // used only without a project and a flow file
    ScriptRunFeedback *feedback = nullptr;
};

struct ManualSqlOutcome {
    QString databasePath;
    std::optional<ScriptRunResult> result; // none when the database could not be opened or the run threw
    std::optional<QString> failure;        // the text of what was thrown
};

// Runs typed SQL under the "manual_entry" label with progress, on the chosen database. A database other
// than the project is opened for the run and closed (checkpointed) afterwards. Never throws. Blocking:
// for a worker thread.
ManualSqlOutcome runManualSql(DuckDbManager &manager, const ManualSqlRequest &request);

} // namespace kto
