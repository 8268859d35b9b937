#include "sqlgen/sequence_running_totals_generators.h"

#include "core/sqlgen/sqlgen_fixtures.h"

#include <gtest/gtest.h>

#include <utility>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;
using test::ScriptHarness;
using test::stepSql;

QList<GenTask> flowWith(TaskType type, const QString &inputData, FieldList fields = {}) {
    return {
        genTask(
            {.id = "o", .type = TaskType::openTable, .inputData = "T", .targets = {"t"}, .fields = std::move(fields)}),
        genTask({.id = "t", .type = type, .inputData = inputData, .name = "Result"})};
}

TEST(SequenceGenerator, ReturnsTheRecordsAroundEachGap) {
    const QString expected = R"(CREATE OR REPLACE TABLE "Result" AS
WITH ordered_rows AS (
  SELECT
    src.*,
    TRY_CAST("No" AS BIGINT) AS __seq_num,
    ROW_NUMBER() OVER (ORDER BY TRY_CAST("No" AS BIGINT), "No") AS __rn
  FROM "T" src
  WHERE TRY_CAST("No" AS BIGINT) IS NOT NULL
), gap_candidates AS (
  SELECT
    __rn AS after_rn,
    __rn - 1 AS before_rn,
    __seq_num AS current_seq_num,
    LAG(__seq_num) OVER (ORDER BY __seq_num, __rn) AS previous_seq_num
  FROM ordered_rows
), detected_gaps AS (
  SELECT
    ROW_NUMBER() OVER (ORDER BY previous_seq_num, current_seq_num) AS gap_id,
    before_rn,
    after_rn
  FROM gap_candidates
  WHERE previous_seq_num IS NOT NULL
    AND current_seq_num - previous_seq_num > 1
), limited_gaps AS (
  SELECT * FROM detected_gaps ORDER BY gap_id LIMIT 1
), gap_records AS (
  SELECT
    g.gap_id,
    1 AS gap_side,
    o.* EXCLUDE (__seq_num, __rn)
  FROM limited_gaps g
  JOIN ordered_rows o ON o.__rn = g.before_rn
  UNION ALL
  SELECT
    g.gap_id,
    2 AS gap_side,
    o.* EXCLUDE (__seq_num, __rn)
  FROM limited_gaps g
  JOIN ordered_rows o ON o.__rn = g.after_rn
)
SELECT *
FROM gap_records
ORDER BY gap_id, gap_side;
)";
    EXPECT_EQ(stepSql(generateSequenceSql, flowWith(TaskType::sequence, " No ,Other|TRUE|1"), "t", "o"), expected);
    EXPECT_EQ(stepSql(generateSequenceSql, flowWith(TaskType::sequence, ""), "t", "o", "high"),
              "-- No sequence field specified\nCREATE OR REPLACE TABLE \"Result\" AS\nSELECT * FROM \"T\" LIMIT 0;\n");
    EXPECT_TRUE(stepSql(generateSequenceSql, flowWith(TaskType::sequence, "No,Other"), "t", "o", "high")
                    .startsWith("-- Task: Result - Sequence Check (Records Around Gap)\n-- Sequence field: No, Other\n"
                                "-- Returns full records around each detected gap (before/after).\n"
                                "-- Note: gap detection uses the first selected field: No\n"));

    const struct {
        QString config;
        QStringList rows;
    } cases[] = {
        {"No,Other", {"1|1|2|b", "1|2|4|c", "2|1|4|d", "2|2|7|e"}}, // the repeated 4 is no gap
        {"No|true|0", {"1|1|2|b", "1|2|4|c", "2|1|4|d", "2|2|7|e"}},
        {"No|true|1", {"1|1|2|b", "1|2|4|c"}},
        {"No|false|1", {"1|1|2|b", "1|2|4|c", "2|1|4|d", "2|2|7|e"}},
    };
    for (const auto &c : cases) {
        ScriptHarness h;
        h.run("CREATE TABLE \"T\" (\"No\" VARCHAR, \"Other\" VARCHAR)");
        h.run("INSERT INTO \"T\" VALUES ('4','c'), ('1','a'), ('x','skip'), ('7','e'), ('2','b'), ('4','d')");
        h.runScript(stepSql(generateSequenceSql, flowWith(TaskType::sequence, c.config), "t", "o"));
        EXPECT_EQ(h.rows("SELECT * FROM \"Result\""), c.rows) << c.config.toStdString();
    }
}

