#pragma once

namespace kto {

// How a looping flow group or macro call walks its driver table: not at all, every row, or each distinct
// value once.
enum class MacroLoopMode { none, everyRow, distinctRow };

} // namespace kto
