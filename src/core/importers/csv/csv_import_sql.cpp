#include "importers/csv/csv_import_sql.h"

#include "importers/csv/csv_engine_columns.h"
#include "importers/local_import_file.h"
#include "text/duckdb_cast_sql.h"
#include "text/sql_text.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>

namespace kto {

QString normalizeCsvDelimiterForSql(const QString &delimiter) {
    return QString(delimiter).replace(QStringLiteral("\\t"), QStringLiteral("\t"));
}

QString csvColumnCastExpr(const QString &column, const CsvColumnImportSpec &spec) {
    if (spec.typeKey == QLatin1String("numeric"))
        return duckDbStringColumnToDecimalExpr(column, std::clamp(spec.decimals, 0, 8),
                                               spec.narrowNumeric ? kDuckDbNarrowDecimalPrecision
                                                                  : kDuckDbDecimalCastPrecision);
    if (spec.typeKey == QLatin1String("date"))
        return duckDbStringColumnToDateExpr(column, textDateFormatFromStorageId(spec.dateFormatId.value_or(QString())));
    if (spec.typeKey == QLatin1String("datetime"))
        return duckDbStringColumnToTimestampExpr(
            column, textDateTimeFormatFromStorageId(spec.dateTimeFormatId.value_or(QString())));
    return QStringLiteral("CAST(") + column + QStringLiteral(" AS VARCHAR)");
}

std::optional<QString> csvDelimiterEngineError(const QString &delimiter) {
    const QString normalized = normalizeCsvDelimiterForSql(delimiter);
    if (normalized.isEmpty())
        return QStringLiteral("The CSV delimiter is empty.");
    if (normalized.toUtf8().size() > kMaxCsvDelimiterBytes)
        return QStringLiteral("The CSV delimiter \"") + normalized +
               QStringLiteral("\" is longer than the engine accepts (at most %1 bytes).").arg(kMaxCsvDelimiterBytes);
    return std::nullopt;
}

bool csvFileHasMixedLineEnds(const QString &path) {
    if (!QFileInfo(path).isFile())
        return false; // the read that follows says why
    // Read once per version of a file: an import builds its read several times.
    const std::optional<TextFileScan> scan = csvWholeFileScan(path);
    return scan && scan->lineEnds.mixed();
}

namespace {

QString skipClause(int ignoreRows) {
    return ignoreRows > 0 ? QStringLiteral(", skip=") + QString::number(ignoreRows) : QString();
}

// The options every read of the file takes, its quote aside. The engine's strict reading takes one kind of line end
// per file and fails a mixed one; the lenient one is kept to such files (`lenient`), since it also reads a stray
// quote differently.
QString baseReadOptions(const QString &path, const QString &delimiter, bool lenient) {
    if (const std::optional<QString> refusal = csvDelimiterEngineError(delimiter))
        throw std::invalid_argument(refusal->toStdString());
    return duckDbSqlStringLiteral(localFileReadPattern(path)) + QStringLiteral(", delim=") +
           duckDbSqlStringLiteral(normalizeCsvDelimiterForSql(delimiter)) + QStringLiteral(", header=true") +
           (lenient ? QStringLiteral(", strict_mode=false") : QString());
}

QString baseReadOptions(const QString &path, const QString &delimiter) {
    return baseReadOptions(path, delimiter, csvFileHasMixedLineEnds(path));
}

// The engine learns a file's dialect from its first lines only (20,480 records, and within our sniff's 4 MB): whether
// the file's first quote lies among them.
bool quoteWithinSniff(const QString &path, qint64 quoteOffset, int ignoreRows) {
    constexpr qint64 kSniffRecords = 20480;
    if (quoteOffset >= kCsvSniffBytes)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // the read that follows says why
    return file.read(quoteOffset).count('\n') <= kSniffRecords + ignoreRows;
}

QString charLiteral(char c) { return duckDbSqlStringLiteral(c ? QString(QLatin1Char(c)) : QString()); }

QString readOptions(const QString &path, const QString &delimiter, int ignoreRows) {
    QString options = baseReadOptions(path, delimiter);
    if (const std::optional<CsvQuoting> quoting = csvReadQuoting(path, delimiter, ignoreRows))
        options += QStringLiteral(", quote=") + charLiteral(quoting->quote) + QStringLiteral(", escape=") +
                   charLiteral(quoting->escape);
    return options;
}

} // namespace

QString csvSniffArgumentsSql(const QString &path, const QString &delimiter, int ignoreRows) {
    // The sniff reads the file's start only, and so needs no scan of all of it.
    return baseReadOptions(path, delimiter, csvSniffedLinesHaveMixedEnds(path)) + QStringLiteral(", all_varchar=true") +
           skipClause(ignoreRows);
}

std::optional<CsvQuoting> csvReadQuoting(const QString &path, const QString &delimiter, int ignoreRows) {
    const std::optional<TextFileScan> scan = csvWholeFileScan(path);
    if (!scan || !scan->firstQuote || quoteWithinSniff(path, *scan->firstQuote, ignoreRows))
        return std::nullopt;
    // A quote of the file's own, chosen from its first lines, stays.
    if (const std::optional<CsvSniff> sniff = csvSeenSniff(path, delimiter, ignoreRows); sniff && sniff->quote)
        return std::nullopt;
    return CsvQuoting{};
}

CsvQuoting csvQuotingRead(const QString &path, const QString &delimiter, int ignoreRows) {
    if (const std::optional<CsvQuoting> chosen = csvReadQuoting(path, delimiter, ignoreRows))
        return *chosen;
    if (const std::optional<CsvSniff> sniff = csvSeenSniff(path, delimiter, ignoreRows))
        return {sniff->quote, sniff->escape};
    return {};
}

namespace {

// A column name read from the file, as the alias of its column. The script's placeholders are resolved in
// the statement text, quoted names included, so a name holding "{{" is written as an escape string whose
// braces are escapes: the engine reads the same name, and no part of it can be taken for a variable.
QString columnAliasFromFile(const QString &name) {
    if (!name.contains(QLatin1String("{{")))
        return sqlQuoteIdentifier(name);
    QString escaped = sanitizeForDuckDbSqlLiteral(name);
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('{'), QStringLiteral("\\x7B"));
    return QStringLiteral("E'") + escaped + QLatin1Char('\'');
}

} // namespace

