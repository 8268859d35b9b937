#include "sqlgen/sql_generator.h"

#include "model/codecs/field_definition.h"
#include "sqlgen/flow_group_sql_emitter.h"
#include "sqlgen/script_header_generator.h"
#include "sqlgen/sql_utils.h"

#include "core/sqlgen/sqlgen_fixtures.h"

#include <gtest/gtest.h>

#include <utility>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;

const QDateTime generatedAt(QDate(2025, 1, 31), QTime(14, 5, 9));

SqlScriptRequest request(const QList<GenTask> &tasks, const QList<FlowGroupConfig> &groups = {}) {
    SqlScriptRequest r;
    r.tasks = tasks;
    r.projectName = QStringLiteral("Audit");
    r.flowName = QStringLiteral("Main");
    r.flowGroups = groups;
    r.generatedAt = generatedAt;
    return r;
}

QString headerOnly() { return generateScriptHeader("Audit", std::nullopt, QStringLiteral("Main"), generatedAt); }

// Only what follows the header.
QString body(const GeneratedSqlScript &script) { return script.text.mid(headerOnly().size()); }

QStringList markers(const QString &script) {
    QStringList found;
    for (const QString &line : script.split('\n'))
        if (line.trimmed().startsWith("-- ----------- Step "))
            found.append(line.trimmed());
    return found;
}

// Sales(Id, Region, Amount) and Regions(Region, Manager).
void createFixtureTables(test::ScriptHarness &harness) {
    harness.run("CREATE TABLE Sales AS SELECT * FROM (VALUES (1, 'N', 5.0), (2, 'S', 20.0), (3, 'N', 30.0), "
                "(4, 'W', 40.0)) t(Id, Region, Amount)");
    harness.run("CREATE TABLE Regions AS SELECT * FROM (VALUES ('N', 'Ann'), ('S', 'Sam')) t(Region, Manager)");
}

QList<GenTask> goldenFlow() {
    return {
        genTask({.id = "t1",
                 .type = TaskType::openTable,
                 .inputData = "Sales",
                 .targets = {"t2"},
                 .position = {100, 100},
                 .name = "Task001"}),
        genTask({.id = "t2",
                 .type = TaskType::extractData,
                 .targets = {"t3", "t6"},
                 .position = {100, 200},
                 .filter = "Amount > 10 and Region<>'W'",
                 .name = "Task002"}),
        genTask({.id = "t3",
                 .type = TaskType::sortData,
                 .inputData = "Amount DESC",
                 .targets = {"t5", "t6", "t9"},
                 .position = {100, 300},
                 .outputTableName = "Sorted",
                 .name = "Task003"}),
        genTask({.id = "t4",
                 .type = TaskType::openTable,
                 .inputData = "Regions",
                 .targets = {"t5"},
                 .position = {300, 100},
                 .outputTableName = "Regions",
                 .name = "Task004"}),
        genTask({.id = "t5",
                 .type = TaskType::joinTable,
                 .inputData = "Region|Region|LEFT|t3|t4||Manager",
                 .targets = {"t7"},
                 .position = {200, 400},
                 .name = "Task005"}),
        genTask({.id = "t6", .type = TaskType::append, .inputData = "t3,t2|", .position = {0, 400}, .name = "Task006"}),
        genTask({.id = "t7",
                 .type = TaskType::comments,
                 .inputData = "Joined with managers",
                 .position = {200, 500},
                 .name = "Task007"}),
        genTask({.id = "t8", .type = TaskType::python, .position = {500, 40}, .name = "Task008"}),
        genTask({.id = "t9",
                 .type = TaskType::benfordAnalysis,
                 .inputData = "Amount",
                 .position = {500, 600},
                 .name = "Task009"}),
    };
}

TEST(SqlGenerator, GoldenScriptMatchesAndRuns) {
    SqlScriptRequest r = request(goldenFlow());
    r.settings.commentDetailLevel = "high";
    const GeneratedSqlScript script = SqlGenerator::generateSqlCode(r);
    EXPECT_EQ(script.text, test::readFixture("sqlgen/golden_flow.sql")) << script.text.toStdString();
    EXPECT_TRUE(script.tasksLeftOut.isEmpty());

    test::ScriptHarness harness;
    createFixtureTables(harness);
    // The two Open Tables' checks that their tables are there, Extract, Sort, Join, Append, the Python no-op
    // and the Benford analysis of the sorted amounts.
    EXPECT_EQ(harness.runScript(script.text), 8);
    EXPECT_EQ(harness.tables(),
              (QStringList{"Regions", "Sales", "Sorted", "Task002", "Task005", "Task006", "Task009"}));
    EXPECT_EQ(harness.rows("SELECT digit FROM Task009 WHERE actual_count = 1"), (QStringList{"2", "3"}));
    EXPECT_EQ(harness.rows("SELECT * FROM Sorted"), (QStringList{"3|N|30.0", "2|S|20.0"}));
    EXPECT_EQ(harness.rows("SELECT * FROM Task005 ORDER BY Id"), (QStringList{"2|S|20.0|Sam", "3|N|30.0|Ann"}));
    EXPECT_EQ(harness.rows("SELECT count(*) FROM Task006"), QStringList{"4"});
}

