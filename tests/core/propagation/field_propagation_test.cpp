#include "model/codecs/join_table_config.h"
#include "propagation/connection_manager.h"
#include "propagation/field_propagation_engine.h"
#include "propagation/field_propagation_manager.h"
#include "propagation/field_propagation_rules.h"
#include "propagation/field_propagation_status.h"
#include "variables/variable_propagation.h"

#include "propagation_fixtures.h"

#include <gtest/gtest.h>

namespace kto {

using namespace test;

namespace {

QString joinConfig(const QString &primaryId, const QString &secondaryId, const QString &primaryFields,
                   const QString &secondaryFields) {
    return JoinTableConfig("Id", "Id", "INNER", primaryId, secondaryId, primaryFields, secondaryFields).serialize();
}

} // namespace

TEST(FieldPropagation, ChainCarriesFieldsToTheEnd) {
    Flow flow;
    flow.add("a", "Open Table", "t").setOutputFields(fieldsNamed({"Id", "Amount"}));
    flow.add("b", "Sort Data", "Id");
    flow.add("c", "Extract Data", "Amount");
    flow.connect("a", "b");
    flow.connect("b", "c");
    FieldPropagationManager::refreshAllTaskFields(flow.tasks, flow.connections);
    EXPECT_EQ(names(flow.task("b").outputFieldList), QStringList({"Id", "Amount"}));
    EXPECT_EQ(names(flow.task("c").outputFieldList), QStringList({"Amount"}));
    EXPECT_EQ(flow.task("c").fieldPropagationStatus, kFieldFlowComplete);
}

TEST(FieldPropagation, RenameUpstreamStopsAtTheTaskThatHoldsFields) {
    Flow flow;
    flow.add("a", "Open Table", "t").setOutputFields(fieldsNamed({"Id", "Amount"}));
    flow.add("b", "Sort Data", "Id");
    flow.add("c", "Comments", "note");
    flow.connect("a", "b");
    flow.connect("b", "c");
    FieldPropagationManager::refreshAllTaskFields(flow.tasks, flow.connections);

    flow.task("a").setOutputFields(fieldsNamed({"Id", "Total"}));
    FieldPropagationEngine::propagateFieldsToConnectedTasksRespectingModifiers(flow.task("a"), flow.tasks,
                                                                               flow.connections);
    EXPECT_EQ(names(flow.task("b").getPrimaryInputFields()), QStringList({"Id", "Amount"}));
    EXPECT_EQ(flow.task("b").fieldPropagationStatus, kFieldFlowNeedsAttention);
    EXPECT_EQ(names(flow.task("c").getPrimaryInputFields()), QStringList({"Id", "Amount"}));

    // A full refresh keeps the held fields of a task that waits for approval.
    FieldPropagationManager::refreshAllTaskFields(flow.tasks, flow.connections);
    EXPECT_EQ(names(flow.task("b").getPrimaryInputFields()), QStringList({"Id", "Amount"}));
    EXPECT_EQ(flow.task("b").fieldPropagationStatus, kFieldFlowNeedsAttention);
}

TEST(FieldPropagation, ReorderOnlyIsTakenOver) {
    Flow flow;
    flow.add("a", "Open Table", "t").setOutputFields(fieldsNamed({"Id", "Amount"}));
    flow.add("b", "Sort Data", "Id");
    flow.add("c", "Comments", "note");
    flow.connect("a", "b");
    flow.connect("b", "c");
    FieldPropagationManager::refreshAllTaskFields(flow.tasks, flow.connections);
    flow.task("a").setOutputFields(fieldsNamed({"Amount", "Id"}));
    FieldPropagationEngine::propagateFieldsToConnectedTasksRespectingModifiers(flow.task("a"), flow.tasks,
                                                                               flow.connections);
    EXPECT_EQ(names(flow.task("c").outputFieldList), QStringList({"Amount", "Id"}));
    EXPECT_EQ(flow.task("c").fieldPropagationStatus, kFieldFlowComplete);
}

// A into B and C, both into Join Table D, D into E: a change at A must reach E with both branches' fields.
TEST(FieldPropagation, DiamondJoinIsWalkedAgainWhenItsSecondInputChanges) {
    Flow flow;
    flow.add("a", "Open Table", "t").setOutputFields(fieldsNamed({"Id", "X"}));
    flow.add("b", "Sort Data", "Id");
    flow.add("c", "Sort Data", "Id");
    flow.add("d", "Join Table", joinConfig("b", "c", "Id,X", "X"));
    flow.add("e", "Comments", "note");
    flow.connect("a", "b");
    flow.connect("a", "c");
    flow.connect("b", "d");
    flow.connect("c", "d");
    flow.connect("d", "e");
    FieldPropagationManager::refreshAllTaskFields(flow.tasks, flow.connections);
    EXPECT_EQ(names(flow.task("e").outputFieldList), QStringList({"Id", "X", "X2"}));

    // Only types change, so every task takes the change over.
    FieldList numeric = {field("Id"), field("X", "Numeric")};
    flow.task("a").setOutputFields(numeric);
    FieldPropagationEngine::propagateFieldsToConnectedTasksRespectingModifiers(flow.task("a"), flow.tasks,
                                                                               flow.connections);
    const FieldList atEnd = flow.task("e").outputFieldList;
    ASSERT_EQ(names(atEnd), QStringList({"Id", "X", "X2"}));
    EXPECT_EQ(atEnd.at(1).type(), "Numeric");
    EXPECT_EQ(atEnd.at(2).type(), "Numeric"); // from the branch reached second
}

// A chain of joins, each taking the one before and a branch of a source of its own: every join ends with the
// fields of all the branches before it, and the full refresh walks all the sources in one walk: the task
// variables are refreshed once, not once for each source.
TEST(FieldPropagation, AFullRefreshWalksManySourcesTogetherAndRefreshesTheVariablesOnce) {
    constexpr int kJoins = 40;
    Flow flow;
    flow.add("s0", "Open Table", "t0").setOutputFields(fieldsNamed({"Id", "F0"}));
    QString previous = "s0";
    QStringList expected{"Id", "F0"};
    for (int i = 1; i <= kJoins; ++i) {
        const QString n = QString::number(i);
        flow.add("s" + n, "Open Table", "t" + n).setOutputFields({field("Id"), field("F" + n)});
        flow.add("b" + n, "Sort Data", "Id");
        flow.add("j" + n, "Join Table", joinConfig(previous, "b" + n, expected.join(','), "F" + n));
        flow.connect("s" + n, "b" + n);
        flow.connect(previous, "j" + n);
        flow.connect("b" + n, "j" + n);
        previous = "j" + n;
        expected.append("F" + n);
    }
    flow.add("end", "Comments", "note");
    flow.connect(previous, "end");
    int refreshes = 0;
    setVariableRefresh([&](QList<RaruzazizTask> &, const QList<TaskConnection> &, bool) { ++refreshes; });
    FieldPropagationManager::refreshAllTaskFields(flow.tasks, flow.connections);
    setVariableRefresh(&VariablePropagation::refresh);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(names(flow.task("end").outputFieldList), expected);
    EXPECT_EQ(flow.task("end").fieldPropagationStatus, kFieldFlowComplete);
}

// A cycle, possible only in a loaded document: the walk ends, each task on it walked from once.
TEST(FieldPropagation, ACycleIsWalkedOnceAndEnds) {
    Flow flow;
    flow.add("a", "Open Table", "t").setOutputFields(fieldsNamed({"Id", "X"}));
    flow.add("b", "Sort Data", "Id");
    flow.add("c", "Sort Data", "Id");
    flow.connect("a", "b");
    flow.connect("b", "c");
    flow.connect("c", "b");
    FieldPropagationEngine::propagateFieldsToConnectedTasksRespectingModifiers(flow.task("a"), flow.tasks,
                                                                               flow.connections);
    EXPECT_EQ(names(flow.task("c").outputFieldList), QStringList({"Id", "X"}));
}

TEST(FieldPropagation, ResyncOrderIsTopological) {
    Flow flow;
    flow.add("c", "Comments", "x");
    flow.add("b", "Sort Data", "x");
    flow.add("a", "Open Table", "t");
    flow.connect("a", "b");
    flow.connect("b", "c");
    QStringList order;
    for (const RaruzazizTask *task : FieldPropagationManager::_getTasksInExecutionOrder(flow.tasks))
        order.append(task->id);
    EXPECT_EQ(order, QStringList({"a", "b", "c"}));
}

TEST(FieldPropagation, AppendWithAnEmptyInput) {
    Flow flow;
    flow.add("a", "Open Table", "t").setOutputFields(fieldsNamed({"b", "A"}));
    flow.add("b", "Open Table", "u");
    flow.add("c", "Open Table", "v").setOutputFields(fieldsNamed({"a", "b"}));
    flow.add("d", "Append", "a,b,c|SOURCETABLE");
    flow.add("e", "Count");
    flow.connect("a", "d");
    flow.connect("b", "d");
    flow.connect("c", "d");
    flow.connect("d", "e");
    FieldPropagationManager::refreshAllTaskFields(flow.tasks, flow.connections);
    EXPECT_EQ(flow.task("d").inputFieldLists.size(), 2);
    EXPECT_EQ(names(flow.task("d").outputFieldList), QStringList({"A", "SOURCETABLE", "a", "b"}));
    EXPECT_EQ(flow.task("e").fieldPropagationStatus, kFieldFlowComplete);
}

TEST(FieldPropagation, JoinOutputFieldsWithClashesAndMatchScores) {
    RaruzazizTask join = makeTask("j", "Join Table");
    join.inputConnections = {"p", "s"};
    join.inputFieldLists = {fieldsNamed({"Amount", "Amount2", "MatchScore"}), fieldsNamed({"Amount", "Name"})};
    FuzzyMatchConfig score = FuzzyMatchConfig::defaults().copyWith({}, {}, {}, {}, {}, true);
    JoinTableConfig config("", "", "INNER", "p", "s", "Amount,Amount2,MatchScore,Gone", "Amount,Name",
                           JoinConditionMode::advanced,
                           {JoinCondition("Name", "Fuzzy", "Name", score), JoinCondition("Id", "=", "Id"),
                            JoinCondition("Code", "Fuzzy", "Code", score)});
    join.inputData = config.serialize();
    const FieldList out = FieldPropagationRules::_calculateJoinTableOutputFields(join);
    EXPECT_EQ(names(out), QStringList({"Amount", "Amount2", "MatchScore", "Gone", "Amount3", "Name", "MatchScore_",
                                       "MatchScore2"}));
    EXPECT_EQ(out.at(3).type(), "Unknown");
    EXPECT_EQ(out.last(), AclField("MatchScore2", "Numeric", 0, 12, 4));

    join.inputData = JoinTableConfig("", "", "INNER", "gone", "s", "Amount", "Name").serialize();
    EXPECT_EQ(names(FieldPropagationRules::_calculateJoinTableOutputFields(join)), QStringList({"Name"}));
    join.inputData = JoinTableConfig("", "", "INNER", "p", "s", "", "").serialize();
    EXPECT_TRUE(FieldPropagationRules::_calculateJoinTableOutputFields(join).isEmpty());
}

TEST(FieldPropagation, SmartSetIncomingFieldsParksRenames) {
    RaruzazizTask join = makeTask("j", "Join Table");
    join.inputConnections = {"p", "s"};
    join.inputFieldLists = {fieldsNamed({"A", "B"})};
    join.fieldPropagationStatus = kFieldFlowComplete;
    FieldPropagationRules::smartSetIncomingFields(join, "p", fieldsNamed({"B", "A"}));
    EXPECT_EQ(names(join.inputFieldLists.first()), QStringList({"B", "A"}));
    FieldPropagationRules::smartSetIncomingFields(join, "p", fieldsNamed({"A", "C"}));
    EXPECT_EQ(names(join.inputFieldLists.first()), QStringList({"B", "A"}));
    EXPECT_TRUE(join.incomingComparisonFields.contains("p"));
    EXPECT_EQ(join.fieldPropagationStatus, kFieldFlowNeedsAttention);

    RaruzazizTask single = makeTask("x", "Sort Data");
    single.setPrimaryInputFields(fieldsNamed({"A"}));
    FieldPropagationRules::smartSetIncomingFields(single, "p", fieldsNamed({"Z"}));
    EXPECT_EQ(names(single.getPrimaryInputFields()), QStringList({"A"}));
    EXPECT_TRUE(single.incomingComparisonFields.contains("p"));
}

TEST(FieldPropagation, AcceptPendingJoinChangesPadsTheLists) {
    Flow flow;
    flow.add("p", "Open Table", "t").setOutputFields(fieldsNamed({"A"}));
    flow.add("s", "Open Table", "u").setOutputFields(fieldsNamed({"B"}));
    RaruzazizTask &join = flow.add("j", "Join Table", joinConfig("p", "s", "A", "B"));
    flow.connect("p", "j");
    flow.connect("s", "j");
    flow.task("j").incomingComparisonFields.insert("s", fieldsNamed({"C"}));
    (void)join;
    FieldPropagationManager::acceptJoinTableIncomingFieldChanges(flow.task("j"), flow.tasks, flow.connections);
    const RaruzazizTask &j = flow.task("j");
    ASSERT_EQ(j.inputFieldLists.size(), 2);
    EXPECT_TRUE(j.inputFieldLists.at(0).isEmpty());
    EXPECT_EQ(names(j.inputFieldLists.at(1)), QStringList({"C"}));
    EXPECT_EQ(j.fieldPropagationStatus, kFieldFlowComplete);
}

TEST(FieldPropagation, NewConnectionRules) {
    Flow flow;
    flow.add("a", "Open Table", "t").setOutputFields(fieldsNamed({"Id", "Amount"}));
    flow.add("r", "Running Totals");
    flow.add("x", "Export to Excel");
    flow.connect("a", "r");
    flow.connect("a", "x");
    ConnectionManager::handleNewConnection(flow.task("a"), flow.task("r"), flow.tasks, flow.connections);
    EXPECT_EQ(names(flow.task("r").getPrimaryInputFields()), QStringList({"Id", "Amount"}));
    EXPECT_TRUE(flow.task("r").outputFieldList.isEmpty());
    EXPECT_EQ(flow.task("r").fieldPropagationStatus, kFieldFlowComplete);

    ConnectionManager::_applyNewConnectionRules(flow.task("x"), flow.task("a"));
    EXPECT_EQ(names(flow.task("x").getPrimaryInputFields()), QStringList({"Id", "Amount"}));
    EXPECT_TRUE(flow.task("x").outputFieldList.isEmpty());
}

TEST(FieldPropagation, DeletingAJoinInputKeepsTheRemainingListFirst) {
    Flow flow;
    flow.add("p", "Open Table", "t").setOutputFields(fieldsNamed({"A"}));
    flow.add("s", "Open Table", "u").setOutputFields(fieldsNamed({"B"}));
    flow.add("j", "Join Table", joinConfig("p", "s", "A", "B"));
    flow.connect("p", "j");
    flow.connect("s", "j");
    FieldPropagationManager::refreshAllTaskFields(flow.tasks, flow.connections);
    flow.connections.removeFirst();
    flow.task("j").inputConnections.removeFirst();
    ConnectionManager::handleConnectionDeletion(flow.task("j"), flow.tasks, flow.connections);
    ASSERT_EQ(flow.task("j").inputFieldLists.size(), 1);
    EXPECT_EQ(names(flow.task("j").inputFieldLists.first()), QStringList({"B"}));
}

TEST(FieldPropagationStatusRules, ByTaskType) {
    Flow flow;
    flow.add("up", "Open Table", "t").setOutputFields({field("A"), AclField("I", "Ignore", 2, 1)});
    struct Case {
        const char *type;
        bool connected;
        bool inputs;
        bool outputs;
        const char *inputData;
        const char *expected;
    };
    const Case cases[] = {
        {"Crosstab", true, true, false, "x", "Complete"},
        {"Cross Tab", true, true, true, "x", "Needs attention"},
        {"Extract Data", true, true, false, "x", "Needs attention"},
        {"Summarize", true, true, false, "x", "Complete"},
        {"Do SCRIPT", false, false, false, "Load", "Complete"},
        // A task whose step cannot do its work keeps its mark while connected, until it is configured.
        {"Do SCRIPT", false, false, false, "", "Needs attention"},
        {"Do Flow", false, false, false, R"({"flowId":"f1","flowName":" "})", "Needs attention"},
        {"External Script", false, false, false, " ", "Needs attention"},
        {"Visualization", true, true, false, R"({"visualizationName":"Chart","config":{"chartType":"bar"}})",
         "Needs attention"},
        {"Visualization", true, true, false,
         R"({"visualizationName":"Chart","config":{"chartType":"bar","categoryField":"A","valueField":"A"}})",
         "Complete"},
        {"Define Field", true, true, true, "", "Needs attention"},
        {"Define Field", true, true, true, "Doubled|A * 2", "Complete"},
        {"Unique", true, true, false, "", "Needs attention"},
        {"Unpivot", true, true, false, "", "Needs attention"},
        {"Text to Columns", true, true, false, "", "Needs attention"},
        {"Set Variable", false, false, false, "", "Complete"},
        {"Set Variable", true, false, false, "", "Needs attention"},
        // A Join or Find and Replace that does not name two tasks of the flow cannot be written.
        {"Join Table", false, false, false, "", "Needs attention"},
        {"Join Table", false, false, false, "A|A|INNER|up|gone||", "Needs attention"},
        {"Join Table", false, false, false, "A|A|INNER|up|up||", "Complete"},
        {"Find and Replace", true, true, false, "", "Needs attention"},
        {"Benford Analysis", true, true, true, "  ", "Needs attention"},
        {"Export to Excel", true, true, false, "/reports/out.xlsx", "Complete"},
        {"Export to Excel", true, true, false, "", "Needs attention"}, // nowhere to write it
        {"Append", true, false, false, "", "Complete"},
    };
    for (const Case &c : cases) {
        RaruzazizTask task = makeTask("t", c.type, {}, c.inputData);
        if (c.connected)
            task.inputConnections = {"up"};
        if (c.inputs)
            task.setPrimaryInputFields({field("A")}); // the upstream "Ignore" field takes no part
        if (c.outputs)
            task.setOutputFields({field("A")});
        EXPECT_EQ(FieldPropagationStatus::_determineFieldPropagationStatus(task, flow.tasks), c.expected) << c.type;
    }
}

TEST(FieldPropagationStatusRules, Comparisons) {
    const FieldList a = {AclField("A", "NUMBER", 1, 1, 0)};
    EXPECT_TRUE(FieldPropagationStatus::_areFieldListsEqual(a, {AclField("A", "Numeric", 5, 9, 0)}));
    EXPECT_FALSE(FieldPropagationStatus::_areFieldListsEqual(a, {AclField("A", "Numeric", 1, 1)}));
    EXPECT_TRUE(
        FieldPropagationStatus::areFieldListsEqualByUniqueNames(fieldsNamed({"A", "B", "A"}), fieldsNamed({"B", "A"})));
    QList<RaruzazizTask> tasks = {makeTask("1", "Sort Data"), makeTask("2", "Sort Data")};
    tasks[1].fieldPropagationStatus = kFieldFlowComplete;
    EXPECT_EQ(FieldPropagationErrorManager::getFieldPropagationErrorCount(tasks), 1);

    struct Never : ClearFieldErrorsConfirmation {
        int asked = 0;
        bool confirmClearFieldErrors(const QStringList &) override { return ++asked > 0; }
    } confirmation;
    EXPECT_FALSE(FieldPropagationErrorManager::showClearFieldErrorsDialog(confirmation, {}));
    EXPECT_EQ(confirmation.asked, 0);
    EXPECT_TRUE(FieldPropagationErrorManager::showClearFieldErrorsDialog(
        confirmation, FieldPropagationErrorManager::describeFieldPropagationErrors(tasks)));
}

} // namespace kto

