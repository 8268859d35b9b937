#include "importers/csv/csv_engine_columns.h"

#include "engine/database.h"
#include "importers/csv/csv_import_sql.h"
#include "importers/local_import_file.h"
#include "platform/cpu_count.h"
#include "project/duckdb_manager.h"
#include "text/count_text.h"
#include "text/nul_line_scan.h"
#include "text/sql_text.h"
#include "text/text_file_encoding.h"
#include "text/text_file_scan.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>
#include <stdexcept>

namespace kto {

namespace {

QString withFileNamed(const QString &message, const QString &path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (message.contains(path) || message.contains(absolute) || message.contains(localFileReadPattern(absolute)))
        return message;
    return QStringLiteral("Cannot read CSV file \"") + path + QStringLiteral("\": ") + message;
}

// The engine reads UTF-8 only and, given another encoding, says it cannot detect the file's dialect.
// Looked for only once a read failed, so a good file is never read twice; the whole file, since the
// engine also fails on one stray byte far into it.
std::optional<TextFileEncoding> foreignEncoding(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (const TextFileEncoding head = detectTextFileEncoding(file.peek(kTextFileHeadBytes), false);
        head == TextFileEncoding::utf16le || head == TextFileEncoding::utf16be)
        return head;
    QStringDecoder utf8(QStringConverter::Utf8);
    while (!file.atEnd()) {
        (void)QString(utf8.decode(file.read(1 << 20)));
        if (utf8.hasError())
            return TextFileEncoding::windows1252;
    }
    return std::nullopt;
}

QString foreignEncodingMessage(const QString &path, TextFileEncoding encoding) {
    return QStringLiteral("The CSV file \"") + path + QStringLiteral("\" is ") + textFileEncodingName(encoding) +
           QStringLiteral(" text; Korvel reads delimited files as UTF-8 only. Save the file as UTF-8 "
                          "(for example \"CSV UTF-8\") and import it again.");
}

// The engine's failure, or what the user must do about a file that is no UTF-8.
QString readFailure(const QString &message, const QString &path) {
    if (const std::optional<TextFileEncoding> encoding = foreignEncoding(path))
        return foreignEncodingMessage(path, *encoding);
    return withFileNamed(message, path);
}

} // namespace

namespace {

// What was read of files, each value kept while its file's size and time of change stay as they were.
template <typename Value>
class PerFileVersion {
public:
    std::optional<Value> find(const QString &key, const QFileInfo &file) const {
        const QMutexLocker lock(&mutex_);
        const auto it = seen_.constFind(key);
        if (it == seen_.cend() || it->size != file.size() || it->modified != file.lastModified())
            return std::nullopt;
        return it->value;
    }
    void keep(const QString &key, const QFileInfo &file, const Value &value) {
        const QMutexLocker lock(&mutex_);
        seen_.insert(key, {file.size(), file.lastModified(), value});
    }

private:
    struct Seen {
        qint64 size = -1;
        QDateTime modified;
        Value value;
    };
    mutable QMutex mutex_;
    QHash<QString, Seen> seen_;
};

QString longLineRefusal(const LongLine &found, const QString &path) {
    return QStringLiteral(
               "Line %1 of the CSV file \"%2\" is %3 bytes long; a line may hold %4 bytes at most: a field in "
               "it is far too long, or the file is no delimited text. Nothing was imported.")
        .arg(groupedCount(found.line), path, groupedCount(found.length), groupedCount(kCsvMaxLineBytes));
}

// The refusal of a file with a line of only NUL bytes within its first `maxBytes` (all of it when below 0).
std::optional<QString> nulLineRefusal(const QString &path, qint64 maxBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt; // the read that follows says why
    const std::optional<NulOnlyLine> found = findNulOnlyLine(file, maxBytes);
    if (!found)
        return std::nullopt;
    return QStringLiteral("Line %1 of the CSV file \"%2\" holds only NUL bytes (from byte %3 on): the file is damaged "
                          "there, or its writing never ended. Nothing was imported.")
        .arg(groupedCount(found->line), path, groupedCount(found->offset + 1));
}

// The refusal of a file with a line longer than the engine reads, beginning within its first `searchBytes` (all of it
// when below 0). The engine's own refusal counts its buffer, not the line ("Actual Size:0 bytes").
std::optional<QString> longLineRefusal(const QString &path, qint64 searchBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt; // the read that follows says why
    if (const std::optional<LongLine> found = findLongLine(file, kCsvMaxLineBytes, searchBytes))
        return longLineRefusal(*found, path);
    return std::nullopt;
}

} // namespace

std::optional<QString> csvFileEncodingRefusal(const QString &path) {
    if (const std::optional<TextFileEncoding> encoding = foreignEncoding(path))
        return foreignEncodingMessage(path, *encoding);
    return std::nullopt;
}

namespace {

std::optional<QString> headRefusal(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt; // the read that follows says why
    const QByteArray head = file.read(kTextFileHeadBytes);
    // The engine's sniffer fails an empty file with words about its header options.
    if (head.isEmpty() && file.atEnd())
        return QStringLiteral("The CSV file \"") + path +
               QStringLiteral("\" is empty: it has no header line and no rows. Nothing was imported.");
    if (holdsOnlyNulBytes(head))
        return QStringLiteral("The CSV file \"") + path +
               QStringLiteral("\" begins with only NUL bytes: it is not a delimited text file. Nothing was imported.");
    if (const TextFileEncoding encoding = detectTextFileEncoding(head, file.atEnd());
        encoding == TextFileEncoding::utf16le || encoding == TextFileEncoding::utf16be)
        return foreignEncodingMessage(path, encoding);
    // A line of NUL bytes where the engine reads the file's dialect holds its sniff for a minute per GB, to fail
    // it with a text about dialects.
    if (std::optional<QString> refusal = nulLineRefusal(path, kCsvSniffBytes))
        return refusal;
    return longLineRefusal(path, kCsvSniffBytes);
}

} // namespace

std::optional<QString> csvFileHeadRefusal(const QString &path) {
    // Asked again and again for one import (its checks, its names, its count): the file's start is read once.
    static PerFileVersion<std::optional<QString>> seen; // by the file's absolute path
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt; // the read that follows says why
    if (const std::optional<std::optional<QString>> refusal = seen.find(info.absoluteFilePath(), info))
        return *refusal;
    std::optional<QString> refusal = headRefusal(path);
    seen.keep(info.absoluteFilePath(), info, refusal);
    return refusal;
}

std::optional<TextFileScan> csvWholeFileScan(const QString &path, bool withLongNumbers) {
    static PerFileVersion<TextFileScan> scanned; // by the file's absolute path
    const QFileInfo info(path);
    if (std::optional<TextFileScan> seen = scanned.find(info.absoluteFilePath(), info);
        seen && (seen->longNumbersSought || !withLongNumbers))
        return seen;
    std::optional<TextFileScan> scan =
        scanTextFile(path, kCsvMaxLineBytes, availableCpuCount(), kTextFileScanRangeBytes, withLongNumbers);
    if (scan)
        scanned.keep(info.absoluteFilePath(), info, *scan);
    return scan; // none: the read that follows says why
}

bool csvSniffedLinesHaveMixedEnds(const QString &path) {
    static PerFileVersion<bool> seen; // by the file's absolute path
    const QFileInfo info(path);
    if (const std::optional<bool> mixed = seen.find(info.absoluteFilePath(), info))
        return *mixed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false; // the read that follows says why
    QByteArray head = file.read(kCsvSniffBytes);
    QBuffer buffer(&head);
    buffer.open(QIODevice::ReadOnly);
    const bool mixed = findLineEndKinds(buffer).mixed();
    seen.keep(info.absoluteFilePath(), info, mixed);
    return mixed;
}

std::optional<QString> csvFileNulLineRefusal(const QString &path, bool withLongNumbers) {
    const std::optional<TextFileScan> scan = csvWholeFileScan(path, withLongNumbers);
    if (!scan)
        return std::nullopt; // the read that follows says why
    // A file without NUL bytes has no line of them either.
    if (scan->nul)
        if (std::optional<QString> refusal = nulLineRefusal(path, -1))
            return refusal;
    if (scan->longLine)
        return longLineRefusal(*scan->longLine, path);
    // The engine reads a NUL among a field's bytes into its text, which no text column of the project holds
    // as written (a million of them came in as a value under success).
    if (!scan->nul)
        return std::nullopt;
    return QStringLiteral("Line %1 of the CSV file \"%2\" holds a NUL byte (byte %3 of the file), which no text "
                          "holds: the file is damaged there, or it is no delimited text. Nothing was imported.")
        .arg(groupedCount(scan->nul->line), path, groupedCount(scan->nul->offset + 1));
}

namespace {

// The names come from the header; a sniff over the default 32 MB buffer costs a large file a good part
// of its whole load. 4 MB still holds the engine's longest line (2 MB). The sniff reads the file without a quote
// of ours, so that its choice of quote is the file's own.
QString sniffSql(const QString &absolute, const QString &delimiter, int ignoreRows) {
    return QStringLiteral("SELECT Quote, Escape, unnest(list_transform(Columns, c -> c.name)) FROM sniff_csv(") +
           csvSniffArgumentsSql(absolute, delimiter, ignoreRows) +
           QStringLiteral(", buffer_size=%1)").arg(kCsvSniffBytes);
}

// One sniff per version of a file, whichever engine reads it: a run asks for the names as it builds the step and
// again as it counts what the step left empty, and each sniff reads the file's first megabytes.
PerFileVersion<CsvSniff> &seenSniffs() {
    static PerFileVersion<CsvSniff> seen; // by the statement that read them
    return seen;
}

// The engine writes "(empty)" for no character.
char sniffedChar(const QString &text) {
    return text.size() == 1 && text.at(0).unicode() < 0x80 ? char(text.at(0).unicode()) : '\0';
}

CsvSniff sniffOf(const QList<QVariantList> &rows) {
    CsvSniff sniff;
    for (const QVariantList &row : rows)
        sniff.names.append(row.value(2).toString());
    if (!rows.isEmpty()) {
        sniff.quote = sniffedChar(rows.first().value(0).toString());
        sniff.escape = sniffedChar(rows.first().value(1).toString());
    }
    return sniff;
}

template <typename Sniff>
QStringList engineColumnNames(const QString &path, const QString &delimiter, int ignoreRows, Sniff sniff) {
    requireLocalImportFile(QStringLiteral("CSV"), path);
    if (const std::optional<QString> refusal = csvFileHeadRefusal(path))
        throw std::runtime_error(refusal->toStdString());
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    try {
        const QString sql = sniffSql(absolute, delimiter, ignoreRows);
        if (std::optional<CsvSniff> seen = seenSniffs().find(sql, info))
            return seen->names;
        const CsvSniff found = sniffOf(sniff(absolute, sql));
        seenSniffs().keep(sql, info, found);
        return found.names;
    } catch (const DuckDbException &error) {
        // A Cancel stays the manager's own error, which callers tell from a failure.
        if (error.wasInterrupted() || error.message() == QLatin1String("Query cancelled by user."))
            throw;
        throw std::runtime_error(readFailure(error.message(), path).toStdString());
    }
}

} // namespace

std::optional<CsvSniff> csvSeenSniff(const QString &path, const QString &delimiter, int ignoreRows) {
    const QFileInfo info(path);
    return seenSniffs().find(sniffSql(info.absoluteFilePath(), delimiter, ignoreRows), info);
}

QStringList readCsvEngineColumnNames(const QString &path, const QString &delimiter, int ignoreRows) {
    return engineColumnNames(path, delimiter, ignoreRows, [](const QString &absolute, const QString &sql) {
        Database database;
        Connection connection(database);
        connection.execute(QStringLiteral("SET threads = 1")); // a sniff of the file's start needs no pool
        // Both spellings: the engine checks the pattern it is given as well as the file it finds.
        connection.execute(QStringLiteral("SET allowed_paths = [") + duckDbSqlStringLiteral(absolute) +
                           QStringLiteral(", ") + duckDbSqlStringLiteral(localFileReadPattern(absolute)) +
                           QStringLiteral("]"));
        connection.execute(QStringLiteral("SET enable_external_access = false"));
        const Result result = connection.prepare(sql).execute();
        QList<QVariantList> rows;
        for (qint64 row = 0; row < result.rowCount(); ++row)
            rows.append({result.text(row, 0), result.text(row, 1), result.text(row, 2)});
        return rows;
    });
}

QStringList readCsvEngineColumnNames(DuckDbManager &manager, const QString &path, const QString &delimiter,
                                     int ignoreRows) {
    return engineColumnNames(path, delimiter, ignoreRows, [&manager](const QString &, const QString &sql) {
        QList<QVariantList> rows;
        for (const ResultRow &row : manager.query(sql))
            rows.append(row.values());
        return rows;
    });
}

QStringList uniqueColumnAliases(const QStringList &names) {
    QStringList aliases;
    QSet<QString> taken;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString base = names.at(i).isEmpty() ? QStringLiteral("column%1").arg(i) : names.at(i);
        QString alias = base;
        for (int n = 1; taken.contains(alias.toLower()); ++n)
            alias = base + QLatin1Char('_') + QString::number(n);
        taken.insert(alias.toLower());
        aliases.append(alias);
    }
    return aliases;
}

} // namespace kto

