#pragma once

#include "importers/json/json_array_chunks.h"
#include "importers/json/json_import_config.h"

#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace kto {

class Connection;
class DuckDbManager;
class ImportProgress;
struct JsonValue;

// The engine column type of a type key: DECIMAL(18, d) for "numeric" (d held to 0..8), DATE for "date",
// TIMESTAMP for "datetime", VARCHAR for any other key.
QString duckDbTypeFromConfig(const QString &typeKey, int decimals);

// The digits of the widest Numeric column an import makes, DECIMAL(38, d), for a column that holds an amount past 18.
inline constexpr int kWideImportDecimalDigits = 38;

// A numeric cell as the exact fixed-point text of DECIMAL(digits, decimals): blanks and "," removed, rounded
// half away from zero on the decimal digits as written (never through a double). None when the text is no
// number or does not fit `digits` digits.
std::optional<QString> exactDecimalText(QStringView cell, int decimals, int digits = 18);

// The value a cell gives its column: NULL for a blank cell and for one that does not read in the column's
// type or range (an import never fails on a value); the untrimmed text for a text column; a date-time as the
// engine's text of a TIMESTAMP, microseconds kept.
QVariant importCellValue(const QString &cell, const QString &typeKey, const QString &dateFormatId,
                         const QString &dateTimeFormatId, int decimals);
// A Date Time cell in its format (ISO when none is set) as microseconds from 1970-01-01 00:00, a fraction past six
// digits cut as the engine's cast cuts it; none when the text does not read.
std::optional<qint64> importDateTimeMicros(const QString &cell, const QString &dateTimeFormatId);

// The cells of one record, one per configured column (ignored ones included); none when the record
// cannot give a row (a plain value while more than one column is configured).
std::optional<QStringList> jsonRowFromRecord(const JsonValue &record, const JsonImportConfig &config);

// Called after the table has been committed: the table-loaded step (metadata), then, when the command
// log is wanted, the rows-loaded step with the count.
struct JsonLoadSteps {
    std::function<void()> tableLoaded = {};
    std::function<void(qint64)> rowsLoaded = {};
    // Runs on the load's connection after the last record, inside its transaction; true when it wrote the
    // table's creation record there, so tableLoaded need not.
    std::function<bool(Connection &)> recordInLoad = {};
    // Likewise for the command-log row, given the rows loaded: true when it wrote it, so rowsLoaded need not.
    std::function<bool(Connection &, qint64)> logInLoad = {};
    // Right after the load's transaction committed, before tableLoaded and rowsLoaded.
    std::function<void()> loadCommitted = {};
    bool writeCommandLog = true;
    // When given, receives how many non-blank values did not read in their column's type and were left empty.
    qint64 *unreadValues = nullptr;
    // How a large document whose root is the records array is parsed on several threads.
    JsonPieceReading pieceReading = {};
    // Polled as the rows are written, a batch at a time; true stops the load as cancelled.
    std::function<bool()> shouldStop = {};
    // Told now and then, on the load's thread, the share of the document (0 to 1) read and written so far.
    std::function<void(double)> readShare = {};
};

// Creates or replaces the configured table and fills it with one row per record that gives one, inside
// one transaction through the engine's appender: a failure or a cancel leaves the project as it was.
// Returns the rows loaded. Throws std::runtime_error with the user's message.
qint64 importJsonArrayToDuckDb(DuckDbManager &manager, const JsonImportConfig &config, const JsonValue &records,
                               const JsonLoadSteps &steps = {});

// How a running import is watched from elsewhere (the page that started it).
struct JsonLoadWatch {
    // Polled before the load and as its rows are written; true stops it as cancelled.
    std::function<bool()> shouldStop = {};
    // Where the import says its step ("Reading the file", "Saving the table") and how much of it is done.
    std::shared_ptr<ImportProgress> progress = {};
};

// A load's readShare that says, on `progress`, the step `step` taking the whole import from `from` to 95 percent
// as the document is read, and "Saving the table" from there to 100 once it has been read to its end.
std::function<void(double)> readShareOnProgress(std::shared_ptr<ImportProgress> progress, const QString &step,
                                                double from);

// A saved JSON file import: the file is streamed, so only one record is held decoded at a time (a file in
// UTF-16 or Windows-1252 is first decoded whole, as the wizard reads it); the table metadata and (when
// asked) the command-log row follow a successful load.
qint64 importJsonConfigToDuckDb(DuckDbManager &manager, const JsonImportConfig &config,
                                const QString &logSource = QStringLiteral("json_import"), bool writeCommandLog = true,
                                const std::optional<QString> &flowId = std::nullopt, qint64 *unreadValues = nullptr,
                                const JsonLoadWatch &watch = {});

// The messages a streamed load reports for its document.
struct JsonStreamMessages {
    QString invalidJsonPrefix;             // before the decoder's message
    bool invalidJsonIsFormatError = false; // a format failure rather than a plain one
    bool requireDiscoverableArray = true;  // fail as the tabular parser does when no array is found
    QString notAnArray;                    // the records path gives no array
    QString noRecords;                     // the array is empty
};

// The load of the array at `config.recordsPath` of a document held as bytes (a mapped file, a response
// body), decoded one record at a time.
qint64 importJsonDocumentToDuckDb(DuckDbManager &manager, const JsonImportConfig &config, std::string_view document,
                                  const JsonStreamMessages &messages, const JsonLoadSteps &steps);

} // namespace kto
