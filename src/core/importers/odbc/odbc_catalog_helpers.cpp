/*
 * Carries the columns of an ODBC table over to an import: parseCatalogColumns reads the catalog
 * rows, odbcColumnDuckDbType gives the engine type, and buildMappedSelectSql writes the query for
 * the columns that are kept. Between source and engine, types travel as a short set of keys such
 * as "integer" or "decimal", with "varchar" for whatever is not recognised. Sample values and row
 * counts are extras: their failures are swallowed, while a decimal that is too wide or a table
 * with no mapped column throws.
 */
#include "importers/odbc/odbc_catalog_helpers.h"

#include "importers/odbc/odbc_table_loader.h"
#include "text/sql_text.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kto {

namespace {

// Bounds each scale to 0 to 8 decimals, so that the width check and the type text work with the
// same number.
int clamp8(int d) { return std::clamp(d, 0, 8); }

// The engine's widest decimal.
constexpr int kMaxDecimalWidth = 38;

QString cellAt(const QList<OdbcCell> &row, int column) {
    // A column of -1 means "not found", so callers can pass a failed search straight in and get
    // empty text.
    return column >= 0 && column < row.size() ? odbcCellText(row[column]).trimmed() : QString();
}

QString sanitizeRuns(const QString &text) {
    // A whole run becomes one underscore: "Net  (EUR)" gives "Net_EUR_". Letters outside ASCII are
    // replaced too, so "Größe" gives "Gr_e".
    static const QRegularExpression runs(QStringLiteral("[^A-Za-z0-9_]+"));
    return QString(text).replace(runs, QStringLiteral("_"));
}

bool startsWithDigit(const QString &s) {
    return !s.isEmpty() && s.front().unicode() >= '0' && s.front().unicode() <= '9';
}

} // namespace

OdbcSourceColumn OdbcSourceColumn::fromCatalog(const QString &name, const QString &sqlType) {
    OdbcSourceColumn column;
    column.sourceName = name;
    column.destinationName = name;
    column.sourceType = sqlType;
    column.typeKey = odbcSqlTypeToImportTypeKey(sqlType);
    // Set whatever the type is: "decimal(12,4)" gives 4, while "float", which declares no scale,
    // gives 2.
    column.decimals = clamp8(odbcDecimalsFromSqlType(sqlType).value_or(2));
    return column;
}

bool OdbcSourceColumn::isMapped() const {
    if (typeKey == QLatin1String("skipped"))
        return false;
    const QString name = destinationName.trimmed().toLower();
    // These two words mark a column as left out, in any letter case, so a destination cannot
    // really be named "Ignore".
    return !name.isEmpty() && name != QLatin1String("ignore") && name != QString::fromUtf8("— unmapped —");
}

QList<OdbcSourceColumn> parseCatalogColumns(const OdbcResult &result) {
    if (result.rows.isEmpty())
        return {};
    QStringList headers;
    for (const QString &h : result.columns)
        headers.append(h.trimmed().toUpper());
    auto first = [&headers](std::initializer_list<const char *> names) {
        // The headings form the outer loop, so the leftmost matching column wins, not the name
        // listed first: "TYPE" standing before "TYPE_NAME" is the one taken.
        for (int i = 0; i < headers.size(); ++i)
            for (const char *n : names)
                if (headers[i] == QLatin1String(n))
                    return i;
        return -1;
    };
    int name = first({"COLUMN_NAME", "NAME", "COLUMNNAME"});
    int typeName = first({"TYPE_NAME", "TYPENAME", "DATA_TYPE_NAME", "TYPE"});
    int typeCode = first({"DATA_TYPE", "SQL_DATA_TYPE"});
    const int count = int(headers.size());
    // Has to be worked out before name gets its fallback below, because a missing name heading is
    // part of the test.
    const bool standard =
        first({"TABLE_SCHEM", "TABLE_SCHEMA", "TABLE_CAT", "TABLE_CATALOG"}) >= 0 || (count >= 6 && name < 0);
    // In the standard ODBC column listing the zero-based positions 3, 4 and 5 hold the column
    // name, the type code and the type name. Any other layout falls back to its first column for
    // the name.
    if (name < 0)
        name = standard && count >= 4 ? 3 : (count > 0 ? 0 : -1);
    if (typeName < 0 && standard && count >= 6)
        typeName = 5;
    if (typeCode < 0 && standard && count >= 5)
        typeCode = 4;
    QList<OdbcSourceColumn> out;
    for (const QList<OdbcCell> &row : result.rows) {
        const QString columnName = cellAt(row, name);
        if (columnName.isEmpty())
            continue;
        QString type = cellAt(row, typeName);
        // "dbo" is a schema name and says nothing about the type; clearing it lets the numeric
        // code decide.
        if (type.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0)
            type.clear();
        // The type name goes first because it can carry precision and scale, which the code
        // cannot; with neither of them the column is read as text.
        if (type.isEmpty() && typeCode >= 0 && typeCode < row.size())
            type = odbcDataTypeCodeToName(row[typeCode]);
        if (type.isEmpty())
            type = QStringLiteral("VARCHAR");
        out.append(OdbcSourceColumn::fromCatalog(columnName, type));
    }
    return out;
}

