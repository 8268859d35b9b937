#include "sqlgen/sort_append_generators.h"

#include "model/codecs/append_input_resolution.h"
#include "model/codecs/sort_data_config.h"
#include "sqlgen/sql_utils.h"
#include "text/sql_text.h"

#include <algorithm>

namespace kto {

using GenTask = generator::RaruzazizTask;

QString generateSortDataSql(const TaskSqlContext &context) {
    const GenTask &task = context.task;
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name + QStringLiteral(" - Sort data"));
    const QString source = quoteTableName(getTableNameForTask(task, context.upstream, &context.allTasks));
    const QString output = quoteTableName(task.outputTableName.isEmpty() ? task.name : task.outputTableName);
    QList<SortDataEntry> entries;
    const SortDataConfig config = SortDataConfig::parse(task.inputData);
    for (const SortDataEntry &entry : config.entries())
        if (!entry.fieldName.isEmpty()) // "r." with no name would not parse
            entries.append(entry);
    if (entries.isEmpty())
        return sql + QStringLiteral("-- No sort fields specified. Using default sort.\n") +
               QStringLiteral("CREATE OR REPLACE TABLE ") + output + QStringLiteral(" AS\n") +
               QStringLiteral("SELECT * FROM ") + source + QStringLiteral(";\n");
    QStringList orderBy;
    if (context.high())
        sql += QStringLiteral("-- Sort fields:\n");
    for (const SortDataEntry &entry : entries) {
        const QString direction = entry.direction.toUpper();
        if (direction != QLatin1String("ASC") && direction != QLatin1String("DESC"))
            return sql + failingStepSql(QStringLiteral("Sort entry \"") + entry.fieldName + QLatin1Char(' ') +
                                        entry.direction +
                                        QStringLiteral("\" is not a field name followed by ASC or DESC; nothing was "
                                                       "sorted."));
        if (context.high())
            sql += sqlCommentLine(QStringLiteral("  ") + entry.fieldName + QStringLiteral(" (") + direction +
                                  QLatin1Char(')'));
        const QString order = direction == QLatin1String("DESC") ? QStringLiteral(" DESC") : QStringLiteral(" ASC");
        const QString field = QStringLiteral("r.") + quoteFieldName(entry.fieldName);
        // An empty value ahead of (ascending) or after (descending) every other, whatever the field's type.
        if (entry.emptyLowest)
            orderBy.append(QStringLiteral("CASE WHEN ") + field + QStringLiteral(" IS NULL OR CAST(") + field +
                           QStringLiteral(" AS VARCHAR) = '' THEN 0 ELSE 1 END") + order);
        if (!entry.dictionary) {
            orderBy.append(field + order);
            continue;
        }
        // Dictionary order, of texts only: the text in lower case cut into runs of digits and of other
        // characters, a run of digits compared by its number (its length without leading zeros, then its
        // digits); between texts that are then equal, a lower-case letter before its upper-case form. A number
        // or a date keeps its own order.
        const QString text = QStringLiteral("CAST(") + field + QStringLiteral(" AS VARCHAR)");
        const QString ofText = QStringLiteral("CASE WHEN typeof(") + field + QStringLiteral(") = 'VARCHAR' THEN ");
        orderBy.append(ofText + QStringLiteral("list_transform(regexp_extract_all(lower(") + text +
                       QStringLiteral("), '[0-9]+|[^0-9]+'), lambda s: CASE WHEN regexp_matches(s, '^[0-9]') THEN "
                                      "lpad(CAST(length(ltrim(s, '0')) AS VARCHAR), 4, '0') || ltrim(s, '0') ELSE s "
                                      "END) END") +
                       order);
        orderBy.append(ofText + QStringLiteral("translate(") + text +
                       QStringLiteral(", 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ', "
                                      "'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz') END") +
                       order);
        orderBy.append(field + order);
    }
    return sql + QStringLiteral("CREATE OR REPLACE TABLE ") + output + QStringLiteral(" AS\n") +
           QStringLiteral("SELECT * FROM ") + source + QStringLiteral(" AS r\n") + QStringLiteral("ORDER BY ") +
           orderBy.join(QStringLiteral(", ")) + QStringLiteral(";\n");
}

QString generateAppendSql(const TaskSqlContext &context) {
    const GenTask &task = context.task;
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name +
                              QStringLiteral(" - Append tables (UNION ALL BY NAME: align by "
                                             "column name, NULL where missing)"));
    QStringList connected;
    for (const GenTask &candidate : context.allTasks)
        for (const generator::TaskConnection &connection : candidate.connections)
            if (connection.targetId == task.id && !connected.contains(candidate.id))
                connected.append(candidate.id);
    const AppendInputResolution inputs = resolveAppendInputs(task.inputData, connected);
    const QString sourceColumn = QStringLiteral("SOURCETABLE");
    QStringList tables;
    QStringList selects;
    for (const QString &id : inputs.inputTaskIds) {
        const GenTask *input = nullptr;
        for (const GenTask &candidate : context.allTasks)
            if (candidate.id == id || candidate.name == id) {
                input = &candidate;
                break;
            }
        if (!input)
            continue;
        const QString table = getTableNameForTask(*input, nullptr);
        if (table.trimmed().isEmpty())
            continue;
        tables.append(table);
        // The source-table column that field propagation announces; an input that has one keeps its own.
        const bool named =
            inputs.includeSourceTable &&
            std::none_of(input->availableFields.begin(), input->availableFields.end(), [&](const AclField &field) {
                return field.name().compare(sourceColumn, Qt::CaseInsensitive) == 0;
            });
        selects.append(QStringLiteral("SELECT *") +
                       (named ? QStringLiteral(", ") + duckDbSqlStringLiteral(table) + QStringLiteral(" AS ") +
                                    quoteFieldName(sourceColumn)
                              : QString()) +
                       QStringLiteral(" FROM ") + quoteTableName(table));
    }
    if (tables.isEmpty())
        return sql + QStringLiteral("-- No tables specified for append operation\n");
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Appending tables: ") + tables.join(QStringLiteral(", ")));
    return sql + QStringLiteral("CREATE OR REPLACE TABLE ") + quoteTableName(task.name) + QStringLiteral(" AS\n") +
           selects.join(QStringLiteral("UNION ALL BY NAME\n")) + QStringLiteral(";\n");
}

} // namespace kto
