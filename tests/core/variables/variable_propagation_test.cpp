/*
 * Checks how variables produced by one task reach the tasks connected after it. The tests build a
 * small Flow, refresh it, and read the outcome from the scalarVariables of its tasks, where the
 * refresh leaves it. Some look directly at the order in which tasks are visited, since a task can
 * only pass on what it has already received. The later tests use a project database, from which
 * the aligned refresh takes data types.
 */
#include "variables_fixtures.h"

#include "../project/project_fixture.h"
#include "propagation/field_propagation_manager.h"
#include "variables/set_variable_config.h"
#include "variables/variable_propagation.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using test::Flow;
using test::qualifiedNames;

// Adds a task named after its key.
RaruzazizTask &addNamed(Flow &flow, const QString &id, const QString &type, const QString &name,
                        const QString &input = {}) {
    RaruzazizTask &task = flow.add(id, type, input);
    task.name = name;
    return task;
}

QStringList namesOf(Flow &flow, const QString &id) { return qualifiedNames(flow.task(id).scalarVariables); }

TEST(VariablePropagation, ChainCarriesVariablesDownstreamInDisplayOrder) {
    Flow flow;
    // Tasks are added with the end of the chain first, so a single walk in list order would reach
    // Task003 before its sources had anything to give.
    addNamed(flow, "300", "Extract Data", "Task003");
    addNamed(flow, "200", "Set Variable", "Task002", serializeSetVariableConfig({{"vLimit", "10"}, {"vA", "'x'"}}));
    addNamed(flow, "100", "Count", "Task001");
    addNamed(flow, "400", "Sort Data", "Lonely");
    // Built against creation order: the downstream tasks have the smaller ids... and come first in the list.
    flow.connect("100", "200");
    flow.connect("200", "300");
    VariablePropagation::refresh(flow.tasks, flow.connections);
    // The list is ordered by task and then by name: vA comes before vLimit although the
    // configuration names vLimit first.
    EXPECT_EQ(namesOf(flow, "300"), QStringList({"vCount.Task001", "vA.Task002", "vLimit.Task002"}));
    EXPECT_EQ(namesOf(flow, "100"), QStringList({"vCount.Task001"}));
    EXPECT_TRUE(namesOf(flow, "400").isEmpty());
}

TEST(VariablePropagation, DuplicateEdgesAndUnknownSourcesCountOnce) {
    Flow flow;
    addNamed(flow, "1", "Count", "Task001");
    addNamed(flow, "2", "Sort Data", "Task002");
    flow.connect("1", "2");
    // Put straight into the list, so that the same edge is there twice, followed by one whose
    // source id belongs to no task.
    flow.connections.append(TaskConnection{"1", "2"});
    flow.connections.append(TaskConnection{"ghost", "2"});
    VariablePropagation::refresh(flow.tasks, flow.connections);
    EXPECT_EQ(namesOf(flow, "2"), QStringList({"vCount.Task001"}));
    // Only duplicates are removed at this step. The unknown "ghost" stays in the ids and simply
    // adds no variables in the refresh.
    EXPECT_EQ(VariablePropagation::_incomingSourceIds(flow.task("2"), flow.connections), QStringList({"1", "ghost"}));
}

TEST(VariablePropagation, DiamondAndSharedKeys) {
    Flow flow;
    addNamed(flow, "1", "Count", "Task001");
    addNamed(flow, "2", "Count", "Task002");
    addNamed(flow, "3", "Count", "Task002"); // same key as task 2
    addNamed(flow, "4", "Sort Data", "Task004");
    flow.connect("1", "2");
    flow.connect("1", "3");
    flow.connect("2", "4");
    flow.connect("3", "4");
    // Sets task 3 apart from task 2 in its data, while both still yield vCount.Task002.
    flow.task("3").inputData = "marker";
    VariablePropagation::refresh(flow.tasks, flow.connections);
    // Task 1 is reached along two paths and two tasks yield the same qualified name, yet each name
    // is listed once.
    EXPECT_EQ(namesOf(flow, "4"), QStringList({"vCount.Task001", "vCount.Task002"}));
}

TEST(VariablePropagation, CycleMembersSeeEachOtherAfterTwoPasses) {
    Flow flow;
    addNamed(flow, "1", "Count", "Task001");
    addNamed(flow, "2", "Count", "Task002");
    addNamed(flow, "0", "Count", "Task000");
    flow.connect("1", "2");
    flow.connect("2", "1");
    const QList<RaruzazizTask *> order = VariablePropagation::_topologicalOrder(flow.tasks, flow.connections);
    ASSERT_EQ(order.size(), 3);
    // Task 0 has no incoming edge and is ready at once. Tasks 1 and 2 wait for each other, but
    // still appear in the order, the smaller id first.
    EXPECT_EQ(order.at(0)->id, "0");
    EXPECT_EQ(order.at(1)->id, "1");
    VariablePropagation::refresh(flow.tasks, flow.connections);
    // In a single pass task 1 would be handled before task 2 had produced anything, so
    // vCount.Task002 in its list needs the second one.
    EXPECT_EQ(namesOf(flow, "1"), QStringList({"vCount.Task001", "vCount.Task002"}));
    EXPECT_EQ(namesOf(flow, "2"), QStringList({"vCount.Task001", "vCount.Task002"}));
}