TEST(SqlGenerator, HeaderForms) {
    EXPECT_EQ(SqlGenerator::generateSqlCode(request({})).text, headerOnly());
    EXPECT_TRUE(headerOnly().contains("-- Project: Audit\n-- Visual Flow: Main\n--\n"
                                      "-- Script generated on: 2025-01-31 14:05:09\n"));
    const QString custom = generateScriptHeader("Audit", QStringLiteral("-- Owner: QA\n-- Ticket 7"), std::nullopt);
    EXPECT_EQ(custom, "-- ============================================================\n"
                      "-- SQL Script Generated by Korvel Zivavador\n"
                      "-- ============================================================\n"
                      "-- Generated by Korvel Zivavador\n-- Owner: QA\n-- Ticket 7\n"
                      "-- ============================================================\n\n"
                      "-- Korvel SQL Script\n"
                      "-- This script can be executed in Korvel's SQL script editor or from the command line with "
                      "korvel --batch\n\n");
    EXPECT_FALSE(generateScriptHeader("Audit", QString(), QString(), generatedAt).contains("Visual Flow"));
    EXPECT_TRUE(
        generateScriptHeader("A\nDROP TABLE x;", std::nullopt, std::nullopt).contains("-- Project: A DROP TABLE x;\n"));
}

TEST(SqlGenerator, OrderByPositionAndCyclesAreReported) {
    const QList<GenTask> tasks{
        genTask({.id = "a", .type = TaskType::openTable, .inputData = "A", .position = {300, 100}}),
        genTask(
            {.id = "b", .type = TaskType::openTable, .inputData = "B", .targets = {"gone"}, .position = {100, 100}}),
        genTask({.id = "c", .type = TaskType::openTable, .inputData = "C", .position = {500, 40}}),
        genTask({.id = "x", .type = TaskType::sortData, .targets = {"y"}}),
        genTask({.id = "y", .type = TaskType::sortData, .targets = {"x", "z"}}),
        genTask({.id = "z", .type = TaskType::sortData}),
    };
    const GeneratedSqlScript script = SqlGenerator::generateSqlCode(request(tasks));
    EXPECT_EQ(markers(script.text), (QStringList{"-- ----------- Step 1 -- c -- TaskType.openTable -----------",
                                                 "-- ----------- Step 2 -- b -- TaskType.openTable -----------",
                                                 "-- ----------- Step 3 -- a -- TaskType.openTable -----------"}));
    EXPECT_EQ(script.tasksLeftOut, (QStringList{"x", "y", "z"}));
    // The run stops before its first step, naming what was left out.
    EXPECT_TRUE(body(script).startsWith("-- Error: not written, on a cycle or downstream of one: x, y, z\nSELECT "
                                        "error('Error: not written, on a cycle or downstream of one: x, y, z');\n\n"))
        << body(script).toStdString();
}

