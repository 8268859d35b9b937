#include "sqlgen/define_field_generator.h"
#include "sqlgen/sql_utils.h"

#include "core/sqlgen/sqlgen_fixtures.h"

#include <gtest/gtest.h>

#include <utility>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;
using test::stepSql;

const FieldList kSalesFields{AclField("Price", "Numeric", 1, 8), AclField("Qty", "Numeric", 2, 8),
                             AclField("Region", "Character", 3, 10)};

QString entry(const QString &name, const QString &formula, bool conditional = false, bool isStatic = false,
              std::optional<QString> source = std::nullopt, QList<FieldCondition> conditions = {}) {
    return FieldDefinition(name, formula, conditional, isStatic, std::move(source), true, std::move(conditions))
        .toString();
}

void fillSales(test::ScriptHarness &h) {
    h.run("CREATE TABLE Sales AS SELECT * FROM (VALUES (2.5, 4, 'North'), (1.0, 3, ' '), (4.0, 1, 'South')) "
          "AS v(Price, Qty, Region)");
}

TEST(DefineFieldGenerator, AfterOpenTableWritesItsOwnCopyAndLeavesTheUserTableAlone) {
    const QList<GenTask> tasks{
        genTask(
            {.id = "o", .type = TaskType::openTable, .inputData = "Sales", .targets = {"d"}, .fields = kSalesFields}),
        genTask({.id = "d",
                 .type = TaskType::defineField,
                 .inputData = entry("Total", "Price * Qty"),
                 .targets = {"s"},
                 .name = "Task002"}),
        genTask({.id = "s", .type = TaskType::sortData, .name = "Task003"}),
    };
    const QString sql = stepSql(generateDefineFieldSql, tasks, "d", "o", QStringLiteral("high"));
    EXPECT_EQ(sql, "-- Task: Task002 - Define a calculated field\n-- Creating calculated field: Total\n"
                   "CREATE OR REPLACE TEMP TABLE \"__kto_define_value\" AS\nSELECT\n  rowid AS __kto_rid,\n"
                   "  CAST((\"Price\" * \"Qty\") AS DOUBLE) AS __kto_define_value\nFROM \"Sales\";\n"
                   "CREATE OR REPLACE TABLE \"Task002\" AS\nSELECT s.*, v.\"__kto_define_value\"\nFROM \"Sales\" AS s\n"
                   "JOIN \"__kto_define_value\" AS v ON s.rowid = v.__kto_rid\nORDER BY s.rowid;\n"
                   "DROP TABLE IF EXISTS \"__kto_define_value\";\n"
                   "ALTER TABLE \"Task002\" DROP COLUMN IF EXISTS \"Total\";\n"
                   "ALTER TABLE \"Task002\" RENAME COLUMN \"__kto_define_value\" TO \"Total\";\n");
    // The step after it reads the copy, not the untouched source.
    EXPECT_EQ(getTableNameForTask(tasks[2], &tasks[1], &tasks), "Task002");
    test::ScriptHarness h;
    fillSales(h);
    h.runScript(sql);
    EXPECT_EQ(h.columns("Sales"), (QStringList{"Price", "Qty", "Region"}));
    EXPECT_EQ(h.rows("SELECT Total FROM Task002 ORDER BY rowid"), (QStringList{"10.0", "3.0", "4.0"}));
}

