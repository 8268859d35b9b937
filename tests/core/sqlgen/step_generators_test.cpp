#include "sqlgen/extract_append.h"
#include "sqlgen/join_table_generator.h"
#include "sqlgen/small_step_generators.h"
#include "sqlgen/sort_append_generators.h"

#include "core/sqlgen/sqlgen_fixtures.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;
using test::ScriptHarness;
using test::stepSql;

const QString high = QStringLiteral("high");

TEST(SmallStepGenerators, WriteTheirCommentsAndStatements) {
    const QList<GenTask> tasks{
        genTask({.id = "o", .type = TaskType::openTable, .inputData = " My Table ", .targets = {"c"}}),
        genTask({.id = "c",
                 .type = TaskType::comments,
                 .inputData = "first\n\n  third\r\nDROP TABLE x;\rlast",
                 .targets = {"x"}}),
        genTask(
            {.id = "x", .type = TaskType::externalScript, .inputData = " C:\\Jobs\\O'Neil.bat ", .name = "Task006"}),
        genTask({.id = "p", .type = TaskType::python, .name = "Py \"1\""}),
        genTask({.id = "mi", .type = TaskType::macroInput, .name = "In\"put"}),
        genTask({.id = "empty", .type = TaskType::openTable}),
        genTask({.id = "noText", .type = TaskType::comments}),
        genTask({.id = "noPath", .type = TaskType::externalScript}),
    };
    // Whether the table is there is known only as the step runs: the text states neither outcome as a fact.
    const QString open = stepSql(generateOpenTableSql, tasks, "o");
    EXPECT_TRUE(open.startsWith("-- Opening table:  My Table \n-- The run stops here when the table is not in this "
                                "project\nSELECT error('Open Table o opens the table \" My Table \", which is not in "
                                "this project"))
        << open.toStdString();
    EXPECT_FALSE(open.contains("already in the database")) << open.toStdString();
    EXPECT_EQ(stepSql(generateOpenTableSql, tasks, "empty"), "-- Opening table (no table name specified)\n");
    EXPECT_EQ(stepSql(generateCommentsSql, tasks, "c", "o", high),
              "-- Task: c - Add comments to script\n-- Original source table:  My Table \n-- first\n--   third\n"
              "-- DROP TABLE x;\n-- last\n");
    EXPECT_EQ(stepSql(generateCommentsSql, tasks, "noText"),
              "-- No comment text specified\n-- Please enter the comment text in the task configuration\n");
    EXPECT_EQ(
        stepSql(generateExternalScriptSql, tasks, "x", {}, high),
        "-- Task: Task006 - External Script\n-- Runs a .sh or program, waits for exit, sets vScriptStatus.Task006\n"
        "RUN EXTERNAL SCRIPT\nPATH = 'C:\\Jobs\\O''Neil.bat'\nSTATUS_TASK = 'Task006';\n");
    EXPECT_EQ(stepSql(generateExternalScriptSql, tasks, "noPath"), "-- RUN EXTERNAL SCRIPT (no script selected)\n");
    EXPECT_EQ(stepSql(generatePythonSql, tasks, "p"),
              "-- Task \"Py \"1\"\" skipped: this task type is currently unavailable.\nSELECT 1 WHERE 1 = 0;");
    EXPECT_EQ(stepSql(generateMacroInputSql, tasks, "mi"),
              "-- Macro Input \"In\"put\" (contract seed; parent Flow binds m_ fields at run)\n"
              "CREATE OR REPLACE TABLE \"In\"\"put\" AS\nSELECT 1 AS _macro_pad WHERE 1=0;\n");
}

TEST(SmallStepGenerators, MacroOutputPassesThroughAndRenames) {
    const QString renames =
        R"({"macroOutput":{"fields":[{"sourceField":"Amount","outputName":"Total"},)"
        R"({"sourceField":" Region ","outputName":"Area"},{"sourceField":"Same","outputName":"Same"},)"
        R"({"sourceField":"","outputName":"X"}]}})";
    const QList<GenTask> tasks{
        genTask({.id = "o", .type = TaskType::openTable, .inputData = "Sales", .targets = {"mo", "same"}}),
        genTask({.id = "mo", .type = TaskType::macroOutput, .inputData = renames, .name = "Out"}),
        genTask({.id = "same",
                 .type = TaskType::macroOutput,
                 .inputData = R"({"macroOutput":{"fields":[{"sourceField":"Amount","outputName":"Amount"}]}})",
                 .name = "Out2"}),
    };
    EXPECT_EQ(
        stepSql(generateMacroOutputSqlStub, tasks, "mo", "o", high),
        "-- Macro Output: Out (passthrough + created/renames)\nCREATE OR REPLACE TABLE \"Out\" AS\n"
        "SELECT * EXCLUDE (\"Amount\", \"Region\"), \"Amount\" AS \"Total\", \"Region\" AS \"Area\" FROM \"Sales\";\n")
        << stepSql(generateMacroOutputSqlStub, tasks, "mo", "o", high).toStdString();
    EXPECT_EQ(stepSql(generateMacroOutputSqlStub, tasks, "same", "o"),
              "CREATE OR REPLACE TABLE \"Out2\" AS\nSELECT * FROM \"Sales\";\n");
}

