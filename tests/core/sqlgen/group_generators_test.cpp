#include "sqlgen/summarize_crosstab_generators.h"
#include "sqlgen/unique_unpivot_generators.h"

#include "core/sqlgen/sqlgen_fixtures.h"

#include <gtest/gtest.h>

#include <utility>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;
using test::ScriptHarness;
using test::stepSql;

const QString high = QStringLiteral("high");

// Sales rows in a known row order, with a repeated key, a null key and an empty text.
void createSales(ScriptHarness &h) {
    h.run("CREATE TABLE \"Sales\" (\"Region\" VARCHAR, \"Product\" VARCHAR, \"Amount\" DOUBLE, \"Qty\" INTEGER, "
          "\"OrderDate\" DATE, \"Note\" VARCHAR)");
    h.run("INSERT INTO \"Sales\" VALUES ('East','A',10,1,DATE '2023-05-01','x'), ('West','B',20,2,DATE "
          "'2024-01-07',''), ('East','B',5,3,DATE '2024-03-02',NULL), ('East','A',7,4,DATE '2023-08-09','y'), "
          "(NULL,'A',1,5,DATE '2024-02-02','z')");
}

AclField field(const QString &name, const QString &type) { return AclField(name, type, 0, 10); }

QList<GenTask> flowWith(TaskType type, const QString &inputData, FieldList fields = {}) {
    return {genTask({.id = "o",
                     .type = TaskType::openTable,
                     .inputData = "Sales",
                     .targets = {"t"},
                     .fields = std::move(fields)}),
            genTask({.id = "t", .type = type, .inputData = inputData, .name = "Result"})};
}

TEST(UniqueGenerator, TagsFirstRecordPerKeyInRowOrder) {
    const QList<GenTask> tasks = flowWith(TaskType::unique, "Region|all");
    EXPECT_EQ(stepSql(generateUniqueSql, tasks, "t", "o", high),
              "-- Task: Result - Unique (tag Unique/Duplicate by key)\n-- Key fields: Region\n-- Mode: all\n"
              "CREATE OR REPLACE TABLE \"Result\" AS\nSELECT * EXCLUDE (_kto_rn)\nFROM (\n  SELECT\n    src.*,\n"
              "    CASE WHEN row_number() OVER (PARTITION BY \"Region\" ORDER BY rowid) = 1 THEN 'Unique' ELSE "
              "'Duplicate' END AS UniqueStatus,\n    rowid AS _kto_rn\n  FROM \"Sales\" AS src\n)\n"
              "ORDER BY \"Region\", _kto_rn;\n");
    EXPECT_EQ(stepSql(generateUniqueSql, flowWith(TaskType::unique, ""), "t", "o", high),
              "-- Task: Result - Unique (tag Unique/Duplicate by key)\n"
              "-- Unique not fully configured; no SQL generated.\n");
    EXPECT_EQ(stepSql(generateUniqueSql, flowWith(TaskType::unique, ""), "t", "o"), "");

    const struct {
        QString config;
        QStringList rows;
    } cases[] = {
        {"Region|all",
         {"East|10.0|Unique", "East|5.0|Duplicate", "East|7.0|Duplicate", "West|20.0|Unique", "NULL|1.0|Unique"}},
        {"Region|unique", {"East|10.0|Unique", "West|20.0|Unique", "NULL|1.0|Unique"}},
        {"Region,Product|duplicates", {"East|7.0|Duplicate"}},
        // A converted workflow's Unique keeps the rows of each output in their input order.
        {"Region|all|input",
         {"East|10.0|Unique", "West|20.0|Unique", "East|5.0|Duplicate", "East|7.0|Duplicate", "NULL|1.0|Unique"}},
        {"Product|duplicates|input", {"East|5.0|Duplicate", "East|7.0|Duplicate", "NULL|1.0|Duplicate"}},
    };
    for (const auto &c : cases) {
        ScriptHarness h;
        createSales(h);
        h.runScript(stepSql(generateUniqueSql, flowWith(TaskType::unique, c.config), "t", "o"));
        EXPECT_EQ(h.rows("SELECT \"Region\", \"Amount\", UniqueStatus FROM \"Result\""), c.rows)
            << c.config.toStdString();
    }
}

