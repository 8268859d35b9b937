#include "importers/import_data_table_name.h"
#include "sqlgen/sql_utils.h"

#include "core/sqlgen/sqlgen_fixtures.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;

TEST(QuoteTableName, QuotesEverythingButOneWellFormedQuotedIdentifier) {
    const struct {
        QString name;
        QString quoted;
    } cases[] = {
        {"", ""},
        {"Sales", "\"Sales\""},
        {" Sales ", "\" Sales \""},
        {"a\"b", "\"a\"\"b\""},
        {"\"Sales\"", "\"Sales\""},
        {"\"a\"\"b\"", "\"a\"\"b\""},
        // Not one well-formed identifier: quoted as a name, so it cannot close the quotes early.
        {"\"", "\"\"\"\""},
        {"\"a\"; DROP TABLE x; --\"", "\"\"\"a\"\"; DROP TABLE x; --\"\"\""},
        {"\"a\".\"b\"", "\"\"\"a\"\".\"\"b\"\"\""},
        {"[Price]", "\"[Price]\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quoteTableName(c.name), c.quoted) << c.name.toStdString();
    EXPECT_EQ(quoteFieldName("x y"), "\"x y\"");
}

TEST(QuoteFlowVariableName, QualifiesOnceByTheTaskKey) {
    EXPECT_EQ(quoteFlowVariableName(" vCount ", "Task002"), "\"vCount.Task002\"");
    EXPECT_EQ(quoteFlowVariableName("vTotal.TASK007", "Task009"), "\"vTotal.TASK007\"");
    EXPECT_EQ(quoteFlowVariableName("v.Task005_Task001", "Task009"), "\"v.Task005_Task001\"");
    EXPECT_EQ(quoteFlowVariableName("vCount", " "), "\"vCount\"");
}

TEST(SqlCommentText, LineBreaksCannotEndTheComment) {
    EXPECT_EQ(sqlCommentLine("a\nDROP TABLE x;\r\nb\rc"), "-- a DROP TABLE x; b c\n");
}

TEST(TableNames, OwnTableByTaskType) {
    EXPECT_EQ(getTableNameForTask(genTask({.id = "1", .type = TaskType::openTable, .inputData = "Sales"}), nullptr),
              "Sales");
    EXPECT_EQ(
        getTableNameForTask(genTask({.id = "1", .type = TaskType::sortData, .outputTableName = " Out "}), nullptr),
        " Out ");
    EXPECT_EQ(getTableNameForTask(genTask({.id = "1", .type = TaskType::macro, .outputTableName = "Out", .name = "M"}),
                                  nullptr),
              "M");
    EXPECT_EQ(getTableNameForTask(genTask({.id = "1", .type = TaskType::sortData, .name = "Task001"}), nullptr),
              "Task001");
}

TEST(TableNames, InputTableSkipsPassThroughTasks) {
    const QList<GenTask> tasks{
        genTask({.id = "o", .type = TaskType::openTable, .inputData = "Sales", .targets = {"d"}}),
        genTask({.id = "d", .type = TaskType::count, .targets = {"c"}}),
        genTask({.id = "c", .type = TaskType::comments, .targets = {"e"}}),
        genTask({.id = "e", .type = TaskType::extractData}),
        genTask({.id = "lone", .type = TaskType::defineField, .targets = {"e2"}, .outputTableName = "DF"}),
        genTask({.id = "e2", .type = TaskType::extractData}),
        genTask({.id = "mac", .type = TaskType::macro, .outputTableName = "ignored", .name = "Macro1"}),
    };
    EXPECT_EQ(getTableNameForTask(tasks[3], &tasks[2], &tasks), "Sales");
    EXPECT_EQ(getTableNameForTask(tasks[5], &tasks[4], &tasks), "DF");
    EXPECT_EQ(getTableNameForTask(tasks[3], &tasks[6], &tasks), "Macro1");
    // Without the task list the pass-through task itself is read.
    EXPECT_EQ(getTableNameForTask(tasks[3], &tasks[2]), "c");
    EXPECT_EQ(findOriginalTableBeforeInPlaceModifiers(tasks[2], &tasks[1], tasks), "Sales");
    EXPECT_EQ(findOriginalTableBeforeInPlaceModifiers(tasks[2], nullptr, tasks), "c");
}

TEST(TableNames, DefineFieldAfterOpenTableOwnsACopy) {
    const QList<GenTask> tasks{
        genTask({.id = "o", .type = TaskType::openTable, .inputData = "Sales", .targets = {"c"}}),
        genTask({.id = "c", .type = TaskType::comments, .targets = {"d1"}}),
        genTask({.id = "d1", .type = TaskType::defineField, .targets = {"d2"}}),
        genTask({.id = "d2", .type = TaskType::defineField, .targets = {"e"}}),
        genTask({.id = "e", .type = TaskType::extractData}),
    };
    EXPECT_TRUE(defineFieldCopiesSourceTable(tasks[2], tasks));
    EXPECT_FALSE(defineFieldCopiesSourceTable(tasks[3], tasks)); // its input is already the flow's copy
    EXPECT_EQ(findOriginalTableBeforeInPlaceModifiers(tasks[2], &tasks[1], tasks), "Sales");
    EXPECT_EQ(findOriginalTableBeforeInPlaceModifiers(tasks[3], &tasks[2], tasks), "d1");
    EXPECT_EQ(getTableNameForTask(tasks[4], &tasks[3], &tasks), "d1");
}

TEST(TableNames, PassThroughCycleEnds) {
    const QList<GenTask> tasks{
        genTask({.id = "a", .type = TaskType::comments, .targets = {"b"}}),
        genTask({.id = "b", .type = TaskType::comments, .targets = {"a", "x"}}),
        genTask({.id = "x", .type = TaskType::extractData}),
    };
    EXPECT_FALSE(getTableNameForTask(tasks[2], &tasks[1], &tasks).isEmpty());
    EXPECT_EQ(findOriginalTableBeforeInPlaceModifiers(tasks[2], &tasks[1], tasks), "b");
}

TEST(TableNames, ImportDataFileNames) {
    auto import = [](const QString &input, const QString &output) {
        return getImportDataOutputTableName(genTask({.id = "i",
                                                     .type = TaskType::importData,
                                                     .inputData = input,
                                                     .outputTableName = output,
                                                     .name = "Task 3"}));
    };
    EXPECT_EQ(import("C:\\in\\orders.2024.csv", "Task 3"), "orders.2024");
    EXPECT_EQ(import("C:\\in\\orders.csv", "Task_3"), "orders");
    EXPECT_EQ(import("C:\\in\\orders.csv", "Orders2"), "Orders2");
    EXPECT_EQ(import("PARQUET|/data/x.parquet", ""), "x");
    EXPECT_EQ(import("/data/.data", ""), ".data");
}

TEST(TableNames, HiddenTempTables) {
    for (const char *hidden : {"task012", "M_Clean_Task002", "Task005_Task001", " Task1 "})
        EXPECT_TRUE(isHiddenFlowTempTableName(hidden)) << hidden;
    for (const char *shown : {"Tasks", "Task12a", "MyTask001", ""})
        EXPECT_FALSE(isHiddenFlowTempTableName(shown)) << shown;
}

TEST(SqlText, CopyTargets) {
    EXPECT_EQ(duckDbSingleQuotedPath("C:\\Data\\O'Neil.csv"), "'C:/Data/O''Neil.csv'");
    EXPECT_EQ(duckDbCopyToCsvTarget("C:\\out\\sales", false), "'C:/out/sales.csv'");
    EXPECT_EQ(duckDbCopyToParquetTarget("C:\\out\\sales", true),
              "('C:/out/sales' || ' on ' || strftime(now(), '%Y-%m-%d') || ' at ' || strftime(now(), '%H-%M-%S') || "
              "'.parquet')");
}

TEST(SqlText, KnownFieldNamesAreQuotedOutsideLiterals) {
    const QStringList names{"Amount", " Amount Due ", "Amount", ""};
    EXPECT_EQ(quoteKnownFieldNamesInSqlExpression("Amount Due > Amount", names), "\"Amount Due\" > \"Amount\"");
    EXPECT_EQ(quoteKnownFieldNamesInSqlExpression("TotalAmount + @Amount", names), "TotalAmount + @Amount");
    EXPECT_EQ(quoteKnownFieldNamesInSqlExpression("'Amount' || \"Amount\" || 'it''s Amount'", names),
              "'Amount' || \"Amount\" || 'it''s Amount'");
    EXPECT_EQ(quoteKnownFieldNamesInSqlExpression("Amount", {}), "Amount");
}

TEST(SqlText, UnsafeBareIdentifiersAreQuoted) {
    EXPECT_EQ(quoteUnsafeBareIdentifiersInSqlExpression("@amount + 2024_total + 123 + 1.5 + Q1x + '9x'"),
              "\"@amount\" + \"2024_total\" + 123 + 1.5 + Q\"1x\" + '9x'");
}

TEST(SqlText, NumbersAndIntegerSlots) {
    EXPECT_EQ(sqlNumberText(0.9), "0.9");
    EXPECT_EQ(sqlNumberText(0.85), "0.85");
    EXPECT_EQ(sqlNumberText(1.0), "1.0");
    EXPECT_EQ(sqlNumberText(0.0), "0.0");
    EXPECT_EQ(sqlNumberText(1e-7), "1e-7");
    EXPECT_EQ(sqlNumberText(1e-12), "1e-12");
    for (const char *ok : {"10", "007", "{{vLimit}}", "{{vN.Task002}}"})
        EXPECT_TRUE(isIntegerSlotText(ok)) << ok;
    for (const char *bad : {"", "abc", "-1", "1;DROP", "{{a}}{{b}}", "{{a b}}", "{{}}", "1.5", "{{a}};"})
        EXPECT_FALSE(isIntegerSlotText(bad)) << bad;
}

TEST(SqlText, AutoGeneratedOutputNames) {
    EXPECT_TRUE(_isAutoGeneratedTaskTableName(" ", "Task 3"));
    EXPECT_TRUE(_isAutoGeneratedTaskTableName("Task 3", "Task 3"));
    EXPECT_TRUE(_isAutoGeneratedTaskTableName("Task_3", "Task 3"));
    EXPECT_FALSE(_isAutoGeneratedTaskTableName("Orders", "Task 3"));
}

} // namespace
} // namespace kto
