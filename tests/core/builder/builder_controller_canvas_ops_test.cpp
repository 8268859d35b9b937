// The canvas's per-task operations through the builder controller on a real project: deleting with
// bridges, "Delete all", the disable toggle, duplication, loop groups and automatic layout.

#include "../project/project_fixture.h"
#include "builder/builder_controller.h"
#include "model/flow/flow_group_json.h"
#include "project/duckdb_manager.h"
#include "text/json.h"
#include "support/slow_build.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

// Answers every question the controller may put, so no test waits on a window. The loop questions
// are also recorded in requests and asked, and the two switches choose between accepting and
// declining, which lets a test check both what was asked and what follows from either answer.
class LoopDialogs : public BuilderDialogs {
public:
    UnsavedChangesAnswer askUnsavedChanges(const QString &, const QString &) override {
        return UnsavedChangesAnswer::discard;
    }
    std::optional<QString> askNewFlowName() override { return QStringLiteral("Canvas"); }
    std::optional<QString> askName(const NamePrompt &) override { return std::nullopt; }
    bool askStopWhileRunning(bool) override { return true; }
    void showExecutionOrder(const QList<ExecutionOrderRow> &) override {}
    void showMessage(const QString &, const QString &) override {}
    std::optional<FlowGroupConfig> askFlowGroupSettings(const FlowGroupSettingsRequest &request) override {
        requests.append(request);
        // The request is already recorded here, so a cancelled dialog still counts as asked; an
        // empty optional stands for Cancel.
        if (!saveLoop)
            return std::nullopt;
        // Starting from the requested group keeps its id, name and members, and only the loop
        // settings change. With no columns offered, value(0) gives an empty source column rather
        // than failing.
        FlowGroupConfig group = request.group;
        group.loopMode = MacroLoopMode::everyRow;
        group.sourceColumn = request.columns.value(0);
        return group;
    }
    bool askAddTaskToLoop(const QString &taskName, const QString &label) override {
        asked.append(taskName + " -> " + label);
        return joinLoop;
    }
    QList<FlowGroupSettingsRequest> requests;
    QStringList asked;
    bool saveLoop = true;
    bool joinLoop = true;
};

// Holds a controller on a freshly opened project with one new flow. Cases name tasks by letter,
// and ids turns the letters into the ids that the controller works with.
class BuilderCanvasOpsTest : public ProjectFixture {
protected:
    LoopDialogs dialogs;
    std::unique_ptr<BuilderController> page;
    QStringList notices;
    QHash<QString, QString> ids; // the cases' letters to task ids

    void SetUp() override {
        ProjectFixture::SetUp();
        // Both rows pass the "Amount > 0" filter that build gives to Extract Data tasks, so those
        // tasks have data to work on.
        manager.execute("CREATE TABLE Sales AS SELECT * FROM (VALUES (1, 5), (2, 30)) v(CustomerID, Amount)");
        page = std::make_unique<BuilderController>(AppMode::Quindle, manager, dialogs);
        ASSERT_TRUE(page->openProject(path));
        page->newFlow();
        // Connected only after the project and flow are open, so notices raised by that setup are
        // not collected and value(0) belongs to what a test did itself.
        QObject::connect(page.get(), &BuilderController::notice,
                         [this](const QString &text, NoticeTone, int) { notices.append(text); });
    }
    // The controller goes first, while the dialogs and the project database it was given still
    // exist.
    void TearDown() override { page.reset(); }