// A task whose step cannot do its work fails that step, naming itself, also as the flow's last task where
// no later step would stop on what it left undone; a comment or a statement that does nothing would run green.
TEST(SqlGenerator, AStepThatCannotDoItsWorkFailsWhereverItStands) {
    const struct {
        TaskType type;
        const char *inputData;
        const char *message;
    } cases[] = {
        {TaskType::visualization, R"({"visualizationName":"Chart","config":{"chartType":"bar"}})",
         "Visualization \"Last\" is not configured: its chart has no category and value fields chosen"},
        {TaskType::visualization, "", "Visualization \"Last\" is not configured: its chart is not set up"},
        {TaskType::visualization, R"({"config":{"chartType":"bar","categoryField":"Region","valueField":"Amount"}})",
         "Visualization \"Last\" is not configured: it has no visualization name"},
        {TaskType::defineField, "", "Define Field \"Last\" is not configured: it has no field name or formula"},
        {TaskType::unique, "", "Unique \"Last\" is not configured: it has no key fields chosen"},
        {TaskType::unpivot, "", "Unpivot \"Last\" is not configured: its detail fields"},
        {TaskType::textToColumns, "", "Text to Columns \"Last\" is not configured: its source field"},
        {TaskType::doScript, " ", "Do SCRIPT \"Last\" is not configured: no script is selected"},
        {TaskType::doFlow, "", "Do Flow \"Last\" is not configured: no flow is selected"},
        {TaskType::externalScript, "", "External Script \"Last\" is not configured: no script or program is selected"},
        // What the configuration check does not cover, an empty step at the end, fails all the same.
        {TaskType::findAndReplace, "", "Find and Replace \"Last\" is not configured, so it writes no table"},
    };
    for (const auto &c : cases) {
        const QList<GenTask> tasks = {
            genTask(
                {.id = "t1", .type = TaskType::openTable, .inputData = "Sales", .targets = {"t2"}, .name = "Sales"}),
            genTask({.id = "t2", .type = c.type, .inputData = c.inputData, .name = "Last"})};
        for (const QString level : {"high", "none"}) {
            SqlScriptRequest r = request(tasks);
            r.settings.commentDetailLevel = level;
            const QString step = body(SqlGenerator::generateSqlCode(r)).section("TaskType.", 2).section('\n', 1);
            EXPECT_TRUE(step.contains("SELECT error('" + QString(c.message))) << step.toStdString();
            EXPECT_FALSE(step.contains("1 WHERE 1 = 0")) << step.toStdString();
        }
    }
    // The step runs as a failure, not as a statement that did nothing.
    test::ScriptHarness harness;
    createFixtureTables(harness);
    const QList<GenTask> chart = {
        genTask({.id = "t1", .type = TaskType::openTable, .inputData = "Sales", .targets = {"t2"}, .name = "Sales"}),
        genTask({.id = "t2", .type = TaskType::defineField, .name = "Last"})};
    EXPECT_THROW(harness.runScript(SqlGenerator::generateSqlCode(request(chart)).text), std::exception);
}

TEST(SqlGenerator, MacroBannerAndStepLayout) {
    const QList<GenTask> tasks{genTask({.id = "i", .type = TaskType::macroInput, .name = "Task001"}),
                               genTask({.id = "p", .type = TaskType::python, .position = {0, 10}, .name = "Task002"})};
    EXPECT_EQ(
        body(SqlGenerator::generateSqlCode(request(tasks))),
        "-- Macro design SQL: TaskNNN names below are logical names inside this Macro.\n"
        "-- When called from a parent Flow, internal temps are prefixed at run time (M_<macro>[_<loopValue>]_TaskNNN) "
        "so they do not collide with the parent.\n\n"
        "-- ----------- Step 1 -- Task001 -- TaskType.macroInput -----------\n"
        "-- Macro Input \"Task001\" (contract seed; parent Flow binds m_ fields at run)\n"
        "CREATE OR REPLACE TABLE \"Task001\" AS\nSELECT 1 AS _macro_pad WHERE 1=0;\n\n\n"
        "-- ----------- Step 2 -- Task002 -- TaskType.python -----------\n"
        "-- Task \"Task002\" skipped: this task type is currently unavailable.\nSELECT 1 WHERE 1 = 0;\n\n");
}

TEST(SqlGenerator, ExportTaskKeepsItsMarkerAndEveryTypeHasAGenerator) {
    test::ScriptHarness harness;
    harness.run("CREATE TABLE Sales AS SELECT 1 AS a");
    const QString out = harness.dir.filePath("out");
    const QList<GenTask> tasks{
        genTask({.id = "o", .type = TaskType::openTable, .inputData = "Sales", .targets = {"e"}}),
        genTask({.id = "e", .type = TaskType::exportToExcel, .inputData = "parquet|" + out, .position = {0, 1}})};
    const QString sql = body(SqlGenerator::generateSqlCode(request(tasks)));
    EXPECT_TRUE(sql.contains("-- ----------- Step 2 -- e -- TaskType.exportToExcel -----------\n"));
    // The Open Table's check that Sales is there, then the parquet export.
    EXPECT_EQ(harness.runScript(sql), 2);
    EXPECT_TRUE(QFile::exists(out + ".parquet"));
    for (int i = 0; i < kTaskTypeCount; ++i)
        EXPECT_NE(SqlGenerator::generatorFor(static_cast<TaskType>(i)), nullptr);
}

