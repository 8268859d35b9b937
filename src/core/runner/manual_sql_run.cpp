#include "runner/manual_sql_run.h"

#include "project/duckdb_manager.h"
#include "runner/flow_runner.h"
#include "platform/credential_redaction.h"

#include <QFileInfo>
#include <iostream>

namespace kto {

QString manualSqlDatabasePath(const std::optional<QString> &projectPath, const std::optional<QString> &workflowPath,
                              const QString &scratchDatabasePath) {
    if (projectPath && !projectPath->isEmpty())
        return *projectPath;
    if (!workflowPath || workflowPath->isEmpty())
        return scratchDatabasePath;
    return flowRunDatabasePath(std::nullopt, workflowPath);
}

ManualSqlOutcome runManualSql(DuckDbManager &manager, const ManualSqlRequest &request) {
    ManualSqlOutcome outcome;
    outcome.databasePath =
        manualSqlDatabasePath(request.projectPath, request.workflowPath, request.scratchDatabasePath);
    std::cout << "Manual SQL: database " << outcome.databasePath.toStdString() << ", " << request.sqlCode.size()
              << " characters" << std::endl;
    bool openedHere = false;
    try {
        openedHere = manager.ensureOpen(outcome.databasePath);
        UnifiedRunOptions options;
        options.source = QStringLiteral("manual_entry");
        options.showProgress = true;
        options.feedback = request.feedback;
        options.endsCallerTransaction = true;
        outcome.result = executeSqlCodeUnified(manager, request.sqlCode, options);
        std::cout << "Manual SQL: " << outcome.result->successCount << " succeeded, " << outcome.result->errorCount
                  << " failed, " << outcome.result->queryResults.size() << " result sets" << std::endl;
    } catch (const std::exception &error) {
        outcome.failure = QString::fromUtf8(error.what());
        std::cout << "=== DuckDB Error ===\nError: " << redactSecrets(*outcome.failure).toStdString() << std::endl;
    }
    if (openedHere)
        manager.closeProject();
    return outcome;
}

} // namespace kto
