/*
 * Exercises one-off task runs on a table that is open in the table view, from the task strip and
 * its dialogs down to the rows left in DuckDB. The fixture opens a fresh project with two small
 * tables, so the row counts in the checks can be worked out by hand. A test either hands a
 * prepared run straight to the coordinator or opens a task and lets a handler, registered
 * beforehand, operate the modal dialog. Opening a task returns once its dialog has closed, but the
 * run itself ends later, so tests wait for its effect before they look at the database. The
 * coordinator's hooks for notices, replace questions and result windows are swapped for recorders
 * where a test needs to see them.
 */
#include "viewer/view_tables_adhoc_coordinator.h"
#include "viewer/view_tables_adhoc_dialog.h"
#include "project/table_metadata_registry.h"

#include "../shell/modal_helper.h"
#include "builder/builder_controller.h"
#include "builder/builder_page.h"
#include "builder/duckdb_variables_dialog.h"
#include "builder/project_sidebar.h"
#include "editors/task_details_dialog.h"
#include "editors/task_edit_apply.h"
#include "editors/task_editor_frame.h"
#include "project/duckdb_manager.h"
#include "project/result_row.h"
#include "project/sql_logger.h"
#include "runner/script_failure_dialog.h"
#include "shell/duckdb_project_file_service.h"
#include "support/temp_app_support.h"
#include "theme/app_theme.h"
#include "viewer/table_viewer_model.h"
#include "viewer/unified_table_viewer.h"
#include "viewer/view_tables_task_toolbar.h"
#include "widgets/notice.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace kto;
using test::ModalWatchdog;
using test::waitFor;
using test::whenModal;
using test::whenModalNamed;

namespace {

// A Korvel project on the builder page, its table open in the table view.
class ViewTablesAdhocCoordinatorTest : public test::TempAppSupport {
protected:
    // Declared before the manager and the page, so the directory is destroyed after both and
    // outlives the project file kept in it.
    QTemporaryDir projects;
    DuckDbManager manager;
    std::shared_ptr<DuckDbProjectFileService> service = std::make_shared<DuckDbProjectFileService>(manager);
    std::unique_ptr<BuilderPage> page;
    // A raw pointer that the fixture never deletes. It is built on the page and its controller, so
    // it must not be used once TearDown has reset the page.
    ViewTablesAdhocCoordinator *adhoc = nullptr;
    // Texts sent to noticeSink, oldest first. Tests read value(0) for the first refusal, which
    // gives an empty string instead of a crash when nothing was reported, and join the whole list
    // into failure messages.
    QStringList notices;

    // The order matters: the project has to be open before tables can be created in it, and the
    // controller must reload its table list before orders is opened from it. The coordinator comes
    // last, when a table is already on view.
    void SetUp() override {
        TempAppSupport::SetUp();
        const QString path = service->createProject(projects.path(), "Sales");
        page = std::make_unique<BuilderPage>(AppMode::Quindle, manager, service);
        page->resize(1200, 760);
        page->show();
        ASSERT_TRUE(page->controller().openProject(path));
        // The ids run from 0 to 399, so each region from 0 to 3 has exactly 100 rows, and amount
        // goes from 0 to 997.5 in steps of 2.5. The expected counts in the tests below follow from
        // this.
        manager.execute("CREATE TABLE orders AS SELECT range AS id, range % 4 AS region, range * 2.5 AS amount "
                        "FROM range(400)");
        // Three rows, all of region 1, with the same field names as orders, so that the two tables
        // can be appended and joined.
        manager.execute("CREATE TABLE returns AS SELECT range AS id, 1 AS region, 1.0 AS amount FROM range(3)");
        page->controller().reloadTables();
        page->controller().viewTableData("orders");
        adhoc = new ViewTablesAdhocCoordinator(page->controller(), manager, page.get());
        // Keeps only the text and drops the flag that comes with it. A test that needs the notice
        // widget on the page has to look for its label instead.
        adhoc->noticeSink = [this](const QString &text, bool) { notices << text; };
    }
    void TearDown() override {
        // The page works on the manager's open project, so it goes first and the project is closed
        // after it.
        page.reset();
        manager.closeProject();
        TempAppSupport::TearDown();
    }
    // Says only that no run is in progress, which is also true before one starts. Waits therefore
    // mostly pair it with an effect of the run, such as a new table name or a recorded hook call.
    bool finished() { return !page->controller().runState().isRunning(); }
    // Empty when no table is open, so comparing it with a table name simply fails in that case.
    QString currentTable() { return page->controller().workspace().currentTableName.value_or(QString()); }
    // Asks the session's list of tables, not the database. A table can exist and be queried
    // without being in this list, as the scratch table of a Count run shows.
    bool hasTable(const QString &name) { return page->controller().session().ktoTableNames.contains(name); }
    ResultRows adhocLog() {
        // Flushing first lets the query see entries the logger still holds. The order by log_id is
        // what allows tests to address entries by position.
        manager.sqlLogger()->flush();
        return manager.query("SELECT command_text, status FROM kto_meta.command_log WHERE source = 'View Tables "
                             "ad-hoc' ORDER BY log_id");
    }
};

TEST_F(ViewTablesAdhocCoordinatorTest, TheRibbonShowsOverTheTableAndReportsEditorsNotLandedYet) {
    auto *ribbon = page->findChild<ViewTablesTaskToolbar *>();
    ASSERT_NE(ribbon, nullptr);
    EXPECT_TRUE(ribbon->isVisible());
    // Types the table view cannot run, and editors the registry does not offer yet, both say so.
    adhoc->openTask("Export to PNG", "orders", {});
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.last(), ViewTablesAdhoc::notAvailableText("Export to PNG"));
    // Each name has to be known to the registry, because the result of find is dereferenced. Types
    // that already have an opener are skipped, since opening one would start a modal dialog that
    // no handler here would close.
    for (const char *type : {"Sort Data", "Count", "Benford Analysis", "Join Table"}) {
        if (taskEditorOpener(TaskEditorRegistry::find(type)->editor))
            continue; // landed: it opens for real
        adhoc->openTask(type, "orders", {});
        // The coordinator puts the task type in front of the shared text, for example "Count: "
        // followed by the not-available wording.
        EXPECT_EQ(notices.last(), QString(type) + ": " + TaskDetailsDialog::notAvailableText());
    }
}

