#pragma once

namespace kto {

// The two panes of an import wizard: an options pane and a preview pane with an 8-pixel splitter
// between them. Each pane keeps at least 200 pixels; below 408 pixels the panes share the width equally,
// 12 pixels apart, and there is no splitter.
struct ImportPaneGeometry {
    int leftWidth = 0;
    int gap = 0; // the splitter's 8 pixels, or 12 without a splitter
    bool splitter = false;
};

constexpr int kImportPaneSplitterWidth = 8;
constexpr int kImportPaneMinimum = 200;

ImportPaneGeometry importPaneGeometry(int width, double splitRatio);
// The split after a horizontal drag of dx pixels over a usable width (the width less the splitter).
double importPaneDraggedRatio(double splitRatio, double dx, double usableWidth);

} // namespace kto
