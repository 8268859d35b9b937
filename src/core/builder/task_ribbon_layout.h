#pragma once

// Where the task ribbon's tiles go in the width the window leaves it. The tiles keep their full look on
// one row while that fits; a narrower window moves them onto a second row, then sets them narrower and
// closer together, then draws them smaller; only a window too narrow even for that scrolls the strip.
// Every tile stays whole, its label on one line and never cut.

#include "builder/task_ribbon.h"

#include <QList>
#include <QRect>
#include <QSize>

#include <functional>

namespace kto {

enum class TaskRibbonFit {
    oneRow,       // the full look: 8 px between tiles, 12 px more between groups
    twoRows,      // the same tiles and spacing over two rows
    twoRowsTight, // two rows of tiles as narrow as their labels, 4 px apart
    twoRowsSmall, // two tight rows of smaller icon boxes over smaller labels
    scrolled,     // the small two rows, wider than the strip
};

struct TaskRibbonLayout {
    TaskRibbonFit fit = TaskRibbonFit::oneRow;
    int iconBox = 36;        // the coloured square, as wide as high
    int labelPixelSize = 10; // the label's font size
    QList<QRect> tiles;      // one per tile, in the strip's coordinates
    QSize size;              // the strip's content, margins included
};

namespace task_ribbon_layout {
inline constexpr int sideMargin = 8;
inline constexpr int topMargin = 3; // and below: one row of full tiles makes the 58 px strip
inline constexpr int rowGap = 4;
} // namespace task_ribbon_layout

// Measures a label on one line in the tiles' font at a pixel size.
using RibbonLabelMeasure = std::function<int(const QString &label, int pixelSize)>;

// `width` is the strip's visible width.
TaskRibbonLayout layoutTaskRibbon(const QList<RibbonTile> &tiles, const RibbonLabelMeasure &labelWidth, int width);

} // namespace kto