QString odbcSqlTypeToImportTypeKey(const QString &sqlType) {
    QString t = sqlType.trimmed().toLower();
    if (t.isEmpty() || t == QLatin1String("dbo"))
        return QStringLiteral("varchar");
    const qsizetype paren = t.indexOf(QLatin1Char('('));
    // Cuts the size off before the lookup: "decimal(10,2)" is looked up as "decimal".
    if (paren > 0)
        t = t.left(paren);
    static const QHash<QString, QString> keys = {
        {"int", "integer"},
        {"integer", "integer"},
        {"smallint", "integer"},
        {"tinyint", "integer"},
        {"bigint", "bigint"},
        {"bit", "boolean"},
        {"boolean", "boolean"},
        {"bool", "boolean"},
        {"decimal", "decimal"},
        {"numeric", "decimal"},
        {"money", "decimal"},
        {"smallmoney", "decimal"},
        {"float", "double"},
        {"real", "double"},
        {"double", "double"},
        {"double precision", "double"},
        {"date", "date"},
        {"time", "time"},
        {"datetime", "timestamp"},
        {"datetime2", "timestamp"},
        {"smalldatetime", "timestamp"},
        {"timestamp", "timestamp"},
        {"datetimeoffset", "timestamp"},
        {"binary", "blob"},
        {"varbinary", "blob"},
        {"image", "blob"},
        {"blob", "blob"},
    };
    return keys.value(t, QStringLiteral("varchar"));
}

