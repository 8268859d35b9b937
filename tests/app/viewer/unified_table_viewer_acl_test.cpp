/*
 * Checks the table viewer when its rows come from an ACL project's data file instead of the
 * database. The fixture writes an Items table to a temporary directory, opens a viewer on it and
 * waits until loading ends. The tests then cover paging, the refusal of sorts and filters, and the
 * messages shown when no rows can be read.
 */
#include "viewer/unified_table_viewer.h"

#include "core/acl/acl_test_support.h"
#include "project/duckdb_manager.h"
#include "viewer/table_viewer_model.h"
#include "viewer_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QSlider>
#include <QTableView>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

using namespace kto;
using kto::test::viewerCell;
using kto::test::waitForViewer;

namespace {

class UnifiedTableViewerAclTest : public ::testing::Test {
protected:
    // Items is what gets written, whatever name is asked for, so another name gives a viewer on a
    // missing table. Each call writes the project again in the same directory.
    std::unique_ptr<UnifiedTableViewer> open(int records, const QString &table = "Items") {
        project = kto::testing::writeItemsTable(dir, records);
        UnifiedTableViewer::Options options;
        options.aclProjectPath = project;
        options.persistedWhere = "AMOUNT > 1"; // remembered for a project table; an ACL table has none
        auto viewer = std::make_unique<UnifiedTableViewer>(db, table, options);
        viewer->resize(1000, 600);
        viewer->show();
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(waitForViewer([&] { return !viewer->model()->loading(); }));
        return viewer;
    }

    QTemporaryDir dir;
    QString project;
    DuckDbManager db; // never opened: an ACL table is not read through it
};

TEST_F(UnifiedTableViewerAclTest, PagesThroughALargeDataFileWithoutFiltersOrQuickSort) {
    auto viewer = open(250);
    ASSERT_EQ(viewer->model()->columnCount(), 4);
    // The plain total, without a "Filtered" text, also shows that the remembered WHERE was not
    // applied.
    EXPECT_EQ(viewer->rowCountText(), "250 rows");
    EXPECT_TRUE(viewer->navigationSlider()->isVisible()) << "200 records or more are paged";
    EXPECT_TRUE(viewer->findChild<QFrame *>("viewerFilterBar")->isHidden());
    EXPECT_EQ(viewer->model()->headerData(3, Qt::Horizontal).toString(), "TOTAL\nComputed");
    EXPECT_EQ(viewerCell(*viewer, 1, 1), "1.50") << "a Numeric field with 2 decimals";
    EXPECT_EQ(viewerCell(*viewer, 1, 2), "0.50000000") << "9 decimals show as 8";
    EXPECT_EQ(viewerCell(*viewer, 1, 3), "");
    // Row 245 is too near the end to start a full window, so the window must end exactly at record
    // 250.
    viewer->showRowAt(245);
    const qint64 start = viewer->model()->windowStart();
    EXPECT_EQ(start + viewer->model()->rowCount(), 250);
    EXPECT_EQ(viewerCell(*viewer, 249, 0), "C249") << "a later page is decoded from the file";

    viewer->applyQuickSort("CODE", false);
    EXPECT_FALSE(viewer->state().hasQuickSort());
    EXPECT_FALSE(viewer->addCellFilter(1, 0, "eq", true));
    EXPECT_FALSE(viewer->state().hasActiveFilter());
}

TEST_F(UnifiedTableViewerAclTest, ASmallFileIsHeldWholeAndAMissingTableShowsWhy) {
    // One record below the paging limit of 200. Codes count from zero, so the last is C198.
    auto small = open(199);
    EXPECT_FALSE(small->navigationSlider()->isVisible());
    EXPECT_EQ(small->model()->absoluteRows(), 199);
    EXPECT_EQ(viewerCell(*small, 198, 0), "C198");

    auto missing = open(5, "Sales");
    const QLabel *error = nullptr;
    for (QLabel *label : missing->findChildren<QLabel *>())
        if (label->text().startsWith("Error loading data"))
            error = label;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), "Error loading data: No data file found for table: Sales");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(missing->rowCountText(), "");

    // A data file shorter than one record says so, in the words every import uses.
    auto cut = open(1);
    // Cuts the file to 15 bytes (4 for the code, 7 spaces, 4 for the amount), below the 20 of one
    // record. The next viewer is built by hand because open() would write the file afresh.
    kto::testing::writeBytes(dir.filePath("Items.fil"), "C000       1.50");
    UnifiedTableViewer::Options options;
    options.aclProjectPath = project;
    cut = std::make_unique<UnifiedTableViewer>(db, "Items", options);
    cut->show();
    ASSERT_TRUE(waitForViewer([&] { return !cut->model()->loading(); }));
    // Collecting all matching labels, not just one, also proves that the error is shown once.
    QStringList errors;
    for (QLabel *label : cut->findChildren<QLabel *>())
        if (label->text().startsWith("Error loading data"))
            errors << label->text();
    EXPECT_EQ(errors, QStringList{"Error loading data: Table \"Items\": its data file \"Items.fil\" holds 15 byte(s), "
                                  "less than one record of 20 bytes."});
}

} // namespace
