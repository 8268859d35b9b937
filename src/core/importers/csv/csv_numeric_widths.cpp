#include "importers/csv/csv_numeric_widths.h"

#include "importers/csv/csv_engine_columns.h"
#include "text/duckdb_cast_sql.h"
#include "text/long_number_scan.h"

#include <QFile>
#include <QMap>
#include <algorithm>
#include <optional>

namespace kto {

namespace {

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// The line holding the byte at `offset`, without its line end; none when it cannot be read.
std::optional<QByteArray> lineAround(QFile &file, qint64 offset) {
    // A line is read in steps of a few lines' length: thousands of them are read for a file of many wide amounts.
    constexpr qint64 kStep = 4 * 1024;
    qint64 start = offset;
    while (start > 0 && offset - start <= kCsvMaxLineBytes) {
        const qint64 from = std::max<qint64>(0, start - kStep);
        if (!file.seek(from))
            return std::nullopt;
        const QByteArray chunk = file.read(start - from);
        if (chunk.size() != start - from)
            return std::nullopt;
        const auto feed = std::find_if(chunk.crbegin(), chunk.crend(), isLineEnd);
        if (feed != chunk.crend()) {
            start = from + (chunk.crend() - feed);
            break;
        }
        start = from;
    }
    QByteArray line;
    if (!file.seek(start))
        return std::nullopt;
    while (qint64(line.size()) <= kCsvMaxLineBytes) {
        const QByteArray chunk = file.read(kStep);
        if (chunk.isEmpty())
            break;
        const auto end = std::find_if(chunk.cbegin(), chunk.cend(), isLineEnd);
        line += chunk.left(end - chunk.cbegin());
        if (end != chunk.cend())
            break;
    }
    return line;
}

// The long numbers' lines split into their fields, by the offset of the number; none where a line cannot be read.
class LongNumberLines {
public:
    LongNumberLines(const QString &path, QString delimiter) : file_(path), delimiter_(std::move(delimiter)) {
        opened_ = file_.open(QIODevice::ReadOnly);
    }
    std::optional<QStringList> fieldsAt(qint64 offset) {
        if (const auto seen = split_.constFind(offset); seen != split_.cend())
            return *seen;
        std::optional<QStringList> fields;
        if (opened_)
            if (const std::optional<QByteArray> line = lineAround(file_, offset))
                fields = parseDelimitedCsvLine(QString::fromUtf8(*line), delimiter_);
        split_.insert(offset, fields);
        return fields;
    }

private:
    QFile file_;
    QString delimiter_;
    bool opened_ = false;
    QMap<qint64, std::optional<QStringList>> split_;
};

} // namespace

bool csvSpecsHoldNumeric(const QList<CsvColumnImportSpec> &specs) {
    return std::any_of(specs.cbegin(), specs.cend(),
                       [](const CsvColumnImportSpec &spec) { return spec.typeKey == QLatin1String("numeric"); });
}

void chooseCsvNumericWidths(QList<CsvColumnImportSpec> &specs, const QString &path, const QString &delimiter,
                            qsizetype engineColumns) {
    if (!csvSpecsHoldNumeric(specs))
        return;
    const std::optional<TextFileScan> scan = csvWholeFileScan(path, true);
    LongNumberLines lines(path, normalizeCsvDelimiterForSql(delimiter));
    for (CsvColumnImportSpec &spec : specs) {
        if (spec.typeKey != QLatin1String("numeric"))
            continue;
        // DECIMAL(18, d) holds 18 - d integer digits.
        const int digits = kDuckDbNarrowDecimalPrecision + 1 - std::clamp(spec.decimals, 0, 8);
        const qint64 count = scan ? scan->longNumbers.countOf(digits) : 1;
        bool wide = !scan || !spec.position || count > LongNumbers::kKeptOffsets;
        if (scan && !wide)
            for (const qint64 offset : scan->longNumbers.offsetsOf(digits)) {
                const std::optional<QStringList> fields = lines.fieldsAt(offset);
                if (!fields || fields->size() != engineColumns ||
                    findLongNumbers(fields->at(*spec.position - 1).toUtf8()).countOf(digits) > 0) {
                    wide = true;
                    break;
                }
            }
        spec.narrowNumeric = !wide;
    }
}

} // namespace kto