// The strip over an open table takes the new theme's colours when the user switches theme.
TEST(ViewTablesTaskToolbarTiles, FollowsAChangeOfTheme) {
    // The cast needs the test program to have created a QApplication; a plain QCoreApplication
    // would give null here.
    auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
    AppTheme::apply(app, AppTheme::lightTheme());
    ViewTablesTaskToolbar toolbar;
    toolbar.resize(2400, 58); // wider than the tiles, so the strip's own ground shows at its right end
    toolbar.show();
    QApplication::processEvents();
    // Samples one pixel 20 from the right edge at half the height of 58, that is at x 2380 for a
    // width of 2400, where no tile covers the ground. The size is read at each call, so the same
    // lambda serves both themes.
    const auto ground = [&toolbar] { return toolbar.grab().toImage().pixelColor(toolbar.width() - 20, 29); };
    EXPECT_GT(ground().lightness(), 200);
    AppTheme::apply(app, AppTheme::darkTheme());
    // The change of theme reaches the widget through events, so these are processed before the
    // strip is painted into the grab.
    QApplication::processEvents();
    // The colour is stored and the light theme put back before the check, so that tests running
    // later in this process do not start in the dark theme.
    const QColor dark = ground();
    AppTheme::apply(app, AppTheme::lightTheme());
    EXPECT_LT(dark.lightness(), 80) << dark.name().toStdString();
}

// The ribbon's tiles carry the ribbon's short labels, and a wider gap marks where the colour changes.
TEST(ViewTablesTaskToolbarTiles, ShortLabelsAndColourGroups) {
    ViewTablesTaskToolbar toolbar;
    // Pairs a task name with its short label. The full task name is the tile's object name, by
    // which it is found, and it also begins the tooltip, so shortening the label loses nothing for
    // the user.
    const std::pair<const char *, const char *> labels[] = {
        {"Extract Data", "Extract"},   {"Join Table", "Join"},       {"Export to PNG", "PNG"},
        {"Define Field", "New Field"}, {"Set Variable", "Variable"}, {"Benford Analysis", "Benford"},
        {"Visualization", "Visualize"}};
    for (const auto &[name, label] : labels) {
        auto *tile = toolbar.findChild<QToolButton *>(name);
        ASSERT_TRUE(tile) << name;
        EXPECT_EQ(tile->text(), label);
        EXPECT_TRUE(tile->toolTip().startsWith(name)) << tile->toolTip().toStdString();
    }
    const QColor red(Qt::red), blue(Qt::blue);
    // Holds one change of colour between neighbours, red to blue at index 2, and one colourless
    // entry at index 3 that interrupts the blue ones.
    const QList<QColor> colors{red, red, blue, QColor(), blue};
    struct Case {
        int index;
        bool start;
    };
    // Only index 2 starts a group. Index 0 has no neighbour before it, index 3 has no valid colour
    // itself, index 4 follows an entry without one, and 5 and -1 lie outside the list and must
    // give false, not read past its ends.
    const Case cases[] = {{0, false}, {1, false}, {2, true}, {3, false}, {4, false}, {5, false}, {-1, false}};
    for (const Case &c : cases)
        EXPECT_EQ(ViewTablesTaskToolbar::isColorGroupStart(colors, c.index), c.start) << c.index;
}

// The run goes through the page's SQL runner; the viewer stays on the table the task read.
TEST_F(ViewTablesAdhocCoordinatorTest, ARunWritesItsResultAndAScalarRunReportsItsValues) {
    const FieldList fields = ViewTablesAdhoc::describeTableFields(manager, "orders");
    const QString path = page->controller().session().ktoProjectPath.value_or(QString());
    TaskEditResult extract;
    // The title becomes the name of the output table, and the filter becomes the condition of the
    // extract.
    extract.title = "big_orders";
    extract.filter = "amount > 900";
    // The last argument is the list of existing tables. It is empty here, so the run is not marked
    // as replacing anything; the same extract is prepared further down with the real list to get
    // that mark.
    const AdhocRun prepared =
        ViewTablesAdhoc::prepare(*ViewTablesAdhoc::kindFor("Extract Data"), "orders", fields, extract, {}, path, {});
    // A true result means that the run was started, not that it succeeded, which is why the wait
    // for the table follows.
    ASSERT_TRUE(adhoc->run(prepared, ViewTablesAdhoc::kindFor("Extract Data"), "orders"));
    ASSERT_TRUE(waitFor([&] { return finished() && hasTable("big_orders"); }, 20000));
    // With amount = id * 2.5, amount > 900 means id > 360, which leaves ids 361 to 399, or 39
    // rows.
    EXPECT_EQ(manager.query("SELECT COUNT(*) AS c FROM big_orders").first().value("c").toLongLong(), 39);
    EXPECT_EQ(currentTable(), "orders");

    // Replacing an existing table is asked first; declining runs nothing.
    const AdhocRun again = ViewTablesAdhoc::prepare(*ViewTablesAdhoc::kindFor("Extract Data"), "orders", fields,
                                                    extract, {}, path, page->controller().session().ktoTableNames);
    ASSERT_TRUE(again.replacesTable);
    QStringList asked;
    // Takes the place of the question to the user. Returning false makes run return false as well,
    // and the recorded name proves that the question was asked once and about the right table.
    adhoc->confirmReplace = [&](const QString &table) {
        asked << table;
        return false;
    };
    EXPECT_FALSE(adhoc->run(again, ViewTablesAdhoc::kindFor("Extract Data"), "orders"));
    EXPECT_EQ(asked, QStringList{"big_orders"});

    TaskEditResult count;
    count.filter = "region = 1";
    const AdhocRun counted =
        ViewTablesAdhoc::prepare(*ViewTablesAdhoc::kindFor("Count"), "orders", fields, count, {}, path, {});
    QStringList shownVariables;
    // Records the call instead of opening the modal variables dialog, which would block the test.
    // The featured names are those the run has just set.
    adhoc->showVariables = [&](const QString &label, const QStringList &featured) {
        shownVariables << label + ":" + featured.join(",");
    };
    ASSERT_TRUE(adhoc->run(counted, ViewTablesAdhoc::kindFor("Count"), "orders"));
    ASSERT_TRUE(waitFor([&] { return finished() && !shownVariables.isEmpty(); }, 20000))
        << notices.join("|").toStdString();
    EXPECT_EQ(shownVariables, QStringList{"Count:vCount"});
    // One row in four has region 1, so 100 of the 400 rows. The same number must be found in the
    // session variable and in the scratch table's record_count.
    EXPECT_EQ(manager.query("SELECT getvariable('vCount') AS v").first().value("v").toLongLong(), 100);
    EXPECT_FALSE(hasTable("M_vt_adhoc_Task001")) << "scratch stays hidden";
    EXPECT_EQ(manager.query("SELECT record_count FROM M_vt_adhoc_Task001").first().value("record_count").toLongLong(),
              100);
}

