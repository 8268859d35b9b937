// The builder controller's side of the data viewers on a real project: a viewer's filter promoted into
// the Extract Data task that produced the table, and the table view's remembered filters.

#include "../project/project_fixture.h"
#include "builder/builder_controller.h"
#include "support/slow_build.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

// Answers each question from the builder without a user, so no test can block on a dialog. Unsaved
// changes are discarded, name prompts count as not answered, and stopping a run is agreed to. Of
// all the calls, only a reported run failure leaves a trace.
class QuietDialogs : public BuilderDialogs {
public:
    UnsavedChangesAnswer askUnsavedChanges(const QString &, const QString &) override {
        return UnsavedChangesAnswer::discard;
    }
    std::optional<QString> askNewFlowName() override { return std::nullopt; }
    std::optional<QString> askName(const NamePrompt &) override { return std::nullopt; }
    bool askStopWhileRunning(bool) override { return true; }
    void showExecutionOrder(const QList<ExecutionOrderRow> &) override {}
    void showMessage(const QString &, const QString &) override {}
    void showRunFailure(const ScriptFailureReport &) override { ++failures; }
    // Grows over the whole test and is not reset between runs, so a check for 0 covers every run
    // the test has made so far.
    int failures = 0;
};

class BuilderViewersTest : public ProjectFixture {
protected:
    // Declared before page, so it is destroyed after the controller that is handed it.
    QuietDialogs dialogs;
    std::unique_ptr<BuilderController> page;
    QStringList notices;

    // Sales has the amounts 5, 20, 30 and 40 for the customers 1, 1, 2 and 3, and the row counts
    // in the tests rest on these. "Amount > 10" keeps three rows, and adding "CustomerID = 1"
    // leaves only (1, 20).
    void SetUp() override {
        ProjectFixture::SetUp();
        manager.execute(
            "CREATE TABLE Sales AS SELECT * FROM (VALUES (1, 5), (1, 20), (2, 30), (3, 40)) v(CustomerID, Amount)");
        manager.execute("CREATE TABLE Vendors AS SELECT 2 AS v");
        page = std::make_unique<BuilderController>(AppMode::Quindle, manager, dialogs);
        page->setRunWatchInterval(std::chrono::milliseconds(20));
        QObject::connect(page.get(), &BuilderController::notice,
                         [this](const QString &text, NoticeTone, int) { notices << text; });
        // A fatal failure here makes GoogleTest skip the test body, so the tests can rely on an
        // open project.
        ASSERT_TRUE(page->openProject(path));
        // Notices sent while the project opened are dropped, so a test sees only those it causes
        // itself.
        notices.clear();
    }
    // The connected lambda appends to notices, which is declared after page and would be destroyed
    // before it. Resetting page here ends the controller while the list still exists.
    void TearDown() override { page.reset(); }

    // Lets the runs that saves and additions start on the next turn begin, then waits for their end.
    bool settle() {
        // A run that is only queued does not show in isFlowRunning yet, so waiting for its end
        // straight away would return true before it began. Turning the event loop for 50 ms first
        // gives it the chance to start.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 50)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return waitForRunEnd();
    }
    // Returns true at once when no flow run is going, so the caller must know that the run has
    // started, or use settle. Returns false when the run outlasts 20 seconds, as scaled by
    // slowBuildMs. SQL script runs are not waited for.
    bool waitForRunEnd() {
        QElapsedTimer clock;
        clock.start();
        while (page->runState().isFlowRunning()) {
            if (clock.elapsed() > kto::test::slowBuildMs(20000))
                return false;
            // processEvents returns early when nothing is pending. The short sleep after it keeps
            // the loop from spinning while the run works.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return true;
    }
};

} // namespace