FlowGroupConfig loopGroup(QStringList members) {
    return {.id = "g1",
            .name = " ",
            .memberTaskIds = std::move(members),
            .loopMode = MacroLoopMode::distinctRow,
            .driverTable = " Sales ",
            .sourceColumn = "Region",
            .clearAppendTables = {" Big ", " "}};
}

TEST(SqlGenerator, LoopingGroupIsWrittenAtItsFirstMember) {
    const QList<GenTask> tasks{
        genTask({.id = "t1",
                 .type = TaskType::openTable,
                 .inputData = "Sales",
                 .targets = {"t2", "t3"},
                 .name = "Task001"}),
        genTask({.id = "t2",
                 .type = TaskType::sortData,
                 .inputData = "Amount",
                 .targets = {"t4"},
                 .position = {0, 10},
                 .name = "Task002"}),
        genTask({.id = "t3", .type = TaskType::python, .position = {0, 20}, .name = "Task003"}),
        genTask({.id = "t4",
                 .type = TaskType::sortData,
                 .position = {0, 30},
                 .outputTableName = "Other",
                 .name = "Task004"}),
    };
    const QString sql = body(SqlGenerator::generateSqlCode(request(tasks, {loopGroup({"t2", "t4"})})));
    EXPECT_EQ(sql.section("-- ----------- Loop", 1),
              ": g1 -----------\n"
              "-- Clear Extract Append targets once before first loop iteration\nDROP TABLE IF EXISTS \"Big\";\n\n"
              "-- Runtime loop: distinct values of  Sales .Region → vGroupField\n"
              "-- Auto-filter: each iteration builds temp \"__kto_loop_slice\" from the driver; member CTAS reads that "
              "temp.\n"
              "-- (Iteration count is resolved when the script runs, not at generate time.)\n"
              "BEGIN GROUP LOOP\n     NAME = 'g1'\n     TABLE = \"Sales\"\n     COLUMN = \"Region\"\n"
              "     VARIABLE = \"vGroupField\"\n     MODE = DISTINCT;\n\n"
              "     -- Auto-scope driver into temp for this iteration (member CTAS reads this, not the full table)\n"
              "     CREATE OR REPLACE TEMP TABLE \"__kto_loop_slice\" AS\n     SELECT *\n     FROM \"Sales\"\n"
              "     WHERE CAST(\"Region\" AS VARCHAR) = CAST(getvariable('vGroupField') AS VARCHAR);\n\n"
              "     -- ----------- Step 2 -- Task002 -- TaskType.sortData -----------\n"
              "     CREATE OR REPLACE TABLE \"Task002\" AS\n     SELECT * FROM \"__kto_loop_slice\" AS r\n"
              "     ORDER BY r.\"Amount\" ASC;\n\n\n"
              "     -- ----------- Step 3 -- Task004 -- TaskType.sortData -----------\n"
              "     -- No sort fields specified. Using default sort.\n     CREATE OR REPLACE TABLE \"Other\" AS\n"
              "     SELECT * FROM \"Task002\";\n\n\n"
              "END GROUP LOOP;\n\n\n"
              "-- ----------- Step 4 -- Task003 -- TaskType.python -----------\n"
              "-- Task \"Task003\" skipped: this task type is currently unavailable.\nSELECT 1 WHERE 1 = 0;\n\n");
    FlowGroupConfig plain = loopGroup({"t2", "t4"});
    plain.loopMode = MacroLoopMode::none;
    EXPECT_EQ(markers(SqlGenerator::generateSqlCode(request(tasks, {plain})).text).size(), 4);
    EXPECT_FALSE(SqlGenerator::generateSqlCode(request(tasks, {plain})).text.contains("LOOP"));
}

TEST(FlowGroupSqlEmitter, UnconfiguredLoopAndLabels) {
    FlowGroupConfig group{
        .id = "g", .name = "O'Brien\nrun", .memberTaskIds = {"a"}, .loopMode = MacroLoopMode::everyRow};
    EXPECT_EQ(FlowGroupSqlEmitter::emitLoopingGroup(group, {"-- step\nSELECT 1;\n"}),
              "-- ----------- Loop: O'Brien run -----------\n"
              "-- ERROR: Loop \"O'Brien run\" needs driver table and loop field.\n-- step\nSELECT 1;\n\n\n");
    group.driverTable = "D";
    group.sourceColumn = "C";
    const QString block = FlowGroupSqlEmitter::emitLoopingGroup(group, {});
    EXPECT_TRUE(block.contains("     NAME = 'O''Brien\nrun'\n")) << block.toStdString();
    EXPECT_TRUE(block.contains("     MODE = EVERY;\n"));
    EXPECT_TRUE(block.contains("QUALIFY row_number() OVER () = CAST(getvariable('vGroupLoopOrd') AS BIGINT);"));
    EXPECT_EQ(FlowGroupSqlEmitter::_indentBlock("a\n\n  \nb\n"), "     a\n\n  \n     b\n");
    EXPECT_EQ(FlowGroupSqlEmitter::_indentBlock(""), "");
}