// From the ribbon, as the user goes: a filter typed in the viewer, the Count tile, Run in its dialog.
// The count starts from the viewer's filter; afterwards the viewer is on the same table, unfiltered, the
// values are in the command log and the session variables dialog shows vCount. A run that fails does the
// same, logged as not completed: the scratch table left by the run before is no result of it.
TEST_F(ViewTablesAdhocCoordinatorTest, TheCountTileCountsTheFilteredTableAndLogsEvenAFailedRun) {
    ModalWatchdog watchdog(60000);
    auto *viewer = page->findChild<UnifiedTableViewer *>();
    auto *ribbon = page->findChild<ViewTablesTaskToolbar *>();
    ASSERT_TRUE(viewer && ribbon);
    ASSERT_TRUE(waitFor([&] { return viewer->tableName() == "orders"; }));
    viewer->whereBar()->setText("region = 1");
    // Setting the text alone does not apply the filter; the Return key in the editor does. The
    // wait that follows makes sure the controller has taken the filter before the Count tile is
    // clicked.
    QTest::keyClick(viewer->whereEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return page->controller().activeTableFilter() == "region = 1"; }));

    // What the user would see during one count: the filter the dialog opened with, the variables
    // dialog's hint line, the names it lists, and whether it was limited to the featured ones.
    struct Shown {
        QString filter;
        QString hint;
        QStringList names;
        bool featuredOnly = false;
    };
    // Plays one complete count from the ribbon. Passing nullopt keeps the filter the dialog came
    // with, while a value, even an empty one, is typed over it. The handlers are registered before
    // the tile is clicked, because the click enters the dialog's own event loop.
    const auto countWith = [&](const std::optional<QString> &typed) {
        Shown shown;
        whenModalNamed<ViewTablesAdhocDialog>("viewTablesAdhocDialog", [&](ViewTablesAdhocDialog *dialog) {
            auto *filter = dialog->findChild<QTextEdit *>("countFilter");
            shown.filter = filter ? filter->toPlainText() : QString("(no filter field)");
            if (filter && typed)
                filter->setPlainText(*typed);
            QTest::mouseClick(dialog->runButton(), Qt::LeftButton);
            // A refused run leaves the dialog open, so it is closed here to let the click on the
            // tile return and the test fail in its checks instead of hanging.
            if (dialog->isVisible())
                dialog->reject();
        });
        // Closes the failure dialog that the run with the bad column brings up, which would
        // otherwise block the way to the variables dialog.
        whenModal<ScriptFailureDialog>([](ScriptFailureDialog *dialog) { dialog->reject(); }, 30000);
        whenModal<DuckDbVariablesDialog>(
            [&](DuckDbVariablesDialog *dialog) {
                for (QLabel *label : dialog->findChildren<QLabel *>())
                    if (label->text().endsWith("(View Tables ad-hoc)"))
                        shown.hint = label->text();
                for (const ResultRow &row : dialog->rows())
                    shown.names << row.value("name").toString();
                shown.featuredOnly = !dialog->isShowingAll();
                QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
            },
            30000);
        QTest::mouseClick(ribbon->findChild<QToolButton *>("Count"), Qt::LeftButton);
        // The hint is filled in by the last dialog of the sequence, so waiting for it covers the
        // whole chain. The handlers write into the local variable by reference, and this also
        // keeps it alive until they have done so.
        EXPECT_TRUE(waitFor([&] { return finished() && !shown.hint.isEmpty(); }, 30000));
        return shown;
    };

    const Shown counted = countWith(std::nullopt);
    EXPECT_EQ(counted.filter, "region = 1") << "the viewer's filter starts the count";
    EXPECT_EQ(counted.hint, "Count (View Tables ad-hoc)");
    EXPECT_TRUE(counted.featuredOnly);
    EXPECT_TRUE(counted.names.contains("vCount")) << counted.names.join(",").toStdString();
    EXPECT_EQ(manager.query("SELECT getvariable('vCount') AS v").first().value("v").toLongLong(), 100);
    EXPECT_EQ(currentTable(), "orders");
    EXPECT_EQ(viewer->tableName(), "orders");
    // Polled because the viewer may be refreshed only after the variables dialog has closed.
    EXPECT_TRUE(waitFor([&] { return viewer->whereBar()->text().isEmpty(); })) << "the filter is cleared";
    EXPECT_TRUE(page->controller().activeTableFilter().isEmpty());
    ResultRows log = adhocLog();
    // A count leaves three entries: the statement that ran, a heading that names the scratch
    // table, and one line for each value, here just record_count.
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log.at(0).value("status").toString(), "success");
    EXPECT_EQ(log.at(1).value("command_text").toString(), "-- Count ad-hoc results (table: M_vt_adhoc_Task001)");
    EXPECT_EQ(log.at(2).value("command_text").toString(), "--   record_count=100");

    const Shown failed = countWith(QString("no_such_column > 1"));
    EXPECT_EQ(failed.filter, "") << "the filter was cleared by the run before";
    EXPECT_EQ(failed.hint, "Count (View Tables ad-hoc)") << "the variables still follow";
    EXPECT_EQ(currentTable(), "orders");
    log = adhocLog();
    // The log is read from its start again, so the second run's three entries follow the first
    // three, at positions 3 to 5.
    ASSERT_EQ(log.size(), 6);
    EXPECT_EQ(log.at(3).value("status").toString(), "error");
    EXPECT_EQ(log.at(4).value("command_text").toString(), "-- Count ad-hoc results (table: M_vt_adhoc_Task001)");
    EXPECT_EQ(log.at(5).value("command_text").toString(), "--   <no results: the run did not complete>");
    ASSERT_FALSE(watchdog.fired());
}

