#pragma once

#include "xlsx/xlsx_sheet_scan.h"

#include <QByteArray>
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QIODevice;

namespace kto {

// A piece of a worksheet's rows: bytes cut after a row's end tag, and the rows a worker parsed from them.
struct XlsxRowChunk {
    QByteArray xml;
    bool last = false;      // runs to the end of the part
    bool oversized = false; // no row ends within the bound: read on one thread from here on
    // Filled by the worker.
    std::vector<XlsxRawCell> cells; // offsets into `arena` for inline texts
    QByteArray arena;
    std::vector<std::pair<qint64, size_t>> rows; // row index, end of its cells
    // Rows before the first with a reference are numbered from the chunk's start; the reader adds where it begins.
    qsizetype unnumberedRows = 0;
    XlsxSheetStop stop = XlsxSheetStop::endOfInput;
    bool clean = false; // ended between rows with every byte read, where the next chunk's parse began
    std::exception_ptr error;
    std::optional<std::pair<int, qint64>> tooLong; // the cell: column, row
    bool tooLongUnnumbered = false;
};

// Cuts the bytes of the rows, as the device inflates them, into chunks that end right after the first row end tag
// at or past `target` bytes; the rest of the part is the last chunk. Past the part's bound it throws as the scanner
// does.
class XlsxRowCutter {
public:
    XlsxRowCutter(QIODevice &device, QByteArray start, qint64 readBefore, const XlsxSheetScan &scan, QByteArray rowEnd,
                  qsizetype target)
        : device_(device), pending_(std::move(start)), total_(readBefore), scan_(scan), rowEnd_(std::move(rowEnd)),
          target_(std::max<qsizetype>(target, 1)) {}

    QByteArray takePending() { return std::exchange(pending_, QByteArray()); }
    // What the device gave, the bytes before the rows included.
    qint64 total() const { return total_; }

    // The next chunk; none at the end of the part.
    std::shared_ptr<XlsxRowChunk> next();

private:
    // A row longer than this is rare enough to be read on one thread, so a chunk never grows past it.
    static constexpr qsizetype kMostChunkBytes = 16 * 1024 * 1024;
    static constexpr qsizetype kReadBytes = 64 * 1024;

    void read(qsizetype bytes);

    QIODevice &device_;
    QByteArray pending_;
    qint64 total_;
    const XlsxSheetScan &scan_;
    const QByteArray rowEnd_;
    const qsizetype target_;
    bool ended_ = false;
};

} // namespace kto
