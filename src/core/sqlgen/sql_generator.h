#pragma once

#include "macros/macro_sql_expander.h"
#include "model/settings/app_settings.h"
#include "model/task/generator_task.h"
#include "model/flow/flow_group_config.h"
#include "sqlgen/task_sql_context.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

struct SqlScriptRequest {
    QList<generator::RaruzazizTask> tasks;
    QString projectName;
    AppSettings settings;                // commentDetailLevel only
    std::optional<QString> customHeader; // the callers pass it when the settings ask for one
    std::optional<QString> flowName;
    // The flow's name as the user gave it (flowName is the file's); charts the run saves record it.
    std::optional<QString> workflowName;
    QString databasePath;
    QList<FlowGroupConfig> flowGroups;
    QDateTime generatedAt = QDateTime::currentDateTime();
    // Where the Visualization steps save their charts: given when the script is generated to be run, or
    // to be viewed and saved.
    DuckDbManager *visualizationStore = nullptr;
    // Generated to be viewed: no source is read in full (see TaskSqlContext::forViewing).
    bool forViewing = false;
    // The run reads a CSV import's Numeric columns as narrow as its file allows and checks its table right
    // after its step (see TaskSqlContext::runWidensCsvNumeric); the steps of a looping group keep the wide type.
    bool runWidensCsvNumeric = false;
};

struct GeneratedSqlScript {
    QString text;
    // Tasks on a cycle, or downstream of one, that have no place in the run order and are not written.
    // The script names them too; a runner must not report such a flow as run in full.
    QStringList tasksLeftOut;
};

// Turns one flow into one DuckDB SQL script: header, then one marked step per task in run order, each
// written by the generator of its task type; looping flow groups become one loop block.
class SqlGenerator {
public:
    static GeneratedSqlScript generateSqlCode(const SqlScriptRequest &request);

    // The statements of one task, by its type.
    static QString _generateTaskCode(const TaskSqlContext &context);
    // One task of a macro, expanded at run time: comment level "high".
    static QString generateTaskSql(const generator::RaruzazizTask &task, const generator::RaruzazizTask *upstream,
                                   const QList<generator::RaruzazizTask> &allTasks, const QString &databasePath,
                                   DuckDbManager *visualizationStore = nullptr);
    // One task's statements as the run of its flow writes them (comment level "high"); no chart is saved.
    static QString generateFlowTaskSql(const generator::RaruzazizTask &task,
                                       const QList<generator::RaruzazizTask> &allTasks, const QString &databasePath);
    // One task run directly on a table from the View Tables page.
    static QString generateViewTablesAdhocSql(const generator::RaruzazizTask &task,
                                              const QList<generator::RaruzazizTask> &allTasks,
                                              const AppSettings &settings, const QString &databasePath,
                                              DuckDbManager *visualizationStore = nullptr);
    static QList<generator::RaruzazizTask> _sortTasksTopologically(const QList<generator::RaruzazizTask> &tasks);

    // The one generator of a task type. Types whose generator is still to come return the stand-in that
    // writes their unconfigured comment.
    static TaskSqlGenerator generatorFor(TaskType type);
    // "-- ----------- Step n -- name -- TaskType.x -----------"
    static QString stepMarker(int step, const generator::RaruzazizTask &task);
};

// The generator behind a macro instance expanded at run time (DO MACRO): each inner task at comment level
// "high", its charts saved to the project being run.
class GeneratorMacroTaskSql final : public MacroTaskSqlSource {
public:
    QString taskSql(const generator::RaruzazizTask &task, const generator::RaruzazizTask *upstream,
                    const QList<generator::RaruzazizTask> &allTasks, const QString &projectPath,
                    DuckDbManager &manager) const override;
    QString tableNameForTask(const generator::RaruzazizTask &task, const generator::RaruzazizTask *upstream,
                             const QList<generator::RaruzazizTask> *allTasks) const override;
};

} // namespace kto