TEST_F(ViewTablesAdhocCoordinatorTest, AFailingRunShowsTheEnginesMessage) {
    const FieldList fields = ViewTablesAdhoc::describeTableFields(manager, "orders");
    TaskEditResult extract;
    extract.title = "broken";
    extract.filter = "no_such_column > 1";
    // Preparing does not stop at the unknown column, so the run can still start. The error comes
    // from DuckDB when the statement is executed.
    const AdhocRun prepared =
        ViewTablesAdhoc::prepare(*ViewTablesAdhoc::kindFor("Extract Data"), "orders", fields, extract, {}, {}, {});
    QString shown;
    // Registered before the run begins, because the failure dialog is modal and has to be
    // dismissed by someone while the test is waiting below.
    whenModal<ScriptFailureDialog>(
        [&](ScriptFailureDialog *dialog) {
            shown = dialog->errorText();
            dialog->reject();
        },
        20000);
    ASSERT_TRUE(adhoc->run(prepared, ViewTablesAdhoc::kindFor("Extract Data"), "orders"));
    ASSERT_TRUE(waitFor([&] { return finished() && !shown.isEmpty(); }, 20000));
    // The engine's words and its quote of the statement, once; no position words of the interpreter.
    EXPECT_EQ(shown, "Statement 1: Binder Error: Referenced column \"no_such_column\" not found in FROM clause!\n"
                     "Candidate bindings: \"amount\"\n\nLINE 4: WHERE no_such_column > 1\n              ^");
    EXPECT_EQ(currentTable(), "orders") << "nothing to open after a failure";
}

TEST_F(ViewTablesAdhocCoordinatorTest, AFailedRunLeavesTheTableItMeantToReplaceAlone) {
    // The table to be replaced really exists, so a check that merely looked for the output table
    // after the run would wrongly take this one for a result.
    manager.execute("CREATE TABLE Benford_old AS SELECT 1 AS digits");
    page->controller().reloadTables();
    adhoc->confirmReplace = [](const QString &) { return true; };
    QStringList opened;
    // Must not be called in this test; a name in the list would mean that results were opened
    // after a failure.
    adhoc->showBenford = [&](const QString &table, const QString &, int, const QString &) { opened << table; };
    whenModal<ScriptFailureDialog>([](ScriptFailureDialog *dialog) { dialog->reject(); }, 20000);
    // Built by hand instead of through prepare, so that the statement is certain to fail before it
    // touches the output table, while the run is still marked as replacing it.
    const AdhocRun failing{
        .sql = "SELECT error('the engine refused');\n", .outputTable = "Benford_old", .replacesTable = true};
    ASSERT_TRUE(adhoc->run(failing, ViewTablesAdhoc::kindFor("Benford Analysis"), "orders", "amount", 1));
    ASSERT_TRUE(waitFor([&] { return finished(); }, 20000));
    // Delivers what the end of the run may have posted, so that a wrongly opened result would show
    // up before the checks.
    QApplication::processEvents();
    EXPECT_EQ(currentTable(), "orders") << "the old table is no result of the failed run";
    EXPECT_TRUE(opened.isEmpty());
    // The table must not be tagged as a Benford result either, since the tag would describe a run
    // that never wrote to it.
    EXPECT_FALSE(TableMetadataRegistry::benfordInfoForTable(manager, "Benford_old").has_value());
}

// A results table the Benford dialog cannot read is said so in a notice on the page; the page goes on.
TEST_F(ViewTablesAdhocCoordinatorTest, AnUnreadableBenfordResultIsANoticeNotTheEndOfTheProcess) {
    // The statement succeeds, but its table has a single column that the Benford dialog does not
    // know. The showBenford hook is left alone, so the coordinator's normal way of opening results
    // is the one under test.
    const AdhocRun unreadable{.sql = "CREATE OR REPLACE TABLE Benford_bad AS SELECT 'x' AS something_else;\n",
                              .outputTable = "Benford_bad"};
    ASSERT_TRUE(adhoc->run(unreadable, ViewTablesAdhoc::kindFor("Benford Analysis"), "orders", "amount", 1));
    ASSERT_TRUE(waitFor([&] { return finished(); }, 20000));
    // Searches the page's own labels, not the notices list, because the message has to reach the
    // user on the page. It runs repeatedly inside waitFor, so it collects the labels afresh each
    // time.
    const auto shown = [this] {
        for (QLabel *label : page->findChildren<QLabel *>("kto_notice"))
            if (label->text().startsWith("Could not open Benford results: "))
                return true;
        return false;
    };
    EXPECT_TRUE(waitFor(shown, 5000));
    EXPECT_EQ(currentTable(), "orders");
}

