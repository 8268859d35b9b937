#pragma once

namespace kto {

// What the builder page shows after a flow is loaded: the flow, or a macro's inner flow in macro editing.
enum class UiViewMode { viewFlow, macroEdit };

} // namespace kto
