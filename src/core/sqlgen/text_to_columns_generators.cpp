/*
 * Writes the SQL for two ways of splitting a delimited field: generateTextToColumnsSql spreads the
 * pieces over numbered columns, and generateFlattenFileSql gives each piece a row of its own. Both
 * resolve their input through inputTableOf, cast the field to text before splitting, and order by
 * the input's rowid so that the source order carries over. They part ways on an incomplete setup:
 * the first then creates no table, while the second copies its input.
 */
#include "sqlgen/text_to_columns_generators.h"

#include "model/codecs/text_to_columns_config.h"
#include "sqlgen/sql_utils.h"
#include "text/sql_text.h"

namespace kto {

using GenTask = generator::RaruzazizTask;

namespace {

// Both generators take their input name from here, so they resolve the upstream table in the same
// way, with every task of the script in view.
QString inputTableOf(const TaskSqlContext &context) {
    return quoteTableName(getTableNameForTask(context.task, context.upstream, &context.allTasks));
}

// Flatten File's text: field to flatten | other fields (",") | delimiter (| a qualifier the SQL ignores).
struct FlattenSettings {
    QString field;
    QStringList otherFields;
    QString delimiter = QStringLiteral(",");
};

// Reads the text by position: "Tags|Id,Name|;" gives the field Tags, the other fields Id and Name,
// and the delimiter ";". A missing or empty third segment keeps the default comma. Nothing is
// trimmed, so a single space works as a delimiter.
FlattenSettings parseFlattenSettings(const QString &text) {
    FlattenSettings settings;
    const QStringList segments = text.split(QLatin1Char('|'));
    // An empty text leaves the field empty, which generateFlattenFileSql takes as nothing to
    // flatten.
    if (text.isEmpty())
        return settings;
    settings.field = segments.value(0);
    if (segments.size() >= 2)
        for (const QString &name : segments.at(1).split(QLatin1Char(',')))
            if (!name.isEmpty())
                settings.otherFields.append(name);
    if (segments.size() >= 3 && !segments.at(2).isEmpty())
        settings.delimiter = segments.at(2);
    return settings;
}

} // namespace

QString generateTextToColumnsSql(const TaskSqlContext &context) {
    const GenTask &task = context.task;
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name +
                              QStringLiteral(" - Text to Columns (split field by delimiter)"));
    const TextToColumnsConfig config = TextToColumnsConfig::parse(task.inputData);
    // The result holds at most comment lines here, and below the high level it is empty; no table
    // is created for the task.
    if (!config.isComplete())
        return context.high() ? sql + QStringLiteral("-- Text to Columns not fully configured; no SQL generated.\n")
                              : sql;

    const QString delimiter = duckDbSqlStringLiteral(config.delimiter());
    const QString source = quoteFieldName(config.sourceField().trimmed());
    const int count = config.numColumns();
    // The names run from 1 to count, as split_part numbers its pieces from 1: a root of Part, a
    // suffix of _ and a count of 3 give Part_1, Part_2 and Part_3.
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names.append(config.effectiveNameRoot() + config.suffix() + QString::number(i));
    if (context.high()) {
        sql += sqlCommentLine(QStringLiteral("Source field: ") + config.sourceField());
        sql += sqlCommentLine(QStringLiteral("Delimiter preset: ") +
                              TextToColumnsConfig::presetWord(config.delimiterPreset()));
        sql += sqlCommentLine(QStringLiteral("Columns: ") + config.numColumnsRaw() + QStringLiteral(" \u2192 ") +
                              QString::number(count));
        if (config.numColumnsIsVariable())
            sql += QStringLiteral("-- Column count is a {{variable}}; emitting 20 columns (max).\n");
        if (config.suffixIsVariable())
            sql += QStringLiteral("-- Suffix contains {{variable}}; resolved at run time in column names.\n");
        sql += sqlCommentLine(QStringLiteral("Output names: ") + names.join(QStringLiteral(", ")));
    }
    QStringList columns;
    // Splitting "a, b" on a comma into three columns gives 'a', 'b' and null: TRIM drops the
    // space, split_part returns empty text past the last piece, and NULLIF turns that into null.
    // Pieces beyond the count are left out, so "a,b,c,d" loses its 'd'. names is 0-based, hence i
    // - 1.
    for (int i = 1; i <= count; ++i)
        columns.append(QStringLiteral("  NULLIF(TRIM(split_part(CAST(") + source + QStringLiteral(" AS VARCHAR), ") +
                       delimiter + QStringLiteral(", ") + QString::number(i) + QStringLiteral(")), '') AS ") +
                       quoteFieldName(names.at(i - 1)));
    // src.* puts all input columns first, with the source field still unsplit among them, and the
    // new columns after them.
    return sql + QStringLiteral("CREATE OR REPLACE TABLE ") + quoteTableName(task.name) +
           QStringLiteral(" AS\nSELECT\n  src.*,\n") + columns.join(QStringLiteral(",\n")) + QStringLiteral("\nFROM ") +
           inputTableOf(context) + QStringLiteral(" AS src\nORDER BY rowid;\n");
}