TEST(UnpivotGenerator, CastsMixedTypesAndHonoursNullAndSortSwitches) {
    const FieldList fields{
        field("Region", "Character"), field("Amount", "Numeric"), field("Qty", "Numeric"), field("Note", "Character"),
        field("OrderDate", "Date"),   field("At", "TIMESTAMP"),   field("Blank", "")};
    EXPECT_FALSE(unpivotFieldsHaveMixedTypes({"Amount", "Qty"}, fields));
    EXPECT_TRUE(unpivotFieldsHaveMixedTypes({"Amount", "Note"}, fields));
    EXPECT_FALSE(unpivotFieldsHaveMixedTypes({"Amount", "Blank", "Missing"}, fields));
    EXPECT_TRUE(unpivotFieldsHaveMixedTypes({"OrderDate", "At"}, fields));
    EXPECT_FALSE(unpivotFieldsHaveMixedTypes({"Note"}, fields));

    const QList<GenTask> mixed = flowWith(TaskType::unpivot, "Region|Amount,Note| Attr | Val |true|true", fields);
    EXPECT_EQ(stepSql(generateUnpivotSql, mixed, "t", "o", high),
              "-- Task: Result - Unpivot (columns to rows)\n-- Detail fields: Region\n-- Unpivot fields: Amount, Note\n"
              "-- Attribute column: Attr\n-- Value column: Val\n-- Skip nulls/empty: true\n-- Pre-sort: true\n"
              "-- Mixed types: casting unpivot columns to VARCHAR\nCREATE OR REPLACE TABLE \"Result\" AS\nSELECT *\n"
              "FROM (\n  SELECT \"Region\", CAST(\"Amount\" AS VARCHAR) AS \"Amount\", CAST(\"Note\" AS VARCHAR) AS "
              "\"Note\"\n  FROM \"Sales\"\n) UNPIVOT (\n  \"Val\" FOR \"Attr\" IN (\"Amount\", \"Note\")\n)\n"
              "WHERE \"Val\" IS NOT NULL AND CAST(\"Val\" AS VARCHAR) <> ''\nORDER BY \"Region\", \"Attr\";\n");
    ScriptHarness h;
    createSales(h);
    h.runScript(stepSql(generateUnpivotSql, mixed, "t", "o"));
    EXPECT_EQ(h.rows("SELECT * FROM \"Result\" WHERE \"Region\" = 'West'"), QStringList({"West|Amount|20.0"}));
    EXPECT_EQ(h.rows("SELECT count(*) FROM \"Result\""), QStringList({"8"})); // the empty and the null note dropped

    const QList<GenTask> keepNulls = flowWith(TaskType::unpivot, "Region|Amount,Qty|Attr|Val|false|false", fields);
    const QString sql = stepSql(generateUnpivotSql, keepNulls, "t", "o");
    EXPECT_EQ(sql,
              "CREATE OR REPLACE TABLE \"Result\" AS\nSELECT *\nFROM (\n  SELECT \"Region\", \"Amount\", \"Qty\"\n"
              "  FROM \"Sales\"\n) UNPIVOT INCLUDE NULLS (\n  \"Val\" FOR \"Attr\" IN (\"Amount\", \"Qty\")\n);\n");
    h.runScript(sql);
    EXPECT_EQ(h.columns("\"Result\""), QStringList({"Region", "Attr", "Val"}));
    EXPECT_EQ(h.rows("SELECT count(*) FROM \"Result\""), QStringList({"10"}));

    EXPECT_EQ(stepSql(generateUnpivotSql, flowWith(TaskType::unpivot, "Region|Amount| X |X|true|true"), "t", "o", high),
              "-- Task: Result - Unpivot (columns to rows)\n-- Unpivot not fully configured; no SQL generated.\n");
}

