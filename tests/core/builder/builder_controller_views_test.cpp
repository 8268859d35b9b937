// The builder controller's workspace views and the sidebar's object commands on a real project: the
// open view follows a rename or delete of its object, edits wait for the end of a run, flow names stay
// unique ignoring case, and a sidebar refresh names a project that will not open.

#include "../project/project_fixture.h"
#include "builder/builder_controller.h"
#include "support/engine_gate.h"
#include "support/slow_build.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <deque>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

// Plays a user whose answers are set beforehand by the test. Names, deletes, unsaved changes and
// saves are logged in asked in the order they come, so a test can check which questions were put
// and also that none was. Whether the chart is unsaved and whether to stop a run are answered
// without an entry.
class AnsweringDialogs : public BuilderDialogs {
public:
    // Answers to name questions, used from the front, one for each question. They must be queued
    // before the call that asks. An entry without a value stands for a prompt that was cancelled.
    std::deque<std::optional<QString>> names;
    bool deleteAnswer = true;
    // Holds prompt and delete titles as they are, "unsaved " plus the item for unsaved changes,
    // and "save chart" or "save script" for the saves.
    QStringList asked;
    // Stays as the test set it, even after a save or a discard, so a test that goes on to another
    // view has to reset it itself.
    bool chartUnsaved = false;
    bool chartSaves = true;
    UnsavedChangesAnswer unsavedAnswer = UnsavedChangesAnswer::discard;
    bool visualizationEditorHasUnsavedChanges() override { return chartUnsaved; }
    bool saveVisualizationEditor() override {
        asked << "save chart";
        return chartSaves;
    }
    bool saveScriptEditor() override {
        asked << "save script";
        return true;
    }

    UnsavedChangesAnswer askUnsavedChanges(const QString &item, const QString &) override {
        asked << "unsaved " + item;
        return unsavedAnswer;
    }
    std::optional<QString> askNewFlowName() override { return next("New Flow"); }
    std::optional<QString> askName(const NamePrompt &prompt) override { return next(prompt.title); }
    bool askStopWhileRunning(bool) override { return true; }
    void showExecutionOrder(const QList<ExecutionOrderRow> &) override {}
    void showMessage(const QString &, const QString &) override {}
    bool confirmDelete(const QString &title, const QString &) override {
        asked << title;
        return deleteAnswer;
    }

private:
    // Logs the question even when no answer is left. An empty queue fails the test but still
    // returns no name, because calling front on an empty deque is undefined and a test must not
    // stop to wait for input.
    std::optional<QString> next(const QString &what) {
        asked << what;
        if (names.empty()) {
            ADD_FAILURE() << "unexpected name question: " << what.toStdString();
            return std::nullopt;
        }
        auto name = names.front();
        names.pop_front();
        return name;
    }
};

ResultRow rowOf(std::initializer_list<std::pair<QString, QVariant>> values) {
    ResultRow r;
    for (const auto &[k, v] : values)
        r.insert(k, v);
    return r;
}

class BuilderViewsTest : public ProjectFixture {
protected:
    AnsweringDialogs dialogs;
    std::unique_ptr<BuilderController> page;
    QStringList notices;

    // The tables and the script s1 are written before the project is opened, so the page's lists
    // hold them from the start. Rows that a test inserts later with manager are not in these lists
    // until it calls reloadMetadata or reloadTables.
    void SetUp() override {
        ProjectFixture::SetUp();
        manager.execute("CREATE TABLE Sales AS SELECT 1 AS v");
        manager.execute("CREATE TABLE Vendors AS SELECT 2 AS v");
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s1', 'Load', 'SELECT 1;')");
        page = std::make_unique<BuilderController>(AppMode::Quindle, manager, dialogs);
        QObject::connect(page.get(), &BuilderController::notice,
                         [this](const QString &text, NoticeTone, int) { notices << text; });
        ASSERT_TRUE(page->openProject(path));
        notices.clear();
    }
    // Ends the controller while notices, which its connected lambda writes to, still exists. That
    // list is declared after page and would otherwise be destroyed first.
    void TearDown() override { page.reset(); }

