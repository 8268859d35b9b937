#include "sqlgen/sequence_running_totals_generators.h"

#include "sqlgen/sql_utils.h"

namespace kto {

using GenTask = generator::RaruzazizTask;

namespace {

const QString separator = QStringLiteral(", ");

struct SequenceSettings {
    QStringList fields;
    bool limitOn = false;
    int limit = 100;
};

SequenceSettings parseSequence(const QString &text) {
    SequenceSettings settings;
    const QStringList parts = text.split(QLatin1Char('|'));
    if (!parts.first().isEmpty())
        settings.fields = parts.first().split(QLatin1Char(','));
    if (parts.size() > 1 && !parts.at(1).isEmpty())
        settings.limitOn = parts.at(1).toLower() == QLatin1String("true");
    if (parts.size() > 2 && !parts.at(2).isEmpty()) {
        bool ok = false;
        const int limit = parts.at(2).toInt(&ok);
        if (ok)
            settings.limit = limit;
    }
    return settings;
}

struct SortField {
    QString name;
    bool descending = false;
};

struct RunningTotalsSettings {
    QStringList fields;
    QStringList breakFields;
    QList<SortField> sortFields;
    bool presort = true;
};

QStringList nonEmptyItems(const QString &list) {
    QStringList items = list.split(QLatin1Char(','));
    items.removeAll(QString());
    return items;
}

SortField parseSortEntry(const QString &entry) {
    const qsizetype colon = entry.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && colon < entry.size() - 1) {
        const QString direction = entry.mid(colon + 1).toLower();
        if (direction == QLatin1String("asc") || direction == QLatin1String("desc"))
            return {entry.left(colon), direction == QLatin1String("desc")};
    }
    return {entry};
}

RunningTotalsSettings parseRunningTotals(const QString &text) {
    RunningTotalsSettings settings;
    for (const QString &item : text.split(QLatin1Char(';'))) {
        if (item.startsWith(QLatin1String("fields:")))
            settings.fields = nonEmptyItems(item.mid(7));
        else if (item.startsWith(QLatin1String("break:")))
            settings.breakFields = nonEmptyItems(item.mid(6));
        else if (item.startsWith(QLatin1String("presort:")))
            settings.presort = item.mid(8) == QLatin1String("1");
        else if (item.startsWith(QLatin1String("sort:")))
            for (const QString &entry : item.mid(5).split(QLatin1Char(','))) {
                const SortField field = parseSortEntry(entry);
                if (!field.name.isEmpty())
                    settings.sortFields.append(field);
            }
    }
    return settings;
}

QString quotedFieldWithDir(const SortField &field) {
    return quoteFieldName(field.name) + (field.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}

QString quotedList(const QStringList &names) { return quoteFieldNames(names).join(separator); }

} // namespace

QString generateSequenceSql(const TaskSqlContext &context) {
    const GenTask &task = context.task;
    const SequenceSettings settings = parseSequence(task.inputData);
    const QString output = quoteTableName(task.name);
    const QString input = quoteTableName(getTableNameForTask(task, context.upstream, &context.allTasks));
    QString sql;
    if (settings.fields.isEmpty())
        return QStringLiteral("-- No sequence field specified\nCREATE OR REPLACE TABLE ") + output +
               QStringLiteral(" AS\nSELECT * FROM ") + input + QStringLiteral(" LIMIT 0;\n");
    const QString first = settings.fields.first().trimmed();
    if (context.high()) {
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name +
                              QStringLiteral(" - Sequence Check (Records Around Gap)"));
        sql += sqlCommentLine(QStringLiteral("Sequence field: ") + settings.fields.join(separator));
        sql += QStringLiteral("-- Returns full records around each detected gap (before/after).\n");
        if (settings.fields.size() > 1)
            sql += sqlCommentLine(QStringLiteral("Note: gap detection uses the first selected field: ") + first);
    }
    const QString n = quoteFieldName(first);
    const QString number = QStringLiteral("TRY_CAST(") + n + QStringLiteral(" AS BIGINT)");
    const QString limited =
        settings.limitOn && settings.limit > 0
            ? QStringLiteral("  SELECT * FROM detected_gaps ORDER BY gap_id LIMIT ") + QString::number(settings.limit)
            : QStringLiteral("  SELECT * FROM detected_gaps");
    const auto side = [](const char *number, const char *rn) {
        return QStringLiteral("  SELECT\n    g.gap_id,\n    %1 AS gap_side,\n    o.* EXCLUDE (__seq_num, __rn)\n"
                              "  FROM limited_gaps g\n  JOIN ordered_rows o ON o.__rn = g.%2\n")
            .arg(QLatin1String(number), QLatin1String(rn));
    };
    return sql + QStringLiteral("CREATE OR REPLACE TABLE ") + output + QStringLiteral(" AS\nWITH ordered_rows AS (\n") +
           QStringLiteral("  SELECT\n    src.*,\n    ") + number + QStringLiteral(" AS __seq_num,\n") +
           QStringLiteral("    ROW_NUMBER() OVER (ORDER BY ") + number + separator + n + QStringLiteral(") AS __rn\n") +
           QStringLiteral("  FROM ") + input + QStringLiteral(" src\n  WHERE ") + number +
           QStringLiteral(" IS NOT NULL\n), gap_candidates AS (\n  SELECT\n    __rn AS after_rn,\n"
                          "    __rn - 1 AS before_rn,\n    __seq_num AS current_seq_num,\n"
                          "    LAG(__seq_num) OVER (ORDER BY __seq_num, __rn) AS previous_seq_num\n"
                          "  FROM ordered_rows\n), detected_gaps AS (\n  SELECT\n"
                          "    ROW_NUMBER() OVER (ORDER BY previous_seq_num, current_seq_num) AS gap_id,\n"
                          "    before_rn,\n    after_rn\n  FROM gap_candidates\n  WHERE previous_seq_num IS NOT NULL\n"
                          "    AND current_seq_num - previous_seq_num > 1\n), limited_gaps AS (\n") +
           limited + QStringLiteral("\n), gap_records AS (\n") + side("1", "before_rn") +
           QStringLiteral("  UNION ALL\n") + side("2", "after_rn") +
           QStringLiteral(")\nSELECT *\nFROM gap_records\nORDER BY gap_id, gap_side;\n");
}

