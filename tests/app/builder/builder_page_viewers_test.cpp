// The builder page's data viewers on a real project: the table view's grid keeps the filter the page
// remembers for its table, a Benford results table offers its results, and View Data of an Extract Data
// task opens the viewer dialog whose filter goes into the task.

#include "builder_page_fixture.h"
#include "../viewer/viewer_test_support.h"
#include "../editors/field_variable_picker_driver.h"
#include "builder/builder_page.h"
#include "builder/flow_name_dialog.h"
#include "builder/menu_bar_widget.h"
#include "charts/benford_results_dialog.h"
#include "charts/visualization_editor.h"
#include "project/duckdb_manager.h"
#include "project/table_metadata_registry.h"
#include "shell/duckdb_project_file_service.h"
#include "support/temp_app_support.h"
#include "theme/app_theme.h"
#include "viewer/table_viewer_dialogs.h"
#include "widgets/notice.h"
#include "visualization/visualization_record.h"
#include "text/json.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kto;
using test::waitForViewer;
using test::whenModal;

namespace {

// Sends only the key press, straight to the widget. The handler has run by the time sendEvent
// returns, so callers wait just for the loading it sets off.
void pressEnter(QWidget *widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(widget, &press);
}

// Every test here starts from an open page and a table "orders" with six rows: id 0 to 5 and
// amount 0 to 50 in steps of ten. The row counts and cell texts expected below are worked out from
// these rows, so a change to the table changes them too.
class BuilderPageViewersTest : public test::BuilderPageFixture {
protected:
    void SetUp() override {
        TempAppSupport::SetUp();
        // A fatal failure inside a helper leaves only that helper. The wrapper makes SetUp stop
        // too, before it touches a page that did not open.
        ASSERT_NO_FATAL_FAILURE(openPage({1200, 700}));
        manager.execute("CREATE TABLE orders AS SELECT range AS id, range * 10 AS amount FROM range(6)");
        // The table was made by SQL behind the controller's back, so its table list has to be read
        // again.
        page->controller().reloadTables();
    }
    // Both parts are needed: the rows can be there while the total is still being counted, and the
    // row count text depends on that total.
    static bool loaded(UnifiedTableViewer *grid) { return !grid->model()->loading() && grid->model()->counted(); }
    // Stores a chart of "orders" and waits until the sidebar lists it.
    void storeOrdersChart(const char *config, const QString &id) {
        // The record goes straight into the repository, past the controller, which learns of it
        // through the metadata reload below. The wait ends as soon as the list is not empty, so it
        // proves the arrival of a project's first chart but not of a second one.
        VisualizationRepository::insert(
            manager, VisualizationRecord::fromConfig(VisualizationConfig::fromJson(Json::parse(config), "orders"), id,
                                                     "orders", "orders", {}, std::nullopt, std::nullopt));
        page->controller().reloadMetadata();
        ASSERT_TRUE(waitForViewer([&] { return !page->controller().session().visualizations.isEmpty(); }));
    }
};

// Follows one grid through three readings of "orders": filtered by hand, shown again while still
// in the table view, and shown after a visit to the canvas. The grid pointer is found once and
// used throughout, so the test relies on the page keeping the same widget.
TEST_F(BuilderPageViewersTest, TheGridKeepsItsTableFilterUntilTheTableViewIsLeft) {
    BuilderController &c = page->controller();
    c.viewTableData("orders");
    auto *grid = page->findChild<UnifiedTableViewer *>();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(waitForViewer([&] { return loaded(grid); }));
    grid->whereBar()->setText("id > 2");
    pressEnter(grid->whereEdit());
    // The unfiltered rows already count as loaded, so loaded() alone could pass before the filter
    // takes hold.
    ASSERT_TRUE(waitForViewer([&] { return loaded(grid) && grid->state().hasActiveFilter(); }));
    EXPECT_EQ(c.rememberedTableFilter("orders"), "id > 2");
    EXPECT_EQ(c.activeTableFilter(), "id > 2") << "what the View Tables ribbon runs on";

    c.viewTableData("orders"); // the grid is read afresh
    ASSERT_TRUE(waitForViewer([&] { return loaded(grid); }));
    EXPECT_EQ(grid->state().whereBody(), "id > 2");
    // Of ids 0 to 5, the three above 2 pass: 3, 4 and 5.
    EXPECT_EQ(grid->rowCountText(), "Filtered 3 of 6 rows");

    c.showFlowCanvas();
    c.viewTableData("orders");
    ASSERT_TRUE(waitForViewer([&] { return loaded(grid); }));
    EXPECT_EQ(grid->state().whereBody(), "") << "leaving the table view forgets the filter";
    EXPECT_EQ(grid->whereBar()->text(), "");
    EXPECT_EQ(grid->rowCountText(), "6 rows");
}

// Sets a table with two columns against a task that declares one of them, with three decimals.
// Cell text and picker rows then show whether the grid follows the task or the table. The task is
// never run; the table comes from plain SQL and shares its name with the task.
TEST_F(BuilderPageViewersTest, TheTableOfATaskShowsWithTheTasksFieldsAndDecimals) {
    BuilderController &c = page->controller();
    // The amounts are 0.5, 1.5 and 2.5, so three decimals give "0.500", a text the bare value
    // would not produce.
    manager.execute("CREATE TABLE Big AS SELECT range AS id, (range + 0.5)::DOUBLE AS amount FROM range(3)");
    c.reloadTables();
    const QString big = c.addTask({.type = "Extract Data", .position = {240, 40}, .name = "Big"});
    // The id column is left out on purpose: if F2 offered it, the fields would have come from the
    // table.
    ASSERT_TRUE(
        c.editTask(big, [](RaruzazizTask &task) { task.setOutputFields({AclField("amount", "Numeric", 1, 12, 3)}); }));
    ASSERT_EQ(c.flow().task(big)->getOutputFields().size(), 1);
    // The handler has to be in place before saveFlow, which does not return until the name dialog
    // is closed.
    whenModal<FlowNameDialog>([](FlowNameDialog *d) {
        d->field()->setText("Review");
        d->findChild<QPushButton *>("acceptButton")->click();
    });
    ASSERT_TRUE(c.saveFlow()); // so that leaving the canvas asks nothing
    c.viewTableData("Big");
    auto *grid = page->findChild<UnifiedTableViewer *>();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(waitForViewer([&] { return loaded(grid); }));
    EXPECT_EQ(test::viewerCell(*grid, 0, 1), "0.500") << "the task's three decimals";
    // F2 offers the task's fields, not the table's columns.
    grid->whereBar()->setText("");
    grid->whereEdit()->setFocus();
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QStringList offered;
    test::ModalWatchdog watchdog;
    // Collects the first cell of the rows in sections whose title starts with "Fields" and passes
    // over the other sections. Rejecting the picker lets the sendEvent call below return.
    test::whenModalNamed<QDialog>("fieldVariablePicker", [&](QDialog *picker) {
        for (const test::PickerRow &row : test::pickerRows(picker))
            if (row.section.startsWith("Fields"))
                offered << row.cells.value(0);
        picker->reject();
    });
    QApplication::sendEvent(grid->whereEdit(), &f2);
    ASSERT_FALSE(watchdog.fired());
    EXPECT_EQ(offered, QStringList{"amount"}) << "the task's one field, not the table's id";

    // Another table, made by no task: its own columns and formats again.
    c.viewTableData("orders");
    // The grid still counts as loaded with the rows of "Big", so the table name is checked as
    // well.
    ASSERT_TRUE(waitForViewer([&] { return loaded(grid) && grid->tableName() == "orders"; }));
    // Row 1 holds id 1 and amount 10, now without the three decimals of the task.
    EXPECT_EQ(test::viewerCell(*grid, 1, 1), "10");
}

TEST_F(BuilderPageViewersTest, ABenfordResultsTableOffersItsResults) {
    // Nine rows, digits 1 to 9, each with a count of 10.
    manager.execute("CREATE TABLE digits AS SELECT range + 1 AS digit, 10 AS actual_count FROM range(9)");
    TableMetadataRegistry::recordCreation(manager, "digits", "manual_entry", "CREATE TABLE digits AS SELECT 1");
    TableMetadataRegistry::tagBenfordAnalysisTable(manager, "digits", "orders", "amount", 1);
    page->controller().reloadTables();
    // The button depends on the session knowing the tagged table, so the test waits for that
    // before it shows any table.
    ASSERT_TRUE(waitForViewer([&] { return page->controller().session().benfordResultTables.contains("digits"); }));
    // An ordinary table comes first: the hidden button here shows that its later appearance is due
    // to the tag on "digits".
    page->controller().viewTableData("orders");
    auto *grid = page->findChild<UnifiedTableViewer *>();
    ASSERT_NE(grid, nullptr);
    auto *button = grid->findChild<QPushButton *>("benfordResultsButton");
    EXPECT_FALSE(button->isVisible());
    page->controller().viewTableData("digits");
    ASSERT_TRUE(button->isVisible());
    bool shown = false;
    // The flag tells a dialog that opened from a click that did nothing; without it the test would
    // pass either way.
    whenModal<BenfordResultsDialog>([&](BenfordResultsDialog *dialog) {
        shown = true;
        dialog->reject();
    });
    button->click();
    EXPECT_TRUE(shown);
}

// Runs a small flow so that "Big" really exists, then works inside the modal viewer while
// showTaskDataViewer waits. The numbers run like this: "amount > 0" drops id 0 and leaves five
// rows, and adding "id < 3" leaves ids 1 and 2.
TEST_F(BuilderPageViewersTest, ViewDataOfAnExtractTaskPromotesItsFilterIntoTheTask) {
    BuilderController &c = page->controller();
    const QString open = c.addCanvasTask("Open Table", {40, 40}, "orders");
    const QString big = c.addTask({.type = "Extract Data",
                                   .position = {240, 40},
                                   .name = "Big",
                                   .inputData = "id,amount",
                                   .filter = "amount > 0",
                                   .outputTableName = "Big"});
    ASSERT_EQ(c.connectTasks(open, big), BuilderFlow::ConnectRefusal::none);
    // The run goes on after this call returns, and "Big" can be viewed only when it has finished.
    c.runCode();
    ASSERT_TRUE(waitForViewer([&] { return !c.runState().isFlowRunning(); }));

    bool promoted = false;
    // The handler runs while the dialog is open, and its waits keep events going for the flow's
    // re-run. An ASSERT in here leaves only the lambda, which is why "promoted" is checked again
    // after the dialog has closed.
    whenModal<TableViewerDialogFrame>(
        [&](TableViewerDialogFrame *dialog) {
            auto *grid = dialog->findChild<UnifiedTableViewer *>();
            ASSERT_TRUE(waitForViewer([&] { return loaded(grid); }));
            EXPECT_EQ(grid->tableName(), "Big");
            EXPECT_EQ(grid->rowCountText(), "5 rows");
            // No Enter follows, unlike in the first test: the button takes the filter text as it
            // stands in the bar.
            grid->whereBar()->setText("id < 3");
            auto *promote = dialog->findChild<QToolButton *>("promoteFilterButton");
            ASSERT_NE(promote, nullptr);
            ASSERT_TRUE(promote->isVisible());
            promote->click();
            // Any change of the task's filter ends this wait; the exact text is compared once the
            // dialog is closed.
            promoted = waitForViewer([&] { return c.flow().task(big)->filter != "amount > 0"; });
            // The page tells it in its plain notice colour: a re-run started is not yet a success.
            QLabel *told = nullptr;
            // Notices share one object name, so the right one is picked by its text.
            for (QLabel *label : page->window()->findChildren<QLabel *>(Notice::objectName()))
                if (label->text() == "Filter added to \"Big\" and Extract task re-run started.")
                    told = label;
            ASSERT_NE(told, nullptr);
            EXPECT_TRUE(told->styleSheet().contains(AppTheme::current().scheme.inverseSurface.name(QColor::HexArgb)))
                << told->styleSheet().toStdString();
            // The grid is read again only after the re-run: never the rows of before it.
            EXPECT_TRUE(waitForViewer([&] { return !c.runState().isFlowRunning(); }));
            // The bar's filter must be gone, since the condition now lives in the task and the
            // table holds only matching rows.
            EXPECT_TRUE(waitForViewer([&] { return loaded(grid) && grid->state().whereBody().isEmpty(); }));
            EXPECT_EQ(grid->model()->rowCount(), 2);
            EXPECT_EQ(grid->rowCountText(), "2 rows");
            dialog->accept();
        },
        20000);
    showTaskDataViewer(page.get(), c, *c.flow().task(big));
    ASSERT_TRUE(promoted);
    // The new condition is added to the old one, not put in its place. The brackets keep each side
    // whole, even if one contained an OR.
    EXPECT_EQ(c.flow().task(big)->filter, "(amount > 0) AND (id < 3)");
    ASSERT_TRUE(waitForViewer([&] { return !c.runState().isFlowRunning(); }));
    // Counts in the database itself, so the result does not rest on what the grid shows.
    EXPECT_EQ(manager.query("SELECT count(*) AS n FROM Big").first().value("n").toInt(), 2);
}

} // namespace

