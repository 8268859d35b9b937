#include "sqlgen/define_field_generator.h"
#include "sqlgen/sql_generator.h"

#include "macros/macro_do_payload.h"

#include "model/codecs/export_data_config.h"
#include "interpreter/sql_statement_splitter.h"
#include "model/task/execution_order.h"
#include "model/task/task_type_info.h"
#include "propagation/task_configuration_check.h"
#include "sqlgen/benford_generator.h"
#include "sqlgen/cleanse_fields_generator.h"
#include "sqlgen/count_total_statistics_generators.h"
#include "sqlgen/do_command_generators.h"
#include "sqlgen/duplicates_generator.h"
#include "sqlgen/export_generators.h"
#include "sqlgen/extract_append.h"
#include "sqlgen/find_replace_generator.h"
#include "sqlgen/flow_group_sql_emitter.h"
#include "sqlgen/import_data_generator.h"
#include "sqlgen/join_table_generator.h"
#include "sqlgen/pending_generators.h"
#include "sqlgen/sample_generator.h"
#include "sqlgen/script_header_generator.h"
#include "sqlgen/sequence_running_totals_generators.h"
#include "sqlgen/set_variable_generator.h"
#include "sqlgen/small_step_generators.h"
#include "sqlgen/sort_append_generators.h"
#include "sqlgen/sql_utils.h"
#include "sqlgen/summarize_crosstab_generators.h"
#include "sqlgen/text_to_columns_generators.h"
#include "sqlgen/unique_unpivot_generators.h"
#include "sqlgen/visualization_generator.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace kto {

using GenTask = generator::RaruzazizTask;

namespace {

// Export Data tasks share one type; the format word of the configuration picks the generator.
QString generateExportDataSql(const TaskSqlContext &context) {
    switch (ExportDataConfig::parseFormat(context.task.inputData)) {
    case ExportDataFormat::parquet: return generateExportToParquetSql(context);
    case ExportDataFormat::csv: return generateExportToDelimitedSql(context);
    case ExportDataFormat::excel: break;
    }
    return generateExportToExcelSql(context);
}

const char *macroBanner = "-- Macro design SQL: TaskNNN names below are logical names inside this Macro.\n"
                          "-- When called from a parent Flow, internal temps are prefixed at run time "
                          "(M_<macro>[_<loopValue>]_TaskNNN) so they do not collide with the parent.\n\n";

// A Macro task becomes one DO MACRO statement, which the interpreter expands when it runs.
QString generateMacroCallSql(const TaskSqlContext &context) {
    std::optional<QString> upstreamTable;
    if (context.upstream)
        upstreamTable = getTableNameForTask(context.task, context.upstream, &context.allTasks);
    return MacroDoPayload::generateDoMacroSql(context.task, upstreamTable, context.commentLevel);
}

// Each task id to the task of the last connection, in list order, that targets it.
QHash<QString, const GenTask *> dependencyMap(const QList<GenTask> &tasks) { return lastFeederByTargetId(tasks); }

QList<TaskConnection> connectionsOf(const QList<GenTask> &tasks) {
    QList<TaskConnection> connections;
    for (const GenTask &task : tasks)
        for (const generator::TaskConnection &connection : task.connections)
            connections.append({task.id, connection.targetId});
    return connections;
}

} // namespace

TaskSqlGenerator SqlGenerator::generatorFor(TaskType type) {
    switch (type) {
    case TaskType::openTable: return generateOpenTableSql;
    case TaskType::extractData: return generateExtractDataSql;
    case TaskType::sortData: return generateSortDataSql;
    case TaskType::joinTable: return generateJoinTableSql;
    case TaskType::append: return generateAppendSql;
    case TaskType::exportToExcel: return generateExportDataSql;
    case TaskType::comments: return generateCommentsSql;
    case TaskType::python: return generatePythonSql;
    case TaskType::externalScript: return generateExternalScriptSql;
    case TaskType::macroInput: return generateMacroInputSql;
    case TaskType::macroOutput: return generateMacroOutputSqlStub;
    case TaskType::runningTotals: return generateRunningTotalsSql;
    case TaskType::summarize: return generateSummarizeSql;
    case TaskType::duplicates: return generateDuplicatesSql;
    case TaskType::sample: return generateSampleSql;
    case TaskType::sequence: return generateSequenceSql;
    case TaskType::crosstab: return generateCrosstabSql;
    case TaskType::unpivot: return generateUnpivotSql;
    case TaskType::unique: return generateUniqueSql;
    case TaskType::defineField: return generateDefineFieldSql;
    case TaskType::cleanseFields: return generateCleanseFieldsSql;
    case TaskType::findAndReplace: return generateFindReplaceSql;
    case TaskType::textToColumns: return generateTextToColumnsSql;
    case TaskType::flattenFile: return generateFlattenFileSql;
    case TaskType::count: return generateCountSql;
    case TaskType::total: return generateTotalSql;
    case TaskType::statistics: return generateStatisticsSql;
    case TaskType::benfordAnalysis: return generateBenfordAnalysisSql;
    case TaskType::doScript: return generateDoScriptSql;
    case TaskType::doFlow: return generateDoFlowSql;
    case TaskType::setVariable: return generateSetVariableSql;
    case TaskType::exportToDelimited: return generateExportToDelimitedSql;
    case TaskType::visualization: return generateVisualizationSql;
    case TaskType::exportToPng: return generateExportToPngSql;
    case TaskType::importData: return generateImportDataSql;
    case TaskType::macro: return generateMacroCallSql;
    }
    return generatePendingTaskSql;
}

