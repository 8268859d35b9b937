#pragma once

namespace kto {

// What the builder page's workspace shows: nothing yet, the flow canvas, a macro's inner flow, a script,
// a table, a log, a visualization or the AI explorer.
enum class UiViewMode { blank, viewFlow, macroEdit, viewCode, viewData, viewLog, viewVisualization, aiExplorer };

} // namespace kto