    // Checks the condition before turning the event loop, so a condition that already holds
    // returns at once. Returns false when the time, scaled by slowBuildMs, has passed.
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 15000) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > kto::test::slowBuildMs(timeoutMs))
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return true;
    }
    // Looks the script up in the page's current list, so after a rename it has to be called again
    // to get a row with the new name. An unknown id gives an empty row.
    ResultRow scriptRow(const QString &id) {
        for (const ResultRow &row : page->session().sqlScripts)
            if (row.value("script_id").toString() == id)
                return row;
        return {};
    }
    // Matches the exact name, including its case, and gives an empty row when there is none. After
    // a rename the flow is found only under its new name.
    ResultRow flowRow(const QString &name) {
        for (const ResultRow &row : page->session().flows)
            if (row.value("name").toString() == name)
                return row;
        return {};
    }
};

} // namespace

TEST_F(BuilderViewsTest, TheOpenTableFollowsItsRenameAndItsDelete) {
    page->viewTableData("Sales");
    ASSERT_EQ(page->workspace().viewMode, UiViewMode::viewData);
    // Taken before the rename, so that the check below can tell a grid that was loaded again from
    // one that merely changed its title.
    const qint64 generation = page->workspace().tableViewGeneration;

    dialogs.names.push_back(QString("Revenue"));
    page->renameTable("Sales");
    EXPECT_TRUE(page->session().ktoTableNames.contains("Revenue"));
    EXPECT_EQ(page->workspace().currentTableName, "Revenue");
    EXPECT_GT(page->workspace().tableViewGeneration, generation) << "the open grid reloads under its new name";

    page->deleteTable("Vendors"); // not the open one
    EXPECT_FALSE(page->session().ktoTableNames.contains("Vendors"));
    EXPECT_EQ(page->workspace().viewMode, UiViewMode::viewData);

    dialogs.deleteAnswer = false;
    // With the answer set to Cancel the open table must survive. The same call with a yes then
    // removes it and closes its view.
    page->deleteTable("Revenue");
    EXPECT_TRUE(page->session().ktoTableNames.contains("Revenue")) << "Cancel keeps the table";
    dialogs.deleteAnswer = true;
    page->deleteTable("Revenue");
    EXPECT_EQ(page->workspace().viewMode, UiViewMode::blank);
    EXPECT_FALSE(page->workspace().currentTableName);
}

TEST_F(BuilderViewsTest, TheOpenScriptFollowsItsRenameAndItsDelete) {
    page->showScriptEditor(scriptRow("s1"));
    ASSERT_EQ(page->workspace().viewMode, UiViewMode::viewCode);
    dialogs.names.push_back(QString("Load v2"));
    page->renameSqlScript(scriptRow("s1"));
    ASSERT_TRUE(page->workspace().currentSqlScript);
    EXPECT_EQ(page->workspace().currentSqlScript->value("name").toString(), "Load v2");

    // The row is fetched again, so the delete works on the renamed script. It was the only one in
    // the project, so the list is empty afterwards.
    page->deleteSqlScript(scriptRow("s1"));
    EXPECT_EQ(page->workspace().viewMode, UiViewMode::blank);
    EXPECT_FALSE(page->workspace().currentSqlScript);
    EXPECT_TRUE(page->session().sqlScripts.isEmpty());
}

TEST_F(BuilderViewsTest, NewSqlScriptIsStoredAndOpened) {
    dialogs.names.push_back(QString("Checks"));
    page->newSqlScript();
    ASSERT_EQ(page->workspace().viewMode, UiViewMode::viewCode);
    EXPECT_EQ(page->workspace().currentSqlScript->value("name").toString(), "Checks");
    // The script is in the project as soon as it has been named, without a separate save.
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.sql_scripts WHERE name = 'Checks'").toInt(), 1);
}

