// Which connections the canvas allows, the refusal messages of a connection drag and the task types the
// connection task picker offers.

#include "canvas/connection_rules.h"
#include "canvas/task_picker_model.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// The id doubles as the name, and the tasks start without connections.
RaruzazizTask task(const QString &id, const QString &type) {
    return RaruzazizTask({.id = id, .type = type, .name = id});
}

// Links the tasks as the flow mirrors its connections.
void link(QList<RaruzazizTask> &tasks, QList<TaskConnection> &connections, int from, int to) {
    // The link is recorded three times: in the connection list and in the id lists of both tasks.
    // The rules are handed the tasks as well as the list, so a link missing from one of them would
    // describe a flow that cannot occur.
    connections.append({tasks[from].id, tasks[to].id, 0});
    tasks[from].outputConnections.append(tasks[to].id);
    tasks[to].inputConnections.append(tasks[from].id);
}

QStringList names(const QList<PaletteEntry> &entries) {
    QStringList out;
    for (const PaletteEntry &e : entries)
        out.append(e.name);
    return out;
}

} // namespace

// Checks the pair of types alone, without tasks or existing links. Direction matters: Extract Data
// may lead to Do SCRIPT but not follow it. An unknown type is treated as Open Table, which is why
// it may follow a Do SCRIPT, where few types are allowed.
TEST(ConnectionRules, TypeRulesByDisplayName) {
    struct Case {
        const char *source;
        const char *target;
        bool allowed;
    } cases[] = {
        {"Visualization", "Export to PNG", true}, {"Benford Analysis", "Export to PNG", true},
        {"Extract Data", "Export to PNG", false}, {"Visualization", "Sort Data", false},
        {"Do SCRIPT", "Open Table", true},        {"Do Flow", "Set Variable", true},
        {"External Script", "Do SCRIPT", true},   {"Do SCRIPT", "Import Data", true},
        {"Do SCRIPT", "Extract Data", false},     {"Extract Data", "Do SCRIPT", true},
        {"Do SCRIPT", "Export to PNG", false},    {"Some Future Type", "Extract Data", true}, // as Open Table
        {"Do SCRIPT", "Some Future Type", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(connectionTypesAllowed(c.source, c.target), c.allowed) << c.source << " -> " << c.target;
}

TEST(ConnectionRules, ReverseConnectionsSelfConnectionsAndCyclesAreRefusedWithTheirMessages) {
    QList<RaruzazizTask> tasks{task("a", "Open Table"), task("b", "Extract Data"), task("c", "Sort Data")};
    QList<TaskConnection> connections;
    link(tasks, connections, 0, 1); // a -> b
    EXPECT_FALSE(canConnectTasks(tasks[0], tasks[0], connections, tasks));
    // With a -> b in place, b -> a is refused as a direct way back. It would close a cycle too,
    // but the more specific message is given.
    EXPECT_FALSE(canConnectTasks(tasks[1], tasks[0], connections, tasks));
    EXPECT_EQ(connectionRefusalMessage(tasks[1], tasks[0], connections),
              "Invalid connection: Cannot connect a task back to its source.");
    link(tasks, connections, 1, 2); // b -> c
    // c -> a has no direct opposite link; it is refused because a already reaches c through b.
    EXPECT_FALSE(canConnectTasks(tasks[2], tasks[0], connections, tasks));
    EXPECT_EQ(connectionRefusalMessage(tasks[2], tasks[0], connections),
              "Invalid connection: This would create a circular dependency in the workflow.");
    // A second way forward from a to c closes no cycle, so it is allowed.
    EXPECT_TRUE(canConnectTasks(tasks[0], tasks[2], connections, tasks));

    const QList<RaruzazizTask> script{task("s", "Do SCRIPT"), task("e", "Extract Data"), task("t", "Set Variable"),
                                      task("v", "Visualization")};
    // With no links the message depends on the types alone. Do SCRIPT before Extract Data gets its
    // own text, and other pairs the general one. Set Variable may follow a script, so the second
    // call shows the general text also being returned when no particular rule is broken.
    EXPECT_EQ(connectionRefusalMessage(script[0], script[1], {}),
              "Invalid connection: After a Do Script, only another Do Script, Open Table, Import Data, or Set "
              "Variable can follow.");
    EXPECT_EQ(connectionRefusalMessage(script[0], script[2], {}),
              "Invalid connection: Connection rules prevent this connection.");
    EXPECT_EQ(connectionRefusalMessage(script[3], script[1], {}),
              "Invalid connection: Connection rules prevent this connection.");
}

TEST(ConnectionRules, DropTargetsNeedRoomForAnotherInput) {
    QList<RaruzazizTask> tasks{task("a", "Open Table"), task("b", "Open Table"), task("c", "Open Table"),
                               task("j", "Join Table"), task("p", "Append"),     task("i", "Open Table")};
    QList<TaskConnection> connections;
    // a and b feed both the join at index 3 and the append at index 4, so the two targets hold the
    // same inputs and differ only in how many they take.
    link(tasks, connections, 0, 3);
    link(tasks, connections, 1, 3);
    link(tasks, connections, 0, 4);
    link(tasks, connections, 1, 4);
    EXPECT_FALSE(acceptsConnectionDrop(tasks[2], tasks[3], connections, tasks)); // a full Join Table
    EXPECT_TRUE(acceptsConnectionDrop(tasks[2], tasks[4], connections, tasks));  // Append takes any number
    // A task is no target for its own drag.
    EXPECT_FALSE(acceptsConnectionDrop(tasks[2], tasks[2], connections, tasks));
    link(tasks, connections, 0, 5);
    EXPECT_FALSE(acceptsConnectionDrop(tasks[2], tasks[5], connections, tasks)); // its one input is taken
}

TEST(ConnectionRules, PickerOffersOnlyRibbonTypesTheRulesAllow) {
    const QStringList afterScript =
        names(connectableTaskTypesFor(task("s", "Do SCRIPT"), AppMode::Quindle, UiViewMode::viewFlow));
    // The order counts in this comparison: it is the order in which the picker lists the types.
    EXPECT_EQ(afterScript, QStringList({"Open Table", "Do SCRIPT", "Set Variable", "Import Data", "External Script"}));
    const QStringList afterChart =
        names(connectableTaskTypesFor(task("v", "Visualization"), AppMode::Quindle, UiViewMode::viewFlow));
    EXPECT_EQ(afterChart, QStringList({"Export to PNG"}));
    const QStringList afterTable =
        names(connectableTaskTypesFor(task("o", "Open Table"), AppMode::Quindle, UiViewMode::viewFlow));
    EXPECT_TRUE(afterTable.contains("Extract Data"));
    // Some of these are kept out by the connection rules: Export to PNG, for one, may not follow a
    // table.
    for (const char *hidden : {"Export to PNG", "Do Flow", "Python", "Macro", "Input", "Export to Excel"})
        EXPECT_FALSE(afterTable.contains(hidden)) << hidden;
    // The same source task as above in the other mode: the mode alone takes away types that were
    // offered before.
    const QStringList acl =
        names(connectableTaskTypesFor(task("o", "Open Table"), AppMode::ACL_Raruzaziz, UiViewMode::viewFlow));
    for (const char *hidden : {"Unique", "Do SCRIPT", "Find and Replace", "Visualization"})
        EXPECT_FALSE(acl.contains(hidden)) << hidden;
    EXPECT_TRUE(acl.contains("Join Table"));
}

TEST(TaskPickerModel, FilterHighlightAndConfirm) {
    TaskPickerModel model(connectableTaskTypesFor(task("o", "Open Table"), AppMode::Quindle, UiViewMode::viewFlow));
    const int all = int(model.filtered().size());
    // The steps below move the highlight to the third row, which needs more than three entries to
    // be a real move away from both ends.
    ASSERT_GT(all, 3);
    model.moveHighlight(-1); // up from the first row: the last
    EXPECT_EQ(model.highlightedIndex(), all - 1);
    // One step down from the last row wraps round to the first.
    model.moveHighlight(1);
    EXPECT_EQ(model.highlightedIndex(), 0);
    model.moveHighlight(2);
    model.setSearchText("   "); // spaces: everything, highlight back on the first row
    EXPECT_EQ(model.highlightedIndex(), 0);
    EXPECT_EQ(int(model.filtered().size()), all);
    // The search ignores case, and the single match is highlighted, so it can be confirmed without
    // moving.
    model.setSearchText("SORT");
    ASSERT_EQ(model.filtered().size(), 1);
    EXPECT_EQ(model.confirmSelection()->name, "Sort Data");
    model.setSearchText("no such type");
    // Confirming an empty list returns nothing, which callers have to check before they read a
    // name.
    EXPECT_FALSE(model.confirmSelection().has_value());
    // Wrapping round needs a row count above zero; with no rows the highlight must simply stay at
    // 0.
    model.moveHighlight(1); // nothing to move over
    EXPECT_EQ(model.highlightedIndex(), 0);
}

TEST(TaskPickerModel, PickerStaysEightPixelsInsideTheArea) {
    EXPECT_EQ(taskPickerTopLeft({100, 120}, {1200, 900}), QPointF(100, 120));
    // The far corner is pulled back: 1200 - 8 - 772 leaves a picker 420 wide, and 900 - 8 - 432
    // one 460 high.
    EXPECT_EQ(taskPickerTopLeft({1100, 800}, {1200, 900}), QPointF(772, 432));
    // This area is smaller than the picker: the right-hand limit would be 300 - 8 - 420 = -128.
    // The near margin of 8 has to win, so that the top left corner stays visible.
    EXPECT_EQ(taskPickerTopLeft({-20, 3}, {300, 300}), QPointF(8, 8));
}
