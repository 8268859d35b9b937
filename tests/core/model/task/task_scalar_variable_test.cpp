#include "model/task/task_scalar_variable.h"

#include "core/model/qt_print.h"
#include "text/json.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

TaskScalarVariable var(const QString &qualified, const QString &key, const QString &column = "record_count") {
    return {baseNameFromQualifiedOrPlain(qualified), qualified, key, key, column, "Integer"};
}

QStringList qualifiedNames(const QList<TaskScalarVariable> &list) {
    QStringList names;
    for (const TaskScalarVariable &v : list)
        names.append(v.qualifiedName);
    return names;
}

TEST(TaskScalarVariableNames, SplitsQualifiedNames) {
    struct Case {
        QString name, base;
        std::optional<QString> key;
    };
    const QList<Case> cases = {
        {" vCount.Task002 ", "vCount", QString("Task002")},
        {"vTotal2.Task005", "vTotal2", QString("Task005")},
        {"a.b.Task3", "a.b", QString("Task3")},
        {".Task3", ".Task3", QString("Task3")}, // the only "." first: the whole name is the base
        {"vX.", "vX", std::nullopt},            // ends with ".": no key
        {"plain", "plain", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(baseNameFromQualifiedOrPlain(c.name), c.base) << c.name.toStdString();
        EXPECT_EQ(taskKeySuffixFromQualifiedName(c.name), c.key) << c.name.toStdString();
    }
}

TEST(TaskScalarVariableNames, ReadsTaskOrdinals) {
    EXPECT_EQ(taskOrdinalFromTaskKey("Task002"), 2);
    EXPECT_EQ(taskOrdinalFromTaskKey(" task10b "), 10);
    EXPECT_EQ(taskOrdinalFromTaskKey("Other"), std::nullopt);
    EXPECT_EQ(taskOrdinalFromTaskKey("Task"), std::nullopt);
    EXPECT_EQ(taskOrdinalFromTaskKey("Task99999999999999999999999"), std::nullopt);
}

TEST(TaskScalarVariableNames, RecognisesTaskQualifiedNames) {
    EXPECT_TRUE(isTaskQualifiedFlowVariableName("vX.Task3"));
    EXPECT_TRUE(isTaskQualifiedFlowVariableName("vX.task3_Task12 "));
    EXPECT_FALSE(isTaskQualifiedFlowVariableName("vX_Task3"));
    EXPECT_FALSE(isTaskQualifiedFlowVariableName("vX.Other"));
}

TEST(TaskScalarVariableDisplay, OrdersByTaskOrdinalThenKeyThenBaseName) {
    QList<TaskScalarVariable> list = {var("vC.Other", "Other"), var("vB.Task10", "Task10"), var("vb.Task2", "Task2"),
                                      var("vA.Task2", "Task2")};
    sortTaskScalarVariablesForDisplay(list);
    EXPECT_EQ(qualifiedNames(list), QStringList({"vA.Task2", "vb.Task2", "vB.Task10", "vC.Other"}));
}

TEST(TaskScalarVariableDisplay, AclNamesFallBackToTheirSourceTask) {
    QList<TaskScalarVariable> list = {var("COUNT1_Task10", "Task10"), var("LOW1_Task7", "Task7"),
                                      var("HIGH1_Task7", "Task7")};
    sortTaskScalarVariablesForDisplay(list);
    EXPECT_EQ(qualifiedNames(list), QStringList({"HIGH1_Task7", "LOW1_Task7", "COUNT1_Task10"}));
}

TEST(TaskScalarVariableDisplay, MergeTakesLiveTypesAndDropsBlankNames) {
    const QList<TaskScalarVariable> merged = mergePropagatedWithLiveFlowVariableNames(
        {var("vLimit.Task4", "Task4"), var("  ", "Task1"), var("vCount.Task2", "Task2")},
        {{"vlimit.task4", " BIGINT "}, {"vcount.task2", "  "}});
    ASSERT_EQ(qualifiedNames(merged), QStringList({"vCount.Task2", "vLimit.Task4"}));
    EXPECT_EQ(merged.at(0).dataType, "Integer");
    EXPECT_EQ(merged.at(1).dataType, "BIGINT");
}

TEST(TaskScalarVariableRecord, DerivedTextsAndJson) {
    const TaskScalarVariable count = var("vCount.Task2", "Task2");
    EXPECT_EQ(count.sqlSourceHint(), "SQL column \"record_count\" in table \"Task2\"");
    EXPECT_EQ(count.displayLabel(), "vCount.Task2    Variable, Integer");
    EXPECT_EQ(var("vX.Task4", "Task4", "variable_value").sqlSourceHint(),
              "DuckDB session variable (Set Variable task)");
    EXPECT_EQ(count.copyWith(std::nullopt), count);
    EXPECT_EQ(count.copyWith(QString("Text")).dataType, "Text");
    EXPECT_EQ(count.toJson().dump(),
              R"({"baseVariableName":"vCount","qualifiedName":"vCount.Task2","sourceTaskId":"Task2",)"
              R"("sourceTableName":"Task2","sourceColumnName":"record_count","dataType":"Integer"})");
}

} // namespace
} // namespace kto
