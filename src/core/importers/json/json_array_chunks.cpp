/*
 * Loads a JSON array too large to parse in one go by cutting it into runs of whole elements,
 * parsing those on several threads and delivering the results in file order. JsonArrayChunks finds
 * the cuts, PiecePipeline queues the pieces and their batches under one mutex and condition
 * variable, and readJsonArrayInPieces hands each batch to the caller on its own thread. Pieces are
 * views into the document, which must stay in place until the reading ends. A result of fallBack
 * can come after some batches were already delivered, so the caller has to discard those.
 */
#include "importers/json/json_array_chunks.h"

#include "engine/database.h"
#include "platform/cpu_count.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace kto {

void JsonCellBatch::appendUtf8(QByteArrayView text) {
    if (text.isNull()) {
        cells_.push_back({});
        return;
    }
    // The cell keeps an offset rather than a pointer, because bytes_ may move as it grows. An
    // empty text that is not null is kept as a text of length 0, apart from a null.
    cells_.push_back({Kind::text, std::uint32_t(text.size()), std::int64_t(bytes_.size())});
    bytes_.append(text.data(), size_t(text.size()));
}

void JsonCellBatch::append(QDate date) {
    // Julian day of 1970-01-01, so that date is stored as 0 and the next day as 1.
    constexpr qint64 kUnixEpochJulianDay = 2440588;
    cells_.push_back({Kind::date, 0, date.toJulianDay() - kUnixEpochJulianDay});
}

void JsonCellBatch::appendMicros(qint64 microsSinceEpoch) { cells_.push_back({Kind::timestamp, 0, microsSinceEpoch}); }

void JsonCellBatch::append(const QVariant &value) {
    cells_.push_back({Kind::value, 0, std::int64_t(values_.size())});
    values_.push_back(value);
}

// A batch is reused for later pieces, so anything added to it must be reset here or it would carry
// over into another piece.
void JsonCellBatch::clear() {
    cells_.clear();
    bytes_.clear();
    values_.clear();
    records = rows = unreadValues = 0;
    widened.clear();
}

void JsonCellBatch::replay(Appender &appender, qsizetype columns) const {
    qsizetype column = 0;
    for (const Cell &cell : cells_) {
        switch (cell.kind) {
        case Kind::null: appender.appendUtf8(QByteArrayView()); break;
        case Kind::text: appender.appendUtf8(QByteArrayView(bytes_.data() + cell.at, qsizetype(cell.size))); break;
        case Kind::date: appender.appendDays(qint32(cell.at)); break;
        case Kind::timestamp: appender.appendMicros(cell.at); break;
        case Kind::value: appender.append(values_[size_t(cell.at)]); break;
        }
        // Rows are not marked in the batch; they end by counting cells. With 3 columns, the cells
        // 3 and 6 each close a row, so every record must have appended exactly one cell per
        // column.
        if (++column == columns) {
            appender.endRow();
            column = 0;
        }
    }
}

// The load's thread appends and one more cuts, so the workers take the other processors.
int JsonPieceReading::defaultWorkers() { return std::clamp(availableCpuCount() - 2, 1, 8); }

namespace {

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

const char *skipBlanks(const char *p, const char *end) {
    while (p != end && isBlank(*p))
        ++p;
    return p;
}

const char *afterByteOrderMark(std::string_view document) {
    const char *p = document.data();
    if (document.size() >= 3 && document.substr(0, 3) == "\xEF\xBB\xBF")
        p += 3;
    return p;
}

} // namespace

bool jsonRootIsArray(std::string_view document) {
    // Only the first character that is not blank is looked at; the rest of the document may still
    // be malformed.
    const char *end = document.data() + document.size();
    const char *p = skipBlanks(afterByteOrderMark(document), end);
    return p != end && *p == '[';
}

JsonArrayChunks::JsonArrayChunks(std::string_view document, size_t pieceBytes)
    : p_(afterByteOrderMark(document)), end_(document.data() + document.size()), pieceBytes_(pieceBytes) {
    p_ = skipBlanks(p_, end_);
    if (p_ == end_ || *p_ != '[') {
        done_ = true;
        return;
    }
    p_ = skipBlanks(p_ + 1, end_);
    // An empty array must be finished here, because next() takes a closing bracket in place of an
    // element as the sign of a stray comma.
    if (p_ != end_ && *p_ == ']') {
        ++p_;
        finish(']');
    }
}