QString generateRunningTotalsSql(const TaskSqlContext &context) {
    const GenTask &task = context.task;
    RunningTotalsSettings settings = parseRunningTotals(task.inputData);
    if (context.upstream && !context.upstream->availableFields.isEmpty()) {
        QStringList offered;
        for (const AclField &field : context.upstream->availableFields)
            offered.append(field.name());
        const auto keepOffered = [&offered](QStringList &names) {
            names.removeIf([&offered](const QString &name) { return !offered.contains(name); });
        };
        keepOffered(settings.fields);
        keepOffered(settings.breakFields);
        settings.sortFields.removeIf([&offered](const SortField &field) { return !offered.contains(field.name); });
    }
    const QString output = quoteTableName(task.name);
    const QString input = quoteTableName(getTableNameForTask(task, context.upstream, &context.allTasks));
    QString sql;
    if (context.high())
        sql += sqlCommentLine(QStringLiteral("Task: ") + task.name + QStringLiteral(" - Calculate running totals"));
    if (settings.fields.isEmpty())
        return sql + QStringLiteral("-- No field specified for running total\nCREATE OR REPLACE TABLE ") + output +
               QStringLiteral(" AS\nSELECT * FROM ") + input + QStringLiteral(";\n");
    if (context.high()) {
        sql +=
            sqlCommentLine(QStringLiteral("Calculating running total for fields: ") + settings.fields.join(separator));
        if (!settings.breakFields.isEmpty())
            sql += sqlCommentLine(QStringLiteral("Breaking on fields: ") + settings.breakFields.join(separator));
    }
    const bool presort = settings.presort && !settings.sortFields.isEmpty();
    const bool sortBeyondBreaks =
        std::any_of(settings.sortFields.begin(), settings.sortFields.end(),
                    [&settings](const SortField &field) { return !settings.breakFields.contains(field.name); });
    const bool synthetic = !(presort && (settings.breakFields.isEmpty() || sortBeyondBreaks));
    QStringList sortItems;
    for (const SortField &field : settings.sortFields)
        sortItems.append(quotedFieldWithDir(field));
    const QString breaks = quotedList(settings.breakFields);
    QString source = input;
    if (synthetic) {
        if (context.high())
            sql += presort ? QStringLiteral("-- No unique sequence column within partition; using synthetic row "
                                            "number for deterministic running total order\n")
                           : QStringLiteral("-- Pre-sort disabled: running totals computed in source row order via "
                                            "ROW_NUMBER() OVER ()\n");
        // Without a presort the source's own row order is the order: rowid, so every run totals alike.
        const QString window = presort ? (breaks.isEmpty() ? QString() : QStringLiteral(" PARTITION BY ") + breaks) +
                                             QStringLiteral(" ORDER BY ") + sortItems.join(separator)
                                       : QStringLiteral(" ORDER BY rowid");
        source = QStringLiteral("(\n  SELECT *, ROW_NUMBER() OVER (") + window +
                 QStringLiteral(") AS _rt_row_num\n  FROM ") + input + QStringLiteral("\n) AS _rt_src");
    }
    const QString order = synthetic ? QStringLiteral("_rt_row_num") : sortItems.join(separator);
    sql += QStringLiteral("CREATE OR REPLACE TABLE ") + output + QStringLiteral(" AS\nSELECT ") +
           (synthetic ? QStringLiteral("* EXCLUDE (_rt_row_num)") : QStringLiteral("*"));
    for (const QString &field : settings.fields)
        sql += QStringLiteral(", SUM(") + quoteFieldName(field) + QStringLiteral(") OVER (") +
               (breaks.isEmpty() ? QString() : QStringLiteral("PARTITION BY ") + breaks + QLatin1Char(' ')) +
               QStringLiteral("ORDER BY ") + order +
               QStringLiteral(" ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS ") +
               quoteFieldName(QStringLiteral("RunningTotal_") + field);
    return sql + QStringLiteral("\nFROM ") + source + QStringLiteral("\nORDER BY ") +
           (presort ? order : QStringLiteral("_rt_row_num")) + QStringLiteral(";\n");
}

} // namespace kto
