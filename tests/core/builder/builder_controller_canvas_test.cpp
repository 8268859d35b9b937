// The canvas's edits through the builder controller on a real project: placing, inserting into
// connections, connection rules, removing connections and tasks, drags and their undo steps.

#include "../project/project_fixture.h"
#include "builder/builder_controller.h"
#include "model/codecs/append_input_resolution.h"
#include "project/duckdb_manager.h"
#include "propagation/field_propagation_status.h"
#include "propagation/field_propagation_status.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

class QuietDialogs : public BuilderDialogs {
public:
    UnsavedChangesAnswer askUnsavedChanges(const QString &, const QString &) override {
        return UnsavedChangesAnswer::discard;
    }
    std::optional<QString> askNewFlowName() override { return QStringLiteral("Canvas"); }
    std::optional<QString> askName(const NamePrompt &) override { return std::nullopt; }
    bool askStopWhileRunning(bool) override { return true; }
    void showExecutionOrder(const QList<ExecutionOrderRow> &) override {}
    void showMessage(const QString &, const QString &) override {}
};

class BuilderCanvasTest : public ProjectFixture {
protected:
    QuietDialogs dialogs;
    std::unique_ptr<BuilderController> page;
    QStringList notices;

    void SetUp() override {
        ProjectFixture::SetUp();
        manager.execute("CREATE TABLE Sales AS SELECT * FROM (VALUES (1, 5), (2, 30)) v(CustomerID, Amount)");
        manager.execute("CREATE TABLE Customers AS SELECT * FROM (VALUES (1, 'a')) v(CustomerID, Name)");
        page = std::make_unique<BuilderController>(AppMode::Quindle, manager, dialogs);
        ASSERT_TRUE(page->openProject(path));
        page->newFlow();
        QObject::connect(page.get(), &BuilderController::notice,
                         [this](const QString &text, NoticeTone, int) { notices.append(text); });
    }
    void TearDown() override { page.reset(); }

    const RaruzazizTask &task(const QString &id) const { return *page->flow().task(id); }
    QString table(const QString &name, double y) { return page->addCanvasTask("Open Table", {40, y}, name); }
    static void settle(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
    }
};

} // namespace

TEST_F(BuilderCanvasTest, NewTasksGetNamesOutputTablesAndTypeDefaults) {
    const QString sample = page->addCanvasTask("Sample", {0, 0});
    EXPECT_EQ(task(sample).name, "Task001");
    EXPECT_EQ(task(sample).inputData, "Random Rows|100|");
    EXPECT_EQ(task(sample).outputTableName, "Task001");
    const QString import = page->addCanvasTask("Import Data", {0, 200});
    EXPECT_EQ(task(import).outputTableName, "Task002");
    EXPECT_EQ(task(page->addCanvasTask("Export Data", {0, 400})).outputTableName, "");
    EXPECT_TRUE(page->addCanvasTask("Python", {0, 0}).isEmpty());
    const QString sales = table("Sales", 600);
    EXPECT_EQ(task(sales).outputTableName, "Sales");
    EXPECT_EQ(task(sales).status, TaskStatus::completed);
    EXPECT_EQ(task(sales).outputFieldList.size(), 2);
    EXPECT_EQ(page->flow().tasks.size(), 4);
}

TEST_F(BuilderCanvasTest, TaskNamesSkipNumbersAnywhereInExistingNames) {
    page->addTask({.type = "Sort Data", .position = {0, 0}, .name = "Task001"});
    page->addTask({.type = "Sort Data", .position = {0, 0}, .name = "Task007"});
    page->addTask({.type = "Sort Data", .position = {0, 0}, .name = "MyTask12"});
    EXPECT_EQ(task(page->addCanvasTask("Sort Data", {0, 0})).name, "Task013");
}