// The runner's own frame around an embedded editor: the source line, the output name and Run. A run it
// refuses (its output would overwrite the table it reads) keeps the dialog open with what was typed.
TEST_F(ViewTablesAdhocCoordinatorTest, TheEmbeddedFrameRefusesKeepingItsInputThenRuns) {
    ModalWatchdog watchdog(30000);
    QString source, header, stillNamed, deleteShown = "none";
    bool stayedOpen = false;
    whenModalNamed<ViewTablesAdhocDialog>("viewTablesAdhocDialog", [&](ViewTablesAdhocDialog *dialog) {
        source = dialog->findChild<QLabel *>("adhocSourceTable")->text();
        // Keeps the text of a visible Delete or Save button if there is one; otherwise the initial
        // "none" remains, which is what the check expects.
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->isVisible() && (b->text() == "Delete" || b->text() == "Save"))
                deleteShown = b->text();
        QLineEdit *output = dialog->outputField();
        // A failed ASSERT in a handler leaves only the handler, not the test. The dialog would
        // then stay open, and the watchdog is there for that case.
        ASSERT_TRUE(output);
        header = output->text();
        // Differs from the source table only in case. It must still be refused, because DuckDB
        // treats both spellings as the same table.
        output->setText("ORDERS");
        dialog->runButton()->click();
        stayedOpen = dialog->isVisible();
        stillNamed = output->text();
        // The surrounding blanks are to be trimmed: the table is later looked up as orders_north.
        output->setText("  orders_north ");
        auto *filter = dialog->findChild<QTextEdit *>("extractFilter");
        ASSERT_TRUE(filter);
        // Replaces the filter given to openTask below. That one, region > 9, would match nothing,
        // as regions end at 3, so the final count of 100 shows that the typed filter was used.
        filter->setPlainText("region = 1");
        dialog->runButton()->click();
        if (dialog->isVisible())
            dialog->reject(); // never leave the test waiting on an open dialog
    });
    adhoc->openTask("Extract Data", "orders", "  region > 9 ");
    ASSERT_FALSE(watchdog.fired());
    EXPECT_EQ(source, "Source table: orders");
    EXPECT_EQ(header, "orders_extract") << "the default output name";
    EXPECT_EQ(deleteShown, "none") << "the embedded editor brings no buttons of its own";
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(stillNamed, "ORDERS");
    EXPECT_EQ(notices.value(0), "The output table must not be a table the task reads: ORDERS");
    ASSERT_TRUE(waitFor([&] { return finished() && hasTable("orders_north"); }, 20000))
        << notices.join("|").toStdString();
    EXPECT_EQ(currentTable(), "orders");
    EXPECT_EQ(manager.query("SELECT COUNT(*) AS c FROM orders_north").first().value("c").toLongLong(), 100);
}

TEST_F(ViewTablesAdhocCoordinatorTest, TheEmbeddedSequenceOffersTheNumericFieldsUnderItsOwnWords) {
    ModalWatchdog watchdog(30000);
    // The table list is not reloaded here; the task is opened by table name, and the dialog reads
    // the fields of that table. Its only field is text, so there is no number to offer.
    manager.execute("CREATE TABLE notes AS SELECT 'a' AS memo");
    struct Seen {
        QStringList titles;
        QStringList available;
        QString addTip;
    };
    // Reads everything it needs and then rejects the dialog, so nothing runs. It returns plain
    // values, because the widgets must not be touched after the dialog has gone.
    const auto look = [](ViewTablesAdhocDialog *dialog) {
        Seen seen;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->isVisible() && label->text().endsWith("Fields:"))
                seen.titles << label->text();
        auto *available = dialog->findChild<QListWidget *>("sequenceFieldsAvailable");
        for (int i = 0; available && i < available->count(); ++i) {
            QWidget *row = available->itemWidget(available->item(i));
            const QString name = available->item(i)->data(Qt::UserRole).toString();
            // A row for a field carries the field's name as user data. The placeholder row has
            // none, so its visible text is taken and "No fields available" can be compared like
            // any name.
            seen.available << (name.isEmpty() ? available->item(i)->text() : name);
            // The item widget is null for a plain text row such as the placeholder, so the tooltip
            // is read only from rows that have one.
            if (row)
                for (QToolButton *add : row->findChildren<QToolButton *>())
                    seen.addTip = add->toolTip();
        }
        dialog->reject();
        return seen;
    };
    Seen orders, notes;
    whenModalNamed<ViewTablesAdhocDialog>("viewTablesAdhocDialog",
                                          [&](ViewTablesAdhocDialog *dialog) { orders = look(dialog); });
    adhoc->openTask("Sequence", "orders", {});
    whenModalNamed<ViewTablesAdhocDialog>("viewTablesAdhocDialog",
                                          [&](ViewTablesAdhocDialog *dialog) { notes = look(dialog); });
    adhoc->openTask("Sequence", "notes", {});
    ASSERT_FALSE(watchdog.fired());
    EXPECT_EQ(orders.titles, (QStringList{"Sequence Fields:", "Available Fields:", "Sequence Fields:"}));
    EXPECT_EQ(orders.available, (QStringList{"id", "region", "amount"}));
    EXPECT_EQ(orders.addTip, "Add field");
    EXPECT_EQ(notes.available, QStringList{"No fields available"}) << "a table without numbers";
}

// The editors that keep their own buttons run from their Save, which says so; there is nothing to delete.
TEST_F(ViewTablesAdhocCoordinatorTest, OwnButtonEditorsReadRunAndOfferNoDelete) {
    ModalWatchdog watchdog(20000);
    QString save;
    // Starts as true, the wrong answer, so the test also fails when the handler never gets to run.
    bool deleteShown = true;
    whenModal<TaskEditorDialog>([&](TaskEditorDialog *dialog) {
        if (auto *button = dialog->findChild<QPushButton *>("taskEditorSave"))
            save = button->text();
        auto *remove = dialog->findChild<QPushButton *>("taskEditorDelete");
        // Either a missing button or a hidden one satisfies the check.
        deleteShown = remove && remove->isVisible();
        // Closes the editor without running the task; only its buttons matter here.
        dialog->discard();
    });
    adhoc->openTask("Running Totals", "orders", {});
    ASSERT_FALSE(watchdog.fired());
    EXPECT_EQ(save, "Run");
    EXPECT_FALSE(deleteShown);
}

