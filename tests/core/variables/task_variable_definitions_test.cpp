/*
 * Checks which scalar variables a task yields, how they are named, and which table a Set Variable
 * task is probed against. Tasks are built in memory and passed through produced, which hands the
 * task and the ACL flag to the code under test. Comparisons mostly look at the qualified names in
 * order, and a few look at the data type, source column or base name. No database is opened, so
 * the expected types rest on the task type and its configuration text alone.
 */
#include "variables_fixtures.h"

#include "variables/acl_set_variable_naming.h"
#include "variables/set_variable_config.h"
#include "variables/task_variable_definitions.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using test::namedTask;
using test::qualifiedNames;

QList<TaskScalarVariable> produced(const RaruzazizTask &task, bool acl = false) {
    return TaskVariableDefinitions::variablesProducedBy(task, acl);
}

TEST(TaskVariableDefinitions, TaskKeyIsTrimmedNameOrId) {
    // The name is trimmed before use, and a name of blanks only falls back to the id, here "17".
    EXPECT_EQ(TaskVariableDefinitions::taskOutputTableKey(namedTask("17", "Count", " Task002 ")), "Task002");
    EXPECT_EQ(TaskVariableDefinitions::taskOutputTableKey(namedTask("17", "Count", "  ")), "17");
    // All six fields of the single variable are compared, so the values must stand in the order in
    // which TaskScalarVariable declares its members.
    EXPECT_EQ(
        produced(namedTask("17", "Count", " Task002 ")),
        QList<TaskScalarVariable>({{"vCount", "vCount.Task002", "Task002", "Task002", "record_count", "Integer"}}));
}

TEST(TaskVariableDefinitions, VariablesPerTypeAndMode) {
    struct Case {
        QString type, inputData;
        bool acl;
        QStringList names;
    };
    // For Total, the field list is split at commas, trimmed, and its empty parts dropped: " Amount
    // , Qty ,, " leaves two fields. One field gives plain vTotal, while two are numbered from 1.
    // In the ACL mode the number stays 1 and the field name tells the totals apart. Blank input
    // data gives no variables.
    const QList<Case> cases = {
        {"Count", "", true, {"COUNT1_Task7"}},
        {"Total", "Amount", false, {"vTotal.Task7"}},
        {"Total", " Amount , Qty ,, ", false, {"vTotal1.Task7", "vTotal2.Task7"}},
        {"Total", "", false, {}},
        {"Total", "Amount, Qty", true, {"TOTAL1_Amount_Task7", "TOTAL1_Qty_Task7"}},
        {"Statistics", "  ", false, {}},
        {"Statistics", "  ", true, {}},
        {"Statistics",
         "Amount",
         false,
         {"vRecordCount.Task7", "vMin.Task7", "vMax.Task7", "vAvg.Task7", "vSum.Task7", "vMedian.Task7", "vMode.Task7",
          "vStdDev.Task7", "vVariance.Task7"}},
        {"Statistics",
         "Amount",
         true,
         {"LOW1_Task7", "HIGH1_Task7", "RANGE1_Task7", "ABS1_Task7", "AVERAGE1_Task7", "MIN1_Task7", "MAX1_Task7",
          "TOTAL1_Task7", "COUNT1_Task7"}},
        {"External Script", "run.sh", false, {"vScriptStatus.Task7"}},
        {"External Script", "run.sh", true, {}},
        {"Sort Data", "Amount", false, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qualifiedNames(produced(namedTask("1", c.type, "Task7", c.inputData), c.acl)), c.names)
            << c.type.toStdString() << " " << c.inputData.toStdString() << " acl=" << c.acl;
    const QList<TaskScalarVariable> stats = produced(namedTask("1", "Statistics", "Task7", "Amount"), true);
    // The ACL list runs from LOW1 to COUNT1; the count is whole while the low value is a decimal.
    EXPECT_EQ(stats.last().dataType, "Integer");
    EXPECT_EQ(stats.first().dataType, "Decimal");
    EXPECT_EQ(stats.first().sourceColumnName, "LOW1");
    // Position 5 is vMedian, counting from vRecordCount at 0.
    EXPECT_EQ(produced(namedTask("1", "Statistics", "Task7", "Amount")).at(5).sourceColumnName, "median_value");
}

TEST(TaskVariableDefinitions, SetVariableEntriesFirstNameWins) {
    // Of four entries two survive: the second vA is a duplicate, and the last has a blank name. "
    // vB " is trimmed.
    const QString config =
        R"([{"name":"vA","value":"1","dataType":"Decimal"},{"name":"vA","value":"'x'"},{"name":" vB ","value":"2"},{"name":" ","value":"3"}])";
    const QList<TaskScalarVariable> list = produced(namedTask("1", "Set Variable", "Task004", config));
    ASSERT_EQ(qualifiedNames(list), QStringList({"vA.Task004", "vB.Task004"}));
    // The value 1 alone would read as Integer, so Decimal shows that a stated type goes before the
    // one taken from the literal.
    EXPECT_EQ(list.at(0).dataType, "Decimal");
    EXPECT_EQ(list.at(1).baseVariableName, "vB");
    EXPECT_EQ(list.at(1).sourceColumnName, "variable_value");
    EXPECT_TRUE(produced(namedTask("1", "Set Variable", "Task004", "  ")).isEmpty());
}

TEST(TaskVariableDefinitions, SetVariableTypesFromTheLiteral) {
    // An expression such as amount * 2 is not a literal and ends up as Text.
    const QList<std::pair<QString, QString>> cases = {
        {"42", "Integer"}, {"'Hello'", "Text"}, {"3.5", "Decimal"}, {"TRUE", "Logical"}, {"amount * 2", "Text"}};
    for (const auto &[value, type] : cases) {
        const QString config = serializeSetVariableConfig({{"vX", value}});
        EXPECT_EQ(produced(namedTask("1", "Set Variable", "Task4", config)).at(0).dataType, type)
            << value.toStdString();
    }
}

TEST(TaskVariableDefinitions, AclSuffixedSetVariableNames) {
    // The first name carries another task's suffix, so it is kept whole and gets no second one.
    // The second ends in this task's own key in other letter case: the base name loses the suffix,
    // while the qualified name keeps it as written.
    const QString config = serializeSetVariableConfig({{"vX_Task003", "1"}, {"vY_task004", "2"}});
    const QList<TaskScalarVariable> list = produced(namedTask("1", "Set Variable", "Task004", config));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).baseVariableName, "vX_Task003");
    EXPECT_EQ(list.at(0).qualifiedName, "vX_Task003");
    EXPECT_EQ(list.at(1).baseVariableName, "vY");
    EXPECT_EQ(list.at(1).qualifiedName, "vY_task004");
}