TEST_F(BuilderCanvasTest, ConnectionRulesRefuseByTypeAndPropagationFollowsNewConnections) {
    const QString sales = table("Sales", 0);
    const QString extract = page->addCanvasTask("Extract Data", {240, 0});
    const QString png = page->addCanvasTask("Export to PNG", {480, 0});
    const QString chart = page->addCanvasTask("Visualization", {480, 200});
    EXPECT_EQ(page->connectTasks(extract, png), BuilderFlow::ConnectRefusal::typeRule);
    EXPECT_EQ(page->connectTasks(chart, extract), BuilderFlow::ConnectRefusal::typeRule);
    EXPECT_EQ(page->connectTasks(chart, png), BuilderFlow::ConnectRefusal::none);
    EXPECT_EQ(page->connectTasks(sales, extract), BuilderFlow::ConnectRefusal::none);
    EXPECT_EQ(task(extract).getPrimaryInputFields().size(), 2);
    EXPECT_EQ(task(extract).outputFieldList.size(), 2);
    EXPECT_EQ(page->connectTasks(sales, extract), BuilderFlow::ConnectRefusal::alreadyConnected);
    EXPECT_EQ(page->flow().connections.size(), 2);
}

TEST_F(BuilderCanvasTest, InsertingIntoAJoinsLeftInputKeepsItOnTheLeft) {
    const QString sales = table("Sales", 0);
    const QString customers = table("Customers", 300);
    const QString join = page->addCanvasTask("Join Table", {500, 150});
    page->connectTasks(sales, join);
    page->connectTasks(customers, join);
    const QString after = page->addCanvasTask("Sort Data", {800, 150});
    page->connectTasks(join, after);
    ASSERT_EQ(task(join).inputConnections, QStringList({sales, customers}));

    QString inserted;
    ASSERT_TRUE(page->insertTaskOnConnection("Extract Data", {300, 60}, page->flow().connections.at(0), &inserted));
    EXPECT_EQ(task(join).inputConnections, QStringList({inserted, customers}));
    EXPECT_EQ(task(sales).outputConnections, QStringList({inserted}));
    EXPECT_EQ(task(inserted).inputConnections, QStringList({sales}));
    EXPECT_EQ(task(inserted).position, QPointF(232, 1));
    // The left list now comes from the inserted task, which passes the Sales fields on.
    ASSERT_EQ(task(join).inputFieldLists.size(), 2);
    EXPECT_EQ(task(join).inputFieldLists.at(0).first().name(), "CustomerID");
    EXPECT_EQ(task(join).inputFieldLists.at(0).size(), 2);
    EXPECT_EQ(task(join).inputFieldLists.at(1).last().name(), "Name");
    EXPECT_EQ(task(after).status, TaskStatus::notProcessed);
    EXPECT_EQ(notices.last(), "Inserted " + task(inserted).name + " between Task001 and Task003");
    EXPECT_FALSE(page->flow().saved);
}

TEST_F(BuilderCanvasTest, ARefusedInsertionLeavesTheTaskUnconnectedAndTheConnectionWhole) {
    const QString first = page->addCanvasTask("Extract Data", {0, 0});
    const QString second = page->addCanvasTask("Extract Data", {400, 0});
    page->connectTasks(first, second);
    QString chart;
    EXPECT_FALSE(page->insertTaskOnConnection("Visualization", {250, 60}, page->flow().connections.at(0), &chart));
    EXPECT_TRUE(task(chart).inputConnections.isEmpty());
    EXPECT_TRUE(task(chart).outputConnections.isEmpty());
    ASSERT_EQ(page->flow().connections.size(), 1);
    EXPECT_EQ(notices.last(), "Cannot insert \"Visualization\" on this connection (Task001 \u2192 Task002).");
    EXPECT_FALSE(page->insertTaskOnConnection("Sort Data", {0, 0}, {first, "gone", 0}));
}

TEST_F(BuilderCanvasTest, RemovingAnAppendInputKeepsTheOthersInStoredOrderAndCanBeUndone) {
    const QString a = table("Sales", 0);
    const QString b = table("Sales", 200);
    const QString c = table("Sales", 400);
    const QString append = page->addCanvasTask("Append", {400, 200});
    page->connectTasks(a, append);
    page->connectTasks(b, append);
    page->connectTasks(c, append);
    ASSERT_EQ(parseAppendInputData(task(append).inputData).inputTaskIds, QStringList({a, b, c}));
    ASSERT_TRUE(page->removeConnection({b, append, 0}));
    EXPECT_EQ(parseAppendInputData(task(append).inputData).inputTaskIds, QStringList({a, c}));
    EXPECT_EQ(task(append).inputFieldLists.size(), 2);
    EXPECT_FALSE(task(b).outputConnections.contains(append));
    EXPECT_FALSE(page->flow().saved);
    EXPECT_FALSE(page->removeConnection({b, append, 0})); // already gone
    page->undo();
    EXPECT_EQ(page->flow().connections.size(), 3);
    EXPECT_EQ(task(append).inputConnections, QStringList({a, b, c}));
}

