/*
 * Checks the pane that shows a task's output table, the split that places it under the canvas, the
 * toolbar of task tiles and the frame of the viewer dialogs. The pane is driven through setInputs,
 * which keeps or replaces its body depending on the task's status and table. Rows load in the
 * background, so a row count has to be waited for, while a change of body can be checked straight
 * after the call. The theme test changes application-wide state and puts it back at the end.
 */
#include "viewer/live_data_view_pane.h"

#include "core/model/task_fixtures.h"
#include "project/duckdb_manager.h"
#include "theme/app_theme.h"
#include "viewer/table_viewer_dialogs.h"
#include "viewer/table_viewer_model.h"
#include "viewer/unified_table_viewer.h"
#include "viewer/view_tables_task_toolbar.h"
#include "widgets/material_icons.h"
#include "viewer_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kto;
using kto::test::makeTask;
using kto::test::waitForViewer;

namespace {

// A completed task whose output table the pane shows.
RaruzazizTask completedTask(const QString &id, const QString &type, const QString &table) {
    RaruzazizTask task = makeTask(id, type);
    task.name = "Task00" + id;
    task.outputTableName = table;
    // The status has to be completed for the pane to show a viewer. With failed, the first test
    // gets a message in its place.
    task.status = TaskStatus::completed;
    return task;
}

LiveDataPaneInputs following(const RaruzazizTask &task, const QString &projectPath) {
    LiveDataPaneInputs inputs;
    // Only the address is kept, so the task must outlive the inputs. Later edits to the task also
    // show through inputs made earlier, which the first test relies on.
    inputs.task = &task;
    inputs.ktoProjectPath = projectPath;
    return inputs;
}

TEST(LiveDataViewPane, KeepsItsViewerWhileTaskStatusAndTableStayAndRebuildsOtherwise) {
    // Declared before the database, so it is destroyed after it and the folder is removed only
    // once the database object is gone.
    QTemporaryDir dir;
    DuckDbManager db;
    db.openProject(dir.filePath("live.duckdb"));
    // range(3) yields 0, 1 and 2, which gives the "3 rows" awaited below.
    db.execute("CREATE TABLE sorted AS SELECT range AS n FROM range(3)");
    db.execute("CREATE TABLE other AS SELECT range AS n FROM range(5)");
    RaruzazizTask task = completedTask("7", "Sort Data", "sorted");

    LiveDataViewPane pane(db);
    pane.resize(800, 400);
    pane.show();
    const LiveDataPaneInputs inputs = following(task, dir.filePath("live.duckdb"));
    pane.setInputs(inputs, true);
    auto *viewer = qobject_cast<UnifiedTableViewer *>(pane.body());
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->findChild<QWidget *>("viewerHeaderBar")->isHidden()) << "no title and no count inside the pane";
    ASSERT_TRUE(waitForViewer([&] { return pane.rowCountText() == "3 rows"; }));

    pane.setInputs(inputs, true);
    EXPECT_EQ(pane.body(), viewer) << "the same key keeps the loaded viewer";
    EXPECT_EQ(pane.rowCountText(), "3 rows");

    // Changes the task behind the same inputs object, so the pane must remember the earlier values
    // itself to notice the difference.
    task.outputTableName = "other";
    pane.setInputs(inputs, true);
    // Compares addresses only. The old viewer may be deleted by now, so it must not be used after
    // this point.
    EXPECT_NE(pane.body(), viewer);
    // Has to come before the wait below, as the new count arrives while events are processed.
    EXPECT_EQ(pane.rowCountText(), "") << "a changed task forgets the old count";
    ASSERT_TRUE(waitForViewer([&] { return pane.rowCountText() == "5 rows"; }));

    // The table name stays the same here, so the status alone must be enough to replace the
    // viewer.
    task.status = TaskStatus::failed;
    pane.setInputs(inputs, true);
    auto *message = qobject_cast<QLabel *>(pane.body());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "This task has not completed successfully. Run the task to view its data.");
}

