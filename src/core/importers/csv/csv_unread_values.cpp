#include "importers/csv/csv_unread_values.h"

#include "importers/csv/csv_engine_columns.h"
#include "project/duckdb_manager.h"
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

std::optional<QString> csvTextValuesSql(const QList<CsvColumnImportSpec> &specs, const CsvImportTaskInput &input) {
    const QList<CsvColumnImportSpec> kept = keptSpecs(specs);
    QStringList counts;
    for (const qsizetype column : typedColumns(specs))
        // Blank text is an empty value in the file already; only text the cast refused is a loss.
        counts.append(QStringLiteral("count(nullif(trim(%1), '')) AS c%2").arg(sourceOf(kept[column])).arg(column));
    if (counts.isEmpty())
        return std::nullopt;
    return QStringLiteral("SELECT ") + counts.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
           csvReadCallSql(input.path, input.delimiter, input.ignoreRows);
}

std::optional<CsvTextValueCounts> countCsvTextValues(DuckDbManager &manager, const QList<CsvColumnImportSpec> &specs,
                                                     const CsvImportTaskInput &input) {
    const std::optional<QString> sql = csvTextValuesSql(specs, input);
    if (!sql)
        return std::nullopt;
    const ResultRows rows = manager.query(*sql);
    CsvTextValueCounts counts;
    for (const qsizetype column : typedColumns(specs))
        counts.insert(column, rows.isEmpty()
                                  ? 0
                                  : rows.first().value(QStringLiteral("c") + QString::number(column)).toLongLong());
    return counts;
}

QList<ImportUnreadColumn> csvUnreadValues(DuckDbManager &manager, const QList<CsvColumnImportSpec> &specs,
                                          const CsvTextValueCounts &textValues, const QString &tableName) {
    if (textValues.isEmpty())
        return {};
    // The values the table holds, one count per column in the load's order.
    const ResultRows rows =
        manager.query(QStringLiteral("SELECT count(COLUMNS(*)) FROM main.") + sqlQuoteIdentifier(tableName));
    if (rows.isEmpty())
        return {};
    const QVariantList held = rows.first().values();
    const QList<CsvColumnImportSpec> kept = keptSpecs(specs);
    QList<ImportUnreadColumn> lost;
    for (auto it = textValues.cbegin(); it != textValues.cend(); ++it) {
        if (it.key() >= held.size())
            continue;
        const qint64 count = it.value() - held[it.key()].toLongLong();
        if (count > 0)
            lost.append({kept[it.key()].columnName, typeWordOf(kept[it.key()].typeKey), count});
    }
    return lost;
}

QList<ImportUnreadColumn> countCsvUnreadValues(DuckDbManager &manager, const FieldList &fields,
                                               const CsvImportTaskInput &input, const QString &tableName) {
    QList<CsvColumnImportSpec> specs = csvSpecsFromFields(fields);
    if (typedColumns(specs).isEmpty())
        return {};
    bindCsvSpecsToEngineColumns(specs, readCsvEngineColumnNames(manager, input.path, input.delimiter, input.ignoreRows),
                                input.path);
    const std::optional<CsvTextValueCounts> text = countCsvTextValues(manager, specs, input);
    return text ? csvUnreadValues(manager, specs, *text, tableName) : QList<ImportUnreadColumn>{};
}

} // namespace kto
