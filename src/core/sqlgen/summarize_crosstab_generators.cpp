/*
 * Writes the DuckDB SQL for two grouping steps: a Summarize, built as a GROUP BY, and a Crosstab,
 * built as a PIVOT. Both parse the task's text into a config, turn its value specs into aggregates
 * through crosstabAggregateSql, and return a CREATE OR REPLACE TABLE statement named after the
 * task. A Crosstab that lacks row or column fields is handed to summarizeSql as a Summarize config
 * instead. The code assembles text and runs no SQL itself.
 */
#include "sqlgen/summarize_crosstab_generators.h"

#include "model/codecs/summarize_config.h"
#include "propagation/output_field_names.h"
#include "sqlgen/sql_utils.h"
#include "text/sql_text.h"

#include <QHash>

namespace kto {

using GenTask = generator::RaruzazizTask;

namespace {

const QString separator = QStringLiteral(", ");

// "field:method", or "field:concat:separator", then "=>" and the output name when one is given.
QString valueSpecComment(const CrosstabAggSpec &spec, const QString &outputName = {}) {
    QString item = spec.fieldName() + QLatin1Char(':') + crosstabAggMethodWord(spec.method());
    if (spec.method() == CrosstabAggMethod::concat)
        item += QLatin1Char(':') + spec.separator();
    return outputName.isEmpty() ? item : item + QStringLiteral("=>") + outputName;
}

// The aliases of the value specs: the numbered crosstab alias for a field aggregated more than once,
// empty (the field's own name) for the others.
QStringList repeatedFieldAliases(const QList<CrosstabAggSpec> &specs) {
    QHash<QString, int> uses;
    for (const CrosstabAggSpec &spec : specs)
        ++uses[spec.fieldName()];
    // A SummarizeConfig is built here just to borrow its output naming, so a Crosstab and a
    // Summarize name repeated fields alike. The names are read by position and must stay in step
    // with specs.
    const QStringList names = SummarizeConfig({}, specs, {}).valueOutputNames();
    QStringList aliases;
    // With specs on Amount, Amount and Qty the uses are 2 and 1: both Amount entries get their
    // names, and Qty gets an empty string, which crosstabAggregateSql reads as no alias.
    for (qsizetype i = 0; i < specs.size(); ++i)
        aliases.append(uses.value(specs.at(i).fieldName()) > 1 ? names.at(i) : QString());
    return aliases;
}

// One group field in two forms. For a plain field the expression is the quoted name; for a date
// part it is a computed value, so the output name has to be kept apart from it.
struct GroupItem {
    QString expression; // what the rows are grouped and presorted by
    QString outputName;
};

GroupItem groupItem(const QString &entry) {
    // Date parts apply whatever the field's type; the suffixes are the ones field propagation predicts.
    const SummarizeGroupColumn column = summarizeGroupColumn(entry, QStringLiteral("Datetime"));
    const QString field = quoteFieldName(column.fieldName);
    // Weekday needs its own branch, since EXTRACT gives a number and the output shows a name.
    // DuckDB counts DOW from 0 for Sunday to 6 for Saturday; a null date matches no WHEN and stays
    // null. The names are text, so a presort puts Friday before Monday.
    if (column.datePart == QLatin1String("weekday"))
        return {
            QStringLiteral("CASE EXTRACT(DOW FROM ") + field +
                QStringLiteral(") WHEN 0 THEN 'Sunday' WHEN 1 THEN 'Monday' WHEN 2 THEN 'Tuesday' WHEN 3 THEN "
                               "'Wednesday' WHEN 4 THEN 'Thursday' WHEN 5 THEN 'Friday' WHEN 6 THEN 'Saturday' END"),
            column.outputName};
    // Other date parts go into EXTRACT by their own word, so a new part works here without a
    // change as long as DuckDB knows that word.
    if (!column.datePart.isEmpty())
        return {QStringLiteral("EXTRACT(") + column.datePart.toUpper() + QStringLiteral(" FROM ") + field +
                    QLatin1Char(')'),
                column.outputName};
    return {field, column.fieldName.trimmed()};
}

} // namespace

// Picks the aggregate by method, then adds the alias. For the values null, '', 'a' and 'a',
// countAll gives 4, countDistinct 3, countDistinctNonNull 2, countNull 1, countBlank 2 and
// countNonBlank 2. Pass inputOrder as true just when the query reads a table directly, since the
// ORDER BY it adds names rowid.
QString crosstabAggregateSql(const CrosstabAggSpec &spec, const QString &alias, bool inputOrder) {
    const QString field = quoteFieldName(spec.fieldName());
    const QString inOrder = inputOrder ? QStringLiteral(" ORDER BY rowid") : QString();
    const QString length = QStringLiteral("LENGTH(CAST(") + field + QStringLiteral(" AS VARCHAR))");
    const QString blank = field + QStringLiteral(" IS NULL OR CAST(") + field + QStringLiteral(" AS VARCHAR) = ''");
    QString sql;
    switch (spec.method()) {
    case CrosstabAggMethod::concat:
        // Two separators meet here: the file's constant parts the SQL arguments, while
        // spec.separator() is the text placed between the joined values and goes in as a string
        // literal.
        sql = QStringLiteral("string_agg(") + field + separator + duckDbSqlStringLiteral(spec.separator()) + inOrder +
              QLatin1Char(')');
        break;
    case CrosstabAggMethod::first:
    case CrosstabAggMethod::last:
        // Without inputOrder there is no ORDER BY, and the row taken depends on the order in which
        // the engine delivers the rows.
        sql = crosstabAggMethodWord(spec.method()) + QLatin1Char('(') + field + inOrder + QLatin1Char(')');
        break;
    case CrosstabAggMethod::countAll: sql = QStringLiteral("COUNT(*)"); break;
    // An empty value counts as one value of its own, as the records show it.
    case CrosstabAggMethod::countDistinct:
        // COUNT(DISTINCT) passes over nulls. COUNT(*) being larger than COUNT of the field shows
        // that there are some, and together they add 1, however many there are.
        sql = QStringLiteral("(COUNT(DISTINCT ") + field + QStringLiteral(") + CASE WHEN COUNT(*) > COUNT(") + field +
              QStringLiteral(") THEN 1 ELSE 0 END)");
        break;
    case CrosstabAggMethod::countDistinctNonNull:
        sql = QStringLiteral("COUNT(DISTINCT ") + field + QLatin1Char(')');
        break;
    case CrosstabAggMethod::countNull: sql = QStringLiteral("(COUNT(*) - COUNT(") + field + QStringLiteral("))"); break;
    case CrosstabAggMethod::countBlank:
        sql = QStringLiteral("COUNT(*) FILTER (WHERE ") + blank + QLatin1Char(')');
        break;
    case CrosstabAggMethod::countNonBlank:
        // The brackets after NOT are needed: blank is an OR of two tests, and NOT would otherwise
        // apply to the first one alone.
        sql = QStringLiteral("COUNT(*) FILTER (WHERE NOT (") + blank + QStringLiteral("))");
        break;
    case CrosstabAggMethod::percentile:
        // QUANTILE_CONT takes a fraction from 0 to 1, hence the division by 100. It interpolates
        // between neighbouring values, so the result need not occur in the data.
        sql = QStringLiteral("QUANTILE_CONT(") + field + QStringLiteral(", ") + sqlNumberText(spec.percent() / 100) +
              QLatin1Char(')');
        break;
    case CrosstabAggMethod::longest:
    case CrosstabAggMethod::shortest:
        // Sorts by text length and takes the first value. NULLS LAST keeps a null, whose length is
        // null too, from being picked while the group holds a real value. With 'ab', 'abc' and
        // 'xyz' in row order, longest gives 'abc', because rowid settles the tie.
        sql = QStringLiteral("first(") + field + QStringLiteral(" ORDER BY ") + length +
              (spec.method() == CrosstabAggMethod::longest ? QStringLiteral(" DESC") : QStringLiteral(" ASC")) +
              QStringLiteral(" NULLS LAST") + (inputOrder ? QStringLiteral(", rowid") : QString()) + QLatin1Char(')');
        break;
    case CrosstabAggMethod::stdDev: sql = QStringLiteral("STDDEV_SAMP(") + field + QLatin1Char(')'); break;
    case CrosstabAggMethod::variance: sql = QStringLiteral("VAR_SAMP(") + field + QLatin1Char(')'); break;
    // The remaining methods use their own word as the SQL function name, so a new method whose
    // word is not a DuckDB aggregate needs its own case above.
    default: sql = crosstabAggMethodWord(spec.method()).toUpper() + QLatin1Char('(') + field + QLatin1Char(')');
    }
    return alias.isEmpty() ? sql : sql + QStringLiteral(" AS ") + quoteTableName(alias);
}

namespace {

// totals: without group fields the value specs are computed over the whole input (a Summarize task does so;
// a Crosstab falling back here copies its input).
QString summarizeSql(const TaskSqlContext &context, const SummarizeConfig &config, bool totals) {
    // The two forms without group fields return early; the rest builds one grouped SELECT from the
    // items list. The order of appending is the column order of the output: group fields,
    // aggregates, other fields, record count.
    const GenTask &task = context.task;
    const bool high = context.high();
    QString sql;
    if (high)
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name + QStringLiteral(" - Summarize data (GROUP BY)"));
    const QString input = quoteTableName(getTableNameForTask(task, context.upstream, &context.allTasks));
    const QString output = quoteTableName(task.name);
    const QList<CrosstabAggSpec> &specs = config.valueSpecs();
    const QStringList valueNames = config.valueOutputNames();
    if (totals && config.summarizeOnFields().isEmpty() && !specs.isEmpty()) {
        // The aggregates of the whole input: one row, as the fields the task lists say.
        QStringList items;
        for (qsizetype i = 0; i < specs.size(); ++i)
            items.append(crosstabAggregateSql(specs.at(i), valueNames.at(i), true));
        return sql + QStringLiteral("-- No group by fields: one row of the aggregates of every row\n") +
               QStringLiteral("CREATE OR REPLACE TABLE ") + output + QStringLiteral(" AS\nSELECT ") +
               items.join(separator) + QStringLiteral("\nFROM ") + input + QStringLiteral(";\n");
    }
    // Reached when there are no value specs, or from a Crosstab without row fields. The input is
    // copied as it is, with no record count column.
    if (config.summarizeOnFields().isEmpty())
        return sql + QStringLiteral("-- No group by fields specified\nCREATE OR REPLACE TABLE ") + output +
               QStringLiteral(" AS\nSELECT * FROM ") + input + QStringLiteral(";\n");
    if (high)
        sql += sqlCommentLine(QStringLiteral("Group by fields: ") + config.summarizeOnFields().join(separator));

