#include "sqlgen/count_total_statistics_generators.h"

#include "model/config_text.h"
#include "model/statistic_computation.h"
#include "sqlgen/expression_slot.h"
#include "sqlgen/ko_fetch_rewrite.h"
#include "sqlgen/sql_utils.h"
#include "text/sql_text.h"

#include <QRegularExpression>
#include <optional>

namespace kto {

using GenTask = generator::RaruzazizTask;

namespace {

// The task's filter made ready for one statement: its condition, its first-records limit and where the rows
// are read from (a temporary copy when the condition uses Fetch).
struct ScalarFilter {
    QString condition;
    std::optional<QString> limit;
    bool usesFetch = false;
    KoFetchSql::FetchSource source;
    // The failing step when the condition is not one expression.
    std::optional<QString> refused;

    // "WHERE", or "QUALIFY" for a Fetch condition, which is a window over the copy.
    QString clause() const { return usesFetch ? QStringLiteral("QUALIFY ") : QStringLiteral("WHERE "); }
};

ScalarFilter scalarFilter(const GenTask &task, const QString &inputTable) {
    ScalarFilter filter;
    QString text = task.filter.value_or(QString());
    if (!text.isEmpty()) {
        // Digits only: a placeholder count is not read here and stays in the condition.
        static const QRegularExpression firstX(QStringLiteral("FIRSTX:(\\d+)"));
        if (const QRegularExpressionMatch match = firstX.match(text); match.hasMatch()) {
            filter.limit = match.captured(1);
            text.remove(QStringLiteral("FIRSTX:") + *filter.limit);
        }
        text = text.trimmed();
        filter.usesFetch = KoFetchRewrite::containsFetch(text);
        filter.condition = KoFetchSql::convertFilterToSql(text);
        if (!filter.condition.isEmpty())
            filter.refused = refusedExpressionStep(QStringLiteral("Filter"), filter.condition);
    }
    filter.source = KoFetchSql::materializeSourceForFetch(task.name, filter.usesFetch, inputTable);
    return filter;
}

QString variableName(const TaskSqlContext &context, const QString &base) {
    return context.viewTablesAdhoc ? base : quoteFlowVariableName(base, context.task.name);
}

QString inputTableOf(const TaskSqlContext &context) {
    return quoteTableName(getTableNameForTask(context.task, context.upstream, &context.allTasks));
}

QString createTable(const GenTask &task) {
    return QStringLiteral("CREATE OR REPLACE TABLE ") + quoteTableName(task.name) + QStringLiteral(" AS\n");
}

QString cleanup(const ScalarFilter &filter) {
    return filter.source.cleanup.isEmpty() ? QString() : filter.source.cleanup + QLatin1Char('\n');
}

// A task without its field copies its input, so the steps after it still find a table.
QString mirrorOfSource(const TaskSqlContext &context, const char *comment) {
    QString sql;
    if (context.high())
        sql += QString::fromUtf8(comment);
    return sql + createTable(context.task) + QStringLiteral("SELECT * FROM ") + inputTableOf(context) +
           QStringLiteral(";\n");
}

// "WITH src AS (" and the filtered rows; the caller closes the block.
QString filteredSource(const ScalarFilter &filter) {
    QString sql = QStringLiteral("WITH src AS (\n  SELECT * FROM ") + filter.source.table + QLatin1Char('\n');
    if (!filter.condition.isEmpty())
        sql += QStringLiteral("  ") + filter.clause() + filter.condition + QLatin1Char('\n');
    if (filter.limit)
        sql += QStringLiteral("  LIMIT ") + *filter.limit + QLatin1Char('\n');
    return sql;
}

QString countStatement(const ScalarFilter &filter) {
    const QString select = QStringLiteral("SELECT COUNT(*) as record_count");
    if (!filter.usesFetch && !filter.limit)
        return select + QStringLiteral(" FROM ") + filter.source.table +
               (filter.condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + filter.condition) +
               QLatin1Char(';');
    // The limit belongs to the filtered rows, so they are counted from a subquery.
    QString inner = QStringLiteral("  SELECT * FROM ") + filter.source.table;
    if (!filter.condition.isEmpty())
        inner += QStringLiteral("\n  ") + filter.clause() + filter.condition;
    if (filter.limit)
        inner += QStringLiteral(" LIMIT ") + *filter.limit;
    return select + QStringLiteral(" FROM (\n") + inner + QStringLiteral("\n) AS __kto_filtered;");
}

QString setVariable(const QString &name, const QString &value) {
    return QStringLiteral("SET VARIABLE ") + name + QStringLiteral(" = (") + value + QStringLiteral(");\n");
}

} // namespace

QString generateCountSql(const TaskSqlContext &context) {
    const GenTask &task = context.task;
    const ScalarFilter filter = scalarFilter(task, inputTableOf(context));
    if (filter.refused)
        return *filter.refused;
    const QString variable = variableName(context, QStringLiteral("vCount"));
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name + QStringLiteral(" - Count records"));
    sql += filter.source.setup + createTable(task) + countStatement(filter) + QStringLiteral("\n\n");
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Set ") +
                              (context.viewTablesAdhoc ? QStringLiteral("session") : QStringLiteral("flow")) +
                              QStringLiteral(" variable ") + variable +
                              QStringLiteral(" from record_count (read later with getvariable(...))"));
    sql += setVariable(variable, QStringLiteral("SELECT record_count FROM ") + quoteTableName(task.name) +
                                     QStringLiteral(" LIMIT 1"));
    return sql + cleanup(filter);
}

