// Automatic layout positions: chains, branches, merges, compaction, cycles and bad input.

#include "canvas/flow_dag_layout_engine.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// Checks the grid positions that automatic layout gives to whole flows. Each flow is written as a
// short list of nodes and id pairs, which make and links turn into the engine's input, and
// expected places are written as column and row through cell. The engine takes connections and
// tasks in its constructor, where bad connections already fail, and compute returns one position
// per task id. The row rule for merges is also tested alone, through a static function that needs
// no flow.
struct Node {
    const char *id;
    const char *type;
    QPointF position; // decides the run order among ready tasks
};

QList<RaruzazizTask> make(std::initializer_list<Node> nodes) {
    QList<RaruzazizTask> tasks;
    for (const Node &n : nodes)
        tasks.append(RaruzazizTask({.id = n.id, .type = n.type, .name = n.id, .position = n.position}));
    return tasks;
}

QList<TaskConnection> links(std::initializer_list<std::pair<const char *, const char *>> pairs) {
    QList<TaskConnection> list;
    for (const auto &[from, to] : pairs)
        list.append({from, to, 0});
    return list;
}

// The first cell is at (18, 34) and the pitch is 200 both ways, so cell(2, 1) is (418, 234).
QPointF cell(int column, int row) { return {18.0 + 200 * column, 34.0 + 200 * row}; }

} // namespace

TEST(FlowDagLayoutEngine, PositionsForChainsBranchesAndMerges) {
    struct Case {
        const char *what;
        QList<RaruzazizTask> tasks;
        QList<TaskConnection> connections;
        QHash<QString, QPointF> expected;
    };
    // Columns follow the longest path from a root: j is linked directly to a but also comes after
    // b, so it stands in column 2. Stored positions do not carry over, as the single task moves
    // from (500, 500) to the first cell.
    const QList<Case> cases{
        {"one task", make({{"a", "Sort Data", {500, 500}}}), {}, {{"a", cell(0, 0)}}},
        {"chain",
         make({{"a", "Open Table", {0, 0}}, {"b", "Sort Data", {0, 300}}, {"c", "Sort Data", {900, 10}}}),
         links({{"a", "b"}, {"b", "c"}}),
         {{"a", cell(0, 0)}, {"b", cell(1, 0)}, {"c", cell(2, 0)}}},
        {"branch",
         make({{"a", "Open Table", {0, 0}}, {"b", "Sort Data", {300, 0}}, {"c", "Sort Data", {300, 300}}}),
         links({{"a", "b"}, {"a", "c"}}),
         {{"a", cell(0, 0)}, {"b", cell(1, 0)}, {"c", cell(1, 1)}}},
        {"join of a task and its own branch",
         make({{"a", "Open Table", {0, 0}}, {"b", "Sort Data", {300, 0}}, {"j", "Join Table", {600, 0}}}),
         links({{"a", "b"}, {"a", "j"}, {"b", "j"}}),
         {{"a", cell(0, 0)}, {"b", cell(1, 0)}, {"j", cell(2, 1)}}},
        {"join of two roots",
         make({{"r1", "Open Table", {0, 0}}, {"r2", "Open Table", {0, 300}}, {"x", "Join Table", {300, 0}}}),
         links({{"r1", "x"}, {"r2", "x"}}),
         {{"r1", cell(0, 0)}, {"r2", cell(0, 1)}, {"x", cell(1, 1)}}},
        {"separate roots stack without gaps",
         make({{"a", "Open Table", {0, 0}}, {"b", "Sort Data", {0, 100}}, {"c", "Open Table", {0, 200}}}),
         links({{"a", "b"}}),
         {{"a", cell(0, 0)}, {"b", cell(1, 0)}, {"c", cell(0, 1)}}},
    };
    for (const Case &c : cases) {
        const QHash<QString, QPointF> got = FlowDagLayoutEngine(c.connections, c.tasks).compute();
        EXPECT_EQ(got.size(), c.tasks.size()) << c.what;
        // A task absent from the result reads as (0, 0), which is no cell, so it fails here and
        // cannot pass unnoticed.
        for (auto it = c.expected.begin(); it != c.expected.end(); ++it)
            EXPECT_EQ(got.value(it.key()), it.value()) << c.what << ": " << it.key().toStdString();
    }
}

TEST(FlowDagLayoutEngine, PreferredMergeRows) {
    struct Case {
        QList<int> rows;
        const char *type;
        int expected;
    };
    // The merge rows fit one rule: take the highest input row and add one if several inputs share
    // it. So 0, 2, 2 gives 3 while 0, 1, 2 gives 2. Sort Data is not a merge type and stays at 3,
    // and an empty list gives 0.
    for (const Case &c : {Case{{0, 2, 2}, "Append", 3}, Case{{0, 1, 2}, "Append", 2}, Case{{1, 1}, "Join Table", 2},
                          Case{{4}, "Join Table", 4}, Case{{}, "Append", 0}, Case{{3, 3}, "Find and Replace", 4},
                          Case{{3, 3}, "Sort Data", 3}})
        EXPECT_EQ(FlowDagLayoutEngine::preferredMergeRowFor(c.rows, c.type), c.expected) << c.type;
}

TEST(FlowDagLayoutEngine, CycleTasksStandInASpareColumnAndBadConnectionsFail) {
    // A loaded flow may hold a cycle; its tasks are left out of the run order.
    const QList<RaruzazizTask> tasks = make({{"a", "Open Table", {0, 0}},
                                             {"b", "Sort Data", {300, 0}},
                                             {"c1", "Sort Data", {0, 300}},
                                             {"c2", "Sort Data", {300, 300}}});
    const QHash<QString, QPointF> got =
        FlowDagLayoutEngine(links({{"a", "b"}, {"c1", "c2"}, {"c2", "c1"}}), tasks).compute();
    EXPECT_EQ(got.value("a"), cell(0, 0));
    EXPECT_EQ(got.value("b"), cell(1, 0));
    // The chain fills columns 0 and 1, so the cycle's tasks go to the next free column, 2, stacked
    // from row 0.
    EXPECT_EQ(got.value("c1"), cell(2, 0));
    EXPECT_EQ(got.value("c2"), cell(2, 1));
    EXPECT_NE(got.value("c1"), got.value("a"));

    // The constructor itself throws; compute is never reached.
    EXPECT_THROW(FlowDagLayoutEngine(links({{"a", "missing"}}), tasks), std::runtime_error);
    EXPECT_TRUE(AutoLayoutManager::calculateLayout({}, {}).isEmpty());
}
