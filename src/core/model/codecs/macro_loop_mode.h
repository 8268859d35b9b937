#pragma once

#include <QString>

namespace kto {

// How a looping flow group or macro call walks its driver table: not at all, every row, or each distinct
// value once.
enum class MacroLoopMode { none, everyRow, distinctRow };

// The stored mode, leniently: "every", "every_row", "everyrow", "every record" give every row,
// "distinct", "distinct_row", "distinctrow" distinct rows (any case, blanks around), all else none.
MacroLoopMode macroLoopModeFromText(const QString &text);

} // namespace kto