void JsonArrayChunks::finish(char closing) {
    done_ = true;
    // Expects p_ already past the closing character. A "}" as the closing one, or anything but
    // blanks after it, makes the end not clean.
    clean_ = closing == ']' && skipBlanks(p_, end_) == end_;
}

// Cuts at the first comma between elements that lies at or past pieceBytes, so a piece may be
// longer but never splits an element. With pieceBytes 3, the rest "1,[2,3],4]" gives "1,[2,3]" and
// then "4": the first comma comes too early and the second is inside an element.
std::optional<std::string_view> JsonArrayChunks::next() {
    if (done_)
        return std::nullopt;
    const char *start = p_;
    if (const char *first = skipBlanks(p_, end_); first != end_ && (*first == ']' || *first == '}')) {
        done_ = true; // no element after a comma
        return std::nullopt;
    }
    const char *cutFrom = start + std::min<size_t>(pieceBytes_, size_t(end_ - start));
    int depth = 0; // inside the current element
    while (p_ < end_) {
        const char c = *p_;
        if (c == '"') {
            // A string: only a quote not escaped ends it.
            for (++p_; p_ < end_ && *p_ != '"'; ++p_)
                if (*p_ == '\\')
                    ++p_;
            if (p_ >= end_)
                break;
        } else if (c == '[' || c == '{') {
            // Both kinds of bracket share one count, so a mismatched pair such as "[1}" is not
            // noticed here; this scan looks only for boundaries.
            ++depth;
        } else if (c == ']' || c == '}') {
            if (depth == 0) {
                const std::string_view piece(start, size_t(p_ - start));
                ++p_;
                finish(c);
                return piece;
            }
            --depth;
        } else if (c == ',' && depth == 0 && p_ >= cutFrom) {
            const std::string_view piece(start, size_t(p_ - start));
            ++p_;
            return piece;
        }
        ++p_;
    }
    done_ = true; // the array never closed
    return std::nullopt;
}

namespace {

// The pieces in flight, in file order: cut on one thread, parsed on the workers, taken off the front by the
// load's thread once parsed.
class PiecePipeline {
public:
    // The threads start in the body, after the members they use have been built. With 4 workers,
    // fewestInFlight_ is 6. The parse function is held by reference and must outlive the pipeline.
    PiecePipeline(std::string_view document, const JsonPieceReading &reading, const JsonPieceParse &parse)
        : pieces_(document, std::max<size_t>(reading.pieceBytes, 1)), parse_(parse),
          fewestInFlight_(size_t(std::max(reading.workers, 1)) + 2), bytesInFlight_(reading.bytesInFlight) {
        cutting_ = std::thread([this] { cut(); });
        for (int i = 0; i < std::max(reading.workers, 1); ++i)
            workers_.emplace_back([this] { work(); });
    }

    ~PiecePipeline() {
        {
            // The flag is set under the lock so that no thread can test it, miss the notification
            // and sleep on. A worker in the middle of a piece finishes it before its join returns.
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        cutting_.join();
        for (std::thread &worker : workers_)
            worker.join();
    }

    PiecePipeline(const PiecePipeline &) = delete;
    PiecePipeline &operator=(const PiecePipeline &) = delete;

    struct Parsed {
        std::string_view elements;
        JsonCellBatch batch;
    };

    // The next piece in file order with its batch; none at the end. `failed` is set when it did not parse.
    std::optional<Parsed> take(bool &failed) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] {
            // Only the front slot counts, which keeps the file order even when a later piece is
            // parsed first. The end is reached once cutting is over and the queue is empty.
            return (!slots_.empty() && slots_.front().state >= State::parsed) || (cutDone_ && slots_.empty());
        });
        if (slots_.empty())
            return std::nullopt;
        failed = slots_.front().state == State::failed;
        std::optional<Parsed> parsed = Parsed{slots_.front().elements, std::move(slots_.front().batch)};
        // Frees the piece's share of the byte budget, for which the cutting thread may be waiting.
        bytesHeld_ -= parsed->elements.size();
        slots_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return parsed;
    }

    // A delivered batch, kept for a later piece: its buffers are reused rather than allocated anew, so the
    // workers' memory stays that of the pieces in flight instead of growing with freed blocks.
    void recycle(JsonCellBatch &&batch) {
        batch.clear();
        const std::lock_guard lock(mutex_);
        spare_.push_back(std::move(batch));
    }

    // Takes no lock, so it may be called only after take() has returned none: by then the cutting
    // thread has finished with pieces_.
    bool cleanEnd() const { return pieces_.clean(); }