QString generateTotalSql(const TaskSqlContext &context) {
    const GenTask &task = context.task;
    const QStringList fields = splitCommaList(task.inputData);
    if (fields.isEmpty())
        return mirrorOfSource(context, "-- No fields specified for totaling; output table mirrors source\n");

    const ScalarFilter filter = scalarFilter(task, inputTableOf(context));
    if (filter.refused)
        return *filter.refused;
    // The base names field propagation gives the variables: vTotal alone, else vTotal1, vTotal2, ...
    QStringList bases;
    for (qsizetype i = 0; i < fields.size(); ++i)
        bases.append(fields.size() == 1 ? QStringLiteral("vTotal") : QStringLiteral("vTotal") + QString::number(i + 1));
    QStringList sums;
    QStringList rows;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString agg = QStringLiteral("__agg_") + QString::number(i);
        sums.append(QStringLiteral("SUM(") + quoteFieldName(fields.at(i)) + QStringLiteral(") AS ") + agg);
        rows.append(QStringLiteral("SELECT ") + duckDbSqlStringLiteral(bases.at(i)) +
                    QStringLiteral(" AS variable_name, ") + duckDbSqlStringLiteral(fields.at(i)) +
                    QStringLiteral(" AS Field_Totalled, ") + agg + QStringLiteral(" AS \"Sum\" FROM agg"));
    }
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name +
                              QStringLiteral(" - Total fields (tidy rows + flow variables vTotal / vTotalN)"));
    sql += filter.source.setup + createTable(task) + filteredSource(filter) + QStringLiteral("), agg AS (\n  SELECT ") +
           sums.join(QStringLiteral(", ")) + QStringLiteral("\n  FROM src\n)\n") +
           rows.join(QStringLiteral("\nUNION ALL\n")) + QStringLiteral("\n;\n\n");
    if (context.high())
        sql += context.viewTablesAdhoc
                   ? QStringLiteral(
                         "-- Session variables for totals (ad-hoc; bare names; read later with getvariable(...))\n")
                   : sqlCommentLine(QStringLiteral("Flow variables for totals (name.") + task.name +
                                    QStringLiteral("; read later with getvariable(...))"));
    // Rows are found by the bare base, whatever name the variable is given.
    for (const QString &base : bases)
        sql += setVariable(variableName(context, base), QStringLiteral("SELECT \"Sum\" FROM ") +
                                                            quoteTableName(task.name) +
                                                            QStringLiteral(" WHERE variable_name = ") +
                                                            duckDbSqlStringLiteral(base) + QStringLiteral(" LIMIT 1"));
    return sql + cleanup(filter);
}

QString generateStatisticsSql(const TaskSqlContext &context) {
    const GenTask &task = context.task;
    const QString field = task.inputData.trimmed();
    if (field.isEmpty())
        return mirrorOfSource(context, "-- No numeric field configured; mirror source schema\n");

    const ScalarFilter filter = scalarFilter(task, inputTableOf(context));
    if (filter.refused)
        return *filter.refused;
    const QList<StatisticComputationSpec> &specs = builtinStatisticComputationSpecs();
    QStringList items;
    for (const StatisticComputationSpec &spec : specs)
        items.append(spec.sqlExpression(quoteFieldName(field)) + QStringLiteral(" AS ") +
                     quoteTableName(spec.columnName));
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name +
                              QStringLiteral(" - Column statistics (single query + scalar variables)"));
    sql += filter.source.setup + createTable(task) + filteredSource(filter) + QStringLiteral(")\nSELECT ") +
           items.join(QStringLiteral(",\n  ")) + QStringLiteral("\nFROM src;\n\n");
    if (context.high())
        sql += context.viewTablesAdhoc
                   ? QStringLiteral("-- Session variables (ad-hoc): simple names vMin, vMax, … (no task suffix); SET "
                                    "copies column → variable.\n")
                   : sqlCommentLine(QStringLiteral("Session variables: human-friendly names (vAvg.") + task.name +
                                    QStringLiteral(", …) hold the same numeric values as the SELECT aliases above "
                                                   "(avg_value, …); SET copies column → variable.")) +
                         sqlCommentLine(QStringLiteral("Session variables (read later with getvariable(...)) — "
                                                       "qualified names ") +
                                        task.name);
    for (const StatisticComputationSpec &spec : specs)
        sql += setVariable(variableName(context, spec.variableName),
                           QStringLiteral("SELECT ") + quoteTableName(spec.columnName) + QStringLiteral(" FROM ") +
                               quoteTableName(task.name) + QStringLiteral(" LIMIT 1"));
    return sql + cleanup(filter);
}

} // namespace kto
