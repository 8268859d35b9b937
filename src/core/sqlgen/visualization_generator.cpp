/*
 * Builds the query that feeds a chart and, when the context holds a store, saves the chart's
 * record to the project database while the SQL is being generated. The steps run in a fixed order:
 * check the setup, resolve the source table, save the record, build the query. An incomplete setup
 * or a missing database path yields kNoRows, and exceptions from saving or building become a
 * failing step's SQL instead of leaving the generator.
 */
#include "sqlgen/visualization_generator.h"

#include "project/duckdb_manager.h"
#include "sqlgen/sql_utils.h"
#include "visualization/visualization_queries.h"
#include "visualization/visualization_record.h"

#include <stdexcept>

namespace kto {

namespace {

// A valid statement with an empty result, so a step without a chart still gives the script
// something to run.
const QString kNoRows = QStringLiteral("SELECT 1 WHERE 1 = 0;");

// Inserts or updates the stored chart; returns the comment line, or throws.
QString saveChart(const TaskSqlContext &context, const VisualizationFlowTaskConfig &config,
                  const VisualizationConfig &chart, const QString &sourceTable) {
    // The store is dereferenced unchecked, so the caller must make sure that it is set.
    DuckDbManager &manager = *context.visualizationStore;
    // The store is the run's own database: a project open on another file is never closed under a run.
    if (manager.isOpen() && !DuckDbManager::sameProjectPath(manager.projectPath(), context.databasePath))
        throw std::runtime_error("the open project is not " + context.databasePath.toStdString());
    manager.ensureOpen(context.databasePath);
    // The lookup by id decides between update and insert further down, and supplies the creation
    // date to carry over.
    const std::optional<VisualizationRecord> stored =
        VisualizationRepository::loadById(manager, config.visualizationId);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    VisualizationCreationSource source;
    source.type = VisualizationCreationSourceType::flow;
    source.taskId = context.task.id;
    source.taskName = context.task.name;
    if (context.workflowName && !context.workflowName->trimmed().isEmpty())
        source.flowName = context.workflowName->trimmed();
    // An existing record keeps its creation date when it has one; otherwise now is used, the same
    // instant that is passed as the last argument.
    const VisualizationRecord record =
        config.copyWith(chart).toRecord(sourceTable, sourceTable, source,
                                        stored && stored->createdDate ? stored->createdDate : std::optional(now), now);
    if (stored)
        VisualizationRepository::update(manager, record);
    else
        VisualizationRepository::insert(manager, record);
    return sqlCommentLine(
        (stored ? QStringLiteral("Updated visualization \"") : QStringLiteral("Created visualization \"")) +
        record.name + QStringLiteral("\"."));
}

} // namespace

QString generateVisualizationSql(const TaskSqlContext &context) {
    const std::optional<VisualizationFlowTaskConfig> config =
        VisualizationFlowTaskConfig::tryParse(context.task.inputData);
    if (!config || !config->hasName() || !config->hasRequiredChartFields())
        return sqlCommentLine(QStringLiteral("Visualization task \"") + context.task.name +
                              QStringLiteral("\" is not fully configured.")) +
               QStringLiteral("-- Set Visualization Name and chart fields before running the flow.\n") + kNoRows;
    const QString displayName =
        (config->visualizationName.trimmed().isEmpty() ? context.task.name : config->visualizationName).trimmed();
    const QString sourceTable = getTableNameForTask(context.task, context.upstream, &context.allTasks);
    const VisualizationConfig chart = config->config.withSourceTable(sourceTable);
    // These lines appear at every level but "none", a wider rule than context.high().
    const bool comments = context.commentLevel != QLatin1String("none");

    QString sql;
    if (comments)
        sql += sqlCommentLine(QStringLiteral("Visualization: ") + displayName) +
               sqlCommentLine(QStringLiteral("Source table: ") + sourceTable) +
               sqlCommentLine(QStringLiteral("Chart: ") + visualizationChartTypeLabel(chart.chartType));
    if (context.databasePath.trimmed().isEmpty())
        return sql + QStringLiteral("-- No project database path; visualization was not saved.\n") + kNoRows;
    // Without a store the save is skipped and the query is still built. The save comes first, so a
    // chart whose query then fails to build has already been stored.
    if (context.visualizationStore) {
        try {
            const QString saved = saveChart(context, *config, chart, sourceTable);
            if (comments)
                sql += saved;
        } catch (const std::exception &error) {
            // Returning here leaves the chart query out: the step reports the failed save instead
            // of showing a chart that was not stored.
            return sql + failingStepSql(QStringLiteral("Visualization \"") + context.task.name +
                                        QStringLiteral("\": failed to save visualization: ") + errorText(error));
        }
    }
    try {
        // Scatter charts have their own builder; every other chart type goes through the pie
        // aggregation builder, so a new type lands there unless it gets a branch.
        const QString query = chart.chartType == VisualizationChartType::scatter
                                  ? ScatterQueryBuilder::build(chart)
                                  : PieAggregationQueryBuilder::build(chart);
        return (sql + query.trimmed()).trimmed();
    } catch (const std::exception &error) {
        return sql + failingStepSql(QStringLiteral("Visualization \"") + context.task.name +
                                    QStringLiteral("\": could not build chart query: ") + errorText(error));
    }
}

} // namespace kto