namespace kto {

// A type's rules run only over a count of input lists the type can take; any other count keeps the
// outputs, warns on the console and refreshes the task's field status.
TEST(FieldPropagation, RulesRunOnlyOverTheInputCountTheTypeTakes) {
    struct Case {
        const char *type;
        QList<FieldList> inputs;
        QStringList outputs;
        bool warned;
    };
    const FieldList ab = test::fieldsNamed({"A", "B"});
    const FieldList c = test::fieldsNamed({"C"});
    const std::vector<Case> cases{
        {"Sort Data", {ab}, {"A", "B"}, false},    {"Sort Data", {ab, c}, {"Old"}, true},
        {"Sort Data", {}, {"Old"}, true},          {"Sample", {c, ab}, {"Old"}, true},
        {"Define Field", {ab, ab}, {"Old"}, true},
    };
    for (const Case &k : cases) {
        RaruzazizTask task = test::makeTask("T1", k.type);
        task.inputFieldLists = k.inputs;
        task.setOutputFields(test::fieldsNamed({"Old"}));
        ::testing::internal::CaptureStdout();
        FieldPropagationManager::applyFieldPropagationRules(task);
        const QString printed = QString::fromStdString(::testing::internal::GetCapturedStdout());
        EXPECT_EQ(test::names(task.getOutputFields()), k.outputs) << k.type << " over " << k.inputs.size();
        EXPECT_EQ(printed.contains("Warning: Task Task T1 has invalid input field configuration"), k.warned)
            << k.type << " over " << k.inputs.size() << ": " << printed.toStdString();
    }
}

} // namespace kto
