#include "importers/csv/csv_ragged_line.h"

#include "importers/csv/csv_import_sql.h"
#include "project/duckdb_manager.h"
#include "text/count_text.h"

#include <QFile>
#include <QRegularExpression>
#include <functional>

namespace kto {

namespace {

constexpr qsizetype kShownLineChars = 200;

// What the engine says of a record that does not fit: its line as the engine counts them, what it holds, and its
// fields against the header's, or that it opens a quote none closes.
struct EngineRecord {
    qint64 line = 0;
    QString text;
    qsizetype expected = 0;
    qsizetype found = 0;
    bool unclosedQuote = false;
};

std::optional<EngineRecord> engineRecordOf(const QString &message) {
    static const QRegularExpression counts(QStringLiteral("Expected Number of Columns: (\\d+) Found: (\\d+)"));
    static const QRegularExpression line(QStringLiteral("CSV Error on Line: (\\d+)"));
    static const QRegularExpression original(QStringLiteral("Original Line: ([^\\n]*)"));
    const QRegularExpressionMatch c = counts.match(message), l = line.match(message);
    const bool unclosed = message.contains(QLatin1String("Value with unterminated quote found"));
    if (!l.hasMatch() || (!c.hasMatch() && !unclosed))
        return std::nullopt;
    return EngineRecord{l.captured(1).toLongLong(), original.match(message).captured(1), c.captured(1).toLongLong(),
                        c.captured(2).toLongLong(), unclosed};
}

bool engineCouldNotSniff(const QString &message) {
    return message.contains(QLatin1String("not possible to automatically detect the CSV parsing dialect"));
}

// The file's records in order, split as the engine reads them: a quote opens a quoted field only at the field's start,
// and a line break inside one goes on into the next line.
class RecordReader {
public:
    RecordReader(const QString &path, const QString &delimiter, CsvQuoting quoting)
        : file_(path), delimiter_(normalizeCsvDelimiterForSql(delimiter).toUtf8()), quoting_(quoting) {
        opened_ = file_.open(QIODevice::ReadOnly);
    }

    // Calls `record(firstLine, fields, firstLineText, unclosed)` for each non-blank record after the first `skip`
    // lines, until it returns false or the file ends, where a quote no line closed ends the last (`unclosed`).
    void read(int skip, const std::function<bool(qint64, qsizetype, const QByteArray &, bool)> &record) {
        if (!opened_)
            return;
        qint64 line = 0, start = 0;
        qsizetype fields = 0;
        bool quoted = false, fieldStart = true;
        QByteArray first;
        while (!file_.atEnd()) {
            QByteArray text = file_.readLine();
            ++line;
            if (line <= skip)
                continue;
            while (text.endsWith('\n') || text.endsWith('\r'))
                text.chop(1);
            if (!quoted) {
                if (text.isEmpty())
                    continue;
                start = line;
                first = text;
                fields = 1;
                fieldStart = true;
            }
            split(text, fields, quoted, fieldStart);
            if (!quoted && !record(start, fields, first, false))
                return;
        }
        if (quoted)
            record(start, fields, first, true);
    }

private:
    void split(const QByteArray &text, qsizetype &fields, bool &quoted, bool &fieldStart) const {
        const char quote = quoting_.quote, escape = quoting_.escape;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char c = text.at(i);
            if (quoted) {
                if (escape && escape != quote && c == escape)
                    ++i;
                else if (c == quote && escape == quote && i + 1 < text.size() && text.at(i + 1) == quote)
                    ++i;
                else if (c == quote)
                    quoted = false;
            } else if (quote && fieldStart && c == quote) {
                quoted = true;
                fieldStart = false;
            } else if (QByteArrayView(text).sliced(i).startsWith(delimiter_)) {
                ++fields;
                fieldStart = true;
                i += delimiter_.size() - 1;
            } else {
                fieldStart = false;
            }
        }
    }

    QFile file_;
    QByteArray delimiter_;
    CsvQuoting quoting_;
    bool opened_ = false;
};

QString shownLine(const QString &text) {
    return text.size() <= kShownLineChars ? text : text.left(kShownLineChars) + QStringLiteral("…");
}

QString fieldsText(qsizetype n) {
    return groupedCount(n) + (n == 1 ? QStringLiteral(" field") : QStringLiteral(" fields"));
}

} // namespace

std::optional<CsvRaggedLine> csvRaggedLineOf(const QString &engineMessage, const CsvImportTaskInput &input) {
    const std::optional<EngineRecord> named = engineRecordOf(engineMessage);
    const bool sniffFailed = !named && engineCouldNotSniff(engineMessage);
    if (!named && !sniffFailed)
        return std::nullopt;
    // The engine learns the dialect from its first 20,480 records.
    constexpr qint64 kSniffRecords = 20481;
    const QByteArray wanted = named ? named->text.toUtf8() : QByteArray();
    std::optional<CsvRaggedLine> found;
    qsizetype header = -1;
    qint64 records = 0;
    RecordReader(input.path, input.delimiter, csvQuotingRead(input.path, input.delimiter, input.ignoreRows))
        .read(input.ignoreRows, [&](qint64 line, qsizetype fields, const QByteArray &text, bool unclosed) {
            if (header < 0) {
                header = fields;
                return true;
            }
            // The engine quotes the record it failed on: a line of that text with other fields than the header's, or
            // that opens a quote none closes.
            if ((fields != header || unclosed) && (!named || text == wanted)) {
                found = CsvRaggedLine{line, fields, header, shownLine(QString::fromUtf8(text)), unclosed};
                return false;
            }
            return named || ++records < kSniffRecords;
        });
    if (found || !named)
        return found;
    // Not found as the engine read it: its own count and words.
    return CsvRaggedLine{named->line + input.ignoreRows, named->found, named->expected, shownLine(named->text),
                         named->unclosedQuote};
}

QString csvRaggedLineText(const CsvRaggedLine &ragged, const QString &path, const QString &tableName,
                          std::optional<bool> tableKept) {
    const QString line = groupedCount(ragged.line);
    const QString table = !tableKept ? QStringLiteral("nothing was imported.")
                          : *tableKept
                              ? QStringLiteral("nothing was imported: table \"%1\" is as it was before.").arg(tableName)
                              : QStringLiteral("nothing was imported: no table was created.");
    const QString fault = ragged.unclosedQuote ? QStringLiteral("opens a quoted field that no later quote closes")
                                               : QStringLiteral("has %1 where its header line has %2")
                                                     .arg(fieldsText(ragged.fields), groupedCount(ragged.headerFields));
    return QStringLiteral("Line %1 of the CSV file \"%2\" %3, so %4 Line %1 reads: %5")
        .arg(line, path, fault, table, ragged.text);
}

std::optional<QString> csvRaggedLineFailure(DuckDbManager &manager, const QString &engineMessage,
                                            const CsvImportTaskInput &input, const QString &tableName) {
    const std::optional<CsvRaggedLine> ragged = csvRaggedLineOf(engineMessage, input);
    if (!ragged)
        return std::nullopt;
    // The failed statement created nothing: a table of the name is the one from before.
    std::optional<bool> kept;
    try {
        kept = !manager
                    .query(QStringLiteral("SELECT 1 FROM duckdb_tables() WHERE database_name = current_database() AND "
                                          "schema_name = 'main' AND lower(table_name) = lower(?)"),
                           {tableName})
                    .isEmpty();
    } catch (const std::exception &) {
        // an engine that refuses the look-up leaves the table unnamed
    }
    return csvRaggedLineText(*ragged, input.path, tableName, kept);
}

} // namespace kto