    QStringList items;
    QStringList groupBy;
    QStringList outputNames;
    for (const QString &entry : config.summarizeOnFields()) {
        const GroupItem item = groupItem(entry);
        items.append(item.expression == quoteFieldName(item.outputName)
                         ? item.expression
                         : item.expression + QStringLiteral(" as ") + quoteFieldName(item.outputName));
        // Grouping repeats the expression rather than the alias, so an output name that equals an
        // input column cannot change what the rows are grouped by.
        groupBy.append(item.expression);
        outputNames.append(item.outputName);
    }
    // The statement stays open after SELECT. At the high level the comment lines below land
    // between SELECT and its columns, so each has to end with a line break, or it would comment
    // out the column list.
    sql += QStringLiteral("CREATE OR REPLACE TABLE ") + output + QStringLiteral(" AS\nSELECT ");

    if (!specs.isEmpty()) {
        QStringList described;
        for (qsizetype i = 0; i < specs.size(); ++i) {
            described.append(valueSpecComment(specs.at(i), valueNames.at(i)));
            items.append(crosstabAggregateSql(specs.at(i), valueNames.at(i), true));
        }
        if (high)
            sql += QLatin1Char('\n') + sqlCommentLine(QStringLiteral("Aggregate fields: ") + described.join(separator));
    }
    if (!config.otherFields().isEmpty()) {
        if (high)
            sql += QLatin1Char('\n') +
                   sqlCommentLine(QStringLiteral("Other fields included: ") + config.otherFields().join(separator));
        // A field that is not grouped must sit inside an aggregate. ANY_VALUE picks for each field
        // on its own, so two carried fields of one group may come from different rows.
        for (const QString &field : config.otherFields())
            items.append(QStringLiteral("ANY_VALUE(") + quoteFieldName(field) + QStringLiteral(") as ") +
                         quoteFieldName(field));
    }
    // The count column's name is worked out from the names already in the select list. A new kind
    // of output column has to be added to this sum as well.
    const QString countName = summarizeGroupRecordCountColumnName(outputNames + valueNames + config.otherFields());
    if (high)
        sql += QLatin1Char('\n') + sqlCommentLine(QStringLiteral("Records per group: ") + countName);
    items.append(QStringLiteral("COUNT(*) AS ") + quoteTableName(countName));