// Big first holds the three Sales rows above 10. The promoted filter then has to narrow it to one
// row without a call to runCode.
TEST_F(BuilderViewersTest, APromotedFilterJoinsTheExtractFilterAndRerunsThatTaskAlone) {
    const QString open = page->addTask(
        {.type = "Open Table", .position = {40, 0}, .name = "Sales", .inputData = "Sales", .outputTableName = "Sales"});
    const QString big = page->addTask({.type = "Extract Data",
                                       .position = {240, 0},
                                       .name = "Big",
                                       .inputData = "CustomerID,Amount",
                                       .filter = "Amount > 10",
                                       .outputTableName = "Big"});
    // The Extract Data task lists columns as its inputData, not a table, so it gets Sales only
    // through this connection.
    ASSERT_EQ(page->connectTasks(open, big), BuilderFlow::ConnectRefusal::none);
    page->runCode();
    ASSERT_TRUE(waitForRunEnd());
    ASSERT_EQ(scalar("SELECT count(*) FROM Big").toLongLong(), 3);
    // Starts from a saved flow, so the saved flag can tell a refused promotion, which leaves it
    // set, from an accepted one, which clears it.
    ASSERT_TRUE(page->saveFlow());
    notices.clear();

    // Only an Extract Data task takes a filter.
    EXPECT_FALSE(page->promoteExtractFilterFromViewer(open, "CustomerID = 1"));
    EXPECT_FALSE(page->promoteExtractFilterFromViewer("no such task", "CustomerID = 1"));
    EXPECT_TRUE(page->flow().saved);

    ASSERT_TRUE(page->promoteExtractFilterFromViewer(big, "CustomerID = 1"));
    // Both parts are put in parentheses because AND binds tighter than OR. Without them "Amount >
    // 10 OR Amount < 3" joined with a second condition would apply that condition to its right
    // half only.
    EXPECT_EQ(page->flow().task(big)->filter, "(Amount > 10) AND (CustomerID = 1)");
    EXPECT_FALSE(page->flow().saved);
    // Read while the re-run may still be going. The status is left from the first run, which shows
    // that the task before Big was not touched.
    EXPECT_EQ(page->flow().task(open)->status, TaskStatus::completed) << "the Open Table task is not reset";
    // This waits without settle, so the promotion must have started the run before it returned.
    // Otherwise Big would still hold three rows in the next check.
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(scalar("SELECT count(*) FROM Big").toLongLong(), 1);
    EXPECT_EQ(page->flow().task(big)->status, TaskStatus::completed);
    EXPECT_TRUE(notices.contains("Filter added to \"Big\" and Extract task re-run started."));
}

TEST_F(BuilderViewersTest, TableFiltersLastWhileTheTableViewStaysOnOneTable) {
    // Opens the table and applies a filter with spaces around it, which is remembered trimmed.
    // Each step below that forgets the filter starts from this state again.
    const auto applyOnSales = [this] {
        page->viewTableData("Sales");
        page->tableFilterApplied("Sales", "  Amount > 10 ");
        ASSERT_EQ(page->rememberedTableFilter("Sales"), "Amount > 10");
        ASSERT_EQ(page->activeTableFilter(), "Amount > 10");
    };

    applyOnSales();
    page->viewTableData("Sales"); // the same table again rebuilds the grid
    EXPECT_EQ(page->rememberedTableFilter("Sales"), "Amount > 10");
    page->tableFilterApplied("Sales", "");
    EXPECT_EQ(page->rememberedTableFilter("Sales"), "") << "a cleared filter is forgotten";
    EXPECT_EQ(page->activeTableFilter(), "");

    // Each entry is one action after which the filter must be gone. The filter is applied anew
    // before each, so no entry passes on the effect of the one before it.
    const std::vector<std::pair<const char *, std::function<void()>>> forgetters = {
        {"another table", [this] { page->viewTableData("Vendors"); }},
        {"new tables", [this] { page->afterNewTablesLoaded(); }},
        {"leaving the table view", [this] { page->showFlowCanvas(); }},
        {"closing the table view", [this] { page->closeCurrentViewToBlank(); }},
        {"an SQL run",
         [this] {
             // A script run is not a flow run, so waitForRunEnd would not wait for it and
             // isRunning is polled instead. The run must end here because a table cannot be opened
             // during one, and the next use of applyOnSales would fail.
             page->runSqlCodeFromString("CREATE TABLE scratch_run AS SELECT 1 AS x");
             QElapsedTimer clock;
             clock.start();
             while (page->runState().isRunning() && clock.elapsed() < kto::test::slowBuildMs(20000))
                 QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
             // Sales is still the open table, so the filter was forgotten because of the run and
             // not because the view changed.
             EXPECT_EQ(page->workspace().currentTableName.value_or(QString()), "Sales") << "the view stays";
         }},
    };
    for (const auto &[what, forget] : forgetters) {
        applyOnSales();
        forget();
        EXPECT_EQ(page->rememberedTableFilter("Sales"), "") << what;
        EXPECT_EQ(page->activeTableFilter(), "") << what;
    }
}