TEST(AclSetVariableNaming, Qualifies) {
    // A name gets the key appended unless it already ends in a task suffix or in the given key, in
    // any letter case. A blank key adds nothing, and a blank name stays empty.
    EXPECT_EQ(AclSetVariableNaming::qualify("Task002", " COUNT1 "), "COUNT1_Task002");
    EXPECT_EQ(AclSetVariableNaming::qualify("Task002", "COUNT1_task9"), "COUNT1_task9");
    EXPECT_EQ(AclSetVariableNaming::qualify(" ", "COUNT1"), "COUNT1");
    EXPECT_EQ(AclSetVariableNaming::qualify("Other", "X_other"), "X_other");
    EXPECT_EQ(AclSetVariableNaming::qualify("Task1", "  "), "");
    EXPECT_EQ(AclSetVariableNaming::displaySuffix("Task4", "vY_TASK4"), "vY");
    EXPECT_EQ(AclSetVariableNaming::displaySuffix("Task4", "vY_Task3"), "vY_Task3");
}

TEST(TaskVariableDefinitions, SourceTableForProbe) {
    QList<RaruzazizTask> tasks = {namedTask("a", "Open Table", "A", " Sales "), namedTask("b", "Sort Data", "B"),
                                  namedTask("s", "Set Variable", "S")};
    tasks[1].outputTableName = " Sorted ";
    RaruzazizTask &setVar = tasks[2];
    // Connections are tried in their order and an unknown id is passed over, so "a" answers first
    // here with its trimmed input data. With "b" in front, that task's trimmed output table name
    // is taken.
    setVar.inputConnections = {"missing", "a", "b"};
    EXPECT_EQ(TaskVariableDefinitions::sourceTableForVariableProbe(setVar, tasks), QString("Sales"));
    setVar.inputConnections = {"b", "a"};
    EXPECT_EQ(TaskVariableDefinitions::sourceTableForVariableProbe(setVar, tasks), QString("Sorted"));
    setVar.inputConnections = {};
    EXPECT_EQ(TaskVariableDefinitions::sourceTableForVariableProbe(setVar, tasks), std::nullopt);
}

} // namespace
} // namespace kto