// The save button's dot in the chart view tells the chart editor's own unsaved state (the flow's flag says
// nothing about it), and leaving the view with unsaved edits asks first.
TEST_F(BuilderPageViewersTest, TheChartViewsSaveDotAndLeavingFollowTheEditorsOwnState) {
    BuilderController &c = page->controller();
    ASSERT_NO_FATAL_FAILURE(storeOrdersChart(R"({"chartType":"bar","title":"Amounts",
                                                       "categoryField":"id","valueField":"amount"})",
                                             "v1"));
    ASSERT_TRUE(c.openVisualization(c.session().visualizations.first()));
    auto *editor = page->findChild<VisualizationEditor *>();
    ASSERT_NE(editor, nullptr);
    // Looks the button up on each call, so no pointer is held across a change of the menu bar.
    // While there is no such button the text is empty and the waits simply go on.
    const auto saveTip = [&] {
        auto *save = page->menuBar()->findChild<QAbstractButton *>("quick_Save Visualization");
        return save ? save->toolTip() : QString();
    };
    ASSERT_TRUE(waitForViewer([&] { return saveTip() == "Save Visualization"; })) << saveTip().toStdString();

    auto *title = editor->findChild<QLineEdit *>("chartTitle");
    ASSERT_NE(title, nullptr);
    const auto edit = [&](const QString &text) {
        // QLineEdit sends textEdited only for typing, not for setText, so the signal is emitted by
        // hand to pass for a user's edit.
        title->setText(text);
        emit title->textEdited(text);
    };
    edit("Amounts by id");
    ASSERT_TRUE(waitForViewer([&] { return saveTip() == "Save Visualization (unsaved changes)"; }));
    edit("Amounts"); // back to the stored text: clean again
    ASSERT_TRUE(waitForViewer([&] { return saveTip() == "Save Visualization"; }));

    edit("Amounts by id");
    QString asked;
    // If no question comes up, "asked" stays empty and the comparison below fails.
    whenModal<QMessageBox>([&](QMessageBox *box) {
        asked = box->text();
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Cancel")
                button->click();
    });
    c.viewTableData("orders");
    // The question names the chart by its stored title, not by the unsaved "Amounts by id" in the
    // field.
    EXPECT_EQ(asked,
              "You have unsaved changes to your visualization \"Amounts\". Do you want to save before switching?");
    EXPECT_EQ(c.workspace().viewMode, UiViewMode::viewVisualization) << "Cancel stays with the chart";
    EXPECT_EQ(title->text(), "Amounts by id");
}