TEST_F(BuilderViewsTest, FlowNamesAreUniqueIgnoringCase) {
    dialogs.names.push_back(QString("Monthly Close"));
    page->newFlow();
    ASSERT_TRUE(page->flow().flowId);
    // Counted after the first flow has been stored, so an equal count later means that the refused
    // name added no row.
    const qint64 rows = scalar("SELECT count(*) FROM kto_meta.flows").toLongLong();

    page->closeCurrentViewToBlank();
    // Differs from "Monthly Close" only in case and outer spaces, and both are ignored. Only one
    // answer is queued, so a second question from newFlow would fail the test. The notice quotes
    // the stored name and not the typed one.
    dialogs.names.push_back(QString("  monthly CLOSE "));
    page->newFlow();
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.flows").toLongLong(), rows);
    EXPECT_TRUE(notices.last().startsWith("A flow named \"Monthly Close\" already exists"))
        << notices.last().toStdString();

    dialogs.names.push_back(QString("Other"));
    page->newFlow();
    // Renaming Other to a taken name asks again; the second, free name is used.
    dialogs.names.push_back(QString("MONTHLY close"));
    dialogs.names.push_back(QString("Quarterly"));
    page->renameFlow(flowRow("Other"));
    // Both queued names were used, so the taken name led to a second question and not to a refusal
    // as in newFlow.
    EXPECT_TRUE(dialogs.names.empty());
    EXPECT_EQ(page->flow().flowName, "Quarterly") << "the open flow shows its new name";
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.flows WHERE name = 'Quarterly'").toInt(), 1);
    // Its own name in another case is not taken by itself.
    dialogs.names.push_back(QString("QUARTERLY"));
    // The stored name "Quarterly" equals the new one when case is ignored, so the check for taken
    // names has to leave out the flow being renamed.
    page->renameFlow(flowRow("Quarterly"));
    EXPECT_EQ(page->flow().flowName, "QUARTERLY");
}

TEST_F(BuilderViewsTest, DeletingTheOpenFlowReturnsToTheBlankView) {
    dialogs.names.push_back(QString("Keep"));
    page->newFlow();
    dialogs.names.push_back(QString("Drop"));
    page->newFlow();
    // The task gives the open flow some content, so the checks below can tell whether a delete
    // left the canvas alone or emptied it.
    page->addTask({.type = "Open Table", .position = {10, 10}, .name = "Sales", .inputData = "Sales"});
    page->saveFlow();
    page->deleteFlow(flowRow("Keep"));
    EXPECT_EQ(page->workspace().viewMode, UiViewMode::viewFlow) << "another flow's delete leaves the canvas";
    EXPECT_EQ(page->flow().tasks.size(), 1);
    // Deleting the open flow also clears its tasks and its id, so nothing on the page refers to
    // the deleted row any more.
    page->deleteFlow(flowRow("Drop"));
    EXPECT_EQ(page->workspace().viewMode, UiViewMode::blank);
    EXPECT_TRUE(page->flow().tasks.isEmpty());
    EXPECT_FALSE(page->flow().flowId);
}

TEST_F(BuilderViewsTest, ObjectEditsWaitForTheEndOfARun) {
    // Registered before the script runs, since its statement calls kto_test_pause. The range is so
    // long that the run cannot end by itself during the checks.
    kto::testing::registerEnginePause(manager); // the long statement pauses rather than computes
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('long', 'Long', "
                    "'SELECT count(*) FROM range(20000000000) t(i) WHERE kto_test_pause(i);')");
    // The script was inserted past the page, so scriptRow finds it only after this reload.
    page->reloadMetadata();
    page->runSqlScript(scriptRow("long"));
    ASSERT_TRUE(page->runState().isScriptRunning());
    // Compared after the four refused calls. An equal list shows that each of them gave up before
    // asking for a name or a confirmation.
    const QStringList askedBefore = dialogs.asked;
    page->deleteTable("Vendors");
    page->renameTable("Sales");
    page->deleteSqlScript(scriptRow("s1"));
    page->viewTableData("Sales");
    EXPECT_EQ(dialogs.asked, askedBefore) << "nothing was asked while the run went on";
    // Opening the table was the last of the four calls, so its notice is the last one. The notice
    // for the delete came earlier and is looked for in the whole list.
    EXPECT_EQ(notices.last(), "A flow or SQL script is still running. Stop it before opening another table.");
    EXPECT_TRUE(notices.contains("A flow or SQL script is still running. Stop it before deleting a table."));
    // Stopping only asks the run to end. The run state is polled until it has, before the project
    // is queried again.
    page->stopFlowRun();
    ASSERT_TRUE(waitUntil([&] { return !page->runState().isRunning(); }));
    // Asks the engine itself, since the page's own list could be out of date.
    EXPECT_EQ(scalar("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'Vendors'").toInt(), 1);
}

