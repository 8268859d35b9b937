/*
 * Reads a worksheet's rows in parallel and still hands them over in order on the calling thread.
 * One scanner reads up to <sheetData>; then a cutting thread fills a bounded queue of chunks,
 * workers parse them, and the reader takes the front one once it is parsed. One mutex guards the
 * queues and flags, and one condition variable wakes all three kinds of thread. When a chunk
 * cannot be used, the threads are joined and the bytes not delivered go back, in order, to a
 * single sequential scan.
 */
#include "xlsx/xlsx_row_chunk_pipeline.h"

#include "xlsx/xlsx_workbook_stream.h"

#include <QBuffer>
#include <cstring>
#include <span>

namespace kto {

namespace {

// A device that gives `prefix` first and then what `rest` gives.
class PrefixedDevice : public QIODevice {
public:
    PrefixedDevice(QByteArray prefix, QIODevice &rest) : prefix_(std::move(prefix)), rest_(rest) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        // One call never spans both sources: at the seam it gives what is left of the prefix, and
        // the next call reads on from `rest`.
        if (at_ < prefix_.size()) {
            const qsizetype n = qsizetype(std::min<qint64>(maxSize, prefix_.size() - at_));
            std::memcpy(data, prefix_.constData() + at_, size_t(n));
            at_ += n;
            return n;
        }
        return rest_.read(data, maxSize);
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray prefix_;
    qsizetype at_ = 0;
    QIODevice &rest_;
};

// Parses one chunk as the sequential read would from the same point, between rows inside `open`.
void parseRowChunk(XlsxRowChunk &chunk, const XlsxSheetScan &scan, const std::vector<std::string> &open,
                   const XlsxSheetRowState &head, const std::atomic<bool> &stop) {
    QBuffer device;
    device.setData(chunk.xml);
    device.open(QIODevice::ReadOnly);
    // No byte bound here (-1), since the cutter has counted these bytes already.
    XmlByteScanner xml(device, scan.part, -1, open);
    XlsxSheetRowState state(scan.formatKinds, scan.date1904);
    state.takeColumnStyles(head);
    bool inSheetData = true;
    try {
        chunk.stop = scanXlsxSheetRows(xml, state, inSheetData, false,
                                       [&](qint64 row, std::span<const XlsxRawCell> raw, const QByteArray &arena) {
                                           // Each row comes with its own arena, so its offsets
                                           // move by what the chunk's arena holds: offset 5 after
                                           // 120 bytes becomes 125.
                                           const qsizetype base = chunk.arena.size();
                                           chunk.arena.append(arena);
                                           for (XlsxRawCell cell : raw) {
                                               cell.offset += base;
                                               chunk.cells.push_back(cell);
                                           }
                                           chunk.rows.emplace_back(row, chunk.cells.size());
                                           if (!state.numbered)
                                               ++chunk.unnumberedRows;
                                           return !stop.load(std::memory_order_relaxed);
                                       });
        chunk.clean =
            chunk.stop == XlsxSheetStop::endOfInput && xml.depth() == open.size() && !state.inRow && xml.consumedAll();
    } catch (const XlsxCellTooLong &) {
        // Kept, not thrown: an exception leaving a worker thread would end the program, and the
        // rows before this cell are still to be delivered.
        chunk.tooLong = {std::max(state.column, 0), state.row};
        chunk.tooLongUnnumbered = !state.numbered;
    } catch (...) {
        chunk.error = std::current_exception();
    }
}

} // namespace

// With no slot the cutting thread would never cut, and with no worker next() would wait for ever,
// so both are at least one.
XlsxRowChunkPipeline::XlsxRowChunkPipeline(XlsxRowCutter &cutter, int workers, size_t mostInFlight, Parse parse)
    : cutter_(cutter), most_(std::max<size_t>(mostInFlight, 1)), parse_(std::move(parse)) {
    cutting_ = std::thread([this] { cut(); });
    for (int i = 0; i < std::max(workers, 1); ++i)
        workers_.emplace_back([this] { work(); });
}

std::shared_ptr<XlsxRowChunk> XlsxRowChunkPipeline::next() {
    std::unique_lock lock(mutex_);
    // An empty queue alone is not the end: the cutting thread may just be behind.
    changed_.wait(lock, [&] {
        return (!ordered_.empty() && parsed_.count(ordered_.front().get())) || (ordered_.empty() && cutEnded_);
    });
    if (ordered_.empty())
        return nullptr;
    std::shared_ptr<XlsxRowChunk> chunk = std::move(ordered_.front());
    ordered_.pop_front();
    // The entry goes with the chunk, as a later chunk may be allocated at the same address and
    // would count as parsed.
    parsed_.erase(chunk.get());
    changed_.notify_all();
    return chunk;
}

QByteArray XlsxRowChunkPipeline::stopAndTakeRest() {
    // Once the threads are joined, ordered_ and the cutter can be read without the lock.
    stop();
    QByteArray rest;
    for (const std::shared_ptr<XlsxRowChunk> &chunk : ordered_)
        rest.append(chunk->xml);
    rest.append(cutter_.takePending());
    return rest;
}

void XlsxRowChunkPipeline::stop() {
    {
        std::lock_guard lock(mutex_);
        // The destructor comes here again after stopAndTakeRest(), and a thread can be joined only
        // once.
        if (stopped_)
            return;
        stopped_ = true;
        // Lets a worker in the middle of a chunk give up at its next row end, so that the join
        // need not wait for the whole chunk.
        stopParsing_ = true;
    }
    changed_.notify_all();
    cutting_.join();
    for (std::thread &worker : workers_)
        worker.join();
}

void XlsxRowChunkPipeline::cut() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopped_ || ordered_.size() < most_; });
            if (stopped_)
                return;
        }
        std::shared_ptr<XlsxRowChunk> chunk;
        bool parseHere = true;
        try {
            // Cut without the lock, so that the reader and the workers go on while the device is
            // read.
            chunk = cutter_.next();
        } catch (...) {
            chunk = std::make_shared<XlsxRowChunk>();
            chunk->error = std::current_exception(); // after the rows before it, as a sequential read fails
            parseHere = false;
        }
        std::lock_guard lock(mutex_);
        // A failed or oversized chunk gets no worker, so it counts as parsed at once; nothing is
        // cut after it.
        if (!chunk || chunk->oversized || !parseHere) {
            if (chunk) {
                ordered_.push_back(chunk);
                parsed_.insert(chunk.get());
            }
            cutEnded_ = true;
            changed_.notify_all();
            return;
        }
        // stopped_ is not tested again: a chunk cut while a stop was asked for must still join
        // ordered_, or stopAndTakeRest() would lose its bytes.
        ordered_.push_back(chunk);
        toParse_.push_back(chunk);
        changed_.notify_all();
    }
}

