#pragma once

#include "engine/value_chunk.h"
#include "importers/print_report/report_reader_controller.h"

#include <QString>
#include <memory>
#include <optional>

namespace kto {

// How a report is read: the size of the runs of whole lines that are cut and typed as one piece of work, and
// the threads that type them.
struct PrintReportStreamOptions {
    qsizetype blockBytes = qsizetype(1) << 20;
    // Threads that turn cut lines into typed rows; 0 chooses by the machine's cores.
    int workers = 0;
    // Read the file as single-byte text (Windows-1252, see windows1252Text) rather than UTF-8.
    bool latin1 = false;
    // Per field of the definition, in its order: a Number field given as its values' exact texts from the start
    // rather than in DECIMAL(18, d); a field turns so by itself at its first amount past 18 digits.
    QList<bool> wideNumbers;
};

// What the stream has seen of the report so far.
struct PrintReportStreamStats {
    qint64 rows = 0;
    // Values with text that did not read as their field's type and were left empty.
    qint64 emptiedValues = 0;
    // Lines of the report up to the last row handed out (all of them at the end).
    qint64 lines = 0;
    // Of the file's bytes (of a text's characters) those up to the last row handed out, and all.
    qint64 bytesRead = 0;
    qint64 bytesTotal = 0;
    // Seen in the report as long as no row was found; what a refusal of a report without rows says.
    bool holdsNul = false;
    bool holdsText = false;
};

// The rows of a print report definition over a whole report, read as a stream: one thread reads runs of whole
// lines, classifies them with the definition's filters and cuts the fields; worker threads type the values into
// engine chunks; the chunks come out in report order. Memory holds the few runs in flight, not the report.
// The rows are those ReportReaderController::forEachExtractedRow gives for the same text, the values read as
// importPrintReportToDuckDb reads them; a footer field looks ahead in the file for the footer below.
class PrintReportRowStream {
public:
    // Thrown by next() when the file turns out not to be valid UTF-8: the whole report is then to be read again
    // as single-byte text, as a report file is read whole.
    struct NotUtf8 {};

    // Reads the file at `path`, or `text` when given (a PDF's extracted lines). The definition is read
    // while the stream runs and must outlive it. Throws "File not found: <path>".
    PrintReportRowStream(const ReportReaderController &definition, const QString &path,
                         const std::optional<QString> &text, const PrintReportStreamOptions &options = {});
    ~PrintReportRowStream();
    PrintReportRowStream(const PrintReportRowStream &) = delete;
    PrintReportRowStream &operator=(const PrintReportRowStream &) = delete;

    // The engine types of the rows' columns, one per field of the definition in its order.
    static QList<ChunkColumnType> columnTypes(const ReportReaderController &definition,
                                              const QList<bool> &wideNumbers = {});

    // The next chunk of rows in report order, valid until the next call; none after the last. A Number field's
    // column is DECIMAL(18, d) until a run meets an amount that needs more digits: from that run on its column is
    // text, the amounts' exact digits (see ValueChunk::types). Throws the first failure in report order (a value too
    // large for DECIMAL(38, d), a read error, NotUtf8).
    ValueChunk *next();
    const PrintReportStreamStats &stats() const;

private:
    class Pipeline;
    std::unique_ptr<Pipeline> pipeline_;
};

} // namespace kto
