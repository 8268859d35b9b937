#pragma once

#include "xlsx/xlsx_row_cutter.h"

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class QIODevice;

namespace kto {

struct XlsxRowReading;

// The chunks of a worksheet's rows in flight: a thread cuts them from the inflated bytes, `workers` threads parse
// them, and the reader takes them in their order, at most `mostInFlight` ahead of it.
class XlsxRowChunkPipeline {
public:
    using Parse = std::function<void(XlsxRowChunk &, const std::atomic<bool> &stop)>;
    XlsxRowChunkPipeline(XlsxRowCutter &cutter, int workers, size_t mostInFlight, Parse parse);
    ~XlsxRowChunkPipeline() { stop(); }
    XlsxRowChunkPipeline(const XlsxRowChunkPipeline &) = delete;
    XlsxRowChunkPipeline &operator=(const XlsxRowChunkPipeline &) = delete;

    // The next chunk in order once it is parsed (one that was not cut, or is read on one thread, at once); none
    // after the last.
    std::shared_ptr<XlsxRowChunk> next();
    // Stops cutting and parsing; gives the bytes cut and not taken yet, and those read and not cut, in order.
    QByteArray stopAndTakeRest();

private:
    void stop();
    void cut();
    void work();

    XlsxRowCutter &cutter_;
    const size_t most_;
    Parse parse_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<XlsxRowChunk>> ordered_, toParse_;
    std::set<const XlsxRowChunk *> parsed_;
    bool cutEnded_ = false, stopped_ = false;
    std::atomic<bool> stopParsing_{false};
    std::thread cutting_;
    std::vector<std::thread> workers_;
};

// The rows of a worksheet part parsed on worker threads, handed to `deliver(row, cells, arena)` in order on the
// calling thread. The part is read as one stream up to its <sheetData>; the rows after it are cut into chunks at row
// ends, a few in flight, and each is parsed as a sequential read would parse it from there. A chunk whose parse does
// not end between rows shows that its cut was not one (a row end inside a comment, say): from it on the rest is read
// on this thread, so the rows, their numbers and the failures stay those of a sequential read.
void parseXlsxSheetInChunks(QIODevice &device, const XlsxSheetScan &scan, const XlsxRowReading &reading,
                            const XlsxRowSink &deliver);

} // namespace kto