void XlsxRowChunkPipeline::work() {
    for (;;) {
        std::shared_ptr<XlsxRowChunk> chunk;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopped_ || !toParse_.empty(); });
            if (stopped_)
                return;
            chunk = std::move(toParse_.front());
            toParse_.pop_front();
        }
        // Runs without the lock, the chunk keeping its place in ordered_; the insert under the
        // lock then shows the reader the finished results.
        parse_(*chunk, stopParsing_);
        std::lock_guard lock(mutex_);
        parsed_.insert(chunk.get());
        changed_.notify_all();
    }
}

void parseXlsxSheetInChunks(QIODevice &device, const XlsxSheetScan &scan, const XlsxRowReading &reading,
                            const XlsxRowSink &deliver) {
    XmlByteScanner head(device, scan.part, scan.maxPartBytes);
    XlsxSheetRowState state(scan.formatKinds, scan.date1904);
    bool inSheetData = false;
    try {
        if (scanXlsxSheetRows(head, state, inSheetData, true, deliver) != XlsxSheetStop::atSheetData)
            return;
    } catch (const XlsxCellTooLong &) {
        throw XlsxTooLargeFailure(xlsxCellTooLongMessage(scan.sheet, state.column, state.row));
    }
    const std::vector<std::string> open = head.openElements();
    const std::string &sheetData = open.back();
    // The rows carry the prefix of <sheetData>: "x:sheetData" less its last 9 characters leaves
    // "x:", which gives "</x:row>".
    const QByteArray rowEnd = QByteArray("</") +
                              QByteArray(sheetData.data(), qsizetype(sheetData.size() - std::strlen("sheetData"))) +
                              QByteArray("row>");
    // The scanner has read past <sheetData>: those bytes start the first chunk, and bytesRead()
    // counts them already.
    XlsxRowCutter cutter(device, head.ahead().toByteArray(), head.bytesRead(), scan, rowEnd, reading.chunkBytes);
    qint64 lastRow = state.row;
    const auto deliverChunk = [&](const XlsxRowChunk &chunk) {
        size_t from = 0;
        const qint64 offset = lastRow + 1;
        for (size_t r = 0; r < chunk.rows.size(); ++r) {
            const auto &[index, end] = chunk.rows[r];
            // A chunk numbers its leading rows without a reference from 0: after row index 99 the
            // offset is 100, so its local row 2 becomes 102.
            lastRow = qsizetype(r) < chunk.unnumberedRows ? index + offset : index;
            if (!deliver(lastRow, std::span<const XlsxRawCell>(chunk.cells.data() + from, end - from), chunk.arena))
                return false;
            from = end;
        }
        return true;
    };
    // Declared after all that its threads refer to, so on every way out they are joined before any
    // of it is destroyed. The workers take only the column styles from `state`, which stay
    // unchanged while its row moves on.
    XlsxRowChunkPipeline pipeline(
        cutter, reading.workers, size_t(2 * reading.workers + 2),
        [&](XlsxRowChunk &chunk, const std::atomic<bool> &stop) { parseRowChunk(chunk, scan, open, state, stop); });
    std::shared_ptr<XlsxRowChunk> front;
    for (;;) {
        front = pipeline.next();
        if (!front)
            return;
        if (front->oversized)
            break;
        if (front->error) {
            if (!deliverChunk(*front))
                return;
            std::rethrow_exception(front->error);
        }
        if (front->tooLong) {
            if (!deliverChunk(*front))
                return;
            // state.row is still the last row before this chunk, while deliverChunk has moved
            // lastRow on.
            const qint64 row =
                front->tooLongUnnumbered ? front->tooLong->second + state.row + 1 : front->tooLong->second;
            throw XlsxTooLargeFailure(xlsxCellTooLongMessage(scan.sheet, front->tooLong->first, row));
        }
        if (front->stop == XlsxSheetStop::endOfInput && !front->clean && !front->last)
            break; // not cut between rows
        if (!deliverChunk(*front) || front->stop != XlsxSheetStop::endOfInput || front->last)
            return;
        state.row = lastRow;
    }
    // From the first chunk not read in parallel on, one scan reads the rest, the chunks cut already first.
    QByteArray held = front->xml + pipeline.stopAndTakeRest();
    // The bytes dealt with before `held` use up part of the bound: with 10 MB read and 3 MB held,
    // 7 MB are taken off it.
    const qint64 before = cutter.total() - held.size();
    PrefixedDevice rest(std::move(held), device);
    XmlByteScanner xml(rest, scan.part, scan.maxPartBytes < 0 ? -1 : scan.maxPartBytes - before, open);
    XlsxSheetRowState tail(scan.formatKinds, scan.date1904);
    tail.takeColumnStyles(state);
    // lastRow is the last row delivered, so rows without a number go on from there.
    tail.row = lastRow;
    try {
        scanXlsxSheetRows(xml, tail, inSheetData, false, deliver);
    } catch (const XlsxCellTooLong &) {
        throw XlsxTooLargeFailure(xlsxCellTooLongMessage(scan.sheet, tail.column, tail.row));
    }
}

} // namespace kto