private:
    // The order matters: take() treats every state from parsed on as ready.
    enum class State { cut, parsing, parsed, failed };
    struct Slot {
        std::string_view elements;
        State state = State::cut;
        JsonCellBatch batch;
    };

    void cut() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                // Cutting pauses only when both limits are reached. Large pieces may exceed the
                // byte budget until every worker has work, and small ones may exceed the count
                // until the budget is used.
                changed_.wait(
                    lock, [this] { return stop_ || slots_.size() < fewestInFlight_ || bytesHeld_ < bytesInFlight_; });
                if (stop_)
                    return;
            }
            // Runs outside the lock, since only this thread advances pieces_, so a long scan holds
            // up neither the workers nor the load.
            const std::optional<std::string_view> piece = pieces_.next();
            {
                const std::lock_guard lock(mutex_);
                if (piece) {
                    slots_.push_back({*piece});
                    bytesHeld_ += piece->size();
                } else {
                    cutDone_ = true;
                }
            }
            changed_.notify_all();
            if (!piece)
                return;
        }
    }

    JsonCellBatch spareBatch() {
        const std::lock_guard lock(mutex_);
        if (spare_.empty())
            return {};
        JsonCellBatch batch = std::move(spare_.back());
        spare_.pop_back();
        return batch;
    }

    // The caller must hold the mutex. The earliest waiting piece comes first, as the load needs it
    // soonest.
    Slot *waitingSlot() {
        for (Slot &slot : slots_)
            if (slot.state == State::cut)
                return &slot;
        return nullptr;
    }

    void work() {
        for (;;) {
            Slot *slot = nullptr;
            {
                std::unique_lock lock(mutex_);
                // A worker leaves after cutting is done only when no piece is waiting, so the last
                // pieces are still parsed.
                changed_.wait(lock, [&] { return stop_ || (slot = waitingSlot()) != nullptr || cutDone_; });
                if (stop_ || !slot)
                    return;
                // Marked before the lock is released, so no other worker picks the same slot.
                slot->state = State::parsing;
            }
            // A deque keeps its elements in place while others are added at the back or taken off the
            // front, and a slot being parsed is never taken.
            JsonCellBatch batch = spareBatch();
            bool parsed = true;
            try {
                parse_(slot->elements, batch);
            } catch (...) {
                // An exception leaving a thread would end the process, so it becomes a failed
                // slot, and the load's thread answers that with fallBack.
                parsed = false;
            }
            {
                const std::lock_guard lock(mutex_);
                slot->batch = std::move(batch);
                slot->state = parsed ? State::parsed : State::failed;
            }
            changed_.notify_all();
        }
    }

    JsonArrayChunks pieces_;
    const JsonPieceParse &parse_;
    const size_t fewestInFlight_;
    const size_t bytesInFlight_;
    size_t bytesHeld_ = 0; // of the pieces in slots_
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Slot> slots_;
    std::vector<JsonCellBatch> spare_;
    bool cutDone_ = false;
    bool stop_ = false;
    std::thread cutting_;
    std::vector<std::thread> workers_;
};

} // namespace

JsonPiecesOutcome readJsonArrayInPieces(std::string_view document, const JsonPieceReading &reading,
                                        const JsonPieceParse &parse, const JsonPieceDeliver &deliver) {
    // Leaving early, by fallBack or by an exception from deliver, runs the destructor, which stops
    // and joins the threads.
    PiecePipeline pipeline(document, reading, parse);
    bool failed = false;
    while (std::optional<PiecePipeline::Parsed> piece = pipeline.take(failed)) {
        if (failed)
            return JsonPiecesOutcome::fallBack;
        deliver(piece->batch);
        // Passes the document from its first byte to the end of this piece, without the comma
        // after it: for "[1,2]" cut after the 1, that is "[1".
        if (reading.delivered)
            reading.delivered(
                document.substr(0, size_t(piece->elements.data() + piece->elements.size() - document.data())));
        pipeline.recycle(std::move(piece->batch));
    }
    // Running out of pieces is not yet success, because an array that never closes ends the same
    // way.
    return pipeline.cleanEnd() ? JsonPiecesOutcome::read : JsonPiecesOutcome::fallBack;
}

} // namespace kto