TEST_F(BuilderViewersTest, TheLivePaneFollowsNewAndDuplicatedTasks) {
    page->toggleLiveDataView();
    page->setLiveDataViewLiveUpdate(true);
    // An empty string stands for no followed task, so one comparison covers both cases.
    const auto follows = [this] { return page->flow().liveDataFollowTaskId.value_or(QString()); };

    // No events are processed between these additions and their checks, so the follow id is read
    // before a queued run can clear it.
    const QString sort = page->addCanvasTask("Sort Data", {240, 0});
    EXPECT_EQ(follows(), sort);
    page->addCanvasTask("Export Data", {440, 0});
    EXPECT_EQ(follows(), sort) << "a file export is never followed";
    const QString copy = page->duplicateTask(sort);
    EXPECT_EQ(follows(), copy);

    // An Open Table task that names its table is shown at once.
    const QString open = page->addCanvasTask("Open Table", {40, 0}, "Sales");
    EXPECT_EQ(page->flow().liveDataView.selectedTaskId(), open);
    // No run has been waited for at this point, so the task is already completed when
    // addCanvasTask returns.
    EXPECT_EQ(page->flow().task(open)->status, TaskStatus::completed);
    EXPECT_EQ(follows(), "") << "it is shown already, so nothing is left to follow";
    ASSERT_TRUE(settle());

    // Without live update nothing is followed.
    page->setLiveDataViewLiveUpdate(false);
    // Lets any outstanding run end first, so the check below sees only what the next addition
    // does.
    ASSERT_TRUE(settle());
    page->addCanvasTask("Sort Data", {240, 200});
    EXPECT_EQ(follows(), "");
}

TEST_F(BuilderViewersTest, OnlyASavedTaskAtTheEndOfTheFlowBecomesTheFollowTarget) {
    page->toggleLiveDataView();
    page->setLiveDataViewLiveUpdate(true);
    const QString open = page->addCanvasTask("Open Table", {40, 0}, "Sales");
    // The last task is added before the middle one, so the middle task is the newest and is the
    // one followed. Connecting the three afterwards does not move the follow id, although the
    // middle task then has a task after it.
    const QString last = page->addCanvasTask("Sort Data", {440, 0});
    const QString middle = page->addCanvasTask("Sort Data", {240, 0});
    ASSERT_EQ(page->connectTasks(open, middle), BuilderFlow::ConnectRefusal::none);
    ASSERT_EQ(page->connectTasks(middle, last), BuilderFlow::ConnectRefusal::none);
    ASSERT_EQ(page->flow().liveDataFollowTaskId, middle);
    ASSERT_TRUE(settle());

    page->editTask(last, [](RaruzazizTask &task) { task.inputData = "Amount"; });
    EXPECT_EQ(page->flow().liveDataFollowTaskId, last);
    ASSERT_TRUE(settle());
    const std::optional<QString> before = page->flow().liveDataFollowTaskId; // cleared once it has run
    // Compared with the earlier value and not with a fixed id, because the run may have cleared
    // it. Following the middle task would show at once as its id.
    page->editTask(middle, [](RaruzazizTask &task) { task.inputData = "Amount"; });
    EXPECT_EQ(page->flow().liveDataFollowTaskId, before) << "a task with a task after it is not followed";
    ASSERT_TRUE(settle());
}