TEST_F(BuilderViewsTest, ViewsSwitchAndCloseToBlank) {
    page->viewLogData("Command Log");
    EXPECT_EQ(page->workspace().viewMode, UiViewMode::viewLog);
    EXPECT_EQ(page->workspace().currentLog, "Command Log");
    page->closeCurrentViewToBlank();
    EXPECT_EQ(page->workspace().viewMode, UiViewMode::blank);
    // Closing clears the name of the log along with the view mode, so no stale name is left for
    // the blank view.
    EXPECT_FALSE(page->workspace().currentLog);

    dialogs.names.push_back(QString("Canvas"));
    page->newFlow();
    // Adding a task makes the flow unsaved, and that is what triggers the question on closing.
    page->addTask({.type = "Open Table", .position = {10, 10}, .name = "Sales", .inputData = "Sales"});
    page->closeCurrentViewToBlank(); // unsaved: asked, answered Don't Save
    EXPECT_TRUE(dialogs.asked.last().startsWith("unsaved flow"));
    EXPECT_EQ(page->workspace().viewMode, UiViewMode::blank);
    EXPECT_EQ(page->flow().flowName, "Canvas") << "the flow stays in the page for the canvas";

    page->openAiExplorer();
    EXPECT_EQ(page->workspace().viewMode, UiViewMode::aiExplorer);
    page->createVisualization();
    EXPECT_EQ(page->workspace().viewMode, UiViewMode::viewVisualization);
    // A chart that has just been created has no id, as it has not been stored yet.
    EXPECT_FALSE(page->workspace().currentVisualizationId);
}

TEST_F(BuilderViewsTest, StoredVisualizationsAreListedAndOpen) {
    // IF NOT EXISTS lets this work whether or not the project already has the table.
    manager.execute(
        "CREATE TABLE IF NOT EXISTS kto_meta.visualizations (visualization_id TEXT PRIMARY KEY, name TEXT NOT NULL, "
        "chart_type TEXT NOT NULL DEFAULT 'pie', viz_json TEXT NOT NULL, created_at TIMESTAMP NOT NULL DEFAULT now(), "
        "updated_at TIMESTAMP NOT NULL DEFAULT now())");
    manager.execute("INSERT INTO kto_meta.visualizations (visualization_id, name, chart_type, viz_json) VALUES "
                    "('v1', 'By region', 'bar', '{\"visualizationId\":\"v1\",\"name\":\"By "
                    "region\",\"sourceTableName\":\"Sales\"}')");
    page->reloadMetadata();
    ASSERT_EQ(page->session().visualizations.size(), 1);
    EXPECT_EQ(page->session().visualizations.first().value("chart_type").toString(), "bar");
    ASSERT_TRUE(page->openVisualization(page->session().visualizations.first()));
    EXPECT_EQ(page->workspace().viewMode, UiViewMode::viewVisualization);
    EXPECT_EQ(page->workspace().currentVisualizationId, "v1");
    // The row has no column for the source table, so this name can only come from viz_json.
    EXPECT_EQ(page->workspace().visualizationSourceTableName, "Sales");
    // The delete of another chart leaves the view open. Only the id of the open chart closes it.
    page->visualizationDeleted("other");
    EXPECT_EQ(page->workspace().viewMode, UiViewMode::viewVisualization);
    page->visualizationDeleted("v1");
    EXPECT_EQ(page->workspace().viewMode, UiViewMode::blank);
    // A row without a visualization_id is refused with false.
    EXPECT_FALSE(page->openVisualization(rowOf({{"name", "no id"}})));
}

TEST_F(BuilderViewsTest, RefreshSidebarNamesAProjectThatWillNotOpen) {
    ASSERT_TRUE(page->refreshSidebar());
    EXPECT_EQ(notices.last(), "Sidebar refreshed successfully");
    // The project is closed first, so the refresh has to open the file again and meets the new
    // content.
    manager.closeProject();
    {
        // The block ends the life of the QFile, which writes out and closes the file before the
        // refresh tries to open it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("this is not a database file at all, and never was one");
    }
    EXPECT_FALSE(page->refreshSidebar());
    // Only the start of the notice is compared, since the rest describes why opening failed.
    EXPECT_TRUE(notices.last().startsWith("Error refreshing sidebar: ")) << notices.last().toStdString();
}