    // "A:Open_Table B C:Join_Table" with "A>B B>C": letters without a type are Sort Data tasks.
    void build(const QString &spec, const QString &links) {
        // Tasks stand in one column at x = 40, 200 apart in the order of the spec: the third task
        // is at (40, 400). The drag and layout tests depend on these positions.
        double y = 0;
        for (const QString &entry : spec.split(' ', Qt::SkipEmptyParts)) {
            // Spaces separate the entries, so a type is written with underscores: "J:Join_Table"
            // gives the name J and the type "Join Table".
            const QString letter = entry.section(':', 0, 0);
            const QString type =
                entry.contains(':') ? entry.section(':', 1).replace('_', ' ') : QStringLiteral("Sort Data");
            TaskDraft draft{.type = type, .position = {40, y}, .name = letter};
            if (type == "Open Table")
                draft.inputData = draft.outputTableName = QStringLiteral("Sales");
            if (type == "Extract Data") {
                draft.inputData = QStringLiteral("CustomerID,Amount");
                draft.filter = QStringLiteral("Amount > 0");
                // Each Extract Data task writes a table of its own, such as Out_B, so tasks in one
                // flow do not overwrite each other's output.
                draft.outputTableName = QStringLiteral("Out_") + letter;
            }
            ids.insert(letter, page->addTask(draft));
            y += 200;
        }
        // Links are made in the order written, and a refused link is a fatal failure naming that
        // link. The assertion leaves only this helper, so a caller that must not go on has to
        // check for it.
        for (const QString &link : links.split(' ', Qt::SkipEmptyParts))
            ASSERT_EQ(page->connectTasks(ids.value(link.section('>', 0, 0)), ids.value(link.section('>', 1, 1))),
                      BuilderFlow::ConnectRefusal::none)
                << link.toStdString();
    }
    // Lists the links as "A>B B>C" by task name. Sorting makes the text independent of the order
    // in which links were stored, so a bridge may be added anywhere in the list. Both ends of each
    // link must still be in the flow.
    QString connections() const {
        QStringList out;
        for (const TaskConnection &c : page->flow().connections)
            out.append(page->flow().task(c.sourceTaskId)->name + ">" + page->flow().task(c.targetTaskId)->name);
        out.sort();
        return out.join(' ');
    }
    // Keeps the order of the letters, which matters where a loop's member list is compared.
    QStringList idsOf(const QString &letters) const {
        QStringList list;
        for (const QString &letter : letters.split(' ', Qt::SkipEmptyParts))
            list.append(ids.value(letter));
        return list;
    }
    // Looks the task up anew on each call, so a check after an undo or a deletion sees the flow's
    // present task.
    const RaruzazizTask &task(const QString &letter) const { return *page->flow().task(ids.value(letter)); }
    // Runs the flow to its end, so tasks have run statuses to reset.
    void runToEnd() {
        // The wait handles Qt events itself, in slices of up to 10 ms, so queued work and signals
        // get through while the run goes on. It gives up after 20 seconds, adjusted for slow
        // builds. Only the end of the run is asserted, not its success, because one test needs a
        // failing task.
        page->runCode();
        QElapsedTimer clock;
        clock.start();
        while (page->runState().isFlowRunning() && clock.elapsed() < kto::test::slowBuildMs(20000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_FALSE(page->runState().isFlowRunning());
    }
};

} // namespace

TEST_F(BuilderCanvasOpsTest, DeletingBridgesAroundTheDeletedTasks) {
    struct Case {
        const char *what;
        const char *tasks;
        const char *links;
        const char *deleted;
        const char *after;
    };
    // Each deleted task's surviving sources are linked to its surviving targets, walking through
    // neighbours that are deleted too: A>B B>C C>D without B and C leaves A>D. Joins end that
    // walk, a link that already exists is not doubled, and a link the connection rules refuse is
    // left out, as V>S is once P goes.
    const QList<Case> cases{
        {"middle of a chain", "A:Open_Table B C", "A>B B>C", "B", "A>C"},
        {"two in a row", "A:Open_Table B C D", "A>B B>C C>D", "B C", "A>D"},
        {"a task feeding two", "A:Open_Table B C D", "A>B B>C B>D", "B", "A>C A>D"},
        {"a deleted join is never bridged", "A:Open_Table X:Open_Table J:Join_Table K", "A>J X>J J>K", "J", ""},
        {"into a join that keeps two inputs", "A:Open_Table X:Open_Table B J:Join_Table", "A>B B>J X>J", "B",
         "A>J X>J"},
        {"the walk stops at a deleted join", "A:Open_Table X:Open_Table B J:Join_Table K", "A>B B>J X>J J>K", "B J",
         ""},
        {"no inputs", "A:Open_Table B", "A>B", "A", ""},
        {"no outputs", "A:Open_Table B", "A>B", "B", ""},
        {"a bridge the rules refuse", "A:Open_Table V:Visualization P:Export_to_PNG S", "A>V V>P P>S", "P", "A>V"},
        {"a bridge that exists already", "A:Open_Table B C", "A>B B>C A>C", "B", "A>C"},
    };
    for (const Case &c : cases) {
        page->deleteAllTasksAndConnections();
        // Letters recur from case to case, so old ids are dropped; otherwise a letter could still
        // lead to a task of the previous case.
        ids.clear();
        build(c.tasks, c.links);
        // A fatal assertion inside build returns from build alone, so the test has to stop here
        // itself.
        if (::testing::Test::HasFatalFailure())
            return;
        // Emptying the flow raises a notice of its own, which would otherwise be taken for the
        // deletion's.
        notices.clear();
        const QStringList deleted = idsOf(c.deleted);
        EXPECT_EQ(page->deleteTasks(deleted), deleted.size()) << c.what;
        EXPECT_EQ(connections(), c.after) << c.what;
        EXPECT_EQ(notices.value(0),
                  deleted.size() == 1 ? QString("1 task deleted") : QString("%1 tasks deleted").arg(deleted.size()))
            << c.what;
        // Mirrors follow the connections.
        for (const TaskConnection &link : page->flow().connections) {
            // A link is held three times: in the flow's list, in its source's outputs and in its
            // target's inputs. A bridge has to be entered in all three.
            EXPECT_TRUE(page->flow().task(link.sourceTaskId)->outputConnections.contains(link.targetTaskId)) << c.what;
            EXPECT_TRUE(page->flow().task(link.targetTaskId)->inputConnections.contains(link.sourceTaskId)) << c.what;
        }
    }
}

TEST_F(BuilderCanvasOpsTest, ADeletionIsOneUndoStepAndResetsWhatFollows) {
    build("A:Open_Table B:Extract_Data C:Extract_Data D:Extract_Data", "A>B B>C C>D");
    runToEnd();
    // Without a status left by the run, the reset check below would pass on a task that had never
    // run.
    ASSERT_NE(task("D").status, TaskStatus::notProcessed);
    const QString colourOfA = QString::number(task("A").color);
    ASSERT_EQ(page->deleteTasks(idsOf("B C")), 2);
    EXPECT_EQ(connections(), "A>D");
    // The bridge is the one link left, and it takes the colour of its source A.
    EXPECT_EQ(QString::number(page->flow().connections.first().color), colourOfA);
    EXPECT_EQ(task("D").status, TaskStatus::notProcessed);
    page->undo();
    // A single undo brings back both tasks and all three links, and takes the bridge away.
    EXPECT_EQ(connections(), "A>B B>C C>D");
}

TEST_F(BuilderCanvasOpsTest, DeletingPrunesLoopsAndTheSelection) {
    // X stays outside the loop to provide the single incoming connection that a loop must have.
    build("X:Open_Table A B C", "X>A A>B B>C");
    ASSERT_TRUE(page->createFlowGroupFromSelection(idsOf("A B C")));
    page->setTaskSelection(idsOf("A C"));
    page->deleteTasks(idsOf("A B"));
    ASSERT_EQ(page->flowGroups().size(), 1);
    EXPECT_EQ(page->flowGroups().first().memberTaskIds, idsOf("C"));
    // Of the selected A and C only C survives, so the selection shrinks with the flow and keeps no
    // id of a deleted task.
    EXPECT_EQ(page->workspace().selectedTaskIds, QSet<QString>{ids["C"]});
    page->deleteTasks(idsOf("C"));
    // A loop goes together with its last member.
    EXPECT_TRUE(page->flowGroups().isEmpty());
}

TEST_F(BuilderCanvasOpsTest, DeleteAllKeepsTheFlowsIdentityAndStartsTheCounterAgain) {
    // Copied before the deletion, so the later comparison is with the old values and not with the
    // flow itself.
    const std::optional<QString> flowId = page->flow().flowId;
    const std::optional<QString> flowName = page->flow().flowName;
    ASSERT_TRUE(flowId.has_value());
    build("X:Open_Table A B", "X>A A>B");
    page->createFlowGroupFromSelection(idsOf("A B"));
    page->setTaskSelection(idsOf("A"));
    page->deleteAllTasksAndConnections();
    EXPECT_TRUE(page->flow().tasks.isEmpty());
    EXPECT_TRUE(page->flow().connections.isEmpty());
    EXPECT_TRUE(page->flowGroups().isEmpty());
    EXPECT_TRUE(page->workspace().selectedTaskIds.isEmpty());
    // Unlike deleting chosen tasks, this cannot be undone: the undo history is emptied as well.
    EXPECT_FALSE(page->canUndo());
    EXPECT_FALSE(page->flow().saved);
    EXPECT_EQ(page->flow().flowId, flowId);
    EXPECT_EQ(page->flow().flowName, flowName); // a save writes the empty flow under its own name
    EXPECT_EQ(notices.last(), "All tasks and connections deleted. ACL project None remains connected.");
    EXPECT_EQ(page->flow().task(page->addCanvasTask("Sort Data", {0, 0}))->name, "Task001");

    ASSERT_TRUE(page->saveFlow());
    const ResultRows stored =
        manager.query(QStringLiteral("SELECT name FROM kto_meta.flows WHERE flow_id = '") + *flowId + "'");
    // Exactly one row under the old id shows that the save went to the same flow.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().value(QStringLiteral("name")).toString(), *flowName);
}

TEST_F(BuilderCanvasOpsTest, DisablingCountsTheBlockedTasksOfTheWholeFlow) {
    build("A:Open_Table B C X:Open_Table Y Z W I", "A>B B>C X>Y Y>Z Z>W");
    struct Step {
        const char *toggle;
        const char *notice;
    };
    const QList<Step> steps{
        {"A", "\"A\" disabled \u2014 2 downstream task(s) will not run"},
        {"A", "\"A\" enabled"},
        {"X", "\"X\" disabled \u2014 3 downstream task(s) will not run"},
        {"I", "\"I\" disabled \u2014 3 downstream task(s) will not run"}, // the whole flow's count
        {"I", "\"I\" enabled"},
        {"W", "\"W\" disabled \u2014 2 downstream task(s) will not run"}, // W itself is disabled, not blocked
    };
    for (const Step &step : steps) {
        notices.clear();
        page->toggleTaskDisabled(ids[step.toggle]);
        EXPECT_EQ(notices.value(0), step.notice) << step.toggle;
    }
    // Takes back only the last toggle, so W is enabled again while X remains disabled.
    page->undo();
    EXPECT_FALSE(task("W").isDisabled);
    notices.clear();
    page->toggleTaskDisabled(ids["X"]);
    page->toggleTaskDisabled(ids["I"]);
    EXPECT_EQ(notices.value(1), "\"I\" disabled \u2014 it will not run");
}

TEST_F(BuilderCanvasOpsTest, DisablingResetsTheRunStatusAndEnablingKeepsIt) {
    build("A:Open_Table B:Extract_Data C:Extract_Data", "A>B A>C");
    // A filter on a column that does not exist makes C fail during the run. B hangs on A
    // separately, so it still completes and the test gets both outcomes.
    page->editTask(ids["C"], [](RaruzazizTask &t) { t.filter = "no_such_column > 1"; });
    runToEnd();
    ASSERT_EQ(task("B").status, TaskStatus::completed);
    ASSERT_EQ(task("C").status, TaskStatus::failed);
    page->toggleTaskDisabled(ids["B"]);
    EXPECT_EQ(task("B").status, TaskStatus::notProcessed);
    page->toggleTaskDisabled(ids["C"]); // disable
    page->toggleTaskDisabled(ids["C"]); // enable again
    // Disabling already cleared the failed status, and enabling leaves that cleared status alone
    // instead of bringing the failure back.
    EXPECT_EQ(task("C").status, TaskStatus::notProcessed);
}

TEST_F(BuilderCanvasOpsTest, DuplicatingWiresTheInputsAndIsOneUndoStep) {
    build("A:Open_Table X:Open_Table J:Join_Table K", "A>J X>J J>K");
    // The flow now has five tasks and the name Task006 is taken, so the copy has to become
    // Task007.
    page->addTask({.type = "Sort Data", .position = {900, 900}, .name = "Task006"});
    notices.clear();
    const QString copy = page->duplicateTask(ids["J"]);
    // Three links plus copies of A>J and X>J make five. J>K is not copied, so K does not receive a
    // second input.
    EXPECT_EQ(page->flow().connections.size(), 5);
    ASSERT_FALSE(copy.isEmpty());
    // This reference is good only while the copy is in the flow, so all its checks come before the
    // undo.
    const RaruzazizTask &duplicate = *page->flow().task(copy);
    EXPECT_EQ(duplicate.name, "Task007");
    EXPECT_EQ(duplicate.inputConnections, idsOf("A X"));
    EXPECT_TRUE(duplicate.outputConnections.isEmpty());
    // A count of one also catches a copy entered twice in its source's outputs.
    EXPECT_EQ(task("A").outputConnections.count(copy), 1);
    EXPECT_EQ(page->workspace().selectedTaskIds, QSet<QString>{copy});
    EXPECT_EQ(notices.value(0), "Duplicated \"J\" as \"Task007\"");
    page->undo();
    EXPECT_EQ(page->flow().task(copy), nullptr);
    EXPECT_FALSE(task("A").outputConnections.contains(copy));
    // An unknown id gives an empty id back.
    EXPECT_TRUE(page->duplicateTask("gone").isEmpty());
}

TEST_F(BuilderCanvasOpsTest, LoopsAreMadeEditedJoinedAndRemoved) {
    build("X:Open_Table A B C D", "X>A A>B B>C C>D");
    notices.clear();
    // With B left out, both X>A and B>C enter the selection, hence "found 2". This is checked
    // before the settings dialog, so nothing has been asked.
    EXPECT_FALSE(page->createFlowGroupFromSelection(idsOf("A C")));
    EXPECT_EQ(notices.value(0), "A loop must have exactly one connection coming in (found 2).");
    EXPECT_TRUE(dialogs.requests.isEmpty());

    dialogs.saveLoop = false;
    // A cancelled dialog creates no loop; the one loop counted further down comes from the second
    // attempt.
    EXPECT_FALSE(page->createFlowGroupFromSelection(idsOf("B A")));
    dialogs.saveLoop = true;
    ASSERT_TRUE(page->createFlowGroupFromSelection(idsOf("B A")));
    const FlowGroupSettingsRequest &asked = dialogs.requests.last();
    EXPECT_TRUE(asked.isNew);
    EXPECT_EQ(asked.group.name, "Loop");
    // The selection was given as B, A, but the members come in the order of the chain.
    EXPECT_EQ(asked.group.memberTaskIds, idsOf("A B"));
    EXPECT_EQ(asked.driverTable, "Sales"); // the upstream Open Table's table
    EXPECT_EQ(asked.columns, (QStringList{"CustomerID", "Amount"}));
    ASSERT_EQ(page->flowGroups().size(), 1);
    // A copy, because its id is needed after the groups have been edited and removed.
    const FlowGroupConfig loop = page->flowGroups().first();
    EXPECT_TRUE(loop.id.startsWith("grp_"));
    EXPECT_EQ(loop.loopMode, MacroLoopMode::everyRow);
    EXPECT_EQ(page->flow().groups.at(0).at("loop").at("sourceColumn"), "CustomerID");
    EXPECT_FALSE(page->flow().saved);

    // Joining by a drop into the frame, after the question.
    page->moveTasksDuringDrag({{ids["C"], task("A").position + QPointF(0, 50)}});
    // C now lies 50 below A, at (40, 250), inside the frame around A and B. The empty result means
    // it may stay where it was dropped.
    EXPECT_EQ(page->flowGroupDropAfterDrag(ids["C"]), std::nullopt);
    EXPECT_EQ(dialogs.asked.value(0), "C -> Loop");
    EXPECT_EQ(page->flowGroups().first().memberTaskIds, idsOf("A B C"));
    // A task that may not join slides out of the frame instead.
    const QString loose = page->addTask({.type = "Sort Data", .position = task("A").position, .name = "Loose"});
    // Loose has no connections, so it cannot become a member. The result is the place to move it
    // to, and the unchanged count of questions shows that the user was not asked.
    const std::optional<QPointF> out = page->flowGroupDropAfterDrag(loose);
    ASSERT_TRUE(out.has_value());
    EXPECT_NE(*out, task("A").position);
    EXPECT_EQ(dialogs.asked.size(), 1);

    EXPECT_TRUE(page->editFlowGroup(loop.id));
    EXPECT_FALSE(dialogs.requests.last().isNew);
    // Editing replaces the settings of the same loop and does not make a new one.
    EXPECT_EQ(page->flowGroups().first().id, loop.id);
    page->ungroupFlowGroup(loop.id);
    EXPECT_TRUE(page->flowGroups().isEmpty());
    // Removing the loop leaves its tasks and their links as they were.
    EXPECT_EQ(connections(), "A>B B>C C>D X>A");
}

TEST_F(BuilderCanvasOpsTest, AutoLayoutIsOneUndoStepAndIgnoresASecondStart) {
    EXPECT_FALSE(page->beginAutoLayout().has_value());
    EXPECT_EQ(notices.value(0), "No tasks to layout. Please add some tasks first.");
    build("A:Open_Table B C", "A>B B>C");
    const QPointF before = task("C").position;
    const std::optional<QHash<QString, QPointF>> targets = page->beginAutoLayout();
    ASSERT_TRUE(targets.has_value());
    EXPECT_EQ(notices.last(), "Auto layout applied to 3 tasks");
    EXPECT_EQ(targets->value(ids["C"]), QPointF(418, 34));
    // Until finishAutoLayout is called the layout counts as running, and another start is refused.
    EXPECT_FALSE(page->beginAutoLayout().has_value()); // still gliding
    // Halfway from (40, 400) to (418, 34), so C passes through (229, 217). The single undo below
    // must return to the start and not to this point.
    page->autoLayoutFrame({{ids["C"], (before + targets->value(ids["C"])) / 2}});
    page->autoLayoutFrame(*targets);
    page->finishAutoLayout();
    EXPECT_EQ(task("C").position, QPointF(418, 34));
    EXPECT_FALSE(page->isAutoLayoutRunning());
    page->undo();
    EXPECT_EQ(task("C").position, before);
}

TEST_F(BuilderCanvasOpsTest, ATaskInsertedBetweenTwoMembersJoinsTheirLoop) {
    build("X:Open_Table A B C", "X>A A>B B>C");
    ASSERT_TRUE(page->createFlowGroupFromSelection(idsOf("A B")));
    QString inserted;
    // Links keep the order given to build, so index 1 is A>B, the link between the two members.
    ASSERT_TRUE(page->insertTaskOnConnection("Sort Data", {300, 300}, page->flow().connections.at(1), &inserted));
    ASSERT_EQ(page->flowGroups().size(), 1);
    // The new task takes its place between its neighbours in the member list and is not put at the
    // end.
    EXPECT_EQ(page->flowGroups().first().memberTaskIds, (QStringList{ids["A"], inserted, ids["B"]}));
    // Between a member and an outsider the loop stays as it was.
    QString outside;
    ASSERT_TRUE(page->insertTaskOnConnection("Sort Data", {500, 500}, {ids["B"], ids["C"], 0}, &outside));
    EXPECT_FALSE(page->flowGroups().first().memberTaskIds.contains(outside));
}
