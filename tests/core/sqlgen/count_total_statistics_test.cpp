#include "sqlgen/count_total_statistics_generators.h"

#include "sqlgen/benford_generator.h"
#include "sqlgen/sql_generator.h"

#include "core/sqlgen/sqlgen_fixtures.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;
using test::ScriptHarness;

// An Open Table of "Sales" feeding the task "Task001".
QList<GenTask> flowWith(TaskType type, const QString &inputData, const QString &filter = {}) {
    return {genTask({.id = "o", .type = TaskType::openTable, .inputData = "Sales", .targets = {"t"}}),
            genTask({.id = "t",
                     .type = type,
                     .inputData = inputData,
                     .filter = filter.isEmpty() ? std::nullopt : std::optional<QString>(filter),
                     .name = "Task001"})};
}

QString stepOf(TaskSqlGenerator generator, const QList<GenTask> &tasks, const QString &level = QStringLiteral("medium"),
               bool adhoc = false) {
    return generator({tasks.at(1), &tasks.at(0), tasks, level, QString(), adhoc});
}

// Amounts in row order: 10, -5, 30, 0, 25.
void createSales(ScriptHarness &h) {
    h.run("CREATE TABLE \"Sales\" AS SELECT * FROM (VALUES (1, 10.0), (2, -5.0), (3, 30.0), (4, 0.0), (5, 25.0)) "
          "t(\"Id\", \"Amount\")");
}

QString variable(ScriptHarness &h, const QString &name) {
    return h.rows(QStringLiteral("SELECT getvariable('") + name + QStringLiteral("')")).value(0);
}

TEST(CountGenerator, WritesTheCountAndItsFlowVariable) {
    EXPECT_EQ(stepOf(generateCountSql, flowWith(TaskType::count, {}), "high"),
              "-- Task: Task001 - Count records\nCREATE OR REPLACE TABLE \"Task001\" AS\n"
              "SELECT COUNT(*) as record_count FROM \"Sales\";\n\n"
              "-- Set flow variable \"vCount.Task001\" from record_count (read later with getvariable(...))\n"
              "SET VARIABLE \"vCount.Task001\" = (SELECT record_count FROM \"Task001\" LIMIT 1);\n");
    EXPECT_EQ(stepOf(generateCountSql, flowWith(TaskType::count, {}), "high", true),
              "-- Task: Task001 - Count records\nCREATE OR REPLACE TABLE \"Task001\" AS\n"
              "SELECT COUNT(*) as record_count FROM \"Sales\";\n\n"
              "-- Set session variable vCount from record_count (read later with getvariable(...))\n"
              "SET VARIABLE vCount = (SELECT record_count FROM \"Task001\" LIMIT 1);\n");
}