TEST(VariablePropagation, SmallestReadyIdAsTextComesFirst) {
    Flow flow;
    addNamed(flow, "9", "Count", "A");
    addNamed(flow, "10", "Count", "B");
    addNamed(flow, "5", "Count", "C");
    flow.connect("5", "9");
    const QList<RaruzazizTask *> order = VariablePropagation::_topologicalOrder(flow.tasks, flow.connections);
    QStringList ids;
    for (RaruzazizTask *task : order)
        ids.append(task->id);
    // Ids are compared as text, so "10" comes before "5"; by number the order would be 5, 9, 10.
    // Task 9 also has to wait for task 5.
    EXPECT_EQ(ids, QStringList({"10", "5", "9"}));
}

TEST(VariablePropagation, FieldRefreshRecomputesVariablesThroughTheManager) {
    Flow flow;
    addNamed(flow, "1", "Count", "Task001");
    addNamed(flow, "2", "Sort Data", "Task002");
    flow.connect("1", "2");
    FieldPropagationManager::refreshAllTaskFields(flow.tasks, flow.connections);
    EXPECT_EQ(namesOf(flow, "2"), QStringList({"vCount.Task001"}));
    // The last argument switches to ACL names. The old vCount.Task001 is gone afterwards, so a
    // refresh replaces the list instead of adding to it.
    FieldPropagationManager::refreshAllTaskFields(flow.tasks, flow.connections, true);
    EXPECT_EQ(namesOf(flow, "2"), QStringList({"COUNT1_Task001"}));
}

class AlignedVariablePropagation : public testing::ProjectFixture {};

TEST_F(AlignedVariablePropagation, TakesTypesFromTheDatabaseKeepingOrder) {
    // Set before the refresh under the qualified name, so the type can come from the stored value;
    // the expression given for vWhen below calls a function that does not exist.
    manager.execute("SET VARIABLE \"vWhen.Task002\" = DATE '2024-03-01'");
    Flow flow;
    addNamed(flow, "1", "Count", "Task001");
    // Each entry gets its type another way: vWhen from the session variable, vSum from evaluating
    // 1 + 2.5, vKept from its stated type in spite of the text literal, and vOther falls back to
    // Text because its column is unknown.
    addNamed(flow, "2", "Set Variable", "Task002",
             serializeSetVariableConfig({{"vWhen", "some_function_of(x)"},
                                         {"vSum", "1 + 2.5"},
                                         {"vKept", "'x'", QString("Integer")},
                                         {"vOther", "unknown_col"}}));
    addNamed(flow, "3", "Sort Data", "Task003");
    flow.connect("1", "2");
    flow.connect("2", "3");
    VariablePropagation::refreshAligned(flow.tasks, flow.connections, path, manager);
    const QList<TaskScalarVariable> &list = flow.task("3").scalarVariables;
    ASSERT_EQ(qualifiedNames(list),
              QStringList({"vCount.Task001", "vKept.Task002", "vOther.Task002", "vSum.Task002", "vWhen.Task002"}));
    EXPECT_EQ(list.at(1).dataType, "Integer");
    EXPECT_EQ(list.at(2).dataType, "Text");
    EXPECT_EQ(list.at(3).dataType, "Decimal");
    EXPECT_EQ(list.at(4).dataType, "Date");
    // The producing task itself gets the database type too, not just the task after it. Its own
    // list also begins with the inherited vCount, which puts vWhen at 4.
    EXPECT_EQ(flow.task("2").scalarVariables.at(4).dataType, "Date");
    // The caller's manager must still be open after the refresh.
    EXPECT_TRUE(manager.isOpen());
}

TEST_F(AlignedVariablePropagation, TypeProbeRunsOneStatementWithoutFileAccess) {
    const QString marker = dir.filePath("probe.csv");
    // The first value closes a bracket early and brings further statements with it; the second
    // calls read_csv. For both, the type must stay Text.
    for (const QString &value : {QStringLiteral("1); CREATE TABLE injected AS SELECT 1; SELECT (1"),
                                 QStringLiteral("(SELECT count(*) FROM read_csv('") + marker + QStringLiteral("'))")}) {
        Flow flow;
        addNamed(flow, "2", "Set Variable", "Task002", serializeSetVariableConfig({{"vX", value}}));
        VariablePropagation::refreshAligned(flow.tasks, flow.connections, std::nullopt, manager);
        EXPECT_EQ(flow.task("2").scalarVariables.at(0).dataType, "Text") << value.toStdString();
    }
    // The catalogue is searched by name, to see that the CREATE TABLE inside the first value did
    // not run.
    EXPECT_TRUE(manager.query("SELECT * FROM duckdb_tables() WHERE table_name = 'injected'").isEmpty());
}

} // namespace
} // namespace kto