TEST_F(BuilderCanvasTest, RemovingTheOnlyInputOfASortKeepsItsFieldLists) {
    const QString sales = table("Sales", 0);
    const QString sort = page->addCanvasTask("Sort Data", {300, 0});
    page->connectTasks(sales, sort);
    const FieldList inputs = task(sort).getPrimaryInputFields();
    ASSERT_EQ(inputs.size(), 2);
    ASSERT_TRUE(page->removeConnection({sales, sort, 0}));
    EXPECT_EQ(task(sort).getPrimaryInputFields(), inputs);
    EXPECT_TRUE(task(sort).inputConnections.isEmpty());
}

TEST_F(BuilderCanvasTest, DeletingTasksTakesTheirConnectionsInOneUndoStep) {
    const QString sales = table("Sales", 0);
    const QString extract = page->addCanvasTask("Extract Data", {300, 0});
    const QString sort = page->addCanvasTask("Sort Data", {600, 0});
    page->connectTasks(sales, extract);
    page->connectTasks(extract, sort);
    page->setTaskSelection({extract, sort});
    EXPECT_EQ(page->deleteTasks({extract, "unknown"}), 1);
    EXPECT_EQ(page->flow().tasks.size(), 2);
    // The pipeline stays whole: the deleted task's input now feeds what came after it.
    ASSERT_EQ(page->flow().connections.size(), 1);
    EXPECT_EQ(page->flow().connections.first().sourceTaskId, sales);
    EXPECT_EQ(page->flow().connections.first().targetTaskId, sort);
    EXPECT_EQ(task(sales).outputConnections, QStringList{sort});
    EXPECT_EQ(task(sort).inputConnections, QStringList{sales});
    EXPECT_EQ(page->workspace().selectedTaskIds, QSet<QString>({sort}));
    EXPECT_EQ(page->deleteTasks({}), 0);
    page->undo();
    EXPECT_EQ(page->flow().tasks.size(), 3);
    EXPECT_EQ(page->flow().connections.size(), 2);
    EXPECT_EQ(task(sort).inputConnections, QStringList{extract});
}

TEST_F(BuilderCanvasTest, DragsInQuickSuccessionGiveOneUndoStep) {
    const QString sort = page->addCanvasTask("Sort Data", {40, 40});
    page->moveTasksDuringDrag({{sort, {80, 80}}});
    page->endTaskDrag();
    page->moveTasksDuringDrag({{sort, {120, 120}}});
    page->endTaskDrag();
    EXPECT_FALSE(page->flow().saved);
    settle(400);
    page->undo();
    EXPECT_EQ(task(sort).position, QPointF(40, 40));
    page->redo();
    EXPECT_EQ(task(sort).position, QPointF(120, 120));
}

TEST_F(BuilderCanvasTest, OutputTableNamesFollowTypesNamesAndInputs) {
    const QString sales = table("Sales", 0);
    const QString extract = page->addCanvasTask("Extract Data", {300, 0});
    const QString count = page->addCanvasTask("Count", {600, 0});
    page->editTask(extract, [](RaruzazizTask &t) { t.outputTableName = "Big_Sales"; });
    page->connectTasks(sales, extract);
    page->connectTasks(extract, count);
    EXPECT_EQ(task(extract).outputTableName, "Big_Sales"); // a name of its own stays
    EXPECT_EQ(task(count).outputTableName, "Big_Sales");   // taken from its first input
    const QString sort = page->addCanvasTask("Sort Data", {900, 0});
    page->editTask(sort, [](RaruzazizTask &t) { t.outputTableName = "Mine"; });
    page->updateAllOutputTableNames();
    EXPECT_EQ(task(sort).outputTableName, task(sort).name);
}

TEST_F(BuilderCanvasTest, EditorsOpenForPickedTasksExceptMergeTypesAndWithoutAProjectForOpenTable) {
    EXPECT_TRUE(page->opensEditorForNewTask("Extract Data"));
    EXPECT_TRUE(page->opensEditorForNewTask("Open Table"));
    for (const char *type : {"Join Table", "Append", "Find and Replace"})
        EXPECT_FALSE(page->opensEditorForNewTask(type)) << type;
    AppSettings off = page->settings();
    off.openNewTasksForEdit = false;
    page->setSettings(off);
    EXPECT_FALSE(page->opensEditorForNewTask("Extract Data"));
}