// A task that reads its input table but has no input yet waits for its connection: saving it, or saving
// another task, with live update on never runs it into a failure.
TEST_F(BuilderViewersTest, LiveUpdateLeavesATaskWithoutItsInputForLater) {
    page->toggleLiveDataView();
    page->setLiveDataViewLiveUpdate(true);
    const QString open = page->addCanvasTask("Open Table", {40, 0}, "Sales");
    const QString sort = page->addCanvasTask("Sort Data", {240, 0});
    ASSERT_EQ(page->connectTasks(open, sort), BuilderFlow::ConnectRefusal::none);
    ASSERT_TRUE(settle());
    // This second chain has no Open Table task at its start, so neither of its two tasks has data
    // to read.
    const QString loose = page->addCanvasTask("Extract Data", {240, 200});
    const QString after = page->addCanvasTask("Sort Data", {440, 200});
    ASSERT_EQ(page->connectTasks(loose, after), BuilderFlow::ConnectRefusal::none);
    ASSERT_TRUE(settle());

    page->editTask(loose, [](RaruzazizTask &task) { task.filter = "Amount > 10"; });
    ASSERT_TRUE(settle());
    EXPECT_EQ(dialogs.failures, 0);
    EXPECT_EQ(page->flow().task(loose)->status, TaskStatus::notProcessed);
    EXPECT_EQ(page->flow().task(after)->status, TaskStatus::notProcessed) << "nor what follows it";

    // Saves a task of the other chain, so a run does start while the loose chain is still without
    // input.
    page->editTask(sort, [](RaruzazizTask &task) { task.inputData = "Amount"; });
    ASSERT_TRUE(settle());
    EXPECT_EQ(dialogs.failures, 0);
    EXPECT_EQ(page->flow().task(sort)->status, TaskStatus::completed) << "the connected part still runs";
    EXPECT_EQ(page->flow().task(loose)->status, TaskStatus::notProcessed);

    // Once connected it runs with the next save.
    ASSERT_EQ(page->connectTasks(open, loose), BuilderFlow::ConnectRefusal::none);
    page->editTask(loose, [](RaruzazizTask &task) { task.filter = "Amount > 20"; });
    ASSERT_TRUE(settle());
    EXPECT_EQ(dialogs.failures, 0);
    EXPECT_EQ(page->flow().task(loose)->status, TaskStatus::completed);
    // This task was not edited itself. It runs because it comes after the saved one.
    EXPECT_EQ(page->flow().task(after)->status, TaskStatus::completed);
}

TEST_F(BuilderViewersTest, LiveViewSettingsChangedDuringARunAreStoredWhenItEnds) {
    page->addCanvasTask("Open Table", {40, 0}, "Sales");
    const QString sort = page->addCanvasTask("Sort Data", {240, 0});
    // Saving first gives the flow the id used in the query below. It also stores the flow before
    // the live view changes, so the values read back can only have been written later.
    ASSERT_TRUE(page->saveFlow());
    page->runCode();
    ASSERT_TRUE(page->runState().isFlowRunning());
    // The pane was never switched on in this test, so the preview has to enable it as well as
    // select the task, and it does so while the run is going.
    page->previewLiveDataForTask(sort);
    ASSERT_TRUE(waitForRunEnd());
    // Reads the stored row and not the page's flow, since the page would show the new settings
    // even if they were never written.
    const Json stored =
        Json::parse(scalar("SELECT flow_json FROM kto_meta.flows WHERE flow_id = ?", {*page->flow().flowId})
                        .toString()
                        .toStdString());
    EXPECT_EQ(stored["liveDataView"]["enabled"], true);
    EXPECT_EQ(stored["liveDataView"]["selectedTaskId"], sort.toStdString());
}

// The stored output names "stale" and "Task001" are replaced by "Sales" and "Sorted" on loading.
// The flow still counts as saved, so this correction is not treated as an edit by the user.
TEST_F(BuilderViewersTest, AStoredFlowGetsItsOutputTableNamesFromTheFlowsRules) {
    manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f1', 'Old', ?)",
                    {QString(R"({"tasks":[
        {"id":"a","type":"Open Table","name":"Sales","inputData":"Sales","outputTableName":"stale","position":{"x":10,"y":20}},
        {"id":"b","type":"Sort Data","name":"Sorted","outputTableName":"Task001","position":{"x":200,"y":20}}],
        "connections":[{"fromTaskId":"a","toTaskId":"b"}]})")});
    ASSERT_TRUE(page->loadFlowFromQuindle(QString("f1")));
    EXPECT_EQ(page->flow().task("a")->outputTableName, "Sales");
    EXPECT_EQ(page->flow().task("b")->outputTableName, "Sorted");
    EXPECT_TRUE(page->flow().saved);
}