TEST(SortDataGenerator, OrdersByQuotedFieldsWithNormalisedDirections) {
    const QList<GenTask> tasks{
        genTask({.id = "o", .type = TaskType::openTable, .inputData = "Sales", .targets = {"s", "t", "u"}}),
        genTask({.id = "s",
                 .type = TaskType::sortData,
                 .inputData = "Amount desc, Name,Qty  DESC",
                 .outputTableName = "Sorted"}),
        genTask({.id = "t", .type = TaskType::sortData, .name = "Task002"}),
    };
    EXPECT_EQ(stepSql(generateSortDataSql, tasks, "s", "o", high),
              "-- Task: s - Sort data\n-- Sort fields:\n--   Amount (DESC)\n--   Name (ASC)\n--   Qty (DESC)\n"
              "CREATE OR REPLACE TABLE \"Sorted\" AS\nSELECT * FROM \"Sales\" AS r\n"
              "ORDER BY r.\"Amount\" DESC, r.\"Name\" ASC, r.\"Qty\" DESC;\n");
    EXPECT_EQ(stepSql(generateSortDataSql, tasks, "t", "o"),
              "-- No sort fields specified. Using default sort.\nCREATE OR REPLACE TABLE \"Task002\" AS\n"
              "SELECT * FROM \"Sales\";\n");
}

