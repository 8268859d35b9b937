/*
 * Writes the SQL for two steps: one tags records as first or repeated by key, the other turns
 * columns into attribute and value rows. Each generator parses the task's text, returns without
 * creating a table when the setup is incomplete, and otherwise builds a CREATE OR REPLACE TABLE
 * around an inner SELECT. The work is split between the levels: the inner query prepares the
 * columns, and the outer one filters and sorts. unpivotFieldsHaveMixedTypes decides whether the
 * Unpivot casts its values to text.
 */
#include "sqlgen/unique_unpivot_generators.h"

#include "model/codecs/unique_config.h"
#include "model/codecs/unpivot_config.h"
#include "sqlgen/sql_utils.h"

#include <QSet>

namespace kto {

using GenTask = generator::RaruzazizTask;

namespace {

QString trueFalse(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

// Numbers the rows within each key by rowid and tags number 1 as Unique, the rest as Duplicate.
// Keys A, B, A give Unique, Unique, Duplicate, so a key that occurs several times still has one
// Unique row. Null keys fall into one partition and count as equal.
QString generateUniqueSql(const TaskSqlContext &context) {
    const GenTask &task = context.task;
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name +
                              QStringLiteral(" - Unique (tag Unique/Duplicate by key)"));
    const UniqueConfig config = UniqueConfig::parse(task.inputData);
    if (!config.isComplete())
        return context.high() ? sql + QStringLiteral("-- Unique not fully configured; no SQL generated.\n") : sql;
    const QString keys = quoteFieldNames(config.keyFields()).join(QStringLiteral(", "));
    if (context.high()) {
        sql += sqlCommentLine(QStringLiteral("Key fields: ") + config.keyFields().join(QStringLiteral(", ")));
        sql += sqlCommentLine(QStringLiteral("Mode: ") + UniqueConfig::modeWord(config.mode()));
        if (config.inputOrder())
            sql += sqlCommentLine(QStringLiteral("Rows in input order"));
    }
    const QString input = quoteTableName(getTableNameForTask(task, context.upstream, &context.allTasks));
    // The inner query saves rowid as _kto_rn because a subquery's result has no rowid to sort by.
    // EXCLUDE then keeps this helper out of the output table.
    sql += QStringLiteral("CREATE OR REPLACE TABLE ") + quoteTableName(task.name) + QStringLiteral(" AS\n") +
           QStringLiteral("SELECT * EXCLUDE (_kto_rn)\nFROM (\n  SELECT\n    src.*,\n") +
           QStringLiteral("    CASE WHEN row_number() OVER (PARTITION BY ") + keys +
           QStringLiteral(" ORDER BY rowid) = 1 THEN 'Unique' ELSE 'Duplicate' END AS UniqueStatus,\n") +
           QStringLiteral("    rowid AS _kto_rn\n  FROM ") + input + QStringLiteral(" AS src\n)\n");
    // The filter belongs in the outer query, since a window function's result cannot be tested in
    // the WHERE of its own SELECT. For keys A, B, A, duplicatesOnly leaves just the third row. Any
    // other mode keeps all rows.
    if (config.mode() == UniqueMode::uniqueOnly)
        sql += QStringLiteral("WHERE UniqueStatus = 'Unique'\n");
    else if (config.mode() == UniqueMode::duplicatesOnly)
        sql += QStringLiteral("WHERE UniqueStatus = 'Duplicate'\n");
    // For keys A, B, A, input order returns the rows as they came, and the other choice gives A,
    // A, B. _kto_rn ends the key sort so that rows of equal key keep their input order.
    return sql + QStringLiteral("ORDER BY ") +
           (config.inputOrder() ? QStringLiteral("_kto_rn") : keys + QStringLiteral(", _kto_rn")) +
           QStringLiteral(";\n");
}

bool unpivotFieldsHaveMixedTypes(const QStringList &unpivotFields, const QList<AclField> &fields) {
    if (unpivotFields.size() < 2)
        return false;
    QSet<QString> categories;
    for (const QString &name : unpivotFields) {
        QString type;
        // Names are compared exactly, case included, and the first match wins. A name that is not
        // found leaves the type empty for unpivotTypeCategory.
        for (const AclField &field : fields)
            if (field.name() == name) {
                type = field.type();
                break;
            }
        categories.insert(unpivotTypeCategory(type));
    }
    // One known category together with Unknown leaves a set of one, so a field of unknown type
    // does not force a cast by itself.
    categories.remove(QStringLiteral("Unknown"));
    return categories.size() > 1;
}

QString generateUnpivotSql(const TaskSqlContext &context) {
    const GenTask &task = context.task;
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name + QStringLiteral(" - Unpivot (columns to rows)"));
    const UnpivotConfig config = UnpivotConfig::parse(task.inputData);
    if (!config.isComplete())
        return context.high() ? sql + QStringLiteral("-- Unpivot not fully configured; no SQL generated.\n") : sql;
    const QString attribute = config.attributeColumn().trimmed();
    const QString value = config.valueColumn().trimmed();
    const QString attributeQuoted = quoteFieldName(attribute);
    const QString valueQuoted = quoteFieldName(value);
    const QStringList details = quoteFieldNames(config.detailFields());
    const QStringList unpivots = quoteFieldNames(config.unpivotFields());
    // The upstream task's fields describe the table being read, so they are preferred. The task's
    // own list serves when there is no upstream or its list is empty.
    const bool useUpstreamFields = context.upstream && !context.upstream->availableFields.isEmpty();
    const bool mixed = unpivotFieldsHaveMixedTypes(
        config.unpivotFields(), useUpstreamFields ? context.upstream->availableFields : task.availableFields);
    if (context.high()) {
        sql += sqlCommentLine(QStringLiteral("Detail fields: ") + config.detailFields().join(QStringLiteral(", ")));
        sql += sqlCommentLine(QStringLiteral("Unpivot fields: ") + config.unpivotFields().join(QStringLiteral(", ")));
        sql += sqlCommentLine(QStringLiteral("Attribute column: ") + attribute);
        sql += sqlCommentLine(QStringLiteral("Value column: ") + value);
        sql += QStringLiteral("-- Skip nulls/empty: ") + trueFalse(config.skipNulls()) + QLatin1Char('\n');
        sql += QStringLiteral("-- Pre-sort: ") + trueFalse(config.presort()) + QLatin1Char('\n');
        if (mixed)
            sql += QStringLiteral("-- Mixed types: casting unpivot columns to VARCHAR\n");
    }
    QStringList selectList = details;
    // UNPIVOT gathers all these columns into one value column, which needs a common type. The cast
    // keeps the column's name, so the IN list below still finds it.
    for (const QString &field : unpivots)
        selectList.append(mixed ? QStringLiteral("CAST(") + field + QStringLiteral(" AS VARCHAR) AS ") + field : field);
    // Unpivot reads its own upstream table: pass-through tasks are not looked past here.
    const QString input = quoteTableName(getTableNameForTask(task, context.upstream));
    // UNPIVOT carries along every column outside its IN list, so the inner SELECT limits what gets
    // through to the detail fields. A row with Id 1, Jan 5 and a null Feb gives (1, Jan, 5), and
    // also (1, Feb, null) when nulls are included, as UNPIVOT drops nulls by default.
    sql += QStringLiteral("CREATE OR REPLACE TABLE ") + quoteTableName(task.name) + QStringLiteral(" AS\n") +
           QStringLiteral("SELECT *\nFROM (\n  SELECT ") + selectList.join(QStringLiteral(", ")) +
           QStringLiteral("\n  FROM ") + input + QStringLiteral("\n) UNPIVOT") +
           (config.skipNulls() ? QString() : QStringLiteral(" INCLUDE NULLS")) + QStringLiteral(" (\n  ") +
           valueQuoted + QStringLiteral(" FOR ") + attributeQuoted + QStringLiteral(" IN (") +
           unpivots.join(QStringLiteral(", ")) + QStringLiteral(")\n)");
    // UNPIVOT's default does not remove empty text, so this test does. The cast lets a number or
    // date column be compared with ''.
    if (config.skipNulls())
        sql += QStringLiteral("\nWHERE ") + valueQuoted + QStringLiteral(" IS NOT NULL AND CAST(") + valueQuoted +
               QStringLiteral(" AS VARCHAR) <> ''");
    // The attribute sorts as text, not in the order of the chosen columns: Feb comes before Jan.
    if (config.presort())
        sql +=
            QStringLiteral("\nORDER BY ") + details.join(QStringLiteral(", ")) + QStringLiteral(", ") + attributeQuoted;
    return sql + QStringLiteral(";\n");
}

} // namespace kto
