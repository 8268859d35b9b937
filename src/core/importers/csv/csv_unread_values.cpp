#include "importers/csv/csv_unread_values.h"

#include "importers/csv/csv_engine_columns.h"
#include "project/duckdb_manager.h"
#include "text/duckdb_cast_sql.h"
#include "text/sql_text.h"

#include <algorithm>

namespace kto {

namespace {

QString typeWordOf(const QString &typeKey) {
    if (typeKey == QLatin1String("numeric"))
        return QStringLiteral("Numeric");
    if (typeKey == QLatin1String("date"))
        return QStringLiteral("Date");
    if (typeKey == QLatin1String("datetime"))
        return QStringLiteral("Datetime");
    return {};
}

// The source column of a spec as the load reads it.
QString sourceOf(const CsvColumnImportSpec &spec) {
    return spec.position ? QStringLiteral("#") + QString::number(*spec.position) : sqlQuoteIdentifier(spec.columnName);
}

} // namespace

QList<CsvColumnImportSpec> csvSpecsFromFields(const FieldList &fields) {
    QList<CsvColumnImportSpec> specs;
    for (const AclField &field : fields)
        if (field.type() != QLatin1String("Ignore"))
            specs.append({field.name(), csvTypeKeyFromAclType(field.type()), std::nullopt, std::nullopt,
                          std::clamp(field.decimals().value_or(2), 0, 8), int(field.startPosition())});
    return specs;
}

namespace {

// The typed columns of `specs`: their indexes among the specs the load keeps, which are the table's
// columns in order.
QList<qsizetype> typedColumns(const QList<CsvColumnImportSpec> &specs) {
    QList<qsizetype> typed;
    qsizetype column = 0;
    for (const CsvColumnImportSpec &spec : specs) {
        if (spec.typeKey.compare(QLatin1String("ignore"), Qt::CaseInsensitive) == 0)
            continue;
        if (!typeWordOf(spec.typeKey).isEmpty())
            typed.append(column);
        ++column;
    }
    return typed;
}

QList<CsvColumnImportSpec> keptSpecs(const QList<CsvColumnImportSpec> &specs) {
    QList<CsvColumnImportSpec> kept;
    for (const CsvColumnImportSpec &spec : specs)
        if (spec.typeKey.compare(QLatin1String("ignore"), Qt::CaseInsensitive) != 0)
            kept.append(spec);
    return kept;
}

} // namespace

std::optional<QString> csvTextValuesSql(const QList<CsvColumnImportSpec> &specs, const QList<qsizetype> &columns,
                                        const CsvImportTaskInput &input, const QList<qsizetype> &dateColumns) {
    const QList<CsvColumnImportSpec> kept = keptSpecs(specs);
    QStringList counts;
    for (const qsizetype column : dateColumns) {
        const QString source = sourceOf(kept[column]);
        CsvColumnImportSpec asDateTime = kept[column];
        asDateTime.typeKey = QStringLiteral("datetime");
        asDateTime.dateTimeFormatId.reset();
        counts.append(QStringLiteral("count(*) FILTER (WHERE %1 IS NOT NULL AND CAST(%2 AS TIME) <> TIME '00:00:00') "
                                     "AS t%3")
                          .arg(csvColumnCastExpr(source, kept[column]), csvColumnCastExpr(source, asDateTime))
                          .arg(column));
    }
    for (const qsizetype column : columns) {
        const QString source = sourceOf(kept[column]);
        // Blank text is an empty value in the file already; only text the cast refused is a loss.
        counts.append(QStringLiteral("count(nullif(trim(%1), '')) AS c%2").arg(source).arg(column));
    }
    if (counts.isEmpty())
        return std::nullopt;
    return QStringLiteral("SELECT ") + counts.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
           csvReadCallSql(input.path, input.delimiter, input.ignoreRows);
}

namespace {

bool mayHoldTimesOfDay(const QString &path) {
    const std::optional<TextFileScan> scan = csvWholeFileScan(path);
    return !scan || scan->colon;
}

// The typed columns of the table that hold an empty value in some row, and the values each of those
// holds. Asked first whether a column holds an empty value at all, which the engine answers from the
// table's statistics without a scan; a count over the new table would read it whole.
QList<qsizetype> typedColumnsWithEmptyValues(DuckDbManager &manager, const QList<qsizetype> &typed,
                                             const QString &tableName, QMap<qsizetype, qint64> &held) {
    const QString table = QStringLiteral("main.") + sqlQuoteIdentifier(tableName);
    QStringList probes;
    for (const qsizetype column : typed)
        probes.append(QStringLiteral("EXISTS (SELECT 1 FROM %1 WHERE #%2 IS NULL)").arg(table).arg(column + 1));
    const ResultRows found = manager.query(QStringLiteral("SELECT ") + probes.join(QStringLiteral(", ")));
    if (found.isEmpty())
        return {};
    const QVariantList empty = found.first().values();
    QList<qsizetype> partial;
    QStringList counts;
    for (qsizetype i = 0; i < typed.size() && i < empty.size(); ++i)
        if (empty[i].toBool()) {
            partial.append(typed[i]);
            counts.append(QStringLiteral("count(#%1)").arg(typed[i] + 1));
        }
    if (partial.isEmpty())
        return {};
    const ResultRows rows =
        manager.query(QStringLiteral("SELECT ") + counts.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + table);
    const QVariantList values = rows.isEmpty() ? QVariantList() : rows.first().values();
    for (qsizetype i = 0; i < partial.size(); ++i)
        held.insert(partial[i], i < values.size() ? values[i].toLongLong() : 0);
    return partial;
}

} // namespace

QList<ImportUnreadColumn> countCsvUnreadValues(DuckDbManager &manager, QList<CsvColumnImportSpec> specs,
                                               const CsvImportTaskInput &input, const QString &tableName,
                                               const std::function<void(QList<CsvColumnImportSpec> &)> &bindSpecs,
                                               CsvDroppedTimes *dropped, const std::function<void()> &readingFile) {
    const QList<qsizetype> typed = typedColumns(specs);
    if (typed.isEmpty())
        return {};
    QList<qsizetype> dates;
    if (dropped)
        *dropped = {};
    // A file without a ":" has no time of day to drop, and is not read again to count them.
    if (dropped && mayHoldTimesOfDay(input.path)) {
        const QList<CsvColumnImportSpec> kept = keptSpecs(specs);
        for (const qsizetype column : typed)
            if (kept[column].typeKey == QLatin1String("date"))
                dates.append(column);
    }
    QMap<qsizetype, qint64> held;
    const QList<qsizetype> partial = typedColumnsWithEmptyValues(manager, typed, tableName, held);
    if (partial.isEmpty() && dates.isEmpty())
        return {};
    if (bindSpecs)
        bindSpecs(specs);
    const std::optional<QString> sql = csvTextValuesSql(specs, partial, input, dates);
    if (!sql)
        return {};
    if (readingFile)
        readingFile();
    const ResultRows rows = manager.query(*sql);
    if (rows.isEmpty())
        return {};
    const QList<CsvColumnImportSpec> kept = keptSpecs(specs);
    const auto countOf = [&rows](const QString &name) { return rows.first().value(name).toLongLong(); };
    for (const qsizetype column : dates)
        if (const qint64 times = countOf(QStringLiteral("t") + QString::number(column)); times > 0) {
            if (dropped->count == 0)
                dropped->firstColumn = kept[column].columnName;
            dropped->count += times;
        }
    QList<ImportUnreadColumn> lost;
    for (const qsizetype column : partial) {
        const qint64 count =
            rows.first().value(QStringLiteral("c") + QString::number(column)).toLongLong() - held.value(column);
        if (count > 0)
            lost.append({kept[column].columnName, typeWordOf(kept[column].typeKey), count});
    }
    return lost;
}

QList<ImportUnreadColumn> countCsvUnreadValues(DuckDbManager &manager, const FieldList &fields,
                                               const CsvImportTaskInput &input, const QString &tableName,
                                               CsvDroppedTimes *dropped) {
    return countCsvUnreadValues(
        manager, csvSpecsFromFields(fields), input, tableName,
        [&manager, &input](QList<CsvColumnImportSpec> &specs) {
            bindCsvSpecsToEngineColumns(
                specs, readCsvEngineColumnNames(manager, input.path, input.delimiter, input.ignoreRows), input.path);
        },
        dropped);
}

QString csvDroppedTimesText(const CsvDroppedTimes &dropped) {
    return importTimesDroppedText(dropped.count, QStringLiteral("column ") + dropped.firstColumn);
}

} // namespace kto