TEST(CrosstabAggregateSql, WritesEachMethod) {
    EXPECT_EQ(crosstabAggregateSql(CrosstabAggSpec("Amount", CrosstabAggMethod::sum)), "SUM(\"Amount\")");
    EXPECT_EQ(crosstabAggregateSql(CrosstabAggSpec("Amount", CrosstabAggMethod::avg), "Amount_avg"),
              "AVG(\"Amount\") AS \"Amount_avg\"");
    EXPECT_EQ(crosstabAggregateSql(CrosstabAggSpec("Note", CrosstabAggMethod::concat, "; ")),
              "string_agg(\"Note\", '; ')");
    EXPECT_EQ(crosstabAggregateSql(CrosstabAggSpec("Note", CrosstabAggMethod::concat, "'")),
              "string_agg(\"Note\", '''')");
    EXPECT_EQ(crosstabAggregateSql(CrosstabAggSpec("Qty", CrosstabAggMethod::first)), "first(\"Qty\")");
    EXPECT_EQ(crosstabAggregateSql(CrosstabAggSpec("Qty", CrosstabAggMethod::count)), "COUNT(\"Qty\")");
}

TEST(SummarizeGenerator, GroupsAggregatesAndCountsRecords) {
    const QList<GenTask> tasks = flowWith(TaskType::summarize, "Region|Amount:sum;Amount:avg;Qty:sum|Product|1");
    EXPECT_EQ(
        stepSql(generateSummarizeSql, tasks, "t", "o", high),
        "-- Task: Result - Summarize data (GROUP BY)\n-- Group by fields: Region\n"
        "CREATE OR REPLACE TABLE \"Result\" AS\nSELECT \n"
        "-- Aggregate fields: Amount:sum=>Amount_sum, Amount:avg=>Amount_avg, Qty:sum=>Qty\n\n"
        "-- Other fields included: Product\n\n-- Records per group: COUNT\n"
        "\"Region\", SUM(\"Amount\") AS \"Amount_sum\", AVG(\"Amount\") AS \"Amount_avg\", SUM(\"Qty\") AS \"Qty\", "
        "ANY_VALUE(\"Product\") as \"Product\", COUNT(*) AS \"COUNT\"\nFROM \"Sales\"\nGROUP BY \"Region\"\n"
        "ORDER BY \"Region\";\n");
    ScriptHarness h;
    createSales(h);
    h.runScript(stepSql(generateSummarizeSql, tasks, "t", "o"));
    EXPECT_EQ(h.rows("SELECT \"Region\", \"Amount_sum\", \"Qty\", \"COUNT\" FROM \"Result\""),
              QStringList({"East|22.0|8|3", "West|20.0|2|1", "NULL|1.0|5|1"}));

    EXPECT_EQ(stepSql(generateSummarizeSql, flowWith(TaskType::summarize, ""), "t", "o"),
              "-- No group by fields specified\nCREATE OR REPLACE TABLE \"Result\" AS\nSELECT * FROM \"Sales\";\n");
}

TEST(SummarizeGenerator, DatePartsSortByTheirGroupExpression) {
    const QList<GenTask> tasks = flowWith(TaskType::summarize, "OrderDate:year,Region|Amount:sum;Amount:sum|count|");
    const QString sql = stepSql(generateSummarizeSql, tasks, "t", "o");
    EXPECT_EQ(sql, "CREATE OR REPLACE TABLE \"Result\" AS\nSELECT EXTRACT(YEAR FROM \"OrderDate\") as "
                   "\"OrderDate_Year\", \"Region\", SUM(\"Amount\") AS \"Amount_sum\", SUM(\"Amount\") AS "
                   "\"Amount_sum_2\", ANY_VALUE(\"count\") as \"count\", COUNT(*) AS \"COUNT1\"\nFROM \"Sales\"\n"
                   "GROUP BY EXTRACT(YEAR FROM \"OrderDate\"), \"Region\"\n"
                   "ORDER BY EXTRACT(YEAR FROM \"OrderDate\"), \"Region\";\n");
    ScriptHarness h;
    createSales(h);
    h.run("ALTER TABLE \"Sales\" ADD COLUMN \"count\" INTEGER DEFAULT 0");
    h.runScript(sql);
    EXPECT_EQ(h.rows("SELECT \"OrderDate_Year\", \"Region\", \"Amount_sum\", \"COUNT1\" FROM \"Result\""),
              QStringList({"2023|East|17.0|2", "2024|East|5.0|1", "2024|West|20.0|1", "2024|NULL|1.0|1"}));

    const QString weekday =
        stepSql(generateSummarizeSql, flowWith(TaskType::summarize, "OrderDate:weekday|||0"), "t", "o", high);
    EXPECT_TRUE(weekday.contains("WHEN 6 THEN 'Saturday' END as \"OrderDate_DayOfWeek\", COUNT(*) AS \"COUNT\""))
        << weekday.toStdString();
    EXPECT_TRUE(weekday.endsWith("-- Pre-sort off: order groups by first source rowid\nORDER BY MIN(rowid);\n"));
    ScriptHarness w;
    createSales(w);
    w.runScript(weekday);
    EXPECT_EQ(w.rows("SELECT * FROM \"Result\""),
              QStringList({"Monday|1", "Sunday|1", "Saturday|1", "Wednesday|1", "Friday|1"}));
}

