#pragma once

#include <QString>

namespace kto::sql_lexing {

// Where a region that the engine reads as one unit begins at `pos` and how far it runs: a quoted
// literal or identifier, a line comment, a (nested) block comment or a dollar-quoted string. Scanners
// copy such regions whole, so a ";" or a name inside them is never taken for code.
enum class RegionKind { None, SingleQuoted, DoubleQuoted, LineComment, BlockComment, DollarQuoted };

struct Region {
    RegionKind kind = RegionKind::None;
    int end = 0; // one past the region's last character; an unterminated region runs to the text's end
};

// The region starting at `pos`, or kind None when the character there is ordinary code.
Region regionAt(const QString &text, int pos);

bool isIdentifierChar(QChar c);

} // namespace kto::sql_lexing