TEST(SqlGenerator, HostileNamesStayInsideTheirQuotesAndComments) {
    const QString table = "Sa\"les; DROP TABLE Keep; --\nx";
    const QString field = "Am\"t;--\nx";
    const QString taskName = "Task\n1; DROP TABLE Keep; --";
    const QList<GenTask> tasks{
        genTask({.id = "o", .type = TaskType::openTable, .inputData = table, .targets = {"e"}, .name = taskName}),
        genTask({.id = "e",
                 .type = TaskType::extractData,
                 .inputData = field + ",Id",
                 .targets = {"s", "c"},
                 .position = {0, 10},
                 .outputTableName = "Out\"; DROP TABLE Keep; --",
                 .name = "E\r\n--"}),
        genTask({.id = "s",
                 .type = TaskType::sortData,
                 .inputData = field + " DESC",
                 .targets = {"a"},
                 .position = {0, 20},
                 .name = "Sort'; DROP TABLE Keep; --"}),
        genTask({.id = "c",
                 .type = TaskType::comments,
                 .inputData = "note\nDROP TABLE Keep;\r--x",
                 .position = {0, 30},
                 .name = "C\nDROP TABLE Keep;"}),
        genTask({.id = "a", .type = TaskType::append, .inputData = "s|", .position = {0, 40}, .name = "All\n;--"}),
    };
    SqlScriptRequest r = request(tasks);
    r.settings.commentDetailLevel = "high";
    r.projectName = "P\nDROP TABLE Keep;";
    const QString script = SqlGenerator::generateSqlCode(r).text;

    test::ScriptHarness harness;
    harness.run("CREATE TABLE Keep(x INTEGER)");
    harness.run("CREATE TABLE " + quoteTableName(table) + " AS SELECT 1 AS Id, 5 AS " + quoteFieldName(field) +
                " UNION ALL SELECT 2, 7");
    // The Open Table's check that its table is there, Extract, Sort, Append.
    EXPECT_EQ(harness.runScript(script), 4) << script.toStdString();
    EXPECT_EQ(harness.tables(), (QStringList{"All\n;--", "Keep", "Out\"; DROP TABLE Keep; --",
                                             "Sa\"les; DROP TABLE Keep; --\nx", "Sort'; DROP TABLE Keep; --"}));
    EXPECT_EQ(harness.rows("SELECT * FROM " + quoteTableName("All\n;--")), (QStringList{"7|2", "5|1"}));
    EXPECT_EQ(markers(script).size(), 5);
}

} // namespace
} // namespace kto