namespace {

// One line per task, readable in a failure: its status, input lists and output fields.
std::string fieldStates(const BuilderFlow &flow) {
    const auto names = [](const FieldList &fields) {
        QStringList list;
        for (const AclField &field : fields)
            list.append(field.name() + ':' + field.type());
        return list.join(',');
    };
    QStringList lines;
    for (const RaruzazizTask &task : flow.tasks) {
        QStringList inputs;
        for (const FieldList &list : task.inputFieldLists)
            inputs.append('[' + names(list) + ']');
        lines.append(task.type + " " + task.fieldPropagationStatus + " in " + inputs.join(' ') + " out [" +
                     names(task.outputFieldList) + ']');
    }
    return lines.join('\n').toStdString();
}

} // namespace

// Undo and redo give back each step's flow with its field lists worked out again from the flow's start:
// what Recalculate field propagation makes of that step. A task's first connection marks it complete
// without the status rules, so on a flow whose Open Table has no table yet the recomputed flow counts
// more field errors than the shortcut showed; with a table the count does not change. The Export Data at the end
// names no folder yet, an error of its own either way.
TEST_F(BuilderCanvasTest, UndoAndRedoGiveBackEachStepsRecomputedFieldListsAndErrors) {
    const struct {
        const char *table; // "" leaves the Open Table without a table
        int shortcutErrors;
        int recomputedErrors;
    } cases[] = {{"Sales", 1, 1}, {"", 4, 4}}; // each connection derives every mark again
    const auto errors = [this] {
        return FieldPropagationErrorManager::getFieldPropagationErrorCount(page->flow().tasks);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        page->newFlow();
        QStringList ids = {*c.table ? table(c.table, 0) : page->addCanvasTask("Open Table", {40, 0})};
        for (const QString type : {"Extract Data", "Sort Data", "Append", "Export Data"})
            ids.append(page->addCanvasTask(type, {240.0 * ids.size(), 0}));
        for (int i = 1; i < ids.size(); ++i)
            ASSERT_EQ(page->connectTasks(ids.at(i - 1), ids.at(i)), BuilderFlow::ConnectRefusal::none);
        EXPECT_EQ(errors(), c.shortcutErrors);
        page->recalculateFieldPropagationFromStart(); // no undo step of its own
        const std::string chain = fieldStates(page->flow());
        EXPECT_EQ(errors(), c.recomputedErrors);

        page->moveTasksDuringDrag({{ids.at(2), {480, 200}}});
        page->endTaskDrag();
        settle(400);
        page->undo();
        EXPECT_EQ(task(ids.at(2)).position, QPointF(480, 0));
        EXPECT_EQ(fieldStates(page->flow()), chain);
        page->redo();
        EXPECT_EQ(task(ids.at(2)).position, QPointF(480, 200));
        EXPECT_EQ(fieldStates(page->flow()), chain);
        EXPECT_EQ(errors(), c.recomputedErrors);

        // A second input into the Append, taken back and given again.
        const QString more = table("Customers", 300);
        const std::string unjoined = fieldStates(page->flow());
        ASSERT_EQ(page->connectTasks(more, ids.at(3)), BuilderFlow::ConnectRefusal::none);
        page->recalculateFieldPropagationFromStart();
        const std::string joined = fieldStates(page->flow());
        page->undo();
        EXPECT_EQ(task(ids.at(3)).inputConnections, QStringList{ids.at(2)});
        EXPECT_EQ(fieldStates(page->flow()), unjoined);
        page->redo();
        EXPECT_EQ(fieldStates(page->flow()), joined);

        ASSERT_TRUE(page->removeConnection({more, ids.at(3), 0}));
        page->undo();
        EXPECT_EQ(fieldStates(page->flow()), joined);

        EXPECT_EQ(page->deleteTasks({ids.at(2)}), 1);
        page->undo();
        EXPECT_EQ(task(ids.at(3)).inputConnections, QStringList({ids.at(2), more}));
        EXPECT_EQ(fieldStates(page->flow()), joined);
    }
}
