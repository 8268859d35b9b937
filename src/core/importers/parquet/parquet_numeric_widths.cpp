#include "importers/parquet/parquet_numeric_widths.h"

#include "project/duckdb_manager.h"
#include "text/duckdb_cast_sql.h"
#include "text/sql_text.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace kto {

namespace {

bool isNumeric(const ParquetColumnImportSpec &spec) {
    return spec.typeKey.compare(QLatin1String("numeric"), Qt::CaseInsensitive) == 0;
}

bool isText(const QString &duckDbType) { return duckDbType.trimmed().toUpper() == QLatin1String("VARCHAR"); }

// DECIMAL(18, d) holds 18 - d integer digits.
int narrowIntegerDigits(const ParquetColumnImportSpec &spec) {
    return kDuckDbNarrowDecimalPrecision - std::clamp(spec.decimals.value_or(2), 0, 8);
}

// The file's type of each column by name, as the engine reads its footer.
QHash<QString, QString> fileColumnTypes(DuckDbManager &manager, const QString &path) {
    QHash<QString, QString> types;
    for (const ResultRow &row : manager.query(buildDescribeParquetSql(path))) {
        const QVariantList values = row.values();
        if (values.size() >= 2)
            types.insert(values[0].toString(), values[1].toString());
    }
    return types;
}

// A query term that is true when every value of a column of `duckDbType` has at most `room` integer digits; none
// for a type the import does not read as a number this way. A text holds no more integer digits than characters,
// but one in exponent or hex form is short for a large number and counts as long. A number keeps a digit spare,
// so that neither rounding to the scale nor the double's own rounding can carry it past the room.
std::optional<QString> fitsNarrowProbe(const QString &duckDbType, const QString &name, int room) {
    const QString column = sqlQuoteIdentifier(name);
    if (isText(duckDbType))
        return QStringLiteral("coalesce(max(CASE WHEN regexp_matches(%1, '[eExX]') THEN %2 ELSE length(%1) END) <= %3, "
                              "true)")
            .arg(column)
            .arg(room + 1)
            .arg(room);
    const QString type = duckDbType.trimmed().toUpper();
    for (const char *number : {"DOUBLE", "FLOAT", "REAL", "INT", "DECIMAL", "NUMERIC"})
        if (type.contains(QLatin1String(number)) && !type.contains(QLatin1String("INTERVAL")))
            return QStringLiteral("coalesce(max(abs(TRY_CAST(%1 AS DOUBLE))) < 1e%2, true)").arg(column).arg(room - 1);
    return std::nullopt;
}

} // namespace

std::optional<int> parquetIntegerDigitsOfType(const QString &duckDbType) {
    const QString type = duckDbType.trimmed().toUpper();
    static const QRegularExpression decimal(
        QStringLiteral("^(?:DECIMAL|NUMERIC)\\s*\\(\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\)$"));
    if (const QRegularExpressionMatch match = decimal.match(type); match.hasMatch())
        return std::max(0, match.captured(1).toInt() - match.captured(2).toInt());
    static const QHash<QString, int> integers{{"BOOLEAN", 1},   {"TINYINT", 3},  {"UTINYINT", 3},  {"SMALLINT", 5},
                                              {"USMALLINT", 5}, {"INTEGER", 10}, {"UINTEGER", 10}, {"BIGINT", 19},
                                              {"UBIGINT", 20},  {"HUGEINT", 39}, {"UHUGEINT", 39}};
    if (const auto found = integers.constFind(type); found != integers.cend())
        return *found;
    return std::nullopt;
}

void chooseParquetNumericWidths(DuckDbManager &manager, QList<ParquetColumnImportSpec> &specs, const QString &path) {
    const QHash<QString, QString> types = fileColumnTypes(manager, path);
    QList<qsizetype> probed;
    QStringList probes;
    for (qsizetype i = 0; i < specs.size(); ++i) {
        ParquetColumnImportSpec &spec = specs[i];
        spec.narrowNumeric = false;
        if (!isNumeric(spec) || !types.contains(spec.name))
            continue;
        const int room = narrowIntegerDigits(spec);
        if (const std::optional<int> digits = parquetIntegerDigitsOfType(types.value(spec.name)); digits) {
            spec.narrowNumeric = *digits <= room;
            if (spec.narrowNumeric)
                continue;
        }
        if (const std::optional<QString> probe = fitsNarrowProbe(types.value(spec.name), spec.name, room)) {
            probed.append(i);
            probes.append(*probe);
        }
    }
    if (probes.isEmpty())
        return;
    // The engine reads only these columns, a fraction of the load's work.
    const ResultRows found = manager.query(QStringLiteral("SELECT ") + probes.join(QStringLiteral(", ")) +
                                           QStringLiteral(" FROM ") + parquetReadCallSql(path));
    const QVariantList fits = found.isEmpty() ? QVariantList() : found.first().values();
    for (qsizetype i = 0; i < probed.size() && i < fits.size(); ++i)
        specs[probed[i]].narrowNumeric = fits[i].toBool();
}

} // namespace kto