TEST_F(BuilderViewsTest, LeavingAnUnsavedChartAsksAndAFailedSaveStays) {
    page->createVisualization();
    ASSERT_EQ(page->workspace().viewMode, UiViewMode::viewVisualization);
    dialogs.chartUnsaved = true;
    struct Case {
        UnsavedChangesAnswer answer;
        bool saves;
        UiViewMode after;
        QStringList asked;
    };
    // The order matters, because the chart is not opened again between the cases. Cancel and a
    // failed save both keep it open for the next case, and only the last case leaves it for the
    // table. On Cancel no save is tried, so the value of saves plays no part there.
    const QList<Case> cases{
        {UnsavedChangesAnswer::cancel, true, UiViewMode::viewVisualization, {"unsaved visualization"}},
        {UnsavedChangesAnswer::save, false, UiViewMode::viewVisualization, {"unsaved visualization", "save chart"}},
        {UnsavedChangesAnswer::save, true, UiViewMode::viewData, {"unsaved visualization", "save chart"}},
    };
    for (const Case &c : cases) {
        dialogs.asked.clear();
        dialogs.unsavedAnswer = c.answer;
        dialogs.chartSaves = c.saves;
        page->viewTableData("Sales");
        EXPECT_EQ(page->workspace().viewMode, c.after);
        EXPECT_EQ(dialogs.asked, c.asked);
    }
}

// Closing the project asks about and saves what the open view holds, never the canvas flow behind it.
TEST_F(BuilderViewsTest, TheUnsavedItemIsNamedAndSavedByItsView) {
    manager.execute(
        "CREATE TABLE IF NOT EXISTS kto_meta.visualizations (visualization_id TEXT PRIMARY KEY, name TEXT NOT NULL, "
        "chart_type TEXT NOT NULL DEFAULT 'pie', viz_json TEXT NOT NULL, created_at TIMESTAMP NOT NULL DEFAULT now(), "
        "updated_at TIMESTAMP NOT NULL DEFAULT now())");
    // The stored name has spaces around it, while the item expected below is "By region" without
    // them.
    manager.execute("INSERT INTO kto_meta.visualizations (visualization_id, name, chart_type, viz_json) VALUES "
                    "('v1', ' By region ', 'bar', '{\"visualizationId\":\"v1\",\"name\":\" By region "
                    "\",\"sourceTableName\":\"Sales\"}')");
    page->reloadMetadata();
    struct Case {
        const char *what;
        std::function<void()> open;
        // No value means that the open view holds nothing unsaved.
        std::optional<QString> item;
        QStringList asked;
    };
    const QList<Case> cases{
        {"edited script",
         [&] {
             page->showScriptEditor(scriptRow("s1"));
             page->sqlScriptEdited();
         },
         QString("script \"Load\""),
         {"save script"}},
        {"untouched script", [&] { page->showScriptEditor(scriptRow("s1")); }, std::nullopt, {}},
        {"edited stored chart",
         [&] {
             page->openVisualization(page->session().visualizations.first());
             dialogs.chartUnsaved = true;
         },
         QString("visualization \"By region\""),
         {"save chart"}},
        {"edited new chart",
         [&] {
             // A new chart has no name yet, so the item is the bare word "visualization".
             page->createVisualization();
             dialogs.chartUnsaved = true;
         },
         QString("visualization"),
         {"save chart"}},
        {"blank view", [&] { page->closeCurrentViewToBlank(); }, std::nullopt, {}},
    };
    const qint64 flows = scalar("SELECT count(*) FROM kto_meta.flows").toLongLong();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Reset before the next view is opened, because the flag would otherwise carry over from
        // an edited chart to a case that expects nothing unsaved.
        dialogs.chartUnsaved = false;
        c.open();
        // Cleared after opening, so questions asked on the way into the view are not counted. The
        // expected lists hold only the save, which shows that saveUnsavedItem does not ask first.
        dialogs.asked.clear();
        EXPECT_EQ(page->unsavedItem(), c.item);
        if (!c.item)
            continue;
        EXPECT_TRUE(page->saveUnsavedItem());
        EXPECT_EQ(dialogs.asked, c.asked);
        // The chart flag may still be set here. The default answer discards the changes, so the
        // view closes and the next case starts from blank.
        page->closeCurrentViewToBlank();
    }
    // No case opens a flow, so an unchanged count shows that saving a script or a chart did not
    // store the canvas flow as well.
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.flows").toLongLong(), flows) << "no flow was stored in passing";
}

