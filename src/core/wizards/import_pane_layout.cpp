#include "wizards/import_pane_layout.h"

#include <algorithm>

namespace kto {

ImportPaneGeometry importPaneGeometry(int width, double splitRatio) {
    if (width < 2 * kImportPaneMinimum + kImportPaneSplitterWidth) {
        const int gap = 12;
        return {std::max(0, (width - gap) / 2), gap, false};
    }
    const int usable = width - kImportPaneSplitterWidth;
    int left = usable / 2;
    if (usable > 2 * kImportPaneMinimum)
        left = std::clamp(int(splitRatio * usable), kImportPaneMinimum, usable - kImportPaneMinimum);
    return {left, kImportPaneSplitterWidth, true};
}

double importPaneDraggedRatio(double splitRatio, double dx, double usableWidth) {
    if (usableWidth <= 0)
        return splitRatio;
    const double minimum = kImportPaneMinimum / usableWidth;
    if (minimum >= 1 - minimum)
        return splitRatio;
    return std::clamp(splitRatio + dx / usableWidth, minimum, 1 - minimum);
}

} // namespace kto
