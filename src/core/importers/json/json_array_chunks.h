#pragma once

#include <QDate>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kto {

class Appender;

// The cells of the rows one piece of a document gave, converted on a worker and appended in file order on
// the load's thread: text by its UTF-8 bytes, dates by their day, any other value as it was read.
class JsonCellBatch {
public:
    void appendUtf8(QByteArrayView text);
    void append(QDate date);
    void appendMicros(qint64 microsSinceEpoch); // a TIMESTAMP
    void append(const QVariant &value);
    void endRow() { ++rows; }
    // Empties the batch and keeps its buffers for the next piece.
    void clear();
    // Appends the cells to `appender`, `columns` to a row.
    void replay(Appender &appender, qsizetype columns) const;

    qint64 records = 0; // every element of the piece, those that gave no row too
    qint64 rows = 0;
    qint64 unreadValues = 0;
    std::vector<bool> widened; // per configured column: met an amount past the 18 digits it was read in

private:
    enum class Kind : std::uint8_t { null, text, date, timestamp, value };
    struct Cell {
        Kind kind = Kind::null;
        std::uint32_t size = 0;
        std::int64_t at = 0; // text: offset into bytes_; date: days since 1970-01-01; timestamp: microseconds
                             // since 1970-01-01 00:00; value: index into values_
    };
    std::vector<Cell> cells_;
    std::string bytes_;
    std::vector<QVariant> values_;
};

// How a large document whose root is an array is read: its elements are cut into pieces of about
// `pieceBytes` on a thread of its own, `workers` threads parse the pieces, and the load's thread appends
// their rows in file order. A document under `minimumBytes` is read on the load's thread alone.
struct JsonPieceReading {
    static int defaultWorkers();
    size_t pieceBytes = size_t(256) << 10;
    size_t minimumBytes = size_t(4) << 20;
    // The pieces cut but not yet appended hold at most about this much of the document (though always two
    // more pieces than there are workers): the load's thread stops now and then to write a finished part of
    // the table, and the workers should go on parsing meanwhile instead of waiting for it.
    size_t bytesInFlight = size_t(8) << 20;
    int workers = defaultWorkers();
    // When given, called on the load's thread with the bytes from the document's start to the end of the
    // last piece delivered.
    std::function<void(std::string_view delivered)> delivered = {};
};

// Cuts the elements of a document's root array into runs of whole elements ("e1,e2,...", without the
// commas around the run), each at least `pieceBytes` long but for the last. Strings are stepped over, so
// a bracket or a comma inside one never cuts; the grammar inside a piece is its parser's to check.
class JsonArrayChunks {
public:
    JsonArrayChunks(std::string_view document, size_t pieceBytes);
    // The next run of elements; none once the root array has ended or the text stopped making sense.
    std::optional<std::string_view> next();
    // After the last piece: the array was closed by its "]" with nothing but blanks after it. When false,
    // the pieces do not cover the document and it must be read as a whole.
    bool clean() const { return clean_; }

private:
    void finish(char closing);
    const char *p_;
    const char *end_;
    size_t pieceBytes_;
    bool done_ = false;
    bool clean_ = false;
};

enum class JsonPiecesOutcome {
    read,     // every element was parsed and delivered
    fallBack, // a piece did not parse or the array did not end cleanly: read the document on one thread
};

// Parses the pieces of `document`'s root array on worker threads with `parse` and hands each piece's batch
// to `deliver` in file order on the calling thread. At most `bytesInFlight` of pieces are held at once, so
// memory stays bounded whatever the size of the file. An exception from `deliver` (a cancel) stops the workers and is
// rethrown. On fallBack, some pieces may have been delivered already.
using JsonPieceParse = std::function<void(std::string_view elements, JsonCellBatch &out)>;
using JsonPieceDeliver = std::function<void(const JsonCellBatch &batch)>;
JsonPiecesOutcome readJsonArrayInPieces(std::string_view document, const JsonPieceReading &reading,
                                        const JsonPieceParse &parse, const JsonPieceDeliver &deliver);

// True when the document's first value (after a byte-order mark and blanks) starts an array.
bool jsonRootIsArray(std::string_view document);

} // namespace kto
