#pragma once

#include <QIODevice>
#include <optional>

namespace kto {

// A line of nothing but NUL bytes, as a file whose writing never ended, or a disk image, holds: its number
// (from 1, counting line feeds; 0 when the device cannot go back to count) and the offset of its first byte
// from where the search began.
struct NulOnlyLine {
    qint64 line = 0;
    qint64 offset = 0;
};

// The first such line from the device's position on (an empty line is none), read in blocks of 1 MB, so a
// file of any size takes one block of memory; it stops at the end of that line. NUL bytes among other bytes
// of a line do not count. With `maxBytes` at 0 or more only that many bytes are searched, and a line of NUL
// bytes that runs up to that bound counts.
std::optional<NulOnlyLine> findNulOnlyLine(QIODevice &device, qint64 maxBytes = -1);

// A line longer than a reader takes: its number (from 1), the offset of its first byte and its length in bytes
// (without the line feed), from where the search began.
struct LongLine {
    qint64 line = 0;
    qint64 offset = 0;
    qint64 length = 0;
};

// The first line of more than `maxLineBytes` bytes that begins within the first `searchBytes` bytes from the
// device's position (all of them when below 0); read in blocks of 1 MB, as the NUL line search reads.
std::optional<LongLine> findLongLine(QIODevice &device, qint64 maxLineBytes, qint64 searchBytes = -1);

// The first NUL byte from the device's position on, among a line's other bytes or not: its line's number (from 1,
// counting line feeds) and its offset from where the search began; read in blocks of 1 MB.
struct NulByte {
    qint64 line = 0;
    qint64 offset = 0;
};
std::optional<NulByte> findNulByte(QIODevice &device);

// The kinds of line end a text holds from the device's position on, read in blocks of 1 MB; the search stops once
// two kinds are found.
struct LineEndKinds {
    bool crlf = false;
    bool lf = false; // a line feed after no carriage return
    bool cr = false; // a carriage return before no line feed
    bool mixed() const { return int(crlf) + int(lf) + int(cr) > 1; }
};
LineEndKinds findLineEndKinds(QIODevice &device);

} // namespace kto