// Opening a chart is not an edit: the page's saved flag stays set while the chart view opens and draws.
TEST_F(BuilderPageViewersTest, OpeningAChartViewLeavesTheFlowSaved) {
    BuilderController &c = page->controller();
    ASSERT_NO_FATAL_FAILURE(storeOrdersChart(R"({"chartType":"scatter","title":"Spread",
                                                       "xAxisField":"id","yAxisField":"amount"})",
                                             "v2"));
    ASSERT_TRUE(c.flow().saved);
    int cleared = 0;
    // Counts each time the flag is cleared, so a flag that was cleared and then set again is
    // noticed too; the final value alone would hide that.
    QObject::connect(&c, &BuilderController::savedChanged, page.get(), [&](bool saved) { cleared += saved ? 0 : 1; });
    ASSERT_TRUE(c.openVisualization(c.session().visualizations.first()));
    auto *editor = page->findChild<VisualizationEditor *>();
    ASSERT_NE(editor, nullptr);
    const auto save = [&] { return page->menuBar()->findChild<QAbstractButton *>("quick_Save Visualization"); };
    ASSERT_TRUE(waitForViewer([&] { return save() && save()->toolTip() == "Save Visualization"; }));
    // Gives events still in the queue a chance to run, so that a late change of the flag is
    // counted as well.
    QApplication::processEvents();
    EXPECT_TRUE(c.flow().saved);
    EXPECT_EQ(cleared, 0) << "the flag was cleared on the way";
    EXPECT_FALSE(editor->hasUnsavedChanges());
}