// Benford Analysis: no numeric field leaves nothing to run; with one, the run tags the table and opens
// the results on it.
TEST_F(ViewTablesAdhocCoordinatorTest, BenfordRunsOnTheFirstNumericFieldAndOpensItsResults) {
    manager.execute("CREATE TABLE words AS SELECT 'a' AS w");
    page->controller().reloadTables();
    ModalWatchdog watchdog(30000);
    // Both start at the value that fails the checks, so a dialog that never appeared cannot pass
    // for one that behaved well.
    bool runEnabled = true, outputShown = true;
    whenModalNamed<ViewTablesAdhocDialog>("viewTablesAdhocDialog", [&](ViewTablesAdhocDialog *dialog) {
        runEnabled = dialog->runButton()->isEnabled();
        outputShown = dialog->outputField() && dialog->outputField()->isVisible();
        dialog->reject();
    });
    adhoc->openTask("Benford Analysis", "words", {});
    EXPECT_FALSE(runEnabled);
    EXPECT_FALSE(outputShown);

    QString defaultName;
    QStringList opened;
    // Joins the four arguments into one string, so a single comparison covers them all and a
    // second call would show as an extra entry.
    adhoc->showBenford = [&](const QString &table, const QString &field, int digits, const QString &source) {
        opened << table + "|" + field + "|" + QString::number(digits) + "|" + source;
    };
    whenModalNamed<ViewTablesAdhocDialog>("viewTablesAdhocDialog", [&](ViewTablesAdhocDialog *dialog) {
        defaultName = dialog->outputField()->text();
        dialog->runButton()->click();
        if (dialog->isVisible())
            dialog->reject();
    });
    adhoc->openTask("Benford Analysis", "orders", {});
    ASSERT_FALSE(watchdog.fired());
    // The default name is made of "Benford_", the table and the chosen field. The field is id
    // because it is the first numeric one in orders.
    EXPECT_EQ(defaultName, "Benford_orders_id");
    ASSERT_TRUE(waitFor([&] { return finished() && !opened.isEmpty(); }, 20000)) << notices.join("|").toStdString();
    EXPECT_EQ(opened, QStringList{"Benford_orders_id|id|1|orders"});
    // The tag is written for a run that succeeded; the test of a failed replacement checks that it
    // is missing there.
    EXPECT_TRUE(TableMetadataRegistry::benfordInfoForTable(manager, "Benford_orders_id").has_value());
}

// Cleanse Fields opens its own dialog, which samples the table shown for a date format, and its Save
// runs the cleanse into table name + "_cleansed".
TEST_F(ViewTablesAdhocCoordinatorTest, CleanseFieldsFromTheRibbonSamplesTheTableAndRunsAfterItsDialog) {
    // Dates stored as text. The first could be read either way round, but 12/31 and 01/15 are
    // possible only with the month first, so the samples together settle the format.
    manager.execute(
        "CREATE TABLE ledger AS SELECT * FROM (VALUES ('03/07/2025'), ('12/31/2024'), ('01/15/2025')) t(posted)");
    page->controller().reloadTables();
    QString hint;
    whenModalNamed<QDialog>("cleanseFieldsEditorDialog", [&](QDialog *dialog) {
        dialog->findChild<QCheckBox *>("cleanseConvertType")->setChecked(true);
        QComboBox *type = nullptr;
        // The type box is looked up again on every poll and waited for, since it need not exist
        // until the conversion has been ticked.
        ASSERT_TRUE(waitFor([&] { return (type = dialog->findChild<QComboBox *>("cleanseOutputType")) != nullptr; }));
        const int date = type->findText("DATE");
        type->setCurrentIndex(date);
        // In Qt, setCurrentIndex does not emit activated, which stands for a choice by the user.
        // It is emitted by hand so that the editor reacts as it would to a real choice.
        emit type->activated(date);
        QLabel *shown = nullptr;
        // The result of this wait is not asserted here, so the handler goes on to close the editor
        // even without a suggestion. The hint is checked after openTask has returned.
        waitFor([&] {
            return (shown = dialog->findChild<QLabel *>("dateFormatHint")) && shown->text().startsWith("Suggested: ");
        });
        hint = shown ? shown->text() : QString();
        dialog->findChild<QPushButton *>("taskEditorSave")->click();
        if (dialog->isVisible())
            dialog->reject(); // never leave the test waiting on an open editor
    });
    adhoc->openTask("Cleanse Fields", "ledger", {});
    EXPECT_TRUE(hint.startsWith("Suggested: ")) << "samples come from the table shown: " << hint.toStdString();
    ASSERT_TRUE(waitFor([&] { return finished() && hasTable("ledger_cleansed"); }, 20000))
        << notices.join("|").toStdString();
    // Grouping by type gives a single row only if the column has one type throughout, and its
    // count of 3 shows that no row was lost in the cleanse.
    const ResultRows rows = manager.query("SELECT typeof(posted) AS t, COUNT(*) AS n FROM ledger_cleansed GROUP BY 1");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("t").toString(), "DATE");
    EXPECT_EQ(rows.first().value("n").toLongLong(), 3);
}

TEST_F(ViewTablesAdhocCoordinatorTest, AppendAsksForTwoTablesInOrder) {
    // The handler matches any QDialog, since it names no object. It plays a refused attempt with
    // one table and then a valid one in the same dialog.
    whenModal<QDialog>([&](QDialog *dialog) {
        auto *available = dialog->findChild<QListWidget *>("availableTables");
        auto *add = dialog->findChild<QPushButton *>("addToAppendOrder");
        EXPECT_EQ(available->item(0)->text(), "orders");
        // Adding a table takes it out of the available list, so row 0 is orders now and returns
        // after the first click. The order of the clicks is the append order.
        available->setCurrentRow(0);
        add->click();
        dialog->findChild<QPushButton *>("runAppend")->click(); // one table: refused, the dialog stays
        EXPECT_TRUE(dialog->isVisible());
        available->setCurrentRow(0); // returns
        add->click();
        dialog->findChild<QLineEdit *>("outputTableName")->setText("  all_rows ");
        dialog->findChild<QPushButton *>("runAppend")->click();
    });
    adhoc->openTask("Append", "orders", {});
    EXPECT_EQ(notices.value(0), "Move at least two tables to the right (append order)");
    ASSERT_TRUE(waitFor([&] { return finished() && hasTable("all_rows"); }, 20000));
    // 400 rows of orders and 3 of returns make 403: nothing is filtered out or merged as a
    // duplicate.
    EXPECT_EQ(manager.query("SELECT COUNT(*) AS c FROM all_rows").first().value("c").toLongLong(), 403);
}