TEST(CountGenerator, FiltersLimitsAndFetchCountTheRightRecords) {
    const struct {
        QString filter;
        QString statement; // what follows the CREATE line, up to the empty line
        QString count;
    } cases[] = {
        {"", "SELECT COUNT(*) as record_count FROM \"Sales\";", "5"},
        {"Amount > 0", "SELECT COUNT(*) as record_count FROM \"Sales\" WHERE Amount > 0;", "3"},
        // At most the first two records that pass the condition.
        {"FIRSTX:2 Amount > 0",
         "SELECT COUNT(*) as record_count FROM (\n  SELECT * FROM \"Sales\"\n  WHERE Amount > 0 LIMIT 2\n) AS "
         "__kto_filtered;",
         "2"},
        {"FIRSTX:4", "SELECT COUNT(*) as record_count FROM (\n  SELECT * FROM \"Sales\" LIMIT 4\n) AS __kto_filtered;",
         "4"},
        // The next record's amount, in row order, is larger: rows 2 and 4.
        {"Fetch(Amount, 1, 0) > Amount",
         "SELECT COUNT(*) as record_count FROM (\n  SELECT * FROM \"__kto_fetch_Task001\"\n"
         "  QUALIFY LEAD(\"Amount\", 1, 0) OVER (ORDER BY rowid) > Amount\n) AS __kto_filtered;",
         "2"},
        {"FIRSTX:1 Fetch(Amount, 1, 0) > Amount",
         "SELECT COUNT(*) as record_count FROM (\n  SELECT * FROM \"__kto_fetch_Task001\"\n"
         "  QUALIFY LEAD(\"Amount\", 1, 0) OVER (ORDER BY rowid) > Amount LIMIT 1\n) AS __kto_filtered;",
         "1"},
    };
    for (const auto &c : cases) {
        const QString sql = stepOf(generateCountSql, flowWith(TaskType::count, {}, c.filter));
        EXPECT_TRUE(sql.contains("CREATE OR REPLACE TABLE \"Task001\" AS\n" + c.statement + "\n\n"))
            << c.filter.toStdString() << "\n"
            << sql.toStdString();
        ScriptHarness h;
        createSales(h);
        h.runScript(sql);
        EXPECT_EQ(h.rows("SELECT record_count FROM \"Task001\""), QStringList{c.count}) << c.filter.toStdString();
        EXPECT_EQ(variable(h, "vCount.Task001"), c.count) << c.filter.toStdString();
        // The Fetch copy is a temporary table of this step only.
        EXPECT_TRUE(h.rows("SELECT table_name FROM duckdb_tables() WHERE temporary").isEmpty());
    }
    const QString fetched = stepOf(generateCountSql, flowWith(TaskType::count, {}, "Fetch(Amount, 1) > 0"));
    EXPECT_TRUE(
        fetched.startsWith("CREATE OR REPLACE TEMP TABLE \"__kto_fetch_Task001\" AS SELECT * FROM \"Sales\";\n"));
    EXPECT_TRUE(fetched.endsWith("LIMIT 1);\n\nDROP TABLE IF EXISTS \"__kto_fetch_Task001\";\n"));
    // A count that is not made of digits is no mark: it stays in the condition, which is then no
    // expression the statement can take, and the task fails saying so.
    EXPECT_TRUE(stepOf(generateCountSql, flowWith(TaskType::count, {}, "FIRSTX:{{n}} Amount > 0"))
                    .startsWith("-- Filter is not valid SQL: syntax error at or near \"Amount\""));
}

TEST(TotalGenerator, OneRowAndOneVariablePerTotalledField) {
    EXPECT_EQ(stepOf(generateTotalSql, flowWith(TaskType::total, " Amount "), "high"),
              "-- Task: Task001 - Total fields (tidy rows + flow variables vTotal / vTotalN)\n"
              "CREATE OR REPLACE TABLE \"Task001\" AS\nWITH src AS (\n  SELECT * FROM \"Sales\"\n), agg AS (\n"
              "  SELECT SUM(\"Amount\") AS __agg_0\n  FROM src\n)\n"
              "SELECT 'vTotal' AS variable_name, 'Amount' AS Field_Totalled, __agg_0 AS \"Sum\" FROM agg\n;\n\n"
              "-- Flow variables for totals (name.Task001; read later with getvariable(...))\n"
              "SET VARIABLE \"vTotal.Task001\" = (SELECT \"Sum\" FROM \"Task001\" WHERE variable_name = 'vTotal' LIMIT "
              "1);\n");

    const QString three =
        stepOf(generateTotalSql, flowWith(TaskType::total, "Amount, ,Id,O'Neil", "FIRSTX:3 Amount > 0"));
    EXPECT_TRUE(
        three.contains("WITH src AS (\n  SELECT * FROM \"Sales\"\n  WHERE Amount > 0\n  LIMIT 3\n), agg AS (\n"
                       "  SELECT SUM(\"Amount\") AS __agg_0, SUM(\"Id\") AS __agg_1, SUM(\"O'Neil\") AS __agg_2\n"))
        << three.toStdString();
    ScriptHarness h;
    h.run("CREATE TABLE \"Sales\" AS SELECT * FROM (VALUES (1, 10.0, 1), (2, -5.0, 1), (3, 30.0, 1), (4, 25.0, 1), "
          "(5, 7.0, 1)) t(\"Id\", \"Amount\", \"O'Neil\")");
    h.runScript(three);
    // The first three positive amounts: rows 1, 3 and 4.
    EXPECT_EQ(h.rows("SELECT * FROM \"Task001\""),
              (QStringList{"vTotal1|Amount|65.0", "vTotal2|Id|8.0", "vTotal3|O'Neil|3.0"}));
    EXPECT_EQ(variable(h, "vTotal1.Task001"), "65.0");
    EXPECT_EQ(variable(h, "vTotal3.Task001"), "3.0");

    // Run ad hoc, the names are bare, while the rows are still found by their base.
    const QString adhoc = stepOf(generateTotalSql, flowWith(TaskType::total, "Amount,Id"), "high", true);
    EXPECT_TRUE(adhoc.contains(
        "-- Session variables for totals (ad-hoc; bare names; read later with getvariable(...))\n"
        "SET VARIABLE vTotal1 = (SELECT \"Sum\" FROM \"Task001\" WHERE variable_name = 'vTotal1' LIMIT 1);\n"
        "SET VARIABLE vTotal2 = "))
        << adhoc.toStdString();
    h.runScript(adhoc);
    EXPECT_EQ(variable(h, "vTotal2"), "15.0");
}