TEST(DefineFieldGenerator, FlowTablesChangeInPlaceWithEachFormOfEntry) {
    const FieldCondition big{"Price > 2 and Qty > 1", "'big'"};
    const FieldCondition one{"Qty = 1", "'one'"};
    const QList<GenTask> tasks{
        genTask({.id = "x",
                 .type = TaskType::extractData,
                 .targets = {"c", "st", "f", "bad"},
                 .outputTableName = "Work",
                 .fields = kSalesFields}),
        genTask({.id = "c",
                 .type = TaskType::defineField,
                 .inputData = entry("Size", "'small'", true, false, std::nullopt, {big, one})}),
        genTask(
            {.id = "st", .type = TaskType::defineField, .inputData = entry("Area", "Region", false, true, "Region")}),
        genTask({.id = "f", .type = TaskType::defineField, .inputData = entry("Next", "Fetch(Qty, 1)")}),
        genTask({.id = "bad", .type = TaskType::defineField, .inputData = "no formula"}),
    };
    const QString conditional = stepSql(generateDefineFieldSql, tasks, "c", "x");
    EXPECT_EQ(conditional, "CREATE OR REPLACE TEMP TABLE \"__kto_define_value\" AS\nSELECT\n  rowid AS __kto_rid,\n"
                           "  CAST((CASE WHEN \"Price\" > 2 AND \"Qty\" > 1 THEN 'big' WHEN \"Qty\" = 1 THEN 'one' "
                           "ELSE 'small' END) AS VARCHAR) AS __kto_define_value\nFROM \"Work\";\n"
                           "ALTER TABLE \"Work\" DROP COLUMN IF EXISTS \"__kto_define_value\";\n"
                           "ALTER TABLE \"Work\" ADD COLUMN \"__kto_define_value\" VARCHAR;\n"
                           "UPDATE \"Work\" AS t\nSET \"__kto_define_value\" = v.__kto_define_value\n"
                           "FROM \"__kto_define_value\" AS v\nWHERE t.rowid = v.__kto_rid;\n"
                           "DROP TABLE IF EXISTS \"__kto_define_value\";\n"
                           "ALTER TABLE \"Work\" DROP COLUMN IF EXISTS \"Size\";\n"
                           "ALTER TABLE \"Work\" RENAME COLUMN \"__kto_define_value\" TO \"Size\";\n");
    const QString carried = stepSql(generateDefineFieldSql, tasks, "st", "x");
    EXPECT_TRUE(carried.contains("ADD COLUMN \"__kto_define_value\" VARCHAR;")) << carried.toStdString();
    EXPECT_TRUE(carried.contains("LAST_VALUE(\n    NULLIF(TRIM(\"Region\"), '') IGNORE NULLS\n) OVER ("))
        << carried.toStdString();
    const QString fetched = stepSql(generateDefineFieldSql, tasks, "f", "x");
    EXPECT_TRUE(fetched.contains("AS DOUBLE) AS __kto_define_value\nFROM \"Work\";")) << fetched.toStdString();
    EXPECT_EQ(
        stepSql(generateDefineFieldSql, tasks, "bad", "x"),
        "-- Missing field name or formula\n-- Please configure the field name and formula in the task settings\n");

    test::ScriptHarness h;
    fillSales(h);
    h.run("CREATE TABLE Work AS SELECT * FROM Sales");
    h.runScript(conditional + carried + fetched);
    EXPECT_EQ(h.rows("SELECT Size, Area, Next FROM Work ORDER BY rowid"),
              (QStringList{"big|North|3.0", "small|North|1.0", "one|South|NULL"}));
}

TEST(DefineFieldGenerator, TypesComeFromAnInMemoryProbeThenTheFallback) {
    EXPECT_EQ(inferSqlDdlFromExpression(kSalesFields, "\"Price\" * 2"), "DOUBLE");
    EXPECT_EQ(inferSqlDdlFromExpression(kSalesFields, "'a' || \"Region\""), "VARCHAR");
    // One prepared statement: a second statement makes the probe fail instead of running.
    EXPECT_EQ(inferSqlDdlFromExpression(kSalesFields, "1); DROP TABLE x; SELECT (1"), std::nullopt);
    // Remembered types belong to the fields' types too, not to the formula's text alone.
    EXPECT_EQ(inferSqlDdlFromExpression({test::field("Price", "Character")}, "\"Price\" || 'x'"), "VARCHAR");
    EXPECT_EQ(inferSqlDdlFromExpression({test::field("Price", "Numeric")}, "\"Price\" * 2"), "DOUBLE");
    EXPECT_EQ(inferSqlDdlFromExpression({test::field("Price", "Date")}, "\"Price\" + 1"), "DATE");
    EXPECT_EQ(inferSqlDdlFromExpression({test::field("Price", "Numeric")}, "\"Price\" + 1"), "DOUBLE");
    const QList<GenTask> tasks{
        genTask({.id = "x",
                 .type = TaskType::extractData,
                 .targets = {"d"},
                 .outputTableName = "Work",
                 .fields = {AclField("Amount", "Numeric", 1, 8)}}),
        genTask({.id = "d", .type = TaskType::defineField, .inputData = entry("Plus", "Amount + {{vTotal}}")}),
    };
    EXPECT_TRUE(stepSql(generateDefineFieldSql, tasks, "d", "x").contains("ADD COLUMN \"__kto_define_value\" DOUBLE;"));
}