namespace kto {

void bindCsvSpecsToEngineColumns(QList<CsvColumnImportSpec> &specs, const QStringList &engineNames,
                                 const QString &path) {
    const QStringList aliases = uniqueColumnAliases(engineNames);
    QList<bool> used(aliases.size(), false);
    for (CsvColumnImportSpec &spec : specs) {
        if (spec.typeKey.compare(QLatin1String("ignore"), Qt::CaseInsensitive) == 0)
            continue;
        qsizetype index = -1;
        for (qsizetype i = 0; i < engineNames.size() && index < 0; ++i)
            if (!used.at(i) && engineNames.at(i) == spec.columnName)
                index = i;
        if (index < 0 && spec.position && *spec.position >= 1 && *spec.position <= aliases.size() &&
            !used.at(*spec.position - 1))
            index = *spec.position - 1;
        if (index < 0)
            throw std::runtime_error(
                (QStringLiteral("Column \"") + spec.columnName + QStringLiteral("\" is not in the CSV file \"") + path +
                 QStringLiteral("\" (its columns: ") + aliases.join(QStringLiteral(", ")) + QStringLiteral(")."))
                    .toStdString());
        used[index] = true;
        spec.position = int(index + 1);
        spec.columnName = aliases.at(index);
    }
}

} // namespace kto