// The ad hoc join: the user picks both tables in the editor, which loads their fields, and Run joins them.
class ViewTablesAdhocJoinTest : public ViewTablesAdhocCoordinatorTest {
protected:
    // The editor redraws by replacing its body, so only the shown widget of a name counts.
    template <typename T>
    static T *shown(QWidget *dialog, const char *name) {
        for (T *widget : dialog->findChildren<T *>(name))
            if (widget->isVisible())
                return widget;
        return nullptr;
    }
    // Picks an entry as a user would: the index is set first and activated then emitted by hand,
    // because setting the index does not emit it. A text that is not in the box gives index -1, so
    // the choice is cleared.
    static void choose(QComboBox *box, const QString &text) {
        ASSERT_TRUE(box);
        box->setCurrentIndex(box->findText(text));
        emit box->activated(box->currentIndex());
    }
    // Both tables' fields are shown and the left drop-down holds the given table.
    static bool loadedWith(QWidget *dialog, const QString &left) {
        auto *table = shown<QComboBox>(dialog, "joinManualTable_0");
        return table && table->currentText() == left && shown<QComboBox>(dialog, "joinConditionLeft_0");
    }
};

TEST_F(ViewTablesAdhocJoinTest, EqualTablesAndATableThatCannotBeReadAreRefused) {
    manager.execute("CREATE TABLE zz_gone AS SELECT 1 AS id");
    page->controller().reloadTables();
    // Dropped after the reload and without another one, so the table stays in the drop-downs
    // although the database no longer has it.
    manager.execute("DROP TABLE zz_gone"); // still offered, but its fields cannot be read
    ModalWatchdog watchdog(30000);
    QString rightAtOpening, sameTables, failure;
    // Starts as true, so the check needs the handler to get as far as the failed load.
    bool sidesAfterFailure = true;
    whenModalNamed<QDialog>("joinTableManualDialog", [&](QDialog *dialog) {
        ASSERT_TRUE(waitFor([&] { return loadedWith(dialog, "orders"); }, 10000));
        rightAtOpening = shown<QComboBox>(dialog, "joinManualTable_1")->currentText();
        choose(shown<QComboBox>(dialog, "joinManualTable_1"), "orders");
        // The left table was orders already, so loadedWith alone could be satisfied by the state
        // before this choice. Requiring the loading bar to be gone as well makes the wait cover
        // the new load.
        ASSERT_TRUE(waitFor(
            [&] { return loadedWith(dialog, "orders") && !shown<QWidget>(dialog, "joinManualLoading"); }, 10000));
        shown<QPushButton>(dialog, "joinManualRun")->click();
        // The refusal appears as a notice inside the dialog, which stays open for the next choice.
        if (auto *notice = dialog->findChild<QLabel *>(Notice::objectName()))
            sameTables = notice->text();
        choose(shown<QComboBox>(dialog, "joinManualTable_1"), "zz_gone");
        ASSERT_TRUE(waitFor([&] { return shown<QLabel>(dialog, "joinManualError") != nullptr; }, 10000));
        failure = shown<QLabel>(dialog, "joinManualError")->text();
        // The error takes the place of the condition boxes, so no join can be set up on fields
        // that were not read.
        sidesAfterFailure = shown<QComboBox>(dialog, "joinConditionLeft_0") != nullptr;
        // Retry reads the tables again and fails the same way; the dialog stays. (A failing read can end
        // before a poll sees its loading bar, so only the outcome is checked.)
        shown<QPushButton>(dialog, "joinManualRetry")->click();
        ASSERT_TRUE(waitFor([&] { return shown<QLabel>(dialog, "joinManualError") != nullptr; }, 10000));
        shown<QPushButton>(dialog, "joinManualCancel")->click();
    });
    adhoc->openTask("Join Table", "orders", {});
    ASSERT_FALSE(watchdog.fired());
    EXPECT_EQ(rightAtOpening, "returns") << "the first other table in sorted order";
    EXPECT_EQ(sameTables, "Choose two different tables");
    EXPECT_TRUE(failure.contains("zz_gone")) << failure.toStdString();
    EXPECT_FALSE(sidesAfterFailure);
    EXPECT_EQ(currentTable(), "orders") << "nothing ran";
}

TEST_F(ViewTablesAdhocJoinTest, RunJoinsTheSwitchedTablesIntoTheTrimmedOutputName) {
    ModalWatchdog watchdog(30000);
    QString leftAfterSwitch;
    whenModalNamed<QDialog>("joinTableManualDialog", [&](QDialog *dialog) {
        ASSERT_TRUE(waitFor([&] { return loadedWith(dialog, "orders"); }, 10000));
        // Each widget is looked up at the moment it is used. Choosing a field redraws the editor,
        // so a pointer fetched earlier could refer to a widget that has been replaced.
        choose(shown<QComboBox>(dialog, "joinConditionLeft_0"), "region");
        choose(shown<QComboBox>(dialog, "joinConditionRight_0"), "region");
        ASSERT_TRUE(waitFor([&] { return shown<QToolButton>(dialog, "joinSwitchSides") != nullptr; }));
        shown<QToolButton>(dialog, "joinSwitchSides")->click();
        // Switching sides loads again with returns on the left. Waiting for that name, not just
        // for any loaded state, makes sure the switch is complete before the name is typed and the
        // join run.
        ASSERT_TRUE(waitFor([&] { return loadedWith(dialog, "returns"); }, 10000));
        leftAfterSwitch = shown<QComboBox>(dialog, "joinManualTable_0")->currentText();
        auto *name = shown<QLineEdit>(dialog, "joinManualOutputName");
        ASSERT_TRUE(name);
        name->setText("  joined_out ");
        shown<QPushButton>(dialog, "joinManualRun")->click();
    });
    adhoc->openTask("Join Table", "orders", {});
    ASSERT_FALSE(watchdog.fired());
    EXPECT_EQ(leftAfterSwitch, "returns");
    ASSERT_TRUE(waitFor([&] { return finished() && hasTable("joined_out"); }, 20000))
        << notices.join("|").toStdString();
    // Three returns rows of region 1 meet the hundred orders of region 1; every field of both tables kept.
    EXPECT_EQ(manager.query("SELECT COUNT(*) AS c FROM joined_out").first().value("c").toLongLong(), 300);
    // DESCRIBE gives one row for each column, so 6 stands for three fields from either table.
    EXPECT_EQ(manager.query("SELECT COUNT(*) AS c FROM (DESCRIBE joined_out)").first().value("c").toLongLong(), 6);
}

