// How the task ribbon's tiles are fitted into the strip's width, from the full look on one row down to a
// strip that scrolls.

#include "builder/task_ribbon_layout.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// A label is as wide as its characters, in a font that narrows with its pixel size.
int measure(const QString &label, int pixelSize) { return int(label.size()) * (pixelSize - 4); }

int order(TaskRibbonFit fit) { return static_cast<int>(fit); }

} // namespace

// Swept from a wide strip to a narrow one: the fit only ever steps down, every tile keeps its label whole
// and stays in ribbon order on one or two rows, and only the last step is wider than the strip.
TEST(TaskRibbonLayout, EachNarrowerStripStepsDownWithoutCuttingOrReorderingTiles) {
    for (const AppMode mode : {AppMode::Quindle, AppMode::ACL_Raruzaziz}) {
        const QList<RibbonTile> tiles = taskRibbonTiles(mode, UiViewMode::viewFlow);
        QList<TaskRibbonFit> seen;
        for (int width = 2600; width >= 300; width -= 10) {
            const TaskRibbonLayout layout = layoutTaskRibbon(tiles, measure, width);
            SCOPED_TRACE(width);
            ASSERT_EQ(layout.tiles.size(), tiles.size());
            if (!seen.isEmpty())
                EXPECT_LE(order(seen.last()), order(layout.fit));
            if (seen.isEmpty() || seen.last() != layout.fit)
                seen.append(layout.fit);
            EXPECT_EQ(layout.size.width() > width, layout.fit == TaskRibbonFit::scrolled);
            int rows = 1;
            for (qsizetype i = 0; i < tiles.size(); ++i) {
                const QRect tile = layout.tiles[i];
                EXPECT_GE(tile.width(), measure(tiles[i].label, layout.labelPixelSize)) << tiles[i].name.toStdString();
                EXPECT_GE(tile.width(), layout.iconBox);
                EXPECT_LE(tile.right(), layout.size.width() - task_ribbon_layout::sideMargin);
                EXPECT_LE(tile.bottom(), layout.size.height() - task_ribbon_layout::topMargin);
                if (i == 0)
                    continue;
                const QRect before = layout.tiles[i - 1];
                if (tile.top() == before.top()) {
                    EXPECT_GT(tile.left(), before.right()) << tiles[i].name.toStdString();
                } else {
                    ++rows;
                    EXPECT_EQ(tile.left(), task_ribbon_layout::sideMargin);
                    EXPECT_GT(tile.top(), before.bottom());
                }
            }
            EXPECT_EQ(rows, layout.fit == TaskRibbonFit::oneRow ? 1 : 2);
        }
        const QList<TaskRibbonFit> ladder{TaskRibbonFit::oneRow, TaskRibbonFit::twoRows, TaskRibbonFit::twoRowsTight,
                                          TaskRibbonFit::twoRowsSmall, TaskRibbonFit::scrolled};
        EXPECT_EQ(seen, ladder) << "every step is taken on the way down";
    }
}

// One row has the full look: tiles 8 px apart, 12 px more where a group ends, on a 58 px strip. Two rows
// break where a group ends when such a break fits, and elsewhere only when none does.
TEST(TaskRibbonLayout, OneRowHasTheFullSpacingAndTwoRowsKeepGroupsWholeWhereTheyFit) {
    const QList<RibbonTile> tiles = taskRibbonTiles(AppMode::Quindle, UiViewMode::viewFlow);
    const TaskRibbonLayout wide = layoutTaskRibbon(tiles, measure, 4000);
    ASSERT_EQ(wide.fit, TaskRibbonFit::oneRow);
    EXPECT_EQ(wide.size.height(), 58);
    for (qsizetype i = 1; i < tiles.size(); ++i)
        EXPECT_EQ(wide.tiles[i].left() - wide.tiles[i - 1].right() - 1, tiles[i - 1].gapAfter ? 20 : 8)
            << tiles[i].name.toStdString();

    const auto secondRowStart = [&](const TaskRibbonLayout &layout) {
        for (qsizetype i = 1; i < layout.tiles.size(); ++i)
            if (layout.tiles[i].top() != layout.tiles[0].top())
                return i;
        return qsizetype(-1);
    };
    // Groups of 4, 7, 10, 6 and 3 tiles: the first two groups make the narrower of the whole-group rows.
    const int firstTwoGroups = wide.tiles[10].right() + 1 + task_ribbon_layout::sideMargin;
    const int lastThreeGroups = wide.size.width() - (wide.tiles[11].left() - task_ribbon_layout::sideMargin);
    const TaskRibbonLayout atGroups = layoutTaskRibbon(tiles, measure, std::max(firstTwoGroups, lastThreeGroups));
    ASSERT_EQ(atGroups.fit, TaskRibbonFit::twoRows);
    EXPECT_EQ(tiles[secondRowStart(atGroups) - 1].name, "Export to PNG");
    EXPECT_EQ(atGroups.size.height(), 3 + 52 + 4 + 52 + 3);

    const TaskRibbonLayout midGroup = layoutTaskRibbon(tiles, measure, std::max(firstTwoGroups, lastThreeGroups) - 30);
    ASSERT_EQ(midGroup.fit, TaskRibbonFit::twoRows);
    EXPECT_FALSE(tiles[secondRowStart(midGroup) - 1].gapAfter) << "the most even break, inside a group";
    EXPECT_LT(midGroup.size.width(), atGroups.size.width());
}

TEST(TaskRibbonLayout, AnEmptyRibbonIsOneEmptyRow) {
    const TaskRibbonLayout layout = layoutTaskRibbon({}, measure, 500);
    EXPECT_EQ(layout.fit, TaskRibbonFit::oneRow);
    EXPECT_TRUE(layout.tiles.isEmpty());
    EXPECT_EQ(layout.size.height(), 58);
}