TEST(RunningTotalsGenerator, TotalsInSortOrSourceOrderRestartingAtBreaks) {
    const FieldList fields{AclField("Region", "Character", 0, 5), AclField("Day", "Numeric", 0, 5),
                           AclField("Amount", "Numeric", 0, 5)};
    const struct {
        QString config;
        QString sql;
        QStringList rows; // Region|Day|Amount|RunningTotal_Amount
    } cases[] = {
        // Presort off: the source's row order, restarting per region.
        {"fields:Amount;break:Region;presort:0;sort:Day",
         "CREATE OR REPLACE TABLE \"Result\" AS\nSELECT * EXCLUDE (_rt_row_num), SUM(\"Amount\") OVER (PARTITION BY "
         "\"Region\" ORDER BY _rt_row_num ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS "
         "\"RunningTotal_Amount\"\n"
         "FROM (\n  SELECT *, ROW_NUMBER() OVER ( ORDER BY rowid) AS _rt_row_num\n  FROM \"T\"\n) AS _rt_src\n"
         "ORDER BY _rt_row_num;\n",
         {"E|5|1.0|1.0", "W|1|10.0|10.0", "E|2|2.0|3.0", "W|4|20.0|30.0", "E|3|4.0|7.0"}},
        // Sort field beyond the breaks: ordered by it with its direction, no synthetic column.
        {"fields:Amount,Missing;sort:Day:DESC;presort:1",
         "CREATE OR REPLACE TABLE \"Result\" AS\nSELECT *, SUM(\"Amount\") OVER (ORDER BY \"Day\" DESC ROWS BETWEEN "
         "UNBOUNDED PRECEDING AND CURRENT ROW) AS \"RunningTotal_Amount\"\nFROM \"T\"\nORDER BY \"Day\" DESC;\n",
         {"E|5|1.0|1.0", "W|4|20.0|21.0", "E|3|4.0|25.0", "E|2|2.0|27.0", "W|1|10.0|37.0"}},
        // Sorted by the break field only: a row number per partition orders the totals.
        {"fields:Amount;break:Region;sort:Region",
         "CREATE OR REPLACE TABLE \"Result\" AS\nSELECT * EXCLUDE (_rt_row_num), SUM(\"Amount\") OVER (PARTITION BY "
         "\"Region\" ORDER BY _rt_row_num ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS "
         "\"RunningTotal_Amount\"\n"
         "FROM (\n  SELECT *, ROW_NUMBER() OVER ( PARTITION BY \"Region\" ORDER BY \"Region\" ASC) AS _rt_row_num\n"
         "  FROM \"T\"\n) AS _rt_src\nORDER BY _rt_row_num;\n",
         {}},
        {"fields:Missing;sort:Day",
         "-- No field specified for running total\nCREATE OR REPLACE TABLE \"Result\" AS\n"
         "SELECT * FROM \"T\";\n",
         {"E|5|1.0", "W|1|10.0", "E|2|2.0", "W|4|20.0", "E|3|4.0"}},
    };
    for (const auto &c : cases) {
        const QString sql =
            stepSql(generateRunningTotalsSql, flowWith(TaskType::runningTotals, c.config, fields), "t", "o");
        EXPECT_EQ(sql, c.sql) << c.config.toStdString();
        ScriptHarness h;
        h.run("CREATE TABLE \"T\" (\"Region\" VARCHAR, \"Day\" INTEGER, \"Amount\" DOUBLE)");
        h.run("INSERT INTO \"T\" VALUES ('E',5,1), ('W',1,10), ('E',2,2), ('W',4,20), ('E',3,4)");
        h.runScript(sql);
        if (!c.rows.isEmpty())
            EXPECT_EQ(h.rows("SELECT * FROM \"Result\""), c.rows) << c.config.toStdString();
        else
            EXPECT_EQ(h.rows("SELECT max(\"RunningTotal_Amount\") FROM \"Result\" GROUP BY \"Region\" ORDER BY 1"),
                      QStringList({"7.0", "30.0"}));
    }
    EXPECT_TRUE(stepSql(generateRunningTotalsSql,
                        flowWith(TaskType::runningTotals, "fields:Amount;break:Region;presort:0"), "t", "o", "high")
                    .startsWith("-- Task: Result - Calculate running totals\n-- Calculating running total for fields: "
                                "Amount\n-- Breaking on fields: Region\n-- Pre-sort disabled: running totals computed "
                                "in source row order via ROW_NUMBER() OVER ()\n"));
}

} // namespace
} // namespace kto