// An Open Table stops at its own step when its table is not in the project, naming the table and how to
// load it, instead of counting as done while the next step fails on the engine's "does not exist"; the
// table is found as the steps after it quote its name, in any letter case, and a view counts.
TEST(OpenTableGenerator, StopsWhenItsTableIsNotInTheProject) {
    ScriptHarness h;
    h.run("CREATE TABLE \"Sales 2024\" AS SELECT 1 AS Id");
    h.run("CREATE VIEW Recent AS SELECT 1 AS Id");
    const struct {
        const char *table;
        bool there;
    } cases[] = {{"Sales 2024", true}, {"sales 2024", true}, {"\"Sales 2024\"", true},       {"Recent", true},
                 {"Orders", false},    {"Sales", false},     {"O'Hare; DROP TABLE x", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        const QList<GenTask> tasks{
            genTask({.id = "o", .type = TaskType::openTable, .inputData = c.table, .name = "Task001"})};
        const QString sql = stepSql(generateOpenTableSql, tasks, "o");
        try {
            h.runScript(sql);
            EXPECT_TRUE(c.there) << sql.toStdString();
        } catch (const DuckDbException &error) {
            EXPECT_FALSE(c.there) << error.what();
            EXPECT_TRUE(QString::fromUtf8(error.what())
                            .contains(QString("Open Table Task001 opens the table \"%1\", which is not in this project "
                                              "— load it first")
                                          .arg(c.table)))
                << error.what();
        }
    }
    EXPECT_EQ(h.tables(), QStringList({"Recent", "Sales 2024"}));
}

// An entry whose direction is neither ASC nor DESC fails the step naming it, instead of sorting ascending.
TEST(SortDataGenerator, AnEntryWithoutADirectionItReadsFailsTheStep) {
    ScriptHarness h;
    h.run("CREATE TABLE Sales AS SELECT * FROM (VALUES (1), (2)) t(Id)");
    h.run("CREATE TABLE x AS SELECT 1 AS kept");
    for (const QString &entry : {QStringLiteral("Id DESC;DROP/**/TABLE/**/x;--"), QStringLiteral("Id Date DESC")}) {
        SCOPED_TRACE(entry.toStdString());
        const QList<GenTask> tasks{
            genTask({.id = "o", .type = TaskType::openTable, .inputData = "Sales", .targets = {"s"}}),
            genTask({.id = "s",
                     .type = TaskType::sortData,
                     .inputData = "Amount DESC," + entry,
                     .outputTableName = "Sorted"}),
        };
        const QString sql = stepSql(generateSortDataSql, tasks, "s", "o");
        try {
            h.runScript(sql);
            ADD_FAILURE() << "the step ran: " << sql.toStdString();
        } catch (const DuckDbException &error) {
            EXPECT_TRUE(QString::fromUtf8(error.what())
                            .contains("Sort entry \"" + entry +
                                      "\" is not a field name followed by ASC or DESC; "
                                      "nothing was sorted."))
                << error.what();
        }
        EXPECT_EQ(h.rows("SELECT kept FROM x"), QStringList{"1"});
        EXPECT_TRUE(h.rows("SELECT table_name FROM duckdb_tables() WHERE table_name = 'Sorted'").isEmpty());
    }
}

TEST(AppendGenerator, StacksInputsInStoredThenConnectedOrder) {
    const QList<GenTask> tasks{
        genTask({.id = "T1", .type = TaskType::openTable, .inputData = "A", .targets = {"ap", "one"}}),
        genTask({.id = "T2", .type = TaskType::openTable, .inputData = "B", .targets = {"ap"}}),
        genTask({.id = "T3", .type = TaskType::sortData, .targets = {"ap"}, .outputTableName = "C"}),
        genTask({.id = "ap", .type = TaskType::append, .inputData = "T2,Gone,T1|", .name = "Task009"}),
        genTask({.id = "one", .type = TaskType::append, .name = "Task010"}),
        genTask({.id = "none", .type = TaskType::append}),
    };
    EXPECT_EQ(stepSql(generateAppendSql, tasks, "ap", {}, high),
              "-- Task: Task009 - Append tables (UNION ALL BY NAME: align by column name, NULL where "
              "missing)\n-- Appending tables: B, A, C\nCREATE OR REPLACE TABLE \"Task009\" AS\n"
              "SELECT * FROM \"B\"UNION ALL BY NAME\nSELECT * FROM \"A\"UNION ALL BY NAME\nSELECT * FROM \"C\";\n");
    EXPECT_EQ(stepSql(generateAppendSql, tasks, "one"),
              "CREATE OR REPLACE TABLE \"Task010\" AS\nSELECT * FROM \"A\";\n");
    EXPECT_EQ(stepSql(generateAppendSql, tasks, "none"), "-- No tables specified for append operation\n");
}

QList<GenTask> joinFlow(const QString &config) {
    const FieldList primary{test::field("CustomerID"), test::field("Name"), test::field("Amount")};
    const FieldList secondary{test::field("CustomerID"), test::field("Name"), test::field("City")};
    return {
        genTask({.id = "a", .type = TaskType::sortData, .targets = {"j"}, .outputTableName = "T1", .fields = primary}),
        genTask(
            {.id = "b", .type = TaskType::sortData, .targets = {"j"}, .outputTableName = "T2", .fields = secondary}),
        genTask({.id = "j", .type = TaskType::joinTable, .inputData = config, .name = "Task003"})};
}

QString joinSql(const QString &config, const QString &level = QStringLiteral("medium")) {
    return stepSql(generateJoinTableSql, joinFlow(config), "j", {}, level);
}

TEST(JoinTableGenerator, BasicKeysAndFieldSelections) {
    EXPECT_EQ(joinSql("CustomerID|CustomerID|LEFT|a|b||", high),
              "-- Task: Task003 - Join tables\n-- Join type: LEFT\n-- Primary table: T1\n-- Secondary table: T2\n"
              "CREATE OR REPLACE TABLE \"Task003\" AS\nSELECT p.*, s.*\nFROM \"T1\" p\n"
              "LEFT JOIN \"T2\" s ON (p.\"CustomerID\") = (s.\"CustomerID\")\n;\n");
    EXPECT_EQ(
        joinSql("CustomerID,Name|CustomerID,Name|OUTER|a|b|CustomerID, Name|name,City"),
        "CREATE OR REPLACE TABLE \"Task003\" AS\n"
        "SELECT p.\"CustomerID\", p.\"Name\", s.\"name\" AS \"name2\", s.\"City\" AS \"City\"\nFROM \"T1\" p\n"
        "FULL OUTER JOIN \"T2\" s ON (p.\"CustomerID\") = (s.\"CustomerID\")\n AND (p.\"Name\") = (s.\"Name\")\n;\n");
    EXPECT_EQ(joinSql("CustomerID|CustomerID|INNER|a|b||Name"),
              "CREATE OR REPLACE TABLE \"Task003\" AS\nSELECT p.*, s.\"Name\" AS \"Name\"\nFROM \"T1\" p\n"
              "INNER JOIN \"T2\" s ON (p.\"CustomerID\") = (s.\"CustomerID\")\n;\n");
    EXPECT_EQ(joinSql("||INNER|a|b||"), "CREATE OR REPLACE TABLE \"Task003\" AS\nSELECT p.*, s.*\nFROM \"T1\" p\n"
                                        "INNER JOIN \"T2\" s\n-- Warning: No join keys specified\n;\n");
}

TEST(JoinTableGenerator, ConditionsFuzzyScoresAndErrors) {
    const QString fuzzy =
        R"(|JC1|{"mode":"advanced","conditions":[)"
        R"({"left":"CustomerID","op":"=","right":"CustomerID"},)"
        R"({"left":"Primary.Amount * 1.1","op":">=","right":"s.CustomerID"},)"
        R"({"left":"Name","op":"Fuzzy","right":"Name","fuzzy":{"includeMatchScore":true}},)"
        R"({"left":"Name","op":"Fuzzy","right":"City","fuzzy":{"method":"levenshtein","strength":"custom","threshold":0.85,)"
        R"("ignoreCase":false,"trimSpaces":false,"includeMatchScore":true}}]})";
    const QString sql = joinSql("||LEFT|a|b||" + fuzzy);
    const QString sim1 = "jaro_winkler_similarity(LOWER(TRIM(CAST((p.\"Name\") AS VARCHAR))), "
                         "LOWER(TRIM(CAST((s.\"Name\") AS VARCHAR))))";
    const QString sim2 =
        "(1.0 - (CAST(levenshtein(CAST((p.\"Name\") AS VARCHAR), CAST((s.\"City\") AS VARCHAR)) AS "
        "DOUBLE) / GREATEST(LENGTH(CAST((p.\"Name\") AS VARCHAR)), LENGTH(CAST((s.\"City\") AS VARCHAR)), 1)))";
    EXPECT_EQ(sql,
              "CREATE OR REPLACE TABLE \"Task003\" AS\nSELECT p.*, s.*, " + sim1 + " AS \"MatchScore\", " + sim2 +
                  " AS \"MatchScore2\"\nFROM \"T1\" p\nLEFT JOIN \"T2\" s ON (p.\"CustomerID\") = (s.\"CustomerID\")\n"
                  " AND (p.\"Amount\" * 1.1) >= (s.\"CustomerID\")\n AND " +
                  sim1 + " >= 0.9\n AND " + sim2 + " >= 0.85\n;\n")
        << sql.toStdString();
    // A join that cannot be written fails its step, so the run stops there instead of reading as a success.
    const QString fuzzyOnly = "Join Table \"Task003\": a fuzzy join requires at least one exact match (=) condition. "
                              "Add an equality key, then add Fuzzy conditions.";
    EXPECT_TRUE(joinSql(R"(||INNER|a|b|||JC1|{"conditions":[{"left":"Name","op":"Fuzzy","right":"Name"}]})")
                    .endsWith("SELECT error('" + fuzzyOnly + "');\n"));
    const QString noTables = "Join Table \"Task003\": the primary or secondary table is not specified — choose both "
                             "tables and their keys in the Join Table editor.";
    for (const QString &config :
         {QStringLiteral("CustomerID|CustomerID|INNER|missing|b||"), QStringLiteral("not a join"), QString()})
        EXPECT_EQ(joinSql(config), "-- " + noTables + "\nSELECT error('" + noTables + "');\n") << config.toStdString();
}

TEST(JoinTableGenerator, SideQualificationAndSimilarityForms) {
    const QStringList names{"Amount", "Amount Due", "Due"};
    EXPECT_EQ(qualifyJoinSideExpression(" P.Amount ", "p", {}), "p.\"Amount\"");
    EXPECT_EQ(qualifyJoinSideExpression("Amount Due - Due", "s", names), "s.\"Amount Due\" - s.\"Due\"");
    EXPECT_EQ(qualifyJoinSideExpression("upper(Code)", "p", {}), "upper(Code)");
    const FuzzyMatchConfig hamming("hamming", "custom", 0.5, false, false, false);
    EXPECT_EQ(
        buildFuzzySimilaritySql("a", "b", hamming),
        "(CASE WHEN LENGTH(CAST((a) AS VARCHAR)) = 0 AND LENGTH(CAST((b) AS VARCHAR)) = 0 THEN 1.0 WHEN "
        "LENGTH(CAST((a) AS VARCHAR)) = LENGTH(CAST((b) AS VARCHAR)) AND LENGTH(CAST((a) AS VARCHAR)) > 0 THEN "
        "(1.0 - (CAST(hamming(CAST((a) AS VARCHAR), CAST((b) AS VARCHAR)) AS DOUBLE) / LENGTH(CAST((a) AS VARCHAR)))) "
        "ELSE 0.0 END)");
    EXPECT_EQ(buildJoinOnClauseSql(std::nullopt, {}, "a,b", {}, "x"), "p.\"a,b\" = s.\"x\"");
    EXPECT_EQ(buildJoinOnClauseSql(std::nullopt, {}, "a, ,c", {}, "x,y, z"), "p.\"a\" = s.\"x\" AND p.\"c\" = s.\"z\"");
}

QList<GenTask> extractFlow(const std::optional<QString> &filter, const QString &fields = {},
                           const QString &output = {}) {
    return {genTask({.id = "o", .type = TaskType::openTable, .inputData = "Sales", .targets = {"e"}}),
            genTask({.id = "e",
                     .type = TaskType::extractData,
                     .inputData = fields,
                     .outputTableName = output,
                     .filter = filter,
                     .name = "Task004"})};
}

QString extractSql(const std::optional<QString> &filter, const QString &fields = {}, const QString &output = {},
                   const QString &level = QStringLiteral("medium")) {
    return stepSql(generateExtractDataSql, extractFlow(filter, fields, output), "e", "o", level);
}

TEST(ExtractDataGenerator, TableFormsLimitsAndFetch) {
    EXPECT_EQ(extractSql(std::nullopt, {}, {}, high),
              "-- Task: Task004 - Extract data\n-- Extracting all fields\nCREATE OR REPLACE TABLE \"Task004\" AS\n"
              "SELECT *\nFROM \"Sales\";\n");
    EXPECT_EQ(extractSql("FIRSTX:100"),
              "CREATE OR REPLACE TABLE \"Task004\" AS\nSELECT *\nFROM \"Sales\" LIMIT 100;\n");
    EXPECT_EQ(extractSql("amount > 0 and region<>'W' FIRSTX:{{vN}}", "a, b", "Big"),
              "CREATE OR REPLACE TABLE \"Big\" AS\nSELECT \"a\", \"b\"\nFROM \"Sales\"\n"
              "WHERE amount > 0 AND region<>'W' LIMIT {{vN}};\n");
    // The mark is upper case only: in lower case it stays in the filter, which is then no expression.
    EXPECT_TRUE(extractSql("firstx:10").startsWith("-- Filter is not one SQL expression"));
    EXPECT_EQ(extractSql("Fetch(Amount, 1) > Amount"),
              "CREATE OR REPLACE TEMP TABLE \"__kto_fetch_Task004\" AS SELECT * FROM \"Sales\";\n"
              "CREATE OR REPLACE TABLE \"Task004\" AS\nSELECT *\nFROM \"__kto_fetch_Task004\"\n"
              "QUALIFY LEAD(\"Amount\", 1) OVER (ORDER BY rowid) > Amount;\n\nDROP TABLE IF EXISTS "
              "\"__kto_fetch_Task004\";\n");
    EXPECT_EQ(extractSql("x = 1 EXTRACT_APPEND EXTRACT_TEMP_VIEW", {}, "Big", high),
              "-- Task: Task004 - Extract data\n-- Extracting all fields\n"
              "-- Temporary output (session-scoped); downstream SQL still references this name\n"
              "CREATE OR REPLACE TEMP TABLE \"Big\" AS\nSELECT *\nFROM \"Sales\"\nWHERE x = 1;\n");
    // The append marker without a custom output table is an ordinary table.
    EXPECT_EQ(extractSql("EXTRACT_APPEND", {}, " Task004 "),
              "CREATE OR REPLACE TABLE \" Task004 \" AS\nSELECT *\nFROM \"Sales\";\n");
}

TEST(ExtractDataGenerator, CountsThatAreNotWholeNumbersFailTheStepWithAMessage) {
    for (const char *filter : {"FIRSTX:abc", "FIRSTX:1;DROP/**/TABLE/**/Sales;--", "x > 0 FIRSTX:{{a}}{{b}}"})
        EXPECT_EQ(extractSql(QString::fromLatin1(filter)),
                  "SELECT error('Invalid FIRSTX count: use a whole number or one {' || '{' || 'placeholder}}');\n")
            << filter;
}

TEST(ExtractDataGenerator, AppendFormChecksTheLayoutBeforeInserting) {
    const QString sql = extractSql("Amount > 0 FIRSTX:50 EXTRACT_APPEND", {}, "Big", high);
    EXPECT_TRUE(sql.startsWith("-- Task: Task004 - Extract data\n-- Extracting all fields\n"
                               "-- Append to named table (create if missing; error if schema differs)\n"
                               "CREATE TABLE IF NOT EXISTS \"Big\" AS\nSELECT *\nFROM \"Sales\"\nWHERE 1=0;\n"
                               "SELECT CASE WHEN (SELECT list(lower(column_name) || ':' || (CASE WHEN "
                               "upper(split_part(column_type, '(', 1)) IN ('DOUBLE',"))
        << sql.toStdString();
    EXPECT_TRUE(sql.contains("FROM (DESCRIBE SELECT * FROM \"Big\")) IS DISTINCT FROM (SELECT list("));
    EXPECT_TRUE(
        sql.contains("FROM (DESCRIBE SELECT * FROM \"Sales\" LIMIT 0)) THEN error('Cannot append to Big: column "
                     "layout differs from Extract output.') ELSE NULL END;\n"));
    EXPECT_TRUE(sql.endsWith("INSERT INTO \"Big\" BY NAME\nSELECT *\nFROM \"Sales\"\nWHERE Amount > 0 LIMIT 50;\n"));
}

TEST(ExtractMarks, EditAndMerge) {
    EXPECT_EQ(setExtractAppendMode("", true), "EXTRACT_APPEND");
    EXPECT_EQ(setExtractAppendMode("x  EXTRACT_APPEND   y", false), "x y");
    EXPECT_EQ(setExtractTempViewMode("x", true), "x EXTRACT_TEMP_VIEW");
    EXPECT_FALSE(isExtractAppendMode("MY_EXTRACT_APPEND"));
    EXPECT_EQ(extractFirstXToken("a FIRSTX:10 b"), std::optional<QString>("FIRSTX:10"));
    EXPECT_EQ(extractFirstXToken("  "), std::nullopt);
    EXPECT_EQ(extractTaskFilterPredicate("a > 1 FIRSTX:5 EXTRACT_APPEND"), "a > 1");
    EXPECT_EQ(mergeExtractTaskFilter("Amount > 0 FIRSTX:10 EXTRACT_APPEND", "Region = 'W'"),
              "(Amount > 0) AND (Region = 'W') FIRSTX:10 EXTRACT_APPEND");
    EXPECT_EQ(mergeExtractTaskFilter("  ", " Region = 'W' "), "Region = 'W'");
    EXPECT_TRUE(shouldGenerateExtractAppend("EXTRACT_APPEND", "Big", "Task004"));
    EXPECT_FALSE(shouldGenerateExtractAppend("EXTRACT_APPEND", "", "Task004"));
}

TEST(ExtractMarks, LayoutComparison) {
    const FieldList fields{test::field("Amount", "Numeric"), test::field("Name"), test::field("When", "Date")};
    const QList<DescribeRow> same{{{"column_name", "AMOUNT"}, {"column_type", "DECIMAL(18,2)"}},
                                  {{"column_name", "name"}, {"column_type", "VARCHAR"}},
                                  {{"name", "When"}, {"type", "DATE"}}};
    EXPECT_EQ(compareExtractAppendSchemas(same, fields, "Big"), std::nullopt);
    const QList<DescribeRow> differs{{{"column_name", "Amount"}, {"column_type", "VARCHAR"}},
                                     {{"column_name", "Extra"}, {"column_type", "INTEGER"}}};
    const auto mismatch = compareExtractAppendSchemas(differs, fields, "Big");
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->message, "Cannot append to \"Big\": column layout differs (missing in table: name, when; "
                                 "extra in table: extra; type mismatch: amount (extract Numeric vs table Character)).");
    EXPECT_EQ(compareExtractAppendSchemas(differs, {}, "Big"), std::nullopt);
}

} // namespace
} // namespace kto