TEST(CrosstabGenerator, PivotsColumnValuesAndFallsBackToSummarize) {
    const QList<GenTask> tasks = flowWith(TaskType::crosstab, "Region|Product|Amount:sum;Amount:avg;Qty:sum");
    const QString sql = stepSql(generateCrosstabSql, tasks, "t", "o", high);
    EXPECT_EQ(sql, "-- Task: Result - Crosstab (Pivot Table)\n-- Row fields: Region\n-- Column fields: Product\n"
                   "-- Value fields: Amount:sum, Amount:avg, Qty:sum\nCREATE OR REPLACE TABLE \"Result\" AS\nPIVOT (\n"
                   "  SELECT \"Region\", \"Product\", \"Amount\", \"Qty\"\n  FROM \"Sales\"\n)\nON \"Product\"\n"
                   "USING SUM(\"Amount\") AS \"Amount_sum\", AVG(\"Amount\") AS \"Amount_avg\", SUM(\"Qty\")\n"
                   "GROUP BY \"Region\"\nORDER BY \"Region\";\n");
    ScriptHarness h;
    createSales(h);
    h.runScript(sql);
    EXPECT_EQ(h.columns("\"Result\""), QStringList({"Region", "A_Amount_sum", "A_Amount_avg", "A_sum(Qty)",
                                                    "B_Amount_sum", "B_Amount_avg", "B_sum(Qty)"}));

    const QString counted = stepSql(generateCrosstabSql, flowWith(TaskType::crosstab, "Region|Product||0"), "t", "o");
    EXPECT_EQ(counted, "CREATE OR REPLACE TABLE \"Result\" AS\nPIVOT (\n  SELECT \"Region\", \"Product\"\n"
                       "  FROM \"Sales\"\n)\nON \"Product\"\nUSING COUNT(*)\nGROUP BY \"Region\";\n");
    h.runScript(counted);
    EXPECT_EQ(h.rows("SELECT * FROM \"Result\" ORDER BY 1"), QStringList({"East|2|1", "West|0|1", "NULL|1|0"}));

    // Without a column field the rows are grouped by the row fields, with the crosstab's own aggregates.
    const QList<GenTask> noColumns = flowWith(TaskType::crosstab, "Region||Amount:sum;Qty:max");
    const QString grouped = stepSql(generateCrosstabSql, noColumns, "t", "o");
    EXPECT_EQ(grouped, "CREATE OR REPLACE TABLE \"Result\" AS\nSELECT \"Region\", SUM(\"Amount\") AS \"Amount\", "
                       "MAX(\"Qty\") AS \"Qty\", COUNT(*) AS \"COUNT\"\nFROM \"Sales\"\nGROUP BY \"Region\"\n"
                       "ORDER BY \"Region\";\n");
    EXPECT_TRUE(stepSql(generateCrosstabSql, noColumns, "t", "o", high)
                    .startsWith("-- Not enough fields for CROSSTAB, falling back to GROUP BY\n-- Task: Result - "
                                "Summarize data (GROUP BY)\n"));
    ScriptHarness g;
    createSales(g);
    g.runScript(grouped);
    EXPECT_EQ(g.rows("SELECT * FROM \"Result\""), QStringList({"East|22.0|4|3", "West|20.0|2|1", "NULL|1.0|5|1"}));
    // Without row fields there is nothing to group by: the input is copied.
    EXPECT_EQ(stepSql(generateCrosstabSql, flowWith(TaskType::crosstab, "|Product|Amount:sum"), "t", "o"),
              "-- No group by fields specified\nCREATE OR REPLACE TABLE \"Result\" AS\nSELECT * FROM \"Sales\";\n");
}

} // namespace
} // namespace kto
