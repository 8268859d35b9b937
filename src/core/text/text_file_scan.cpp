#include "text/text_file_scan.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kto {

namespace {

constexpr qint64 kScanBlockBytes = 1 << 20;
// Read again before each block: a long number that a block ends is found from its start there.
constexpr qint64 kBytesBefore = 4096;
// Less of the file than this for each thread, and a thread costs more to start than it saves.
constexpr qint64 kScanBytesPerThread = qint64(4) << 20;

// What one range of the file holds, as offsets from the file's start.
struct RangeFacts {
    std::optional<qint64> nul;
    std::optional<qint64> firstFeed;
    std::optional<qint64> lastFeed;
    std::optional<LongLine> longLine; // the first between two line feeds of the range
    LineEndKinds lineEnds;
    LongNumbers longNumbers; // those that start in the range
    bool colon = false;
    std::optional<qint64> quote;
};

// The bytes at `offset` from a descriptor the threads share; false when the file ends before them.
bool readAt(int handle, char *into, qint64 bytes, qint64 offset) {
    while (bytes > 0) {
        const ssize_t got = ::pread(handle, into, size_t(bytes), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        bytes -= got;
        offset += got;
    }
    return true;
}

struct BlockScan {
    qint64 maxLineBytes = 0;
    // With a limit of a block or more, a line between two line feeds of one block is within it: only the first and
    // last line feed of each block matter.
    bool blockwise = false;
};

// One block at `offset` of the file into its range's facts; `before` and `after` are the bytes around it (-1 at the
// file's start and end), so a line end split between two blocks or ranges is told as the one it is.
void scanBlock(RangeFacts &facts, const BlockScan &how, const char *begin, const char *end, qint64 offset, int before,
               int after) {
    const auto find = [end](const char *from, char c) {
        return static_cast<const char *>(std::memchr(from, c, size_t(end - from)));
    };
    if (!facts.nul)
        if (const char *nul = find(begin, '\0'))
            facts.nul = offset + (nul - begin);
    if (!facts.colon)
        facts.colon = find(begin, ':') != nullptr;
    if (!facts.quote)
        if (const char *quote = find(begin, '"'))
            facts.quote = offset + (quote - begin);

    const auto noteFeed = [&](const char *feed) {
        const qint64 at = offset + (feed - begin);
        if (!facts.lastFeed)
            facts.firstFeed = at;
        else if (const qint64 length = at - *facts.lastFeed - 1; !facts.longLine && length > how.maxLineBytes)
            facts.longLine = LongLine{0, *facts.lastFeed + 1, length};
        facts.lastFeed = at;
    };
    const char *const firstFeed = find(begin, '\n');
    if (firstFeed && how.blockwise) {
        noteFeed(firstFeed);
        if (const auto *last = static_cast<const char *>(memrchr(firstFeed + 1, '\n', size_t(end - firstFeed - 1))))
            noteFeed(last);
    } else {
        for (const char *feed = firstFeed; feed; feed = find(feed + 1, '\n'))
            noteFeed(feed);
    }

    LineEndKinds &kinds = facts.lineEnds;
    const char *const firstReturn = find(begin, '\r');
    if (!firstReturn) {
        // Every line feed of the block is a bare one, but one opening it after a carriage return.
        if (firstFeed && firstFeed == begin && before == '\r') {
            kinds.crlf = true;
            if (find(begin + 1, '\n'))
                kinds.lf = true;
        } else if (firstFeed) {
            kinds.lf = true;
        }
        return;
    }
    for (const char *feed = firstFeed; feed && !(kinds.crlf && kinds.lf); feed = find(feed + 1, '\n'))
        ((feed > begin ? int(feed[-1]) : before) == '\r' ? kinds.crlf : kinds.lf) = true;
    for (const char *ret = firstReturn; ret && !kinds.cr; ret = find(ret + 1, '\r'))
        if ((ret + 1 < end ? int(ret[1]) : after) != '\n')
            kinds.cr = true;
}

// The long numbers of one range, read block by block. A number that runs over the range's end is the range's own:
// it reads on past its end, and the next range leaves the bytes that may belong to it.
struct NumberReader {
    LongNumbers &found;
    LongNumberFinder finder;
    bool started = false;
    bool skipping = false;      // the bytes at the range's start that the range before reads
    qint64 ownFrom = 0;         // the offset of the range's first byte of its own
    const char *last = nullptr; // the block read last, up to its end
    const char *lastAvailable = nullptr;
    bool lastFromStart = false;
    qint64 lastEnd = 0;

    // The block from `begin` to `end` at `offset`, with the bytes from `available` before it in memory.
    void read(const char *available, const char *begin, const char *end, qint64 offset) {
        const char *at = begin;
        if (!started) {
            started = true;
            skipping = begin > available && LongNumberFinder::numberByte(begin[-1]);
            ownFrom = offset;
        }
        const bool skipped = skipping;
        while (skipping && at < end) {
            if (LongNumberFinder::numberByte(*at))
                ++at;
            else
                skipping = false;
        }
        if (skipped)
            ownFrom = offset + (at - begin);
        // The range's own bytes before the block that are in memory (none before the range's first).
        const qint64 reach = offset - ownFrom;
        lastFromStart = reach <= begin - available;
        lastAvailable = lastFromStart ? begin - reach : available;
        finder.scan(lastAvailable, lastFromStart, at, end, offset + (at - begin), found);
        last = end;
        lastEnd = offset + (end - begin);
    }

    bool finish(int handle, qint64 size, char *block, qint64 blockBytes) {
        if (skipping || !last)
            return true;
        if (last > lastAvailable && LongNumberFinder::numberByte(last[-1]) && lastEnd < size) {
            finder.catchUp(lastAvailable, lastFromStart, last, lastEnd, found);
            // A number ends within a few bytes, a line at the latest.
            constexpr qint64 kStepBytes = 4096;
            bool more = true;
            for (qint64 from = lastEnd; from < size && more;) {
                const qint64 bytes = std::min({kStepBytes, blockBytes, size - from});
                if (!readAt(handle, block, bytes, from))
                    return false;
                for (qint64 i = 0; i < bytes && more; ++i) {
                    finder.feed(block[i], from + i, found);
                    more = LongNumberFinder::numberByte(block[i]);
                }
                from += bytes;
            }
        }
        finder.end(found);
        return true;
    }
};

// `work(range, block)` for ranges 0 to `ranges` - 1 on up to `workers` threads (the calling one among them), each
// thread with a block of memory of its own; false as soon as one fails.
template <typename Work>
bool forEachRange(qint64 ranges, int workers, qint64 blockBytes, const Work &work) {
    std::atomic<qint64> next{0};
    std::atomic<bool> failed{false};
    const auto run = [&] {
        QByteArray block(blockBytes + kBytesBefore + 1, Qt::Uninitialized);
        while (!failed.load(std::memory_order_relaxed)) {
            const qint64 range = next.fetch_add(1, std::memory_order_relaxed);
            if (range >= ranges)
                break;
            if (!work(range, block.data()))
                failed = true;
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (int i = 1; i < workers; ++i)
            helpers.emplace_back(run);
    } catch (const std::system_error &) {
        // fewer threads than asked: those started and this one take every range
    }
    run();
    for (std::thread &helper : helpers)
        helper.join();
    return !failed;
}

int workersFor(qint64 bytes, qint64 ranges, int threads) {
    return int(
        std::clamp<qint64>(bytes / kScanBytesPerThread, 1, std::max<qint64>(1, std::min<qint64>(threads, ranges))));
}

// The numbers (from 1) of the lines holding the bytes at `offsets`, counted over the ranges up to the last of them.
std::optional<std::vector<qint64>> lineNumbers(int handle, const std::vector<qint64> &offsets, int threads,
                                               qint64 rangeBytes) {
    const qint64 end = *std::max_element(offsets.cbegin(), offsets.cend());
    const qint64 blockBytes = std::min(kScanBlockBytes, rangeBytes);
    const qint64 ranges = (end + rangeBytes - 1) / rangeBytes;
    std::vector<std::atomic<qint64>> feeds(offsets.size());
    const bool read =
        forEachRange(ranges, workersFor(end, ranges, threads), blockBytes, [&](qint64 range, char *block) {
            const qint64 rangeEnd = std::min(end, (range + 1) * rangeBytes);
            for (qint64 from = range * rangeBytes; from < rangeEnd; from += blockBytes) {
                const qint64 to = std::min(from + blockBytes, rangeEnd);
                if (!readAt(handle, block, to - from, from))
                    return false;
                for (size_t i = 0; i < offsets.size(); ++i)
                    if (const qint64 upTo = std::min(to, offsets[i]); upTo > from)
                        feeds[i] += std::count(block, block + (upTo - from), '\n');
            }
            return true;
        });
    if (!read)
        return std::nullopt;
    std::vector<qint64> lines;
    lines.reserve(feeds.size());
    for (const std::atomic<qint64> &count : feeds)
        lines.push_back(count + 1);
    return lines;
}

} // namespace

std::optional<TextFileScan> scanTextFile(const QString &path, qint64 maxLineBytes, int threads, qint64 rangeBytes,
                                         bool longNumbers) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const int handle = file.handle();
    const qint64 size = file.size();
    rangeBytes = std::max<qint64>(rangeBytes, 1);
    const qint64 blockBytes = std::min(kScanBlockBytes, rangeBytes);
    const BlockScan how{maxLineBytes, maxLineBytes >= blockBytes};
    const qint64 ranges = (size + rangeBytes - 1) / rangeBytes;
    std::vector<RangeFacts> facts(static_cast<size_t>(ranges));
    const bool read =
        forEachRange(ranges, workersFor(size, ranges, threads), blockBytes, [&](qint64 range, char *block) {
            RangeFacts &found = facts[size_t(range)];
            const qint64 rangeStart = range * rangeBytes;
            const qint64 rangeEnd = std::min(size, (range + 1) * rangeBytes);
            NumberReader numbers{found.longNumbers};
            for (qint64 from = rangeStart; from < rangeEnd; from += blockBytes) {
                const qint64 to = std::min(from + blockBytes, rangeEnd);
                // With bytes before the block, where a number it ends may start, and the one after it.
                const qint64 first = std::max<qint64>(0, from - kBytesBefore);
                const qint64 last = std::min(to + 1, size);
                if (!readAt(handle, block, last - first, first))
                    return false;
                const char *const begin = block + (from - first);
                const char *const end = begin + (to - from);
                scanBlock(found, how, begin, end, from, from > first ? int(begin[-1]) : -1, last > to ? int(*end) : -1);
                if (longNumbers)
                    numbers.read(block, begin, end, from);
            }
            return !longNumbers || numbers.finish(handle, size, block, blockBytes);
        });
    if (!read)
        return std::nullopt;

    // In file order: the first NUL byte, every kind of line end, and the line carried over from the ranges before
    // into the first line feed of the next.
    TextFileScan scan;
    scan.longNumbersSought = longNumbers;
    qint64 lineStart = 0;
    for (const RangeFacts &range : facts) {
        if (!scan.nul && range.nul)
            scan.nul = NulByte{0, *range.nul};
        scan.lineEnds.crlf |= range.lineEnds.crlf;
        scan.lineEnds.lf |= range.lineEnds.lf;
        scan.lineEnds.cr |= range.lineEnds.cr;
        scan.longNumbers.join(range.longNumbers);
        scan.colon |= range.colon;
        if (!scan.firstQuote)
            scan.firstQuote = range.quote;
        if (scan.longLine || !range.firstFeed)
            continue;
        if (*range.firstFeed - lineStart > maxLineBytes)
            scan.longLine = LongLine{0, lineStart, *range.firstFeed - lineStart};
        else if (range.longLine)
            scan.longLine = range.longLine;
        else
            lineStart = *range.lastFeed + 1;
    }
    if (!scan.longLine && size - lineStart > maxLineBytes)
        scan.longLine = LongLine{0, lineStart, size - lineStart};

    // Lines are counted only now that there is one to name.
    std::vector<qint64> offsets;
    if (scan.nul)
        offsets.push_back(scan.nul->offset);
    if (scan.longLine)
        offsets.push_back(scan.longLine->offset);
    if (!offsets.empty()) {
        const std::optional<std::vector<qint64>> lines = lineNumbers(handle, offsets, threads, rangeBytes);
        if (!lines)
            return std::nullopt;
        if (scan.nul)
            scan.nul->line = lines->front();
        if (scan.longLine)
            scan.longLine->line = lines->back();
    }
    return scan;
}

} // namespace kto