namespace kto {
namespace {

TEST(SqlGenerator, JoinOfAllFieldsWithSharedNamesRuns) {
    const QList<GenTask> tasks{
        genTask({.id = "a",
                 .type = TaskType::openTable,
                 .inputData = "Sales",
                 .targets = {"j"},
                 .outputTableName = "Sales"}),
        genTask({.id = "b",
                 .type = TaskType::openTable,
                 .inputData = "Regions",
                 .targets = {"j"},
                 .position = {1, 0},
                 .outputTableName = "Regions"}),
        genTask({.id = "j",
                 .type = TaskType::joinTable,
                 .inputData = "Region|Region|INNER|a|b|Region|Region,Manager",
                 .position = {0, 1},
                 .name = "J"}),
        genTask({.id = "k",
                 .type = TaskType::joinTable,
                 .inputData = "Region|Region|INNER|a|b||",
                 .position = {0, 2},
                 .name = "K"}),
    };
    test::ScriptHarness harness;
    createFixtureTables(harness);
    harness.runScript(SqlGenerator::generateSqlCode(request(tasks)).text);
    EXPECT_EQ(harness.columns("J"), (QStringList{"Region", "Region2", "Manager"}));
    EXPECT_EQ(harness.columns("K").size(), 5);
}

// Steps whose statements broke at run time when later steps read them: each flow runs, and the tables
// hold what the steps announce.
TEST(SqlGenerator, StepsThatLaterStepsReadRunAndHoldWhatTheyAnnounce) {
    struct Case {
        const char *label;
        QList<GenTask> tasks;
        QString query;
        QStringList rows;
    };
    const QList<Case> cases{
        {"Append with a source-table column",
         {genTask({.id = "a", .type = TaskType::openTable, .inputData = "Sales", .targets = {"ap"}}),
          genTask(
              {.id = "b", .type = TaskType::openTable, .inputData = "Regions", .targets = {"ap"}, .position = {1, 0}}),
          genTask({.id = "ap",
                   .type = TaskType::append,
                   .inputData = "a,b|SOURCETABLE",
                   .targets = {"s"},
                   .position = {0, 1},
                   .name = "Both"}),
          genTask({.id = "s",
                   .type = TaskType::sortData,
                   .inputData = "SOURCETABLE DESC",
                   .position = {0, 2},
                   .name = "Sorted"})},
         "SELECT SOURCETABLE, count(*), count(Manager) FROM Sorted GROUP BY ALL ORDER BY 1",
         {"Regions|2|2", "Sales|4|0"}},
        {"Crosstab with row fields and no column field",
         {genTask({.id = "a", .type = TaskType::openTable, .inputData = "Sales", .targets = {"c"}}),
          genTask({.id = "c",
                   .type = TaskType::crosstab,
                   .inputData = "Region||Amount:sum",
                   .position = {0, 1},
                   .name = "ByRegion"})},
         "SELECT * FROM ByRegion",
         {"N|35.0|2", "S|20.0|1", "W|40.0|1"}},
        {"Extract to a session-scoped output that the next step changes in place by rowid",
         {genTask({.id = "a", .type = TaskType::openTable, .inputData = "Sales", .targets = {"x"}}),
          genTask({.id = "x",
                   .type = TaskType::extractData,
                   .targets = {"d"},
                   .position = {0, 1},
                   .outputTableName = "Big",
                   .filter = "Amount > 10 EXTRACT_TEMP_VIEW"}),
          genTask({.id = "d",
                   .type = TaskType::defineField,
                   .inputData = FieldDefinition("Next", "Fetch(Amount, 1)").toString(),
                   .position = {0, 2}})},
         "SELECT Id, CAST(Next AS VARCHAR) FROM Big ORDER BY rowid",
         {"2|30.0", "3|40.0", "4|NULL"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString script = SqlGenerator::generateSqlCode(request(c.tasks)).text;
        test::ScriptHarness harness;
        createFixtureTables(harness);
        try {
            harness.runScript(script);
            EXPECT_EQ(harness.rows(c.query), c.rows);
        } catch (const std::exception &error) {
            ADD_FAILURE() << error.what() << "\n" << script.toStdString();
        }
    }
}

// A Comments task that nothing feeds holds no table: the step reading through it fails and names it, instead
// of reading a table that happens to carry the note's name.
TEST(SqlGenerator, AStepFedThroughANoteWithoutInputFailsWithTheReason) {
    const auto sqlOf = [](const QList<GenTask> &tasks, const QString &id, const QString &upstream) {
        const GenTask *task = nullptr;
        const GenTask *from = nullptr;
        for (const GenTask &t : tasks) {
            if (t.id == id)
                task = &t;
            if (t.id == upstream)
                from = &t;
        }
        return SqlGenerator::generateTaskSql(*task, from, tasks, QString());
    };
    const QString refusal = "SELECT error('Sorted: its input comes from the Comments task Note, which holds no table — "
                            "connect Sorted to a task that makes one.')";
    const GenTask sort = genTask({.id = "Sorted", .type = TaskType::sortData, .inputData = "Amount DESC"});
    const QList<GenTask> alone = {genTask({.id = "Note", .type = TaskType::comments, .targets = {"Sorted"}}), sort};
    EXPECT_TRUE(sqlOf(alone, "Sorted", "Note").contains(refusal)) << sqlOf(alone, "Sorted", "Note").toStdString();
    const QList<GenTask> fed = {
        genTask({.id = "Sales", .type = TaskType::openTable, .inputData = "Sales", .targets = {"Note"}}),
        genTask({.id = "Note", .type = TaskType::comments, .targets = {"Sorted"}}), sort};
    const QString sql = sqlOf(fed, "Sorted", "Note");
    EXPECT_FALSE(sql.contains("SELECT error(")) << sql.toStdString();
    EXPECT_TRUE(sql.contains("FROM \"Sales\"")) << sql.toStdString();
}

} // namespace
} // namespace kto