TEST_F(BuilderViewsTest, OnlyWorkingTablesOfFlowRunsAreLeftOutOfTheSidebar) {
    // The hidden names consist of "task" in either case followed by digits up to the end, at the
    // start or after an underscore, with outer spaces ignored. "Task" has no digits, "Task1a" goes
    // on after them, and in "MyTask001" the word is neither first nor after an underscore. The
    // quotes in the statement keep the spaces of " Task7 " as part of the name.
    for (const char *name :
         {"Task001", "Task001_Task002", "m_sales_task003", " Task7 ", "Task", "Task1a", "MyTask001", "taskList"})
        manager.execute(QString("CREATE TABLE \"%1\" AS SELECT 1 AS v").arg(name));
    page->reloadTables();
    const QStringList &tables = page->session().ktoTableNames;
    for (const char *hidden : {"Task001", "Task001_Task002", "m_sales_task003", " Task7 "})
        EXPECT_FALSE(tables.contains(hidden)) << hidden;
    for (const char *shown : {"Task", "Task1a", "MyTask001", "taskList", "Sales", "Vendors"})
        EXPECT_TRUE(tables.contains(shown)) << shown;
}

#include "project/objects/table_properties.h"

TEST_F(BuilderViewsTest, TablePropertiesReadSizeColumnsAndCreator) {
    // The doubled quote in the SQL stands for one quote in the name. load is given the plain name
    // and has to quote it itself, or its queries would break on it.
    manager.execute("CREATE TABLE \"odd \"\"name\" AS SELECT 1 AS id, 'x' AS label FROM range(3)");
    const TablePropertiesFacts facts = TableProperties::load(manager, path, "odd \"name");
    EXPECT_EQ(facts.rowCountText, "3");
    ASSERT_EQ(facts.columns.size(), 2);
    EXPECT_EQ(facts.columns.at(0).name, "id");
    EXPECT_EQ(facts.columns.at(1).storedName, "label");
    // A column that has just been loaded carries no edit, so it must not show as changed.
    EXPECT_FALSE(facts.columns.at(0).isDirty());

    // The first row is matched by its column names in any case. The second has unknown names, so
    // its first value is taken as the name and its second as the type. The third has a single
    // value and so no type, which leaves two columns out of three rows.
    ResultRow byName, byPosition, short_;
    byName.insert("Column_Name", "a");
    byName.insert("COLUMN_TYPE", "VARCHAR");
    byPosition.insert("x", "b");
    byPosition.insert("y", "BIGINT");
    short_.insert("only", "c");
    const QList<TableSchemaColumnEdit> columns = TableProperties::columnsFromSchema({byName, byPosition, short_});
    ASSERT_EQ(columns.size(), 2) << "a row without a type is skipped";
    EXPECT_EQ(columns.at(1).name, "b");
    // The engine's BIGINT is shown to the user as the general numeric type.
    EXPECT_EQ(columns.at(1).type, EditableColumnType::numeric);
    EXPECT_FALSE(TableProperties::canReloadCreationSql(std::nullopt));
    TableCreationMetadata meta;
    // SQL made up only of spaces counts as none, just like missing metadata, so there is nothing
    // to create the table from again.
    meta.creationSql = "  ";
    EXPECT_FALSE(TableProperties::canReloadCreationSql(meta));
    // A table that does not exist is reported by an exception and not by empty facts, so callers
    // have to catch it.
    EXPECT_THROW(TableProperties::load(manager, path, "missing"), std::exception);
}
