#include "sqlgen/sample_generator.h"

#include "core/project/project_fixture.h"
#include "core/sqlgen/sqlgen_fixtures.h"
#include "runner/flow_runner.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;
using test::ScriptHarness;
using test::stepSql;

QList<GenTask> flowWith(const QString &inputData) {
    return {genTask({.id = "o", .type = TaskType::openTable, .inputData = "T", .targets = {"t"}}),
            genTask({.id = "t", .type = TaskType::sample, .inputData = inputData, .name = "Result"})};
}

QString sampleSql(const QString &config, const QString &level = QStringLiteral("medium")) {
    return stepSql(generateSampleSql, flowWith(config), "t", "o", level);
}

// Rows 1..n with Amount = the row number, inserted in that order.
void createRows(ScriptHarness &h, int n) {
    h.run(QStringLiteral("CREATE TABLE \"T\" AS SELECT i::INTEGER AS \"Id\", i::DOUBLE AS \"Amount\" FROM range(1, %1) "
                         "t(i) ORDER BY i")
              .arg(n + 1));
}

TEST(SampleGenerator, ChecksConfigurationsBeforeWritingAStatement) {
    const struct {
        QString config;
        QString text;
    } cases[] = {
        {"Random Rows||", "-- Invalid row_count: cannot be empty\n"},
        {"Random Rows|0|", "-- Invalid row_count: use a positive integer\n"},
        {"Random Rows|5); DROP TABLE T; --|", "-- Invalid row_count: use a positive integer\n"},
        // A message naming the placeholder form is not written as a comment, which the run would try to resolve.
        {"Random Rows|5|1) ; SELECT (2",
         "SELECT error('Random Rows: seed must be empty, a valid integer, or a {' || '{' || 'variable}}');\n"},
        {"Systematic Sample|1||", "-- Invalid systematic sample: start_row and interval are required\n"},
        {"Systematic Sample|-1|3|", "-- Invalid systematic sample: start_row must be a positive integer\n"},
        {"Systematic Sample|1|0|", "-- Invalid systematic sample: interval must be a positive integer\n"},
        {"Monetary Unit Sample||5|", "-- Monetary Unit Sample: missing amount column name\n"},
        {"Monetary Unit Sample|Amount||", "-- Monetary Unit Sample: sample_n is required\n"},
        {"Monetary Unit Sample|Amount|0|", "-- Monetary Unit Sample: sample_n must be a positive integer\n"},
        {"Monetary Unit Sample|Amount|3|abc",
         "SELECT error('Monetary Unit Sample: seed must be empty, a valid integer, or a {' || '{' || 'variable}}');\n"},
        {"Cell", "-- Random Percent sampling has been removed.\n"
                 "-- Re-open this task and pick Random Rows, Systematic, or Monetary Unit.\n"},
        {"Random Rows |5|", "-- Unknown or unsupported sampling mode: Random Rows \n"},
    };
    for (const auto &c : cases) {
        const QString sql = sampleSql(c.config);
        // An unusable count or size also writes a statement that fails with the message.
        const bool fails =
            !c.text.startsWith(QLatin1String("-- Random Percent")) && !c.text.startsWith(QLatin1String("-- Unknown"));
        EXPECT_EQ(fails ? sql.left(c.text.size()) : sql, c.text) << c.config.toStdString();
        EXPECT_EQ(sql.contains(QLatin1String("SELECT error(")), fails) << c.config.toStdString();
    }
    EXPECT_EQ(
        sampleSql("Monetary Unit Sample|Amount|3|abc"),
        "SELECT error('Monetary Unit Sample: seed must be empty, a valid integer, or a {' || '{' || 'variable}}');\n");
}

class UnusableCountRun : public kto::testing::ProjectFixture {};