TEST(TotalAndStatisticsGenerators, WithoutAFieldTheTaskCopiesItsInput) {
    EXPECT_EQ(stepOf(generateTotalSql, flowWith(TaskType::total, " , "), "high"),
              "-- No fields specified for totaling; output table mirrors source\n"
              "CREATE OR REPLACE TABLE \"Task001\" AS\nSELECT * FROM \"Sales\";\n");
    EXPECT_EQ(stepOf(generateStatisticsSql, flowWith(TaskType::statistics, "  ", "Amount > 0"), "high"),
              "-- No numeric field configured; mirror source schema\n"
              "CREATE OR REPLACE TABLE \"Task001\" AS\nSELECT * FROM \"Sales\";\n");
    EXPECT_EQ(stepOf(generateStatisticsSql, flowWith(TaskType::statistics, "")),
              "CREATE OR REPLACE TABLE \"Task001\" AS\nSELECT * FROM \"Sales\";\n");
}

TEST(StatisticsGenerator, AllNineStatisticsAndTheirVariables) {
    const QString sql =
        stepOf(generateStatisticsSql, flowWith(TaskType::statistics, " Amount ", "Amount <> 0"), "high");
    EXPECT_EQ(
        sql,
        "-- Task: Task001 - Column statistics (single query + scalar variables)\n"
        "CREATE OR REPLACE TABLE \"Task001\" AS\nWITH src AS (\n  SELECT * FROM \"Sales\"\n  WHERE Amount <> 0\n)\n"
        "SELECT COUNT(*) AS \"record_count\",\n  MIN(\"Amount\") AS \"min_value\",\n  MAX(\"Amount\") AS "
        "\"max_value\",\n"
        "  AVG(\"Amount\") AS \"avg_value\",\n  SUM(\"Amount\") AS \"sum_value\",\n"
        "  MEDIAN(\"Amount\") AS \"median_value\",\n  MODE(\"Amount\") AS \"mode_value\",\n"
        "  STDDEV(\"Amount\") AS \"stddev_value\",\n  VARIANCE(\"Amount\") AS \"variance_value\"\nFROM src;\n\n"
        "-- Session variables: human-friendly names (vAvg.Task001, …) hold the same numeric values as the SELECT "
        "aliases above (avg_value, …); SET copies column → variable.\n"
        "-- Session variables (read later with getvariable(...)) — qualified names Task001\n"
        "SET VARIABLE \"vRecordCount.Task001\" = (SELECT \"record_count\" FROM \"Task001\" LIMIT 1);\n"
        "SET VARIABLE \"vMin.Task001\" = (SELECT \"min_value\" FROM \"Task001\" LIMIT 1);\n"
        "SET VARIABLE \"vMax.Task001\" = (SELECT \"max_value\" FROM \"Task001\" LIMIT 1);\n"
        "SET VARIABLE \"vAvg.Task001\" = (SELECT \"avg_value\" FROM \"Task001\" LIMIT 1);\n"
        "SET VARIABLE \"vSum.Task001\" = (SELECT \"sum_value\" FROM \"Task001\" LIMIT 1);\n"
        "SET VARIABLE \"vMedian.Task001\" = (SELECT \"median_value\" FROM \"Task001\" LIMIT 1);\n"
        "SET VARIABLE \"vMode.Task001\" = (SELECT \"mode_value\" FROM \"Task001\" LIMIT 1);\n"
        "SET VARIABLE \"vStdDev.Task001\" = (SELECT \"stddev_value\" FROM \"Task001\" LIMIT 1);\n"
        "SET VARIABLE \"vVariance.Task001\" = (SELECT \"variance_value\" FROM \"Task001\" LIMIT 1);\n");
    ScriptHarness h;
    createSales(h);
    h.runScript(sql);
    // Amounts 10, -5, 30, 25 (the zero is filtered out).
    EXPECT_EQ(h.rows("SELECT record_count, min_value, max_value, avg_value, sum_value, median_value FROM \"Task001\""),
              QStringList{"4|-5.0|30.0|15.0|60.0|17.5"});
    EXPECT_EQ(variable(h, "vRecordCount.Task001"), "4");
    EXPECT_EQ(variable(h, "vMedian.Task001"), "17.5");
    EXPECT_EQ(variable(h, "vVariance.Task001"), h.rows("SELECT variance_value FROM \"Task001\"").value(0));

    const QString adhoc = stepOf(generateStatisticsSql, flowWith(TaskType::statistics, "Amount"), "high", true);
    EXPECT_TRUE(
        adhoc.contains("FROM src;\n\n-- Session variables (ad-hoc): simple names vMin, vMax, … (no task suffix); "
                       "SET copies column → variable.\nSET VARIABLE vRecordCount = "))
        << adhoc.toStdString();
    h.runScript(adhoc);
    EXPECT_EQ(variable(h, "vMax"), "30.0");
    EXPECT_EQ(variable(h, "vSum"), "60.0");
}