TEST(LiveDataViewSplitLayout, TheCanvasKeepsBetweenTwentyAndEightyPercent) {
    auto *canvas = new QWidget, *pane = new QWidget; // the layout takes them over
    // 0.95 is held at 0.8. The canvas and pane share 500 of the 506 px, leaving 6 for the divider:
    // 0.8 x 500 = 400 and 100 remain.
    LiveDataViewSplitLayout split(canvas, pane, 0.95);
    split.resize(600, 506);
    split.show();
    QApplication::processEvents();
    EXPECT_EQ(canvas->height(), 400);
    EXPECT_EQ(pane->height(), 100);
    split.setSplitRatio(0.5);
    EXPECT_EQ(canvas->height(), 250);
}

// The pane and its divider bake colours in when built; a theme change mid-session repaints them.
TEST(LiveDataViewSplitLayout, ThePaneAndTheDividerFollowAThemeChange) {
    auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    const AppTheme &before = AppTheme::current();
    AppTheme::apply(app, AppTheme::lightTheme());
    DuckDbManager db;
    // On the heap because the split takes it over. The split is declared after the database, so
    // the pane is gone before the database it was given.
    auto *pane = new LiveDataViewPane(db);
    LiveDataViewSplitLayout split(new QWidget, pane, 0.6);
    // Inputs without a task make the body a message label, whose colour is checked in the loop.
    pane->setInputs({}, true);
    // Icons have no equality operator, so they are drawn at 16 x 16 and compared as images.
    const auto image = [](const QIcon &icon) { return icon.pixmap(16, 16).toImage(); };
    // The light theme is applied beforehand, so starting with dark makes each step a real change,
    // including the last one back to light.
    for (const AppTheme *theme : {&AppTheme::darkTheme(), &AppTheme::calmTheme(), &AppTheme::lightTheme()}) {
        AppTheme::apply(app, *theme);
        const ColorScheme &s = theme->scheme;
        const std::string name = theme->name.toStdString();
        // Looked up again for each theme, so the check holds whether the pane restyles its widgets
        // or replaces them.
        auto *close = pane->findChild<QToolButton *>("liveDataClose");
        ASSERT_NE(close, nullptr);
        EXPECT_EQ(image(close->icon()), image(MaterialIcons::icon("close", s.onSurface))) << name;
        const QString line = cssColor(s.outlineVariant);
        EXPECT_TRUE(pane->findChild<QWidget *>("liveDataHeader")->styleSheet().contains(line)) << name;
        EXPECT_TRUE(split.findChild<QWidget *>("liveDataDivider")->styleSheet().contains(line)) << name;
        auto *message = qobject_cast<QLabel *>(pane->body());
        ASSERT_NE(message, nullptr) << "no task: the pane says so";
        EXPECT_TRUE(message->styleSheet().contains(cssColor(withOpacity(s.onSurface, 0.7)))) << name;
    }
    AppTheme::apply(app, before);
}

TEST(ViewTablesTaskToolbar, EveryTileNamesItsTaskType) {
    ViewTablesTaskToolbar toolbar;
    const QList<QToolButton *> tiles = toolbar.findChildren<QToolButton *>();
    EXPECT_EQ(tiles.size(), 22);
    EXPECT_FALSE(ViewTablesTaskToolbar::taskNames().contains("Python"));
    QStringList requested;
    QObject::connect(&toolbar, &ViewTablesTaskToolbar::taskRequested, [&](const QString &name) { requested << name; });
    // Tiles are found by object name, which is the task name. The signal arrives during click(),
    // so no events need processing before the comparison.
    toolbar.findChild<QToolButton *>("Count")->click();
    toolbar.findChild<QToolButton *>("Benford Analysis")->click();
    EXPECT_EQ(requested, (QStringList{"Count", "Benford Analysis"}));
}

TEST(TableViewerDialogFrame, FillsTheScreenInsideItsInsets) {
    // The right edge is 188 + 1204 = 1392 and the bottom 92 + 756 = 848, so the insets are 188
    // left, 92 top, 8 right and 52 bottom.
    EXPECT_EQ(TableViewerDialogFrame::frameGeometryFor(QRect(0, 0, 1400, 900)), QRect(188, 92, 1204, 756));
}

} // namespace