// A step whose count cannot be used stops a flow run at its own task with its own message, instead of
// leaving no table behind for the next task to fail on.
TEST_F(UnusableCountRun, FailsItsOwnTaskWithItsMessage) {
    manager.execute("CREATE TABLE T AS SELECT range AS Amount FROM range(1, 6)");
    const auto canvasTask = [](const QString &id, const QString &type, const QString &name, double y,
                               const QString &inputData, const QString &filter = {}) {
        return RaruzazizTask({.id = id,
                              .type = type,
                              .name = name,
                              .icon = {},
                              .position = QPointF(0, y),
                              .inputData = inputData,
                              .filter = filter});
    };
    const struct {
        RaruzazizTask task;
        QString message;
    } cases[] = {
        {canvasTask("s", "Sample", "Picked", 1, "Random Rows|0|"), "Invalid row_count: use a positive integer"},
        {canvasTask("s", "Sample", "Picked", 1, "Monetary Unit Sample|Amount|3|abc"),
         "Monetary Unit Sample: seed must be empty, a valid integer, or a {{variable}}"},
        {canvasTask("s", "Extract Data", "Picked", 1, "Amount", "FIRSTX:abc"),
         "Invalid FIRSTX count: use a whole number or one {{placeholder}}"},
    };
    for (const auto &c : cases) {
        FlowRunRequest request;
        request.flow.tasks = {canvasTask("o", "Open Table", "T", 0, "T"), c.task,
                              canvasTask("n", "Sort Data", "Next", 2, "Amount")};
        request.flow.connections = {{.sourceTaskId = "o", .targetTaskId = "s"},
                                    {.sourceTaskId = "s", .targetTaskId = "n"}};
        request.projectPath = path;
        FlowRunHooks hooks;
        hooks.watchInterval = std::chrono::milliseconds(20);
        const std::optional<TrackedRunResult> result = runFlow(manager, request, hooks);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->failedTaskName, "Picked") << c.message.toStdString();
        EXPECT_TRUE(result->run.firstError.value_or("").contains(c.message))
            << result->run.firstError.value_or("").toStdString();
    }
}

TEST(SampleGenerator, RandomRowsUseReservoirWithRepeatableSeed) {
    EXPECT_EQ(sampleSql("", "high"), "-- Task: Result - Sample data\n-- Sampling mode: Random Rows\n"
                                     "-- Random rows: reservoir(100 ROWS)\nCREATE OR REPLACE TABLE \"Result\" AS\n"
                                     "SELECT *\nFROM \"T\"\nUSING SAMPLE reservoir(100 ROWS);\n");
    EXPECT_EQ(sampleSql("Random Rows|{{vCount.Task001}}|42"),
              "CREATE OR REPLACE TABLE \"Result\" AS\nSELECT *\nFROM \"T\"\n"
              "USING SAMPLE reservoir({{vCount.Task001}} ROWS) REPEATABLE (42);\n");
    EXPECT_EQ(sampleSql("Random|a|b|c|d|e| 7 | 9 "), sampleSql("Random Rows|7|9"));

    ScriptHarness h;
    createRows(h, 500);
    h.runScript(sampleSql("Random Rows|25|42"));
    const QStringList first = h.rows("SELECT \"Id\" FROM \"Result\" ORDER BY 1");
    EXPECT_EQ(first.size(), 25);
    h.runScript(sampleSql("Random Rows|25|42"));
    EXPECT_EQ(h.rows("SELECT \"Id\" FROM \"Result\" ORDER BY 1"), first);
}

