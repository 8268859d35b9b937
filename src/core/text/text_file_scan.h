#pragma once

#include "text/long_number_scan.h"
#include "text/nul_line_scan.h"

#include <QString>
#include <optional>

namespace kto {

// What a reader of a whole text file must know before it reads: the first NUL byte, the first line longer than a
// limit (as findLongLine finds it), every kind of line end the file holds (findLineEndKinds stops at two) and the
// numbers too long for an 18-digit decimal, whether it holds a ":" anywhere: a file without one holds no time
// of day that a Date column's cast could drop, and where its first double quote is.
struct TextFileScan {
    std::optional<NulByte> nul;
    std::optional<LongLine> longLine;
    LineEndKinds lineEnds;
    LongNumbers longNumbers;
    bool colon = false;
    std::optional<qint64> firstQuote; // the offset of the first '"'
    bool longNumbersSought = true;    // false: `longNumbers` was left empty
};

// The size of the pieces a scan's threads take one after another.
constexpr qint64 kTextFileScanRangeBytes = qint64(4) << 20;

// All of it in one pass over the file: its ranges of `rangeBytes` are read by up to `threads` threads at once (one
// for a file of a few MB, where starting threads costs more than it saves) and their findings joined in file order.
// Lines are counted only for a NUL byte or a long line found. None when the file cannot be read to its end. Without
// `longNumbers` they are not looked for, which takes a good part of the scan's time.
std::optional<TextFileScan> scanTextFile(const QString &path, qint64 maxLineBytes, int threads,
                                         qint64 rangeBytes = kTextFileScanRangeBytes, bool longNumbers = true);

} // namespace kto
