#pragma once

#include "text/text_file_scan.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

class DuckDbManager;

// The column names the engine gives a delimited file read with a header line, in file order, the way a
// project import reads it (csvReadCallSql). The engine trims names, names empty ones "column<N>", makes
// repeats unique and copes with quoted line breaks; its names are the only ones an import may use.
//
// Read on a private in-memory database that may open this one file and nothing else. Throws
// std::runtime_error: the local-file checks' messages, or the engine's own message, which always names
// the file. Throws std::invalid_argument for a delimiter the engine refuses.
QStringList readCsvEngineColumnNames(const QString &path, const QString &delimiter, int ignoreRows);
// The same read on the project's own connection, which the import's load runs the same read_csv call on
// anyway: no database to start (the private one costs more than the sniff), and a Cancel stops it.
QStringList readCsvEngineColumnNames(DuckDbManager &manager, const QString &path, const QString &delimiter,
                                     int ignoreRows);

// What the engine's sniff of a delimited file found, which the names are read from: the names, and the quote and
// escape characters it chose, '\0' for none.
struct CsvSniff {
    QStringList names;
    char quote = '\0';
    char escape = '\0';
};
// The sniff that readCsvEngineColumnNames made of this version of the file, read this way; none before one.
std::optional<CsvSniff> csvSeenSniff(const QString &path, const QString &delimiter, int ignoreRows);

// The bytes the engine reads of a file to learn its dialect and column names, and the longest line it loads (its
// limit of 2,000,000 bytes counts the line feed).
constexpr qint64 kCsvSniffBytes = qint64(4) << 20;
constexpr qint64 kCsvMaxLineBytes = 2'000'000 - 1;

// Why the file is no delimited text, as its first bytes alone tell: only NUL bytes, UTF-16 text, or a line of only
// NUL bytes or one longer than the engine loads within what the engine sniffs. Checked before the engine reads, which
// would go through the whole of a large file of junk first. None otherwise.
std::optional<QString> csvFileHeadRefusal(const QString &path);
// What a run must know of the whole file before the engine reads it (its NUL bytes, a line longer than the engine
// loads, its kinds of line end), from one pass over it read once per version of the file (its size and time of
// change). None when it cannot be read. The long numbers are looked for only `withLongNumbers`, for a load that
// chooses the width of a Numeric column; a scan with them serves any later ask.
std::optional<TextFileScan> csvWholeFileScan(const QString &path, bool withLongNumbers = false);
// Whether the lines within what the engine sniffs of the file end in more than one way, which its strict reading
// fails in the sniff. Read once per version of the file, and apart from the scan of the whole file, so that the
// sniff need not wait for that.
bool csvSniffedLinesHaveMixedEnds(const QString &path);
// Why the file cannot be imported whole: a line of only NUL bytes, as a file whose writing never ended has, or a
// line longer than the engine loads, or a NUL byte anywhere. The engine refuses a short NUL line, but drops a long run
// and every line after it without a word. Reads the whole file (csvWholeFileScan), so it is checked when the import
// runs, not for a preview. `withLongNumbers` as for csvWholeFileScan, for the load that follows.
std::optional<QString> csvFileNulLineRefusal(const QString &path, bool withLongNumbers = false);
// Why the file is no UTF-8 text (UTF-16, or bytes of another encoding anywhere in it), which the engine cannot read;
// none for UTF-8. Reads the whole file, so it is asked only once a read failed.
std::optional<QString> csvFileEncodingRefusal(const QString &path);

// The names made unique without regard to letter case (the engine compares names that way), a repeat
// getting "_1", "_2", ...; empty names become "column<index>".
QStringList uniqueColumnAliases(const QStringList &names);

} // namespace kto

namespace kto {

struct CsvColumnImportSpec;

// Ties each spec to one column of the engine's read: the unused column of exactly its name, else the
// column at its `position` (the field's ordinal). Each spec then reads its column by position and is
// named as the engine names it. Throws std::runtime_error naming the file when a spec finds no column.
void bindCsvSpecsToEngineColumns(QList<CsvColumnImportSpec> &specs, const QStringList &engineNames,
                                 const QString &path);

} // namespace kto