TEST(SampleGenerator, SystematicKeepsEveryIntervalFromTheStartRow) {
    EXPECT_EQ(sampleSql("Systematic Sample|3|10|Id, ,"),
              "CREATE OR REPLACE TABLE \"Result\" AS\nWITH Numbered AS (\n    SELECT *,\n"
              "           row_number() OVER (\n               ORDER BY \"Id\"\n           ) AS rn\n    FROM \"T\"\n)\n"
              "SELECT * EXCLUDE (rn)\nFROM Numbered\nWHERE rn >= 3\n  AND ((rn - 3) % 10) = 0;\n");
    EXPECT_TRUE(sampleSql("Systematic Sample|1|2|", "high")
                    .contains("-- Systematic sample: every 2 rows from start_row 1\n-- No ORDER BY fields: rows "
                              "numbered in natural order (rowid).\n"));
    EXPECT_EQ(sampleSql("Fixed Interval|x|4"), sampleSql("Systematic Sample|1|4|"));

    ScriptHarness h;
    createRows(h, 40);
    h.runScript(sampleSql("Systematic Sample|3|10|Id"));
    EXPECT_EQ(h.rows("SELECT \"Id\" FROM \"Result\" ORDER BY 1"), QStringList({"3", "13", "23", "33"}));

    // Without order fields (or without usable ones) the rows are counted in the order they were stored.
    h.run("CREATE OR REPLACE TABLE \"T\" AS SELECT * FROM (VALUES (5), (1), (4), (2), (3)) t(\"Id\")");
    for (const QString config : {"Systematic Sample|1|2|", "Systematic Sample|1|2| , "}) {
        EXPECT_TRUE(sampleSql(config).contains("               ORDER BY rowid\n")) << config.toStdString();
        h.runScript(sampleSql(config));
        EXPECT_EQ(h.rows("SELECT string_agg(\"Id\"::VARCHAR, ',' ORDER BY \"Id\" DESC) FROM \"Result\""),
                  QStringList{"5,4,3"});
    }
}

TEST(SampleGenerator, MonetaryUnitPicksByCumulativeAmountInRowOrder) {
    EXPECT_EQ(sampleSql("Monetary Unit Sample|Amount|4|7", "high"), test::readFixture("sqlgen/sample_mus.sql"));
    EXPECT_TRUE(sampleSql("Monetary Unit Sample|Amount|4|{{vSeed.T1}}")
                    .contains("            ELSE ((abs(hash(CAST({{vSeed.T1}} AS BIGINT))) % 999983)::DOUBLE / "
                              "999983.0)\n                * (_mus_total / CAST(4 AS DOUBLE))\n"));
    EXPECT_TRUE(sampleSql("Monetary Unit Sample|Amount|4|")
                    .contains("            ELSE random() * (_mus_total / CAST(4 AS DOUBLE))\n"));

    ScriptHarness h;
    // Amounts 1, 0, -5, NULL, 100, 2, 3: the total 106 and n = 4 give an interval of 26.5, so the row of 100
    // holds several selection points and is kept once.
    h.run("CREATE TABLE \"T\" (\"Id\" INTEGER, \"Amount\" DOUBLE)");
    h.run("INSERT INTO \"T\" VALUES (1, 1), (2, 0), (3, -5), (4, NULL), (5, 100), (6, 2), (7, 3)");
    h.runScript(sampleSql("Monetary Unit Sample|Amount|4|7"));
    const QStringList picked = h.rows("SELECT \"Id\", _mus_picks FROM \"Result\" ORDER BY 1");
    ASSERT_FALSE(picked.isEmpty());
    EXPECT_TRUE(picked.contains("5|3") || picked.contains("5|4")) << picked.join(' ').toStdString();
    h.runScript(sampleSql("Monetary Unit Sample|Amount|4|7"));
    EXPECT_EQ(h.rows("SELECT \"Id\", _mus_picks FROM \"Result\" ORDER BY 1"), picked);
    EXPECT_EQ(h.columns("\"Result\""), QStringList({"Id", "Amount", "_mus_picks"}));

    h.run("UPDATE \"T\" SET \"Amount\" = -abs(\"Amount\")");
    h.runScript(sampleSql("Monetary Unit Sample|Amount|4|7"));
    EXPECT_EQ(h.rows("SELECT count(*) FROM \"Result\""), QStringList({"0"}));
}

} // namespace
} // namespace kto
