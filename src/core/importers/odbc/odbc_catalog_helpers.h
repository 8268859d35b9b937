#pragma once

#include "importers/odbc/odbc_client.h"

#include <QList>
#include <QString>
#include <optional>

namespace kto {

// One source column of the ODBC wizard, edited in place by its mapping step.
struct OdbcSourceColumn {
    QString sourceName;
    QString sourceType = QStringLiteral("VARCHAR");
    std::optional<QString> sampleValue;
    QString destinationName;
    QString typeKey = QStringLiteral("varchar"); // integer, bigint, decimal, double, varchar, date, time,
                                                 // timestamp, boolean, blob, skipped
    int decimals = 2;

    // Destination = the name, type key and decimals derived from the SQL type.
    static OdbcSourceColumn fromCatalog(const QString &name, const QString &sqlType);
    bool isMapped() const;
};

QList<OdbcSourceColumn> parseCatalogColumns(const OdbcResult &result);
QString odbcSqlTypeToImportTypeKey(const QString &sqlType);
std::optional<int> odbcDecimalsFromSqlType(const QString &sqlType);
QString odbcDataTypeCodeToName(const OdbcCell &code);
// The digits a DECIMAL(p, s) or NUMERIC(p, s) type holds before its point (p - s; p for a type without a scale);
// none for any other type.
std::optional<int> odbcIntegerDigitsFromSqlType(const QString &sqlType);
// A decimal is DECIMAL(18, decimals), or as wide as `integerDigits` and the decimals need when that is more.
QString odbcImportTypeToDuckDb(const QString &typeKey, int decimals, std::optional<int> integerDigits = std::nullopt);
// The column's project type, a decimal as wide as its source declares it. Throws std::runtime_error, naming the
// column, for a decimal wider than the engine's 38 digits rather than let its amounts be rounded or lost.
QString odbcColumnDuckDbType(const OdbcSourceColumn &column);
QString sanitizeDestinationTableName(const QString &name);
QString sanitizeDestinationColumnName(const QString &name);
// "[name]" with "]" doubled; a name already in brackets stays; "" stays "".
QString quoteOdbcTableName(const QString &name);
// Fills sampleValue from the first five rows; failures leave the samples as they were.
void attachSampleValues(QList<OdbcSourceColumn> &columns, OdbcConnection &connection, const QString &tableName);
std::optional<qint64> tryFetchRowCount(OdbcConnection &connection, const QString &tableName);
// "—", "999", "2 K", "2.3 M"
QString formatRowCount(const std::optional<qint64> &count);
// The SELECT of the mapped columns. Throws std::runtime_error when none is mapped.
QString buildMappedSelectSql(const QList<OdbcSourceColumn> &columns, const QString &tableName);

} // namespace kto