TEST_F(ViewTablesAdhocCoordinatorTest, JoinNeedsTwoTables) {
    // Leaves orders as the only table. No dialog handler is registered, because the refusal has to
    // come before any editor opens.
    manager.execute("DROP TABLE returns");
    page->controller().reloadTables();
    adhoc->openTask("Join Table", "orders", {});
    EXPECT_EQ(notices.value(0), "Need at least two tables in the project to join");
}

} // namespace

// In a window of 1,600 pixels or narrower the tiles are wider than the strip: each tile stands whole inside
// it, clear of the scroll bar, and the wheel over the strip brings the far ones in, up to the last.
TEST_F(ViewTablesAdhocCoordinatorTest, EveryTileIsWholeAndReachableInANarrowWindow) {
    // When this variable is set, pictures of the strip are saved at both ends of its travel for
    // each width. Without it the test only measures.
    const QString outDir = qEnvironmentVariable("KTO_SCREENSHOT_DIR");
    auto *ribbon = page->findChild<ViewTablesTaskToolbar *>();
    ASSERT_NE(ribbon, nullptr);
    auto *scroll = ribbon->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    auto *viewer = page->findChild<UnifiedTableViewer *>();
    ASSERT_NE(viewer, nullptr);
    const QList<QToolButton *> tiles = ribbon->findChildren<QToolButton *>();
    // Ties the tiles found to the list of task names, so a missing tile cannot make the checks
    // below pass by having less to measure.
    ASSERT_EQ(tiles.size(), ViewTablesTaskToolbar::taskNames().size());
    // Translates a widget's rectangle into the coordinates of another, so tiles, viewport and
    // scroll bar can be compared directly.
    const auto rectIn = [](QWidget *widget, QWidget *in) { return QRect(widget->mapTo(in, QPoint()), widget->size()); };
    for (const int width : {1600, 1280, 1024}) {
        SCOPED_TRACE(width);
        page->resize(width, 900);
        ASSERT_TRUE(waitFor([&] { return page->width() == width && ribbon->isVisible(); }));
        // The viewer's slider and row count arrive after the page is shown and could still move
        // the layout, so nothing is measured before both are there.
        ASSERT_TRUE(waitFor([&] { return viewer->navigationSlider()->isVisible() && viewer->model()->counted(); }));
        QApplication::processEvents();
        QWidget *area = scroll; // the strip's viewport and its scroll bar stand side by side in it
        const QRect seen = scroll->viewport()->geometry();
        QScrollBar *bar = scroll->horizontalScrollBar();
        if (!outDir.isEmpty())
            page->grab().save(QDir(outDir).filePath(QStringLiteral("view_tables_ribbon_%1.png").arg(width)));
        // Only top and bottom are compared at this point, as tiles further right are expected to
        // lie outside the viewport until the strip is scrolled. Equality with the size hint shows
        // that no tile was squeezed to fit.
        for (QToolButton *tile : tiles) {
            const QRect at = rectIn(tile, area);
            EXPECT_GE(at.top(), seen.top()) << tile->objectName().toStdString();
            EXPECT_LE(at.bottom(), seen.bottom()) << tile->objectName().toStdString() << " is cut at its foot";
            EXPECT_EQ(tile->size(), tile->sizeHint()) << tile->objectName().toStdString();
        }
        EXPECT_LE(rectIn(ribbon, page.get()).right(), page->rect().right());
        // The wheel over a tile moves the strip until the last tile stands whole in it.
        QToolButton *last = tiles.last();
        EXPECT_FALSE(seen.contains(rectIn(last, area))) << "the tiles are wider than this window";
        // Stops as soon as the last tile is fully in view. The limit of 100 turns keeps a strip
        // that does not move from looping forever; the check after the loop then fails.
        for (int turn = 0; turn < 100 && !seen.contains(rectIn(last, area)); ++turn) {
            const QPoint inside = tiles.first()->rect().center();
            // A vertical delta of -120 is one notch of an ordinary mouse wheel turned towards the
            // user. The strip has to turn this vertical movement into a horizontal one.
            QWheelEvent wheel(inside, tiles.first()->mapToGlobal(inside), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(tiles.first(), &wheel);
        }
        EXPECT_TRUE(seen.contains(rectIn(last, area))) << "the last tile is reached";
        EXPECT_TRUE(bar->isVisible());
        const QRect barAt = rectIn(bar, area);
        // Repeated at the far end of the strip, so a tile that would touch the scroll bar only
        // after scrolling is caught too.
        for (QToolButton *tile : tiles)
            EXPECT_FALSE(rectIn(tile, area).intersects(barAt)) << tile->objectName().toStdString();
        if (!outDir.isEmpty())
            page->grab().save(QDir(outDir).filePath(QStringLiteral("view_tables_ribbon_%1_end.png").arg(width)));
        // Back to the start for the next width. Otherwise the last tile could already be in view
        // there, and the check that it begins outside would fail.
        bar->setValue(0);
    }
}