TEST(DefineFieldGenerator, AFetchFormulaIsTypedByTheFieldItReads) {
    const struct {
        const char *formula;
        const char *type;
    } cases[]{
        {"Fetch(Price, 1)", "DOUBLE"}, {"Fetch(Qty, -1, 0) * 2", "DOUBLE"}, {"Fetch(Region, 1, 'none')", "VARCHAR"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.formula);
        const QList<GenTask> tasks{
            genTask({.id = "x",
                     .type = TaskType::extractData,
                     .targets = {"d"},
                     .outputTableName = "Work",
                     .fields = kSalesFields}),
            genTask({.id = "d", .type = TaskType::defineField, .inputData = entry("Next", c.formula)}),
        };
        test::ScriptHarness h;
        fillSales(h);
        h.run("CREATE TABLE Work AS SELECT * FROM Sales");
        h.runScript(stepSql(generateDefineFieldSql, tasks, "d", "x"));
        EXPECT_EQ(h.rows("SELECT DISTINCT typeof(Next) FROM Work"), QStringList{c.type});
    }
}

// A Define Field named after its Open Table source changes the user's table itself, so a formula that
// reads the field it redefines must see the old values, never the NULLs of the re-added column.
TEST(DefineFieldGenerator, RedefiningAFieldFromItselfReadsItsOldValues) {
    const FieldCondition many{"Qty > 2", "Qty * 10"};
    struct Case {
        const char *label;
        QString entry;
        QString field;
        QStringList values;
    };
    const QList<Case> cases{
        {"plain formula", entry("Price", "Price * 2"), "Price", {"5.0", "2.0", "8.0"}},
        {"condition and value read it",
         entry("Qty", "Qty", true, false, std::nullopt, {many}),
         "Qty",
         {"40.0", "30.0", "1.0"}},
        {"static field carrying itself down",
         entry("Region", "Region", false, true, "Region"),
         "Region",
         {"North", "North", "South"}},
        {"Fetch of itself", entry("Price", "Fetch(Price, 1, 0)"), "Price", {"1.0", "4.0", "0.0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QList<GenTask> tasks{
            genTask({.id = "o",
                     .type = TaskType::openTable,
                     .inputData = "Sales",
                     .targets = {"d"},
                     .fields = kSalesFields}),
            genTask({.id = "d",
                     .type = TaskType::defineField,
                     .inputData = c.entry,
                     .outputTableName = "Sales",
                     .name = "Task002"}),
        };
        const QString sql = stepSql(generateDefineFieldSql, tasks, "d", "o");
        EXPECT_FALSE(sql.contains("CREATE OR REPLACE TABLE")) << sql.toStdString();
        test::ScriptHarness h;
        fillSales(h);
        h.runScript(sql);
        EXPECT_EQ(h.rows("SELECT CAST(\"" + c.field + "\" AS VARCHAR) FROM Sales ORDER BY rowid"), c.values);
        QStringList columns{"Price", "Qty", "Region"};
        columns.removeOne(c.field);
        EXPECT_EQ(h.columns("Sales"), columns + QStringList{c.field});
    }
}

// A formula that fails on the rows (here text multiplied, as a Text Input's columns arrive) ends the step
// before any table changes: the table it would alter and the copy an earlier run made stay as they were.
TEST(DefineFieldGenerator, AFailingFormulaLeavesEveryTableAsItWas) {
    const FieldList textFields{AclField("Price", "Numeric", 1, 8), AclField("Qty", "Numeric", 2, 8)};
    struct Case {
        const char *label;
        TaskType sourceType;
        const char *table;
    };
    for (const Case &c : {Case{"in place on a flow table", TaskType::extractData, "Work"},
                          Case{"copy of an opened table", TaskType::openTable, "Task002"}}) {
        SCOPED_TRACE(c.label);
        const QList<GenTask> tasks{
            genTask({.id = "o",
                     .type = c.sourceType,
                     .inputData = c.sourceType == TaskType::openTable ? "Work" : "",
                     .targets = {"d"},
                     .outputTableName = "Work",
                     .fields = textFields}),
            genTask({.id = "d",
                     .type = TaskType::defineField,
                     .inputData = entry("Price", "Price * Qty"),
                     .name = "Task002"}),
        };
        const QString sql = stepSql(generateDefineFieldSql, tasks, "d", "o");
        test::ScriptHarness h;
        h.run("CREATE TABLE Work AS SELECT * FROM (VALUES ('2.5', '4'), ('1.0', '3')) AS v(Price, Qty)");
        h.run("CREATE TABLE Task002 AS SELECT 'earlier' AS Price");
        EXPECT_ANY_THROW(h.runScript(sql)) << sql.toStdString();
        EXPECT_EQ(h.columns("Work"), (QStringList{"Price", "Qty"}));
        EXPECT_EQ(h.rows("SELECT Price, Qty FROM Work ORDER BY rowid"), (QStringList{"2.5|4", "1.0|3"}));
        EXPECT_EQ(h.rows("SELECT * FROM Task002"), QStringList{"earlier"});
    }
}

} // namespace
} // namespace kto
