#pragma once

#include <QString>
#include <optional>

namespace kto {

// The engine reads JSON by recursion, one level of its stack for each level of nesting, and a file nested some ten
// thousand levels deep ends the process with a stack overflow, before any error can be raised. Real data nests a
// few dozen levels; a file past kMaxJsonNesting is refused before the engine opens it.
inline constexpr int kMaxJsonNesting = 1000;

// Why the engine must not run `sql`: a JSON file one of its queries reads (through read_json and its kin, or named
// where a table stands) nests deeper than kMaxJsonNesting. None when it reads no such file, or names its files
// otherwise than as quoted paths (the engine reads those as it always has).
std::optional<QString> deepJsonReadRefusal(const QString &sql);

// The deepest nesting of arrays and objects in the file, read up to the first place past `limit`; none when the
// file cannot be read.
std::optional<int> jsonNestingDepth(const QString &path, int limit);

} // namespace kto
