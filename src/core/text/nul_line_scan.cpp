#include "text/nul_line_scan.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <iterator>

namespace kto {

namespace {

constexpr qint64 kBlockBytes = 1 << 20;

bool endsLine(char c) { return c == '\n' || c == '\r'; }
bool notNul(char c) { return c != '\0'; }

// The offset (from `start`) of the first line of only NUL bytes: the search itself looks for NUL bytes
// alone, which the library does far faster than it counts lines.
std::optional<qint64> nulOnlyLineOffset(QIODevice &device, QByteArray &block, qint64 maxBytes) {
    char before = '\n'; // the byte before the block; the device's position starts a line
    qint64 blockOffset = 0;
    std::optional<qint64> run; // a run of NUL bytes from a line's start, not yet ended
    for (;;) {
        const qint64 want = maxBytes < 0 ? kBlockBytes : std::min(kBlockBytes, maxBytes - blockOffset);
        const qint64 read = want > 0 ? device.read(block.data(), want) : 0;
        if (read <= 0)
            return run; // the run reached the end of the file, or of the bytes to search
        const char *const begin = block.constData();
        const char *const end = begin + read;
        const char *at = begin;
        while (at < end) {
            if (run) {
                at = std::find_if(at, end, notNul);
                if (at == end)
                    break; // the run goes on in the next block
                if (endsLine(*at))
                    return run;
                run.reset();
            }
            const auto *nul = static_cast<const char *>(std::memchr(at, '\0', size_t(end - at)));
            if (!nul)
                break;
            if (endsLine(nul > begin ? nul[-1] : before))
                run = blockOffset + (nul - begin);
            at = std::find_if(nul, end, notNul); // else NUL bytes among a line's other bytes
        }
        before = end[-1];
        blockOffset += read;
    }
}

// The number (from 1) of the line holding the byte `offset` bytes past `start`, counted by reading the device
// again from there; 0 when it cannot go back.
qint64 lineAt(QIODevice &device, QByteArray &block, qint64 start, qint64 offset) {
    if (!device.seek(start))
        return 0;
    qint64 line = 1;
    for (qint64 left = offset; left > 0;) {
        const qint64 read = device.read(block.data(), std::min(left, kBlockBytes));
        if (read <= 0)
            break;
        line += std::count(block.constData(), block.constData() + read, '\n');
        left -= read;
    }
    return line;
}

} // namespace

std::optional<NulOnlyLine> findNulOnlyLine(QIODevice &device, qint64 maxBytes) {
    const qint64 start = device.pos();
    QByteArray block(kBlockBytes, Qt::Uninitialized);
    const std::optional<qint64> offset = nulOnlyLineOffset(device, block, maxBytes);
    if (!offset)
        return std::nullopt;
    // Its line's number, counted only now that there is one to name.
    return NulOnlyLine{lineAt(device, block, start, *offset), *offset};
}

std::optional<LongLine> findLongLine(QIODevice &device, qint64 maxLineBytes, qint64 searchBytes) {
    const qint64 start = device.pos();
    QByteArray block(kBlockBytes, Qt::Uninitialized);
    // With a limit of a block or more, a line between two line feeds of one block is within it: only the first
    // and last line feed of a block are looked for, and the line's number is counted once there is one to name.
    const bool blockwise = maxLineBytes >= kBlockBytes;
    const auto numbered = [&](LongLine found) {
        found.line = lineAt(device, block, start, found.offset);
        return found;
    };
    qint64 blockOffset = 0;
    qint64 lineStart = 0;
    qint64 line = 1;
    std::optional<LongLine> found;
    for (;;) {
        const qint64 read = device.read(block.data(), kBlockBytes);
        const char *const begin = block.constData();
        const char *const end = begin + std::max<qint64>(read, 0);
        for (const char *at = begin; at < end;) {
            const auto *feed = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
            if (!feed)
                break;
            const qint64 lineEnd = blockOffset + (feed - begin);
            if (found) {
                found->length = lineEnd - found->offset;
                return blockwise ? numbered(*found) : found;
            }
            if (lineEnd - lineStart > maxLineBytes) {
                const LongLine longLine{line, lineStart, lineEnd - lineStart};
                return blockwise ? numbered(longLine) : longLine;
            }
            if (blockwise) {
                const auto last = std::find(std::make_reverse_iterator(end), std::make_reverse_iterator(feed), '\n');
                lineStart = blockOffset + (last.base() - begin); // after the block's last line feed
                if (searchBytes >= 0 && lineStart >= searchBytes)
                    return std::nullopt;
                break;
            }
            lineStart = lineEnd + 1;
            ++line;
            if (searchBytes >= 0 && lineStart >= searchBytes)
                return std::nullopt;
            at = feed + 1;
        }
        if (read <= 0) {
            const qint64 fileEnd = blockOffset;
            if (found || fileEnd - lineStart > maxLineBytes) {
                const LongLine longLine{line, lineStart, fileEnd - lineStart};
                return blockwise ? numbered(longLine) : longLine;
            }
            return std::nullopt;
        }
        blockOffset += read;
        // Past the bound, the line is too long already: only its end is still looked for.
        if (!found && blockOffset - lineStart > maxLineBytes)
            found = LongLine{line, lineStart, 0};
    }
}

std::optional<NulByte> findNulByte(QIODevice &device) {
    const qint64 start = device.pos();
    QByteArray block(kBlockBytes, Qt::Uninitialized);
    qint64 blockOffset = 0;
    for (;;) {
        const qint64 read = device.read(block.data(), kBlockBytes);
        if (read <= 0)
            return std::nullopt;
        const char *const begin = block.constData();
        if (const auto *nul = static_cast<const char *>(std::memchr(begin, '\0', size_t(read)))) {
            const qint64 offset = blockOffset + (nul - begin);
            return NulByte{lineAt(device, block, start, offset), offset};
        }
        blockOffset += read;
    }
}

LineEndKinds findLineEndKinds(QIODevice &device) {
    QByteArray block(kBlockBytes, Qt::Uninitialized);
    LineEndKinds kinds;
    bool crBefore = false; // the block before ended in a carriage return
    while (!kinds.mixed()) {
        const qint64 read = device.read(block.data(), kBlockBytes);
        const char *const begin = block.constData();
        const char *const end = begin + std::max<qint64>(read, 0);
        const bool feedFirst = begin < end && *begin == '\n';
        if (crBefore)
            (feedFirst ? kinds.crlf : kinds.cr) = true;
        else if (feedFirst)
            kinds.lf = true;
        crBefore = false;
        if (read <= 0)
            break;
        // Without a carriage return, every line feed of the block (but one opening it, judged above) is a
        // bare one.
        if (!std::memchr(begin, '\r', size_t(read))) {
            if (std::memchr(begin + 1, '\n', size_t(read - 1)))
                kinds.lf = true;
            continue;
        }
        for (const char *at = begin; at < end;) {
            const auto *feed = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
            if (!feed)
                break;
            if (feed > begin) // a line feed opening the block is judged above
                (feed[-1] == '\r' ? kinds.crlf : kinds.lf) = true;
            at = feed + 1;
        }
        for (const char *at = begin; at < end;) {
            const auto *ret = static_cast<const char *>(std::memchr(at, '\r', size_t(end - at)));
            if (!ret)
                break;
            if (ret + 1 == end)
                crBefore = true;
            else if (ret[1] != '\n')
                kinds.cr = true;
            at = ret + 1;
        }
    }
    return kinds;
}

} // namespace kto
