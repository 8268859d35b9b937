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
    // The 1-based column of the engine's read to take; none reads the column by `columnName`. Chosen by
    // position, a column is found whatever the engine makes of its header (blanks, repeats, line breaks).
    std::optional<int> position = std::nullopt;
    // A numeric column read into DECIMAL(18, d), the engine's fast type, where an amount past 18 digits is
    // empty: only where chooseCsvNumericWidths found the column holds none.
    bool narrowNumeric = false;
};

// The one statement (no closing ";") that creates a project table from a delimited file. No specs: the
// engine detects names and types (read_csv_auto). Otherwise every column is read as text and cast by its
// type key, and named `columnName`. Throws std::invalid_argument when every column is "ignore" and for a
// delimiter the engine refuses.
QString buildCreateOrReplaceTableFromCsvSql(const QList<CsvColumnImportSpec> &specs, const QString &delimiter,
                                            const QString &path, int ignoreRows, const QString &tableName);
// How many columns the specs import (those whose type key is not "ignore").
qsizetype keptCsvColumns(const QList<CsvColumnImportSpec> &specs);
// The engine's read of a delimited file as text with its header line, used alike for the load and for
// the engine's column names: "read_csv(path, delim=..., header=true, all_varchar=true[, skip=N])". The path
// is read as exactly that file (glob characters bracketed).
QString csvReadCallSql(const QString &path, const QString &delimiter, int ignoreRows);
// The arguments of the engine's sniff of the file, read as csvReadCallSql reads it but with the quote the engine
// chooses, and leniently only where the lines it sniffs end in more than one way.
QString csvSniffArgumentsSql(const QString &path, const QString &delimiter, int ignoreRows);
// How a read of the file takes quoted fields: the quote and escape characters, '\0' for none.
struct CsvQuoting {
    char quote = '"';
    char escape = '"';
};
// The quoting a read of the file is given: the standard one ('"', doubled) when the file's first double quote lies
// past the lines the engine learns its dialect from, unless those chose a quote of their own, so that a quote first
// met far into a file reads as one. None leaves it to the engine, which then sees the file's quotes.
std::optional<CsvQuoting> csvReadQuoting(const QString &path, const QString &delimiter, int ignoreRows);
// The quoting the read takes: csvReadQuoting's, else the one the engine's sniff chose, else the standard one.
CsvQuoting csvQuotingRead(const QString &path, const QString &delimiter, int ignoreRows);
// Whether the file's lines end in more than one way (CRLF and LF, say), which the engine reads only leniently.
bool csvFileHasMixedLineEnds(const QString &path);
// The engine takes delimiters of at most this many bytes (UTF-8).
constexpr int kMaxCsvDelimiterBytes = 4;
// The refusal of a delimiter the engine cannot use (empty, or longer than it accepts); none when usable.
std::optional<QString> csvDelimiterEngineError(const QString &delimiter);
// The stored form "\t" (backslash, t) as the tab character.
QString normalizeCsvDelimiterForSql(const QString &delimiter);
QString csvColumnCastExpr(const QString &columnExpression, const CsvColumnImportSpec &spec);
// "Numeric" numeric, "Date" date, "Datetime"/"DateTime" datetime, "Ignore" ignore, anything else string.
QString csvTypeKeyFromAclType(const QString &type);
// One preview line split at the delimiter, outside double quotes; a doubled quote inside quotes is one.
QStringList parseDelimitedCsvLine(const QString &line, const QString &delimiter);
// The records of consecutive lines, split as parseDelimitedCsvLine splits: a line whose last field opens a
// quote at its start without closing it goes on with the next lines (joined by "\n") up to the closing
// quote, as the engine reads a quoted line break. A quote that no held line closes ends at its own line.
QList<QStringList> parseDelimitedCsvRecords(const QStringList &lines, const QString &delimiter);

} // namespace kto