TEST(CountTotalStatisticsBenford, ChainedInAFlowEachReadsTheTableBeforeThem) {
    // Count, Total and Statistics create no table the next task reads: all of them, and the Benford
    // analysis at the end, read Sales.
    SqlScriptRequest request;
    request.tasks = {
        genTask({.id = "o", .type = TaskType::openTable, .inputData = "Sales", .targets = {"c"}, .name = "Task001"}),
        genTask({.id = "c",
                 .type = TaskType::count,
                 .targets = {"t"},
                 .position = {0, 1},
                 .filter = "Amount > 0",
                 .name = "Task002"}),
        genTask({.id = "t",
                 .type = TaskType::total,
                 .inputData = "Amount",
                 .targets = {"s"},
                 .position = {0, 2},
                 .name = "Task003"}),
        genTask({.id = "s",
                 .type = TaskType::statistics,
                 .inputData = "Amount",
                 .targets = {"b"},
                 .position = {0, 3},
                 .name = "Task004"}),
        genTask({.id = "b",
                 .type = TaskType::benfordAnalysis,
                 .inputData = "Amount",
                 .position = {0, 4},
                 .name = "Task005"}),
    };
    ScriptHarness h;
    createSales(h);
    EXPECT_EQ(h.runScript(SqlGenerator::generateSqlCode(request).text), 16); // with the Open Table's check
    EXPECT_EQ(variable(h, "vCount.Task002"), "3");
    EXPECT_EQ(variable(h, "vTotal.Task003"), "60.0");
    EXPECT_EQ(variable(h, "vRecordCount.Task004"), "5");
    EXPECT_EQ(h.rows("SELECT sum(actual_count) FROM \"Task005\""), QStringList{"3"});
}

TEST(CountTotalStatisticsBenford, EachTypeIsDispatchedToItsGenerator) {
    const QList<std::pair<TaskType, TaskSqlGenerator>> own{{TaskType::count, generateCountSql},
                                                           {TaskType::total, generateTotalSql},
                                                           {TaskType::statistics, generateStatisticsSql},
                                                           {TaskType::benfordAnalysis, generateBenfordAnalysisSql}};
    for (int i = 0; i < kTaskTypeCount; ++i) {
        const auto type = static_cast<TaskType>(i);
        for (const auto &[ownType, generator] : own)
            EXPECT_EQ(SqlGenerator::generatorFor(type) == generator, type == ownType) << i;
    }
}

} // namespace
} // namespace kto
