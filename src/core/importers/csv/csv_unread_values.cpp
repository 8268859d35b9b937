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

std::optional<QString> csvUnreadValuesSql(const QList<CsvColumnImportSpec> &specs, const CsvImportTaskInput &input) {
    QStringList counts;
    for (qsizetype i = 0; i < specs.size(); ++i) {
        if (typeWordOf(specs[i].typeKey).isEmpty())
            continue;
        const QString source = sourceOf(specs[i]);
        // Blank text is an empty value in the file already; only text the cast refused is a loss.
        counts.append(QStringLiteral("count(*) FILTER (WHERE nullif(trim(%1), '') IS NOT NULL AND %2 IS NULL) AS c%3")
                          .arg(source, csvColumnCastExpr(source, specs[i]))
                          .arg(i));
    }
    if (counts.isEmpty())
        return std::nullopt;
    return QStringLiteral("SELECT ") + counts.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
           csvReadCallSql(input.path, input.delimiter, input.ignoreRows);
}

QList<ImportUnreadColumn> countCsvUnreadValues(DuckDbManager &manager, const QList<CsvColumnImportSpec> &specs,
                                               const CsvImportTaskInput &input) {
    const std::optional<QString> sql = csvUnreadValuesSql(specs, input);
    if (!sql)
        return {};
    const ResultRows rows = manager.query(*sql);
    QList<ImportUnreadColumn> lost;
    for (qsizetype i = 0; i < specs.size() && !rows.isEmpty(); ++i) {
        const qint64 count = rows.first().value(QStringLiteral("c") + QString::number(i)).toLongLong();
        if (count > 0)
            lost.append({specs[i].columnName, typeWordOf(specs[i].typeKey), count});
    }
    return lost;
}

QList<ImportUnreadColumn> countCsvUnreadValues(DuckDbManager &manager, const FieldList &fields,
                                               const CsvImportTaskInput &input) {
    QList<CsvColumnImportSpec> specs = csvSpecsFromFields(fields);
    if (!csvUnreadValuesSql(specs, input))
        return {};
    bindCsvSpecsToEngineColumns(specs, readCsvEngineColumnNames(manager, input.path, input.delimiter, input.ignoreRows),
                                input.path);
    return countCsvUnreadValues(manager, specs, input);
}

} // namespace kto
