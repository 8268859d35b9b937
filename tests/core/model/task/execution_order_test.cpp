#include "model/flow/grid_snap.h"
#include "model/flow/workflow_loader.h"
#include "model/task/execution_order.h"
#include "model/task/kto_duplicate_name.h"
#include "model/task/task_traversal.h"
#include "core/model/task_fixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;
using kto::test::makeTask;

namespace {

struct Node {
    const char *id;
    double x, y;
};

QStringList orderOf(const QList<Node> &nodes, const QList<std::pair<const char *, const char *>> &edges) {
    QList<RaruzazizTask> tasks;
    for (const Node &n : nodes)
        tasks.append(makeTask(n.id, "Open Table", {n.x, n.y}));
    QList<TaskConnection> connections;
    for (const auto &[from, to] : edges)
        connections.append({from, to, 0});
    QStringList ids;
    for (const RaruzazizTask &task : determineExecutionOrder(tasks, connections))
        ids.append(task.id);
    return ids;
}

TEST(ExecutionOrder, KahnOrderWithTopThenLeftAmongReadyTasks) {
    struct Case {
        const char *label;
        QList<Node> nodes;
        QList<std::pair<const char *, const char *>> edges;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"empty", {}, {}, {}},
        {"unconnected by position", {{"a", 300, 100}, {"b", 100, 100}, {"c", 50, 200}}, {}, {"b", "a", "c"}},
        {"chain beats position", {{"A", 0, 500}, {"B", 0, 100}}, {{"A", "B"}}, {"A", "B"}},
        {"higher free task first", {{"A", 0, 500}, {"B", 0, 100}, {"C", 0, 50}}, {{"A", "B"}}, {"C", "A", "B"}},
        {"free task between", {{"A", 0, 100}, {"B", 0, 500}, {"C", 0, 300}}, {{"A", "B"}}, {"A", "C", "B"}},
        {"cycle and what it feeds left out",
         {{"a", 0, 0}, {"b", 0, 10}, {"c", 0, 20}, {"d", 0, 30}},
         {{"a", "b"}, {"b", "a"}, {"b", "c"}},
         {"d"}},
        {"self loop", {{"a", 0, 0}, {"b", 0, 10}}, {{"a", "a"}}, {"b"}},
        {"duplicate connection", {{"a", 0, 0}, {"b", 0, 10}, {"c", 0, 5}}, {{"a", "b"}, {"a", "b"}}, {"a", "c", "b"}},
        {"diamond",
         {{"A", 0, 0}, {"B", 200, 100}, {"C", 0, 100}, {"D", 0, 200}},
         {{"A", "B"}, {"A", "C"}, {"B", "D"}, {"C", "D"}},
         {"A", "C", "B", "D"}},
        {"equal positions keep list order", {{"z", 10, 10}, {"y", 10, 10}, {"x", 10, 10}}, {}, {"z", "y", "x"}},
        {"equal positions after release", {{"r", 0, 0}, {"q", 10, 10}, {"p", 10, 10}}, {{"r", "p"}}, {"r", "q", "p"}},
        {"unknown source blocks its target", {{"a", 0, 0}, {"b", 0, 10}}, {{"ghost", "b"}}, {"a"}},
        {"unknown target is ignored", {{"a", 0, 0}, {"b", 0, 10}}, {{"a", "ghost"}}, {"a", "b"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(orderOf(c.nodes, c.edges), c.expected) << c.label;
}

class Traversal : public ::testing::Test {
protected:
    // A diamond A -> B, A -> C, B -> D, C -> D, and E beside it.
    QList<RaruzazizTask> tasks = {makeTask("A", "Open Table"), makeTask("B", "Open Table"), makeTask("C", "Open Table"),
                                  makeTask("D", "Join Table"), makeTask("E", "Open Table")};
    QList<TaskConnection> connections = {{"A", "B", 0}, {"A", "C", 0}, {"B", "D", 0}, {"C", "D", 0}};

    static QStringList ids(const QList<const RaruzazizTask *> &found) {
        QStringList result;
        for (const RaruzazizTask *task : found)
            result.append(task->id);
        return result;
    }
};

TEST_F(Traversal, DownstreamIsDepthFirstEachTaskOnce) {
    EXPECT_EQ(ids(TaskTraversal::findDownstreamTasks(connections, tasks, tasks[0])), QStringList({"B", "D", "C"}));
    EXPECT_TRUE(TaskTraversal::findDownstreamTasks(connections, tasks, tasks[4]).isEmpty());
    connections.append({"D", "A", 0}); // a cycle back to the start includes it
    EXPECT_EQ(ids(TaskTraversal::findDownstreamTasks(connections, tasks, tasks[1])), QStringList({"D", "A", "B", "C"}));
    connections.append({"E", "ghost", 0});
    EXPECT_TRUE(TaskTraversal::findDownstreamTasks(connections, tasks, tasks[4]).isEmpty());
}

TEST_F(Traversal, MergePointsNeedCompletedInputsOutsideTheRun) {
    // "Run from here" on C runs C and D; D's other input B has not completed.
    const QList<RaruzazizTask> run = {tasks[2], tasks[3]};
    MergePointValidationResult result = TaskTraversal::validateMergePoints(connections, run, tasks);
    EXPECT_FALSE(result.isValid);
    EXPECT_EQ(result.message,
              "Cannot run from here: The following input tasks for merge points are not complete: Task B");

    tasks[1].status = TaskStatus::completed;
    result = TaskTraversal::validateMergePoints(connections, run, tasks);
    EXPECT_TRUE(result.isValid);
    EXPECT_EQ(result.message, "All merge points have complete inputs");

    tasks[1].status = TaskStatus::failed;
    const QList<RaruzazizTask> fromA = {tasks[0], tasks[1], tasks[2], tasks[3]};
    EXPECT_TRUE(TaskTraversal::validateMergePoints(connections, fromA, tasks).isValid);
}

TEST(GridSnap, RoundsToMultiplesOf40WithAWideBandAroundZero) {
    const std::pair<double, int> cases[] = {{29.9, 0},  {30, 40}, {69.9, 40}, {70, 80},     {-49, 0},
                                            {-50, -40}, {0, 0},   {110, 120}, {-89.9, -40}, {-90, -80}};
    for (const auto &[coordinate, grid] : cases)
        EXPECT_EQ(roundToNearest20(coordinate), grid) << coordinate;
}

TEST(DuplicateName, SmallestFreeVersionAfterTheBaseName) {
    struct Case {
        const char *name;
        QStringList existing;
        const char *expected;
    };
    const Case cases[] = {
        {"Report", {"Report v2", "Report v3"}, "Report v4"},
        {"Report v3", {"Report v2", "Report v3"}, "Report v4"},
        {"  Report V12 ", {}, "Report v2"},
        {"   ", {}, "Untitled v2"},
        {"v2", {}, "v2 v2"}, // the suffix needs a blank before it
        {"Report", {" report v2 "}, "Report v2"},
        {"Report", {"  Report v2  ", ""}, "Report v3"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nextKtoVersionedDuplicateName(c.name, c.existing), c.expected) << c.name;

    QStringList all;
    for (int n = 2; n <= 9999; ++n)
        all.append(QStringLiteral("X v%1").arg(n));
    EXPECT_EQ(nextKtoVersionedDuplicateName("X", all), "X v10000");
}

TEST(WorkflowLoaderTest, ReadsTheDocumentAndReportsEveryFailureWithThePath) {
    QTemporaryDir dir;
    auto write = [&](const char *name, const QByteArray &text) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return dir.filePath(name);
    };
    const QString good = write("good.json", R"({"tasks":[{"id":"1"}],"connections":[]})");
    const Json document = WorkflowLoader::loadWorkflowFromFile(good);
    EXPECT_EQ(WorkflowLoader::loadTasksFromWorkflowData(document).size(), 1);
    EXPECT_TRUE(WorkflowLoader::loadConnectionsFromWorkflowData(document).isEmpty());
    EXPECT_TRUE(WorkflowLoader::loadConnectionsFromWorkflowData(Json::object()).isEmpty());
    EXPECT_THROW(WorkflowLoader::loadTasksFromWorkflowData(Json::parse(R"({"tasks":[1]})")), std::runtime_error);
    EXPECT_THROW(WorkflowLoader::loadTasksFromWorkflowData(Json::parse(R"({"tasks":{}})")), std::runtime_error);

    const QString missing = dir.filePath("missing.json");
    const QString failing[] = {missing, write("bad.json", "{nope"), write("array.json", "[]")};
    for (const QString &path : failing) {
        try {
            WorkflowLoader::loadWorkflowFromFile(path);
            ADD_FAILURE() << "no failure for " << path.toStdString();
        } catch (const std::runtime_error &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("Error loading workflow from " + path + ": "))
                << error.what();
        }
    }
    try {
        WorkflowLoader::loadWorkflowFromFile(missing);
    } catch (const std::runtime_error &error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).endsWith("Workflow file does not exist: " + missing));
    }
}

} // namespace
