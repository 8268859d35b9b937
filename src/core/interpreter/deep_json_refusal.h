#pragma once

#include <QString>
#include <optional>

namespace kto {

// The engine reads JSON by recursion, one level of its stack for each level of nesting: a file nested some ten
// thousand levels deep ends the process with a stack overflow, before any error can be raised, and its time grows
// far faster than the depth (a thousand levels held it for a minute and hundreds of megabytes, 512 for half a
// minute, 128 for about a second). Real data nests a few dozen levels. The one limit of every read of JSON, the
// engine's and the application's own: a file past it is refused before it is read.
inline constexpr int kMaxJsonNesting = 128;

// The refusal of the file at `path` when it nests past kMaxJsonNesting; none when it does not or cannot be read.
std::optional<QString> deepJsonFileRefusalOf(const QString &path);

// Why the engine must not run `sql`: a JSON file one of its queries reads (through read_json and its kin, or named
// where a table stands) nests deeper than kMaxJsonNesting. None when it reads no such file, or names its files
// otherwise than as quoted paths (the engine reads those as it always has).
std::optional<QString> deepJsonReadRefusal(const QString &sql);

// The deepest nesting of arrays and objects in the file, read up to the first place past `limit`; none when the
// file cannot be read.
std::optional<int> jsonNestingDepth(const QString &path, int limit);

} // namespace kto
