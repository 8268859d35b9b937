#include "importers/parquet/parquet_import_sql.h"

#include "importers/csv/csv_import_sql.h"
#include "importers/local_import_file.h"

#include "text/duckdb_cast_sql.h"
#include "text/sql_text.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <stdexcept>

namespace kto {

namespace {

const QString kPrefix = QStringLiteral("PARQUET|");

QString pathLiteral(const QString &path) {
    return duckDbSqlStringLiteral(localFileReadPattern(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'))));
}

bool isKey(const ParquetColumnImportSpec &spec, const char *key) {
    return spec.typeKey.compare(QLatin1String(key), Qt::CaseInsensitive) == 0;
}

// The string helpers trim their input, which DuckDB binds only for text: a typed column is read as its
// text first, and its own value is still tried by the numeric helper.
QString asText(const QString &column) { return QStringLiteral("CAST(") + column + QStringLiteral(" AS VARCHAR)"); }

// The head of a CASE that takes a column already of the target type as it is: the engine knows the column's
// type when it plans, so the text round trip after ELSE is left out of the plan for such a column.
QString columnOfType(const QString &column, const char *type) {
    return QStringLiteral("(CASE WHEN typeof(") + column + QStringLiteral(") = '") + QLatin1String(type) +
           QStringLiteral("' THEN TRY_CAST(") + column + QStringLiteral(" AS ") + QLatin1String(type) +
           QStringLiteral(") ELSE ");
}

// A number as DECIMAL(precision, scale) without a round trip through DOUBLE, which alters an amount past 15
// digits: a text by the delimited-text import's own cast, a DECIMAL or an integer by the engine's exact cast (a
// DOUBLE holds no more than its binary value). The engine settles typeof() when it plans, so only one branch runs.
QString exactDecimalExpr(const QString &column, int scale, int precision) {
    const QString type = QStringLiteral("DECIMAL(%1, %2)").arg(precision).arg(scale);
    // One pass of arg(), so that a column name holding "%3" stays as it is.
    return QStringLiteral("(CASE WHEN typeof(%1) = 'VARCHAR' THEN %2 ELSE TRY_CAST(%1 AS %3) END)")
        .arg(column, duckDbStringColumnToDecimalExpr(asText(column), scale, precision), type);
}

} // namespace

QString encodeParquetImportTaskInputData(const QString &path) { return kPrefix + path.trimmed(); }

std::optional<QString> decodeParquetImportTaskInputData(const QString &text) {
    if (!text.startsWith(kPrefix))
        return std::nullopt;
    const QString path = text.mid(kPrefix.size()).trimmed();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

bool isParquetImportTaskInputData(const QString &text) { return decodeParquetImportTaskInputData(text).has_value(); }

QString parquetReadCallSql(const QString &path) {
    return QStringLiteral("read_parquet(") + pathLiteral(path) + QLatin1Char(')');
}

QString buildDescribeParquetSql(const QString &path) {
    return QStringLiteral("DESCRIBE SELECT * FROM ") + parquetReadCallSql(path);
}

QString buildParquetPreviewSql(const QString &path) {
    return QStringLiteral("SELECT * FROM ") + parquetReadCallSql(path) + QStringLiteral(" LIMIT 100");
}

QString parquetColumnCastExpr(const ParquetColumnImportSpec &spec) {
    QString column = sqlQuoteIdentifier(spec.name);
    if (isKey(spec, "numeric"))
        return exactDecimalExpr(column, std::clamp(spec.decimals.value_or(2), 0, 8),
                                spec.narrowNumeric ? kDuckDbNarrowDecimalPrecision : kDuckDbDecimalCastPrecision);
    if (isKey(spec, "date"))
        return columnOfType(column, "DATE") +
               duckDbFirstNonNullExpr(
                   duckDbStringColumnToDateExpr(asText(column),
                                                textDateFormatFromStorageId(spec.dateFormatId.value_or(QString()))),
                   {duckDbNumericColumnToDateExpr(column)}) +
               QStringLiteral(" END)");
    if (isKey(spec, "datetime"))
        return columnOfType(column, "TIMESTAMP") +
               duckDbFirstNonNullExpr(
                   duckDbStringColumnToTimestampExpr(
                       asText(column), textDateTimeFormatFromStorageId(spec.dateTimeFormatId.value_or(QString()))
                                           .value_or(TextDateTimeFormat::isoDateTime)),
                   {duckDbNumericColumnToTimestampExpr(column)}) +
               QStringLiteral(" END)");
    if (isKey(spec, "string"))
        return QStringLiteral("CAST(") + column + QStringLiteral(" AS VARCHAR)");
    return column;
}

QString buildCreateOrReplaceTableFromParquetSql(const QList<ParquetColumnImportSpec> &specs, const QString &path,
                                                const QString &tableName) {
    const QString head = QStringLiteral("CREATE OR REPLACE TABLE main.") + sqlQuoteIdentifier(tableName);
    QString selectAll = head + QStringLiteral(" AS SELECT * FROM ") + parquetReadCallSql(path);
    if (specs.isEmpty())
        return selectAll;
    QList<ParquetColumnImportSpec> kept;
    for (const ParquetColumnImportSpec &spec : specs)
        if (!isKey(spec, "ignore"))
            kept.append(spec);
    if (kept.isEmpty())
        throw std::invalid_argument("Parquet import has no columns to import (all columns are Ignore).");
    if (kept.size() == specs.size() &&
        std::all_of(kept.begin(), kept.end(), [](const ParquetColumnImportSpec &spec) { return isKey(spec, "keep"); }))
        return selectAll;
    QStringList items;
    for (const ParquetColumnImportSpec &spec : kept)
        items.append(QStringLiteral("  ") + parquetColumnCastExpr(spec) + QStringLiteral(" AS ") +
                     sqlQuoteIdentifier(spec.name));
    return head + QStringLiteral(" AS\nSELECT\n") + items.join(QStringLiteral(",\n")) + QStringLiteral("\nFROM ") +
           parquetReadCallSql(path);
}

QString parquetTypeKeyFromDuckDbType(const QString &duckDbType) {
    const QString type = duckDbType.trimmed().toUpper();
    if (type.isEmpty())
        return QStringLiteral("keep");
    if (type.contains(QLatin1String("TIMESTAMP")) || type == QLatin1String("DATETIME"))
        return QStringLiteral("datetime");
    if (type == QLatin1String("DATE"))
        return QStringLiteral("date");
    for (const char *numeric : {"INT", "DOUBLE", "FLOAT", "DECIMAL", "NUMERIC"})
        if (type.contains(QLatin1String(numeric)))
            return QStringLiteral("numeric");
    if (type == QLatin1String("HUGEINT") || type == QLatin1String("UBIGINT") || type == QLatin1String("REAL"))
        return QStringLiteral("numeric");
    return QStringLiteral("keep");
}

std::optional<int> parquetDecimalsFromDuckDbType(const QString &duckDbType) {
    const QString type = duckDbType.trimmed();
    if (type.isEmpty())
        return std::nullopt;
    static const QRegularExpression scale(QStringLiteral("(?:DECIMAL|NUMERIC)\\s*\\(\\s*\\d+\\s*,\\s*(\\d+)\\s*\\)"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = scale.match(type); match.hasMatch()) {
        bool ok = false;
        const int value = match.captured(1).toInt(&ok);
        return std::clamp(ok ? value : 2, 0, 8);
    }
    const QString upper = type.toUpper();
    if (upper.contains(QLatin1String("INT")) && !upper.contains(QLatin1String("INTERVAL")) &&
        !upper.contains(QLatin1String("POINT")))
        return 0;
    if (upper.contains(QLatin1String("DOUBLE")) || upper.contains(QLatin1String("FLOAT")) ||
        upper == QLatin1String("REAL") || upper.contains(QLatin1String("DECIMAL")) ||
        upper.contains(QLatin1String("NUMERIC")))
        return 2;
    return std::nullopt;
}

QString parquetTypeKeyFromAclType(const QString &type) {
    // As for delimited text, except that only the text types read as text and the rest keep the file's type.
    QString key = csvTypeKeyFromAclType(type);
    if (key != QLatin1String("string"))
        return key;
    if (type == QLatin1String("Character") || type == QLatin1String("ASCII") || type == QLatin1String("String"))
        return key;
    return QStringLiteral("keep");
}

QString aclTypeFromParquetTypeKey(const QString &key) {
    const QString lower = key.toLower();
    if (lower == QLatin1String("numeric"))
        return QStringLiteral("Numeric");
    if (lower == QLatin1String("date"))
        return QStringLiteral("Date");
    if (lower == QLatin1String("datetime"))
        return QStringLiteral("Datetime");
    if (lower == QLatin1String("ignore"))
        return QStringLiteral("Ignore");
    if (lower == QLatin1String("string"))
        return QStringLiteral("Character");
    return QStringLiteral("Keep");
}

} // namespace kto