QString generateFlattenFileSql(const TaskSqlContext &context) {
    const GenTask &task = context.task;
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name + QStringLiteral(" - Flatten file"));
    const QString output = quoteTableName(task.name);
    const QString input = inputTableOf(context);
    const FlattenSettings settings = parseFlattenSettings(task.inputData);
    // Here the table is still created, as a plain copy, so that later steps find the task's
    // output. The note is written at every comment level.
    if (settings.field.isEmpty())
        return sql + QStringLiteral("-- No field specified for flattening\nCREATE OR REPLACE TABLE ") + output +
               QStringLiteral(" AS\nSELECT * FROM ") + input + QStringLiteral(";\n");
    if (context.high()) {
        sql += sqlCommentLine(QStringLiteral("Flattening field: ") + settings.field);
        sql += sqlCommentLine(QStringLiteral("Including other fields: ") +
                              settings.otherFields.join(QStringLiteral(", ")));
        sql += sqlCommentLine(QStringLiteral("Delimiter: ") + settings.delimiter);
    }
    const QString field = quoteFieldName(settings.field);
    // The output holds the other fields, the field as it was, and the piece under the field's name
    // plus _Flatten. A value of "a, b" becomes the list 'a' and ' b'; generate_series gives
    // positions 1 and 2, and each position yields one row, trimmed to 'a' and 'b'. Empty pieces
    // stay: "a,,b" makes three rows, the middle one with empty text. The s. prefix ties the fields
    // to the numbered source rather than to the series.
    QStringList selected;
    for (const QString &name : settings.otherFields)
        selected.append(QStringLiteral("s.") + quoteFieldName(name));
    selected.append(QStringLiteral("s.") + field);
    // The source rows are numbered in their stored order (rowid): an empty OVER () numbers them in
    // whatever order the engine's threads deliver, which would shuffle the output. The pieces are text,
    // so a number or a date is split by its text form instead of failing the split.
    return sql + QStringLiteral("CREATE OR REPLACE TABLE ") + output +
           QStringLiteral(" AS\nWITH _flatten_src AS (\n    SELECT\n        *,\n"
                          "        ROW_NUMBER() OVER (ORDER BY rowid) AS _flatten_src_rn,\n"
                          "        STRING_SPLIT(CAST(") +
           field + QStringLiteral(" AS VARCHAR), ") + duckDbSqlStringLiteral(settings.delimiter) +
           QStringLiteral(") AS _flatten_tokens\n    FROM ") + input + QStringLiteral("\n)\nSELECT ") +
           selected.join(QStringLiteral(", ")) + QStringLiteral(", TRIM(s._flatten_tokens[gs._flatten_pos]) AS ") +
           quoteFieldName(settings.field + QStringLiteral("_Flatten")) +
           QStringLiteral(
               "\nFROM _flatten_src AS s,\n     generate_series(1, len(s._flatten_tokens)) AS gs(_flatten_pos)\n"
               "ORDER BY s._flatten_src_rn, gs._flatten_pos;\n");
}

} // namespace kto