namespace {

bool readsNoInputTable(TaskType type) {
    switch (type) {
    case TaskType::openTable:
    case TaskType::importData:
    case TaskType::comments:
    case TaskType::doScript:
    case TaskType::doFlow:
    case TaskType::setVariable:
    case TaskType::externalScript:
    case TaskType::macroInput: return true;
    default: return false;
    }
}

// A Comments task that nothing feeds holds no table: a step reading through it would read a table named
// after the note, which is a catalog error at best and some other table of that name at worst.
std::optional<QString> inputFromEmptyNoteSql(const TaskSqlContext &context) {
    if (!context.upstream || readsNoInputTable(context.task.type))
        return std::nullopt;
    const GenTask &owner = taskOwningInPlaceTable(context.task, context.upstream, context.allTasks);
    if (owner.type != TaskType::comments || owner.id == context.task.id)
        return std::nullopt;
    return failingStepSql(context.task.name + QStringLiteral(": its input comes from the Comments task ") + owner.name +
                          QStringLiteral(", which holds no table — connect ") + context.task.name +
                          QStringLiteral(" to a task that makes one."));
}

bool makesOwnTable(TaskType type) {
    switch (type) {
    case TaskType::openTable:
    case TaskType::importData:
    case TaskType::exportToExcel:
    case TaskType::exportToDelimited:
    case TaskType::exportToPng:
    case TaskType::visualization:
    case TaskType::defineField:
    case TaskType::python:
    case TaskType::macro:
    case TaskType::macroOutput: return false;
    default: return !readsNoInputTable(type);
    }
}

// A name of only blanks would make a table whose name cannot be told from none in any list.
std::optional<QString> blankTableNameSql(const GenTask &task) {
    if (!makesOwnTable(task.type))
        return std::nullopt;
    const auto onlyBlanks = [](const QString &name) { return !name.isEmpty() && name.trimmed().isEmpty(); };
    if (!onlyBlanks(task.name) && !onlyBlanks(task.outputTableName))
        return std::nullopt;
    return failingStepSql(QStringLiteral("The output table name of this step is only blanks: give the task a name "
                                         "for its table."));
}

bool holdsNoStatement(const QString &sql) { return sql.trimmed().isEmpty() || isCommentOrBlankOnly(sql); }

QString taskLabel(const GenTask &task) {
    return TaskTypeInfo::getStyle(task.type).name + QStringLiteral(" \"") + task.name + QLatin1Char('"');
}

// A task whose configuration does not let its step do its work stops the run at itself, wherever it
// stands in the flow: a comment or a statement that does nothing in its place would run green.
std::optional<QString> unconfiguredStepSql(const GenTask &task) {
    const std::optional<QString> missing = TaskConfigurationCheck::missingConfiguration(task.type, task.inputData);
    if (!missing)
        return std::nullopt;
    return failingStepSql(taskLabel(task) + QStringLiteral(" is not configured: ") + *missing +
                          QStringLiteral(" — open its editor and complete it."));
}

// A step that writes no statement leaves its table as it was: the step after it would read whatever an
// earlier run, or another flow's step of the same id, left under that name, and at the flow's end the run
// would report work that was not done.
std::optional<QString> nothingWrittenSql(const TaskSqlContext &context, const QString &sql) {
    if (!makesOwnTable(context.task.type) || !holdsNoStatement(sql))
        return std::nullopt;
    for (const generator::TaskConnection &connection : context.task.connections) {
        const auto reader = std::find_if(context.allTasks.cbegin(), context.allTasks.cend(),
                                         [&](const GenTask &task) { return task.id == connection.targetId; });
        if (reader != context.allTasks.cend() && !readsNoInputTable(reader->type))
            return sql + failingStepSql(taskLabel(context.task) +
                                        QStringLiteral(" is not configured, so it writes no table for \"") +
                                        reader->name + QStringLiteral("\": open its editor and complete it."));
    }
    return sql + failingStepSql(taskLabel(context.task) +
                                QStringLiteral(" is not configured, so it writes no table: open its editor and "
                                               "complete it."));
}

} // namespace

QString SqlGenerator::_generateTaskCode(const TaskSqlContext &context) {
    if (const auto empty = inputFromEmptyNoteSql(context))
        return *empty;
    if (const auto blank = blankTableNameSql(context.task))
        return *blank;
    if (const auto unconfigured = unconfiguredStepSql(context.task))
        return *unconfigured;
    const QString sql = generatorFor(context.task.type)(context);
    return nothingWrittenSql(context, sql).value_or(sql);
}

