/*
 * Checks the table viewers against Items.fil files written to a temporary folder. Each test builds
 * a viewer and waits with waitForViewer for the background load before it looks at footers, cells
 * or labels. The first two tests drive VirtualDataTable directly, by page, by slider and by single
 * record; the others go through AclDirectDataViewer, which picks a small table or the paged grid
 * by the record count. Some widgets are found by tooltip or object name, so those strings are part
 * of what the tests rely on.
 */
#include "viewer/virtual_data_table.h"

#include "core/acl/acl_test_support.h"
#include "viewer/acl_direct_data_viewer.h"
#include "viewer_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableWidget>
#include <QThread>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>

using namespace kto;
using kto::test::waitForViewer;

namespace {

// Matches the whole tooltip and gives nullptr when no button has it. Callers use the result at
// once, so the tip must equal the button's tooltip exactly.
QToolButton *button(QWidget &parent, const QString &tip) {
    for (QToolButton *b : parent.findChildren<QToolButton *>())
        if (b->toolTip() == tip)
            return b;
    return nullptr;
}

TEST(VirtualDataTable, PagesThroughTheFileAScreenAtATime) {
    QTemporaryDir dir;
    const QString project = kto::testing::writeItemsTable(dir, 100);
    VirtualDataTable table(dir.filePath("Items.fil"), project, "Items", 100);
    table.resize(900, 500); // 10 records a screen
    table.show();
    // The row count is awaited too, so a table that is idle but not yet filled does not pass.
    ASSERT_TRUE(waitForViewer([&] { return !table.isLoading() && table.pageTable()->rowCount() > 0; }));
    EXPECT_EQ(table.recordsPerScreen(), 10);
    EXPECT_EQ(table.pageTable()->rowCount(), 10) << "the first page of 50 shows one screen";
    EXPECT_EQ(table.footerText(), "Showing records 1-10 of 100");
    EXPECT_FALSE(button(table, "Previous page")->isEnabled());
    EXPECT_FALSE(button(table, "Move up")->isEnabled());

    table.nextPage();
    table.nextPage(); // falls while the first page loads: dropped
    ASSERT_TRUE(waitForViewer([&] { return !table.isLoading(); }));
    EXPECT_EQ(table.currentStartRecord(), 10);
    // The slider runs from 1 at the top to 0 at the bottom. The last possible start is 100 - 10 =
    // 90, so start 10 gives 1 - 10/90, about 0.89.
    EXPECT_DOUBLE_EQ(table.sliderValue(), 1.0 - 10.0 / 90.0);
    EXPECT_EQ(table.footerText(), "Showing records 11-20 of 100");
    const QTableWidget &grid = *table.pageTable();
    // Start 10 counts from zero: the first column shows it as record 11, while the codes count
    // from zero, giving C010.
    EXPECT_EQ(grid.item(0, 0)->text(), "11");
    EXPECT_EQ(grid.item(0, 1)->text(), "C010");
    EXPECT_EQ(grid.item(0, 2)->text(), "15.0") << "a real keeps its .0";
    EXPECT_EQ(grid.item(0, 4)->text(), "n/a");
    EXPECT_EQ(grid.horizontalHeaderItem(4)->text(), "TOTAL\nComputed Field");

    // The bottom of the slider is start 90, which fills the last screen exactly; one record up
    // then gives 89.
    table.releaseSlider(0.0);
    ASSERT_TRUE(waitForViewer([&] { return !table.isLoading(); }));
    EXPECT_EQ(table.footerText(), "Showing records 91-100 of 100");
    EXPECT_EQ(grid.item(9, 1)->text(), "C099");
    EXPECT_FALSE(button(table, "Next page")->isEnabled());
    table.oneRecordUp();
    ASSERT_TRUE(waitForViewer([&] { return !table.isLoading(); }));
    EXPECT_EQ(table.currentStartRecord(), 89);
    EXPECT_DOUBLE_EQ(table.sliderValue(), 1.0 - 89.0 / 90.0);
}

TEST(VirtualDataTable, AFileThatCannotBeReadShowsNoDataAndStaysUsable) {
    QTemporaryDir dir;
    const QString project = kto::testing::writeItemsTable(dir, 30);
    VirtualDataTable table(dir.filePath("Gone.fil"), project, "Items", 30);
    table.resize(900, 500);
    table.show();
    ASSERT_TRUE(waitForViewer([&] { return !table.isLoading(); }));
    bool shown = false;
    for (QLabel *label : table.findChildren<QLabel *>())
        shown |= label->text() == "No data available" && label->isVisible();
    EXPECT_TRUE(shown);
    // The count of 30 was given to the constructor, so a failed load leaves it more than one
    // screen long.
    EXPECT_TRUE(button(table, "Next page")->isEnabled());
}

TEST(AclDirectDataViewer, ChoosesTheSmallTableUpToTenRecordsAndThePagedGridBeyond) {
    struct Case {
        int records;
        bool paged;
    };
    // The cases stand on both sides of the limit, and exactly one of the two widgets may exist in
    // each.
    for (const Case &c : {Case{10, false}, Case{11, true}}) {
        QTemporaryDir dir;
        const QString project = kto::testing::writeItemsTable(dir, c.records);
        AclDirectDataViewer viewer("Items", project);
        viewer.show();
        // SmallDataTable has no meta-object of its own: it is found by its name.
        ASSERT_TRUE(waitForViewer(
            [&] { return viewer.findChild<QWidget *>("smallDataTable") || viewer.findChild<VirtualDataTable *>(); }));
        EXPECT_EQ(viewer.findChild<VirtualDataTable *>() != nullptr, c.paged) << c.records;
        EXPECT_EQ(viewer.findChild<QWidget *>("smallDataTable") != nullptr, !c.paged) << c.records;
    }
    QTemporaryDir dir;
    const QString project = kto::testing::writeItemsTable(dir, 3);
    AclDirectDataViewer missing("Sales", project);
    // This viewer is not shown before the wait, so the message must come without show().
    ASSERT_TRUE(waitForViewer([&] { return missing.findChild<QLabel *>("aclDirectMessage") != nullptr; }));
    EXPECT_EQ(missing.findChild<QLabel *>("aclDirectMessage")->text(), "No data available");
}

// Unreadable values are said once for the whole table, in the small table and the paged grid alike.
TEST(AclDirectDataViewer, SaysHowManyValuesOfTheWholeTableCouldNotBeRead) {
    // 8 records use the small table and 300 the paged grid, where record 299 lies far beyond the
    // first page and must still be counted.
    for (const int records : {8, 300}) {
        SCOPED_TRACE(records);
        QTemporaryDir dir;
        const QString project = kto::testing::writeItemsTable(dir, records);
        QByteArray data = kto::testing::readBytes(dir.filePath("Items.fil"));
        // Records are 20 bytes long here, so record 1 is overwritten at bytes 24 to 31. Eight
        // bytes replace eight, which keeps later records in place; the note counts from one and
        // calls it record 2.
        for (const int record : {1, 6, records - 1})
            data.replace(record * 20 + 4, 8, "AB?CD?EF");
        kto::testing::writeBytes(dir.filePath("Items.fil"), data);
        AclDirectDataViewer viewer("Items", project);
        viewer.show();
        // Looked up again on each poll, since the label may not exist yet; the null check has to
        // come before isVisible().
        const auto note = [&] { return viewer.findChild<QLabel *>("aclUnreadableNote"); };
        ASSERT_TRUE(waitForViewer([&] { return note() && note()->isVisible(); }));
        EXPECT_TRUE(note()->text().startsWith(
            "3 values of this table could not be read and are shown empty (first: record 2, field AMOUNT"))
            << note()->text().toStdString();
    }
}

} // namespace
