#pragma once

#include <QString>
#include <optional>

namespace kto {

struct TextRange {
    int start = 0; // inclusive, in UTF-16 code units
    int end = 0;   // exclusive
    bool operator==(const TextRange &) const = default;
};

// Where the n-th executable statement (1-based, counted as the interpreter counts the root script's
// statements) stands in the script: from its first code line to its end; none when there is none.
std::optional<TextRange> locateFailedSqlStatement(const QString &script, int statementNumber);

} // namespace kto