QString SqlGenerator::generateTaskSql(const GenTask &task, const GenTask *upstream, const QList<GenTask> &allTasks,
                                      const QString &databasePath, DuckDbManager *visualizationStore) {
    return _generateTaskCode(
        {task, upstream, allTasks, QStringLiteral("high"), databasePath, false, visualizationStore});
}

QString GeneratorMacroTaskSql::taskSql(const GenTask &task, const GenTask *upstream, const QList<GenTask> &allTasks,
                                       const QString &projectPath, DuckDbManager &manager) const {
    return SqlGenerator::generateTaskSql(task, upstream, allTasks, projectPath, &manager);
}

QString GeneratorMacroTaskSql::tableNameForTask(const GenTask &task, const GenTask *upstream,
                                                const QList<GenTask> *allTasks) const {
    return getTableNameForTask(task, upstream, allTasks);
}

QString SqlGenerator::generateFlowTaskSql(const GenTask &task, const QList<GenTask> &allTasks,
                                          const QString &databasePath) {
    return generateTaskSql(task, dependencyMap(allTasks).value(task.id), allTasks, databasePath);
}

QString SqlGenerator::generateViewTablesAdhocSql(const GenTask &task, const QList<GenTask> &allTasks,
                                                 const AppSettings &settings, const QString &databasePath,
                                                 DuckDbManager *visualizationStore) {
    const GenTask *upstream = dependencyMap(allTasks).value(task.id);
    return _generateTaskCode(
        {task, upstream, allTasks, settings.commentDetailLevel, databasePath, true, visualizationStore});
}

QList<GenTask> SqlGenerator::_sortTasksTopologically(const QList<GenTask> &tasks) {
    return determineExecutionOrder(tasks, connectionsOf(tasks));
}

QString SqlGenerator::stepMarker(int step, const GenTask &task) {
    return sqlCommentLine(QStringLiteral("----------- Step ") + QString::number(step) + QStringLiteral(" -- ") +
                          task.name + QStringLiteral(" -- ") + taskTypeText(task.type) + QStringLiteral(" -----------"))
        .chopped(1);
}

GeneratedSqlScript SqlGenerator::generateSqlCode(const SqlScriptRequest &request) {
    const QList<GenTask> &tasks = request.tasks;
    const GeneratorTaskIndexScope index(tasks);
    GeneratedSqlScript script;
    QString &sql = script.text;
    sql = generateScriptHeader(request.projectName, request.customHeader, request.flowName, request.generatedAt);
    const QList<GenTask> ordered = _sortTasksTopologically(tasks);

    QSet<QString> orderedIds;
    for (const GenTask &task : ordered)
        orderedIds.insert(task.id);
    for (const GenTask &task : tasks)
        if (!orderedIds.contains(task.id))
            script.tasksLeftOut.append(task.name.isEmpty() ? task.id : task.name);
    // Nothing of a flow with a cycle runs: its steps would read tables the left-out tasks never wrote.
    if (!script.tasksLeftOut.isEmpty())
        sql += failingStepSql(QStringLiteral("Error: not written, on a cycle or downstream of one: ") +
                              script.tasksLeftOut.join(QStringLiteral(", "))) +
               QLatin1Char('\n');

    for (const GenTask &task : tasks)
        if (task.type == TaskType::macroInput) {
            sql += QString::fromUtf8(macroBanner);
            break;
        }

    const QHash<QString, const GenTask *> upstreamOf = dependencyMap(tasks);
    auto statements = [&](const GenTask &task, bool looping = false) {
        return _generateTaskCode({task, upstreamOf.value(task.id), tasks, request.settings.commentDetailLevel,
                                  request.databasePath, false, request.visualizationStore, request.workflowName,
                                  request.forViewing, request.runWidensCsvNumeric && !looping});
    };
    QList<const FlowGroupConfig *> looping;
    for (const FlowGroupConfig &group : request.flowGroups)
        if (group.isLooping())
            looping.append(&group);
    auto loopingGroupOf = [&](const QString &id) -> const FlowGroupConfig * {
        for (const FlowGroupConfig *group : looping)
            if (group->memberTaskIds.contains(id))
                return group;
        return nullptr;
    };

    QSet<const FlowGroupConfig *> written;
    int step = 0;
    for (const GenTask &task : ordered) {
        const FlowGroupConfig *group = loopingGroupOf(task.id);
        if (!group) {
            ++step;
            sql += stepMarker(step, task) + QLatin1Char('\n') + statements(task) + QStringLiteral("\n\n");
            continue;
        }
        if (written.contains(group))
            continue;
        // The block stands where the group's first member in run order stands.
        written.insert(group);
        QStringList members;
        for (const GenTask &member : ordered)
            if (group->memberTaskIds.contains(member.id)) {
                const QString body = statements(member, true);
                ++step;
                members.append(stepMarker(step, member) + QLatin1Char('\n') + body);
            }
        sql += FlowGroupSqlEmitter::emitLoopingGroup(*group, members) + QLatin1Char('\n');
    }
    return script;
}

} // namespace kto
