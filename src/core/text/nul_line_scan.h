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
// of a line do not count.
std::optional<NulOnlyLine> findNulOnlyLine(QIODevice &device);

} // namespace kto