    sql += items.join(separator) + QStringLiteral("\nFROM ") + input + QStringLiteral("\nGROUP BY ") +
           groupBy.join(separator) + QLatin1Char('\n');
    if (config.presort()) {
        // A date part groups by its extracted value, so that value (not the bare field) is the sort key.
        sql += QStringLiteral("ORDER BY ") + groupBy.join(separator);
    } else {
        if (high)
            sql += QStringLiteral("-- Pre-sort off: order groups by first source rowid\n");
        // If B stands in rows 0 and 3 and A in rows 1 and 2, the smallest rowids are 0 and 1, so B
        // comes before A. With the presort on, A would come first.
        sql += QStringLiteral("ORDER BY MIN(rowid)");
    }
    return sql + QStringLiteral(";\n");
}

} // namespace

QString generateSummarizeSql(const TaskSqlContext &context) {
    return summarizeSql(context, SummarizeConfig::parse(context.task.inputData), true);
}

QString generateCrosstabSql(const TaskSqlContext &context) {
    const GenTask &task = context.task;
    const CrosstabConfig config = CrosstabConfig::parse(task.inputData);
    // With row fields but no column fields, the fallback groups by the row fields. With no row
    // fields it copies the input, because totals is passed as false.
    if (config.rowFields().isEmpty() || config.columnFields().isEmpty())
        // Grouped by the row fields with the crosstab's own aggregates: read as a Summarize text, its
        // value segment would become "other fields" named like "Amount:sum", which no table has.
        return (context.high() ? QStringLiteral("-- Not enough fields for CROSSTAB, falling back to GROUP BY\n")
                               : QString()) +
               summarizeSql(context, SummarizeConfig(config.rowFields(), config.valueSpecs(), {}, config.presort()),
                            false);
    const QList<CrosstabAggSpec> &specs = config.valueSpecs();
    QString sql;
    if (context.high()) {
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name + QStringLiteral(" - Crosstab (Pivot Table)"));
        sql += sqlCommentLine(QStringLiteral("Row fields: ") + config.rowFields().join(separator));
        sql += sqlCommentLine(QStringLiteral("Column fields: ") + config.columnFields().join(separator));
        if (!specs.isEmpty()) {
            QStringList described;
            for (const CrosstabAggSpec &spec : specs)
                described.append(valueSpecComment(spec));
            sql += sqlCommentLine(QStringLiteral("Value fields: ") + described.join(separator));
        }
    }
    const QString rows = quoteFieldNames(config.rowFields()).join(separator);
    const QString columns = quoteFieldNames(config.columnFields()).join(separator);
    // A sum and an average of Amount list that field twice. The inner SELECT needs it once, since
    // a repeated column name would be ambiguous to the aggregates.
    QStringList values = config.valueFieldNames();
    values.removeDuplicates();
    QString selected = rows + separator + columns;
    if (!values.isEmpty())
        selected += separator + quoteFieldNames(values).join(separator);
    QStringList aggregates;
    const QStringList aliases = repeatedFieldAliases(specs);
    // inputOrder keeps its default of false: the PIVOT reads a subquery that selects named fields,
    // and rowid is not among them.
    for (qsizetype i = 0; i < specs.size(); ++i)
        aggregates.append(crosstabAggregateSql(specs.at(i), aliases.at(i)));
    // The Crosstab reads its own upstream table: pass-through tasks are not looked past here.
    const QString input = quoteTableName(getTableNameForTask(task, context.upstream));
    // The inner SELECT narrows the input to the fields in use. Each distinct value of the ON field
    // becomes an output column, and without value specs COUNT(*) fills the cells with record
    // counts.
    sql += QStringLiteral("CREATE OR REPLACE TABLE ") + quoteTableName(task.name) +
           QStringLiteral(" AS\nPIVOT (\n  SELECT ") + selected + QStringLiteral("\n  FROM ") + input +
           QStringLiteral("\n)\nON ") + columns + QStringLiteral("\nUSING ") +
           (aggregates.isEmpty() ? QStringLiteral("COUNT(*)") : aggregates.join(separator)) +
           QStringLiteral("\nGROUP BY ") + rows;
    // Without the presort there is no ORDER BY, so the row order is left to the engine.
    if (config.presort())
        sql += QStringLiteral("\nORDER BY ") + rows;
    return sql + QStringLiteral(";\n");
}

} // namespace kto