// An empty result means that the type declares no scale, as for "float" or "decimal(10)", and the
// caller picks the default. "decimal(10,3)" gives 3, the money types give 2, and a scale too long
// for an int also gives 2.
std::optional<int> odbcDecimalsFromSqlType(const QString &sqlType) {
    static const QRegularExpression pattern(
        QStringLiteral("(?:decimal|numeric)\\s*\\(\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    QString t = sqlType.trimmed();
    const QRegularExpressionMatch match = pattern.match(t);
    if (match.hasMatch()) {
        bool ok = false;
        const int scale = match.captured(2).toInt(&ok);
        return ok ? clamp8(scale) : 2;
    }
    const QString lower = t.toLower();
    if (lower.startsWith(QLatin1String("money")) || lower.startsWith(QLatin1String("smallmoney")))
        return 2;
    return std::nullopt;
}

QString odbcDataTypeCodeToName(const OdbcCell &code) {
    // The code may arrive as an integer, a double or text; all three are brought to one number. A
    // null or a text that is no number leaves this empty and ends as VARCHAR.
    std::optional<qint64> value;
    if (const auto *i = std::get_if<qint64>(&code))
        value = *i;
    else if (const auto *d = std::get_if<double>(&code))
        value = qint64(std::trunc(*d));
    else if (!odbcCellIsNull(code)) {
        bool ok = false;
        const qint64 parsed = odbcCellText(code).trimmed().toLongLong(&ok);
        if (ok)
            value = parsed;
    }
    if (!value)
        return QStringLiteral("VARCHAR");
    // These are ODBC's SQL type codes, with 9 the older and 91 the newer one for a date. Each name
    // returned is one that odbcSqlTypeToImportTypeKey maps, so the two can be chained.
    switch (*value) {
    case 2:
    case 3: return QStringLiteral("DECIMAL");
    case 4: return QStringLiteral("INTEGER");
    case 5: return QStringLiteral("SMALLINT");
    case 6:
    case 7:
    case 8: return QStringLiteral("DOUBLE");
    case 9:
    case 91: return QStringLiteral("DATE");
    case 92: return QStringLiteral("TIME");
    case 93: return QStringLiteral("TIMESTAMP");
    case -2:
    case -3:
    case -4: return QStringLiteral("BLOB");
    case -5: return QStringLiteral("BIGINT");
    case -6: return QStringLiteral("TINYINT");
    case -7: return QStringLiteral("BIT");
    default: return QStringLiteral("VARCHAR");
    }
}

std::optional<int> odbcIntegerDigitsFromSqlType(const QString &sqlType) {
    static const QRegularExpression pattern(
        QStringLiteral("(?:decimal|numeric)\\s*\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(sqlType.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const int precision = match.captured(1).toInt();
    // Digits before the decimal point: "decimal(20,4)" gives 16. Without a scale the second
    // capture is empty and reads as 0, so "decimal(10)" gives 10. A scale above the precision
    // gives 0, not a negative count.
    return std::max(0, precision - match.captured(2).toInt());
}

QString odbcImportTypeToDuckDb(const QString &typeKey, int decimals, std::optional<int> integerDigits) {
    if (typeKey == QLatin1String("integer"))
        return QStringLiteral("INTEGER");
    if (typeKey == QLatin1String("bigint"))
        return QStringLiteral("BIGINT");
    if (typeKey == QLatin1String("boolean"))
        return QStringLiteral("BOOLEAN");
    if (typeKey == QLatin1String("decimal")) {
        const int scale = clamp8(decimals);
        // At least 18 digits, more if the source needs them: scale 2 with no known digits gives
        // DECIMAL(18, 2), 20 integer digits with scale 4 give DECIMAL(24, 4). The upper limit of
        // 38 is not applied here; odbcColumnDuckDbType checks it before calling.
        return QStringLiteral("DECIMAL(%1, %2)").arg(std::max(18, integerDigits.value_or(0) + scale)).arg(scale);
    }
    if (typeKey == QLatin1String("double"))
        return QStringLiteral("DOUBLE");
    if (typeKey == QLatin1String("date"))
        return QStringLiteral("DATE");
    if (typeKey == QLatin1String("time"))
        return QStringLiteral("TIME");
    if (typeKey == QLatin1String("timestamp"))
        return QStringLiteral("TIMESTAMP");
    if (typeKey == QLatin1String("blob"))
        return QStringLiteral("BLOB");
    // Also the answer for "varchar", "skipped" and any unknown key.
    return QStringLiteral("VARCHAR");
}

namespace {

// A DECIMAL or NUMERIC with no precision declared holds what its source holds (SQLite's NUMERIC, an unbounded
// numeric): it is given the widest decimal, so that no amount of it is emptied for want of digits.
bool undeclaredDecimalWidth(const QString &sqlType) {
    // Only the first word is compared, and a declared size stays attached to it, so
    // "numeric(10,2)" does not match.
    const QString base = sqlType.trimmed().section(QLatin1Char(' '), 0, 0).toLower();
    return base == QLatin1String("decimal") || base == QLatin1String("numeric");
}

} // namespace

QString odbcColumnDuckDbType(const OdbcSourceColumn &column) {
    std::optional<int> integerDigits =
        column.typeKey == QLatin1String("decimal") ? odbcIntegerDigitsFromSqlType(column.sourceType) : std::nullopt;
    if (column.typeKey == QLatin1String("decimal") && !integerDigits && undeclaredDecimalWidth(column.sourceType))
        integerDigits = kMaxDecimalWidth - clamp8(column.decimals);
    const int width = integerDigits.value_or(0) + clamp8(column.decimals);
    // Only a decimal can get here, since for other keys the width is at most 8. A source of
    // "decimal(38,0)" with 2 decimals needs 40 digits and is refused, so that large amounts are
    // not lost during the import.
    if (width > kMaxDecimalWidth)
        throw std::runtime_error(
            QStringLiteral("Column \"%1\" is %2 in the source: as Decimal with %3 decimal(s) it needs %4 digits, and "
                           "a decimal holds at most %5. Choose fewer decimals, or String to keep its text.")
                .arg(column.sourceName, column.sourceType)
                .arg(clamp8(column.decimals))
                .arg(width)
                .arg(kMaxDecimalWidth)
                .toStdString());
    return odbcImportTypeToDuckDb(column.typeKey, column.decimals, integerDigits);
}

QString sanitizeDestinationTableName(const QString &name) {
    QString t = name.trimmed();
    if (t.isEmpty())
        return QStringLiteral("odbc_import");
    // The "$" of an Excel sheet name goes first, or it would turn into a trailing underscore:
    // "Sheet1$" gives "Sheet1". A name of only "$" is left empty and gets the default at the end.
    if (t.endsWith(QLatin1Char('$')))
        t.chop(1);
    t = sanitizeRuns(t);
    // A leading digit gets a prefix, so "2024 Sales" becomes "t_2024_Sales".
    if (startsWithDigit(t))
        t.prepend(QStringLiteral("t_"));
    return t.isEmpty() ? QStringLiteral("odbc_import") : t;
}

// Like the table version, but a trailing "$" is not dropped and becomes an underscore, and the
// digit prefix is "c_": "2nd" gives "c_2nd".
QString sanitizeDestinationColumnName(const QString &name) {
    QString t = name.trimmed();
    if (t.isEmpty())
        return QStringLiteral("column");
    t = sanitizeRuns(t);
    if (startsWithDigit(t))
        t.prepend(QStringLiteral("c_"));
    return t.isEmpty() ? QStringLiteral("column") : t;
}

QString quoteOdbcTableName(const QString &name) {
    QString t = name.trimmed();
    if (t.isEmpty())
        return t;
    // A name already in brackets is taken as quoted and passed on unchanged. In any other name
    // each "]" is doubled, so "a]b" gives "[a]]b]" and cannot end the quoting early.
    if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        return t;
    return QLatin1Char('[') + QString(t).replace(QLatin1Char(']'), QStringLiteral("]]")) + QLatin1Char(']');
}

void attachSampleValues(QList<OdbcSourceColumn> &columns, OdbcConnection &connection, const QString &tableName) {
    if (columns.isEmpty())
        return;
    try {
        const OdbcResult result =
            previewOdbcQuery(connection, 5, QStringLiteral("SELECT * FROM ") + quoteOdbcTableName(tableName));
        if (result.rows.isEmpty())
            return;
        QHash<QString, int> index;
        for (int i = 0; i < result.columns.size(); ++i)
            index.insert(result.columns[i].toLower(), i);
        // Each column takes its first non-null value among at most five rows; with none, or with
        // no column of that name in the result, its sampleValue stays as it was.
        for (OdbcSourceColumn &column : columns) {
            const auto at = index.find(column.sourceName.toLower());
            if (at == index.end())
                continue;
            for (const QList<OdbcCell> &row : result.rows) {
                if (*at < row.size() && !odbcCellIsNull(row[*at])) {
                    column.sampleValue = odbcCellText(row[*at]);
                    break;
                }
            }
        }
    } catch (const std::exception &) {
        // Samples are a help only.
    }
}

// Empty means that the count is unknown, which callers must keep apart from 0: formatRowCount
// shows a dash for it. The number is accepted as an integer, a double or text, as drivers differ.
std::optional<qint64> tryFetchRowCount(OdbcConnection &connection, const QString &tableName) {
    try {
        const OdbcResult result =
            connection.execute(QStringLiteral("SELECT COUNT(*) AS cnt FROM ") + quoteOdbcTableName(tableName));
        if (result.rows.isEmpty())
            return 0;
        if (result.rows.first().isEmpty())
            return std::nullopt;
        const OdbcCell &cell = result.rows.first().first();
        if (const auto *i = std::get_if<qint64>(&cell))
            return *i;
        if (const auto *d = std::get_if<double>(&cell))
            return qint64(std::trunc(*d));
        bool ok = false;
        const qint64 value = odbcCellText(cell).trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(value) : std::nullopt;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QString formatRowCount(const std::optional<qint64> &count) {
    if (!count)
        return QString::fromUtf8("—");
    if (*count >= 1000000)
        return QString::number(double(*count) / 1e6, 'f', 1) + QStringLiteral(" M");
    // Rounded to whole thousands, so 1,500 shows as "2 K", while millions keep one decimal:
    // 1,500,000 shows as "1.5 M". Counts below 1,000 are exact.
    if (*count >= 1000)
        return QString::number(qint64(std::llround(double(*count) / 1e3))) + QStringLiteral(" K");
    return QString::number(*count);
}

QString buildMappedSelectSql(const QList<OdbcSourceColumn> &columns, const QString &tableName) {
    QStringList items;
    for (const OdbcSourceColumn &column : columns) {
        if (!column.isMapped())
            continue;
        QString item = quoteOdbcTableName(column.sourceName);
        const QString destination = column.destinationName.trimmed();
        // The alias is written only if the names differ in more than letter case; for "ID" mapped
        // to "id" the query asks for [ID] alone, and the result keeps the source's spelling.
        if (destination.compare(column.sourceName, Qt::CaseInsensitive) != 0)
            item += QStringLiteral(" AS ") + sqlQuoteIdentifier(destination);
        items.append(item);
    }
    // An empty list would yield a SELECT without columns, so it is reported here with the table's
    // name before any query is sent.
    if (items.isEmpty())
        throw std::runtime_error((QStringLiteral("No columns to import for table \"") + tableName +
                                  QStringLiteral("\" (all set to Ignore)."))
                                     .toStdString());
    return QStringLiteral("SELECT ") + items.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
           quoteOdbcTableName(tableName);
}

} // namespace kto
