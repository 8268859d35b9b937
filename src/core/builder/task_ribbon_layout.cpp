#include "builder/task_ribbon_layout.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kto {

namespace {

using namespace task_ribbon_layout;

struct Spacing {
    int iconBox;
    int labelPixelSize;
    int tileHeight; // the box, 2 px, the label's line and 2 px
    int minTile;    // the icon box and a little air
    int labelPad;   // beside the label's own width
    int between;    // from one tile to the next
    int groupGap;   // added where a group ends
};

constexpr Spacing fullSpacing{36, 10, 52, 40, 4, 8, 12};
constexpr Spacing tightSpacing{36, 10, 52, 36, 2, 4, 8};
constexpr Spacing smallSpacing{28, 9, 44, 30, 2, 3, 6};

class Rows {
public:
    Rows(const QList<RibbonTile> &tiles, const RibbonLabelMeasure &labelWidth, Spacing spacing)
        : tiles_(tiles), spacing_(spacing) {
        for (const RibbonTile &tile : tiles)
            widths_.append(
                std::max(spacing.minTile, labelWidth(tile.label, spacing.labelPixelSize) + spacing.labelPad));
    }

    // The tiles [from, to) side by side, without the margins.
    int rowWidth(qsizetype from, qsizetype to) const {
        int width = 0;
        for (qsizetype i = from; i < to; ++i) {
            width += widths_[i];
            if (i + 1 < to)
                width += spacing_.between + (tiles_[i].gapAfter ? spacing_.groupGap : 0);
        }
        return width;
    }
    int oneRowWidth() const { return rowWidth(0, widths_.size()) + 2 * sideMargin; }
    int twoRowWidth(qsizetype split) const {
        return std::max(rowWidth(0, split), rowWidth(split, widths_.size())) + 2 * sideMargin;
    }

    // Where the second row starts: at the end of a group when a group boundary fits, since rows that
    // keep groups whole read as the one ribbon; else wherever the wider row is narrowest.
    qsizetype bestSplit(int width) const {
        qsizetype best = 1, bestAtGroup = -1;
        for (qsizetype split = 1; split < widths_.size(); ++split) {
            if (twoRowWidth(split) < twoRowWidth(best))
                best = split;
            if (tiles_[split - 1].gapAfter && twoRowWidth(split) <= width &&
                (bestAtGroup < 0 || twoRowWidth(split) < twoRowWidth(bestAtGroup)))
                bestAtGroup = split;
        }
        return bestAtGroup >= 0 ? bestAtGroup : best;
    }

    TaskRibbonLayout place(TaskRibbonFit fit, qsizetype split) const {
        TaskRibbonLayout layout;
        layout.fit = fit;
        layout.iconBox = spacing_.iconBox;
        layout.labelPixelSize = spacing_.labelPixelSize;
        int x = sideMargin, y = topMargin, right = 0;
        for (qsizetype i = 0; i < widths_.size(); ++i) {
            if (i == split) {
                x = sideMargin;
                y += spacing_.tileHeight + rowGap;
            }
            layout.tiles.append(QRect(x, y, widths_[i], spacing_.tileHeight));
            right = std::max(right, x + widths_[i]);
            x += widths_[i] + spacing_.between + (tiles_[i].gapAfter ? spacing_.groupGap : 0);
        }
        layout.size = QSize(right + sideMargin, y + spacing_.tileHeight + topMargin);
        return layout;
    }

    qsizetype count() const { return widths_.size(); }

private:
    const QList<RibbonTile> &tiles_;
    Spacing spacing_;
    QList<int> widths_;
};

} // namespace

TaskRibbonLayout layoutTaskRibbon(const QList<RibbonTile> &tiles, const RibbonLabelMeasure &labelWidth, int width) {
    const Rows full(tiles, labelWidth, fullSpacing);
    if (full.count() < 2 || full.oneRowWidth() <= width)
        return full.place(TaskRibbonFit::oneRow, std::numeric_limits<qsizetype>::max());
    for (const auto &[fit, spacing] :
         {std::pair(TaskRibbonFit::twoRows, fullSpacing), std::pair(TaskRibbonFit::twoRowsTight, tightSpacing)}) {
        const Rows rows(tiles, labelWidth, spacing);
        const qsizetype split = rows.bestSplit(width);
        if (rows.twoRowWidth(split) <= width)
            return rows.place(fit, split);
    }
    const Rows small(tiles, labelWidth, smallSpacing);
    const qsizetype split = small.bestSplit(width);
    return small.place(small.twoRowWidth(split) <= width ? TaskRibbonFit::twoRowsSmall : TaskRibbonFit::scrolled,
                       split);
}

} // namespace kto
