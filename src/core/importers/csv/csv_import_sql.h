#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// One column of a delimited-text import. Type keys: "string", "numeric", "date", "datetime", "ignore".
struct CsvColumnImportSpec {
    QString columnName; // as the file's header line names it
    QString typeKey;
    std::optional<QString> dateFormatId;
    std::optional<QString> dateTimeFormatId;
    int decimals = 2;
};

// The one statement (no closing ";") that creates a project table from a delimited file. No specs: the
// engine detects names and types (read_csv_auto). Otherwise every column is read as text and cast by its
// type key. Throws std::invalid_argument when every column is "ignore".
QString buildCreateOrReplaceTableFromCsvSql(const QList<CsvColumnImportSpec> &specs, const QString &delimiter,
                                            const QString &path, int ignoreRows, const QString &tableName);
// The stored form "\t" (backslash, t) as the tab character.
QString normalizeCsvDelimiterForSql(const QString &delimiter);
QString csvColumnCastExpr(const QString &columnExpression, const CsvColumnImportSpec &spec);
// "Numeric" numeric, "Date" date, "Datetime"/"DateTime" datetime, "Ignore" ignore, anything else string.
QString csvTypeKeyFromAclType(const QString &type);
// One preview line split at the delimiter, outside double quotes; a doubled quote inside quotes is one.
QStringList parseDelimitedCsvLine(const QString &line, const QString &delimiter);

} // namespace kto