QString csvReadCallSql(const QString &path, const QString &delimiter, int ignoreRows) {
    return QStringLiteral("read_csv(") + readOptions(path, delimiter, ignoreRows) +
           QStringLiteral(", all_varchar=true") + skipClause(ignoreRows) + QLatin1Char(')');
}

qsizetype keptCsvColumns(const QList<CsvColumnImportSpec> &specs) {
    return std::count_if(specs.begin(), specs.end(), [](const CsvColumnImportSpec &spec) {
        return spec.typeKey.compare(QLatin1String("ignore"), Qt::CaseInsensitive) != 0;
    });
}

QString buildCreateOrReplaceTableFromCsvSql(const QList<CsvColumnImportSpec> &specs, const QString &delimiter,
                                            const QString &path, int ignoreRows, const QString &tableName) {
    const QString head = QStringLiteral("CREATE OR REPLACE TABLE main.") + sqlQuoteIdentifier(tableName);
    if (specs.isEmpty())
        return head + QStringLiteral(" AS SELECT * FROM read_csv_auto(") + readOptions(path, delimiter, ignoreRows) +
               skipClause(ignoreRows) + QLatin1Char(')');
    QStringList items;
    for (const CsvColumnImportSpec &spec : specs) {
        if (spec.typeKey.compare(QLatin1String("ignore"), Qt::CaseInsensitive) == 0)
            continue;
        const QString source =
            spec.position ? QStringLiteral("#") + QString::number(*spec.position) : sqlQuoteIdentifier(spec.columnName);
        items.append(csvColumnCastExpr(source, spec) + QStringLiteral(" AS ") + columnAliasFromFile(spec.columnName));
    }
    if (items.isEmpty())
        throw std::invalid_argument("CSV import has no columns to import (all columns are Ignore).");
    return head + QStringLiteral(" AS\nSELECT\n  ") + items.join(QStringLiteral(",\n  ")) + QStringLiteral("\nFROM ") +
           csvReadCallSql(path, delimiter, ignoreRows);
}

QString csvTypeKeyFromAclType(const QString &type) {
    if (type == QLatin1String("Numeric"))
        return QStringLiteral("numeric");
    if (type == QLatin1String("Date"))
        return QStringLiteral("date");
    if (type == QLatin1String("Datetime") || type == QLatin1String("DateTime"))
        return QStringLiteral("datetime");
    if (type == QLatin1String("Ignore"))
        return QStringLiteral("ignore");
    return QStringLiteral("string");
}

QStringList parseDelimitedCsvLine(const QString &line, const QString &delimiter) {
    if (delimiter.isEmpty())
        return {line};
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c != QLatin1Char('"'))
                field.append(c);
            else if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"'))
                field.append(line.at(++i));
            else
                quoted = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (QStringView(line).mid(i).startsWith(delimiter)) {
            fields.append(field);
            field.clear();
            i += delimiter.size() - 1;
        } else {
            field.append(c);
        }
    }
    fields.append(field);
    return fields;
}

namespace {

// Whether the text ends inside a field that a quote opened at its start.
bool endsInOpenQuote(const QString &text, const QString &delimiter) {
    bool fieldStart = true, quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"'))
                    ++i;
                else
                    quoted = false;
            }
        } else if (fieldStart && c == QLatin1Char('"')) {
            quoted = true;
            fieldStart = false;
        } else if (!delimiter.isEmpty() && QStringView(text).mid(i).startsWith(delimiter)) {
            fieldStart = true;
            i += delimiter.size() - 1;
        } else {
            fieldStart = false;
        }
    }
    return quoted;
}

} // namespace

QList<QStringList> parseDelimitedCsvRecords(const QStringList &lines, const QString &delimiter) {
    QList<QStringList> records;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString record = lines.at(i);
        qsizetype last = i;
        while (endsInOpenQuote(record, delimiter) && last + 1 < lines.size())
            record += QLatin1Char('\n') + lines.at(++last);
        if (endsInOpenQuote(record, delimiter)) {
            record = lines.at(i);
            last = i;
        }
        records.append(parseDelimitedCsvLine(record, delimiter));
        i = last;
    }
    return records;
}

} // namespace kto
