/*
 * Turns export task configurations into statements and checks their text, then runs some of them
 * and reads the written files back. CSV, delimited and Parquet exports become COPY statements for
 * the database, while Excel and PNG exports become commands of the application with a syntax of
 * their own. Small flow builders supply the Open Table task and the export task, with a chart task
 * between them for PNG. Target paths follow common rules: one extension, relative folders placed
 * under the project's folder, and a SELECT error(...) in place of the export when no location is
 * named.
 */
#include "interpreter/commands/export_excel_kto_command.h"
#include "commands/kto_application_command_runner.h"
#include "interpreter/sql_statement_splitter.h"
#include "interpreter/stack_interpreter.h"
#include "sqlgen/export_generators.h"
#include "sqlgen/sql_generator.h"
#include "sqlgen/sql_utils.h"
#include "xlsx/xlsx_workbook_reader.h"

#include "../project/project_fixture.h"
#include "core/sqlgen/sqlgen_fixtures.h"
#include "text/json.h"

#include <QDir>
#include <gtest/gtest.h>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;
using test::stepSql;

const QString high = QStringLiteral("high");

// An Open Table on Sales feeding an export task "e" of the given type and configuration.
QList<GenTask> exportFlow(const QString &inputData, TaskType type = TaskType::exportToExcel) {
    // Callers rely on the order: index 0 is the upstream task and index 1 the export.
    return {genTask({.id = "o", .type = TaskType::openTable, .inputData = "Sales", .targets = {"e"}}),
            genTask({.id = "e", .type = type, .inputData = inputData})};
}

// Fetching the generator by task type covers its registration too. With the empty default for
// databasePath there is no project folder to resolve a relative path against.
QString exportSql(const QString &inputData, const QString &level = "medium", const QString &databasePath = {}) {
    const QList<GenTask> tasks = exportFlow(inputData);
    return SqlGenerator::generatorFor(TaskType::exportToExcel)(
        {tasks[1], &tasks[0], tasks, level, databasePath, false});
}

TEST(CopyExportGenerators, WriteCopyStatementsWithQuotedFieldsAndLiterals) {
    // The parts are format, path, fields, datetime and delimiter. With datetime the target is an
    // expression that reads now() when COPY runs, so the same script run later writes another
    // file.
    EXPECT_EQ(exportSql("csv|C:\\out\\sales|Region,Amount|datetime|;", high),
              "-- Task: e - Export Data (CSV)\n"
              "-- Exporting to: <path> on <date> at <time>.csv (strftime(now(), ...) when COPY runs; same as Export "
              "Data Excel SQL)\n"
              "COPY (\n  SELECT \"Region\", \"Amount\"\n  FROM \"Sales\"\n  ORDER BY rowid\n)\n"
              "TO ('C:/out/sales' || ' on ' || strftime(now(), '%Y-%m-%d') || ' at ' || strftime(now(), '%H-%M-%S') || "
              "'.csv') (FORMAT CSV, DELIMITER ';', QUOTE '\"');\n");
    // Missing parts fall back to all fields, a comma and double quotes. ORDER BY rowid keeps the
    // rows in table order, which a plain SELECT does not promise.
    EXPECT_EQ(exportSql("csv|/out/sales"),
              "-- Exporting to: /out/sales.csv\nCOPY (\n  SELECT *\n  FROM \"Sales\"\n  ORDER BY rowid\n)\n"
              "TO '/out/sales.csv' (FORMAT CSV, DELIMITER ',', QUOTE '\"');\n");
    // Names and texts from the configuration cannot leave their identifier or literal.
    EXPECT_EQ(
        exportSql("csv|/O'Brien\\x| Order Date ,Na\"me, ,x) FROM t; --||\t|'"),
        "-- Exporting to: /O'Brien/x.csv\nCOPY (\n  SELECT \"Order Date\", \"Na\"\"me\", \"x) FROM t; --\"\n"
        "  FROM \"Sales\"\n  ORDER BY rowid\n)\nTO '/O''Brien/x.csv' (FORMAT CSV, DELIMITER '\t', QUOTE '''');\n");
    // The delimiter and quote parts are filled here but mean nothing for Parquet, so they leave no
    // trace in the options.
    EXPECT_EQ(exportSql("parquet|/out/p|Amount|datetime|;|x", high),
              "-- Task: e - Export Data (Parquet)\n-- Exporting to: <path> on <date> at <time>.parquet\n"
              "COPY (\n  SELECT \"Amount\"\n  FROM \"Sales\"\n  ORDER BY rowid\n)\n"
              "TO ('/out/p' || ' on ' || strftime(now(), '%Y-%m-%d') || ' at ' || strftime(now(), '%H-%M-%S') || "
              "'.parquet') (FORMAT PARQUET);\n");
    EXPECT_TRUE(exportSql("parquet|C:\\out\\p").startsWith("-- Exporting to: C:\\out\\p.parquet\nCOPY (\n"));
    // A delimited export has no format word, so its path is the first part and the fields are the
    // second.
    const QList<GenTask> delimited = exportFlow("/out|Amount", TaskType::exportToDelimited);
    EXPECT_EQ(stepSql(SqlGenerator::generatorFor(TaskType::exportToDelimited), delimited, "e", "o"),
              "-- Exporting to: /out.csv\nCOPY (\n  SELECT \"Amount\"\n  FROM \"Sales\"\n  ORDER BY rowid\n)\n"
              "TO '/out.csv' (FORMAT CSV, DELIMITER ',', QUOTE '\"');\n");
}

TEST(CopyExportGenerators, APathNamesOneFileOnOneLine) {
    // A path ending in a separator names the folder: the file in it is "export", not a hidden ".csv".
    EXPECT_TRUE(exportSql("csv|C:\\out\\").contains("TO 'C:/out/export.csv'"));
    EXPECT_TRUE(exportSql("parquet|/data/out/").contains("TO '/data/out/export.parquet'"));
    // A line break in the path would become part of the file's name: the step fails instead.
    for (const QString config : {"csv|/out/report\nsecond line", "parquet|/out/a\r\nb||datetime"}) {
        const QString sql = exportSql(config);
        // No COPY may remain beside the error, or the statement could still write a file under the
        // broken name.
        EXPECT_FALSE(sql.contains("COPY")) << sql.toStdString();
        EXPECT_TRUE(sql.contains("SELECT error('Export Data e: the file path must not contain a line break.')"))
            << sql.toStdString();
    }
}

// A path without a folder would be written into whatever folder the program was started in: the step
// fails and says what to choose. A drive path, an absolute path and a path built from a variable pass on.
TEST(CopyExportGenerators, APathWithoutAFolderFailsTheStepWithWhatToChoose) {
    // No project path is passed here, so even out\p, which names a folder, counts as having no
    // location. A path beginning with a variable is let through although it starts with neither a
    // drive nor a separator. A blank path is reported as export plus the extension.
    const struct {
        const char *config;
        const char *file; // in the message; empty when the export is written
    } cases[] = {
        {"csv|Output||", "Output.csv"},
        {"csv|", "export.csv"},
        {"parquet|out\\p||datetime", "out\\p.parquet"},
        {"excel|Output|||sheet1", "Output.xlsx"},
        {"", "export.xlsx"},
        {"csv|C:\\Reports\\Output||", ""},
        {"parquet|/data/out/p||", ""},
        {"excel|\\\\server\\share\\r||", ""},
        {"csv|{{ExportFolder}}Output||", ""},
    };
    for (const auto &c : cases) {
        const QString sql = exportSql(c.config);
        const QString message = QString("SELECT error('Export Data e: no export location is selected for \"%1\" — "
                                        "choose the folder to write to in the task before running.')")
                                    .arg(c.file);
        // An expected failure must also leave out the export itself, be it COPY or the Excel
        // command.
        if (QString(c.file).isEmpty())
            EXPECT_FALSE(sql.contains("SELECT error(")) << c.config << "\n" << sql.toStdString();
        else
            EXPECT_TRUE(sql.contains(message) && !sql.contains("COPY") && !sql.contains("EXPORT TO EXCEL"))
                << c.config << "\n"
                << sql.toStdString();
    }
}

// The file an export writes: the format's extension once, and a relative path with a folder of its own in the
// project's folder; a bare name still names no folder.
TEST(CopyExportGenerators, TheFileWrittenIsTheOneTheTaskNames) {
    // This is the project's file; relative targets land in the folder that holds it, /work/q1.
    const QString project = "/work/q1/Sales.kto";
    // An extension is recognised whatever its case and written once in lower case, so flow_out.CSV
    // becomes flow_out.csv. For a workbook it is cut from FILE_NAME, since the export adds it. A
    // path ending in a separator gets the file name export.
    const struct {
        const char *config;
        const char *target; // where the statement writes, or why the step fails
    } cases[] = {
        {"csv|/data/flow_out.csv", "TO '/data/flow_out.csv'"},
        {"csv|/data/flow_out.CSV", "TO '/data/flow_out.csv'"},
        {"csv|/data/flow_out", "TO '/data/flow_out.csv'"},
        {"parquet|/data/p.parquet", "TO '/data/p.parquet'"},
        {"csv|data/flow_out.csv", "TO '/work/q1/data/flow_out.csv'"},
        {"parquet|data\\sub\\p", "TO '/work/q1/data/sub/p.parquet'"},
        {"csv|Output", "no export location is selected for \"Output.csv\" — "},
        // The workbook by the same rule: its folder and its name without the extension the export adds.
        {"excel|/data/flow_out.xlsx", "FOLDER = '/data'\n  FILE_NAME = 'flow_out'\n"},
        {"excel|/data/flow_out.XLSX", "FOLDER = '/data'\n  FILE_NAME = 'flow_out'\n"},
        {"excel|data/flow_out.xlsx", "FOLDER = '/work/q1/data'\n  FILE_NAME = 'flow_out'\n"},
        {"excel|data\\sub\\", "FOLDER = '/work/q1/data/sub'\n  FILE_NAME = 'export'\n"},
        {"excel|/data/", "FOLDER = '/data'\n  FILE_NAME = 'export'\n"},
        {"excel|Output.xlsx", "no export location is selected for \"Output.xlsx\" — "},
    };
    for (const auto &c : cases) {
        const QString sql = exportSql(c.config, "medium", project);
        EXPECT_TRUE(sql.contains(c.target)) << c.config << "\n" << sql.toStdString();
    }
}

// A missing file gives a marker text instead of an empty string, so a failed comparison tells it
// apart from a file without content.
QString readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<no file>");
}

TEST(CopyExportGenerators, ExportsWriteTheRowsInTableOrder) {
    test::ScriptHarness harness;
    // The rows are stored with b before a;x, against both alphabetical and date order, so an
    // export that sorted them would be noticed. The semicolon in a;x is also the delimiter used
    // below.
    harness.run(
        "CREATE TABLE Sales AS SELECT * FROM (VALUES ('b', DATE '2024-01-02', 2), ('a;x', DATE '2024-01-01', 1)) "
        "t(Name, \"Order Date\", Amount)");
    // The apostrophe has to be doubled in the SQL literal and must come out single in the file
    // name.
    const QString csv = harness.dir.filePath("it's here");
    const QString parquet = harness.dir.filePath("sales");
    harness.runScript(exportSql("csv|" + csv + "|Name,Order Date||;"));
    // The value that holds the delimiter is quoted; the Order Date header with its blank is not.
    EXPECT_EQ(readAll(csv + ".csv"), "Name;Order Date\nb;2024-01-02\n\"a;x\";2024-01-01\n");
    harness.runScript(exportSql("parquet|" + parquet));
    EXPECT_EQ(harness.rows("SELECT Name, Amount FROM read_parquet('" + parquet + ".parquet')"),
              (QStringList{"b|2", "a;x|1"}));
    harness.runScript(exportSql("csv|" + csv + "||datetime"));
    const QStringList stamped = QDir(harness.dir.path()).entryList({"it's here on *.csv"});
    // The file written earlier without a stamp does not fit the pattern, as its name lacks the
    // word on. The test stops here on a mismatch because first() needs a list that is not empty.
    ASSERT_EQ(stamped.size(), 1);
    // The time of the run is not known in advance, so the stamp is checked by its shape.
    EXPECT_TRUE(QRegularExpression("^it's here on \\d{4}-\\d\\d-\\d\\d at \\d\\d-\\d\\d-\\d\\d\\.csv$")
                    .match(stamped.first())
                    .hasMatch());
}

TEST(ExcelExportGenerator, WritesTheCommandOfTheTaskOptions) {
    // Values are tidied on the way into the command: the blanks around Region go, sheet1 becomes
    // Sheet1, and the apostrophe in the file name is doubled.
    EXPECT_EQ(exportSql("excel|C:\\out\\it's|Region, Amount|datetime|sheet1|1|1|alternating| Region |0|1", high),
              "-- Task: e - Export Data (Excel)\n"
              "-- KTO application command (not database). Interpreter routes EXPORT TO EXCEL to ExcelExportService.\n"
              "EXPORT TO EXCEL\nFROM Sales\nOUTPUT:\n  FOLDER = 'C:/out'\n  FILE_NAME = 'it''s'\n"
              "  INCLUDE_DATETIME = TRUE\n  WORKSHEET_NAME_FROM_TABLE = FALSE\n  WORKSHEET_NAME = 'Sheet1'\nDATA:\n"
              "  INCLUDE_FIELDS = Region, Amount\nFORMAT:\n  FREEZE_TOP_ROW = TRUE\n  AUTO_FILTER_HEADER_ROW = FALSE\n"
              "  AUTO_COLUMN_WIDTHS = TRUE\n  GROUP_BY = Region;\n");
    // A blank configuration or an unknown format word is an Excel export.
    EXPECT_TRUE(exportSql("/out/r").startsWith("EXPORT TO EXCEL\nFROM Sales\nOUTPUT:\n  FOLDER = '/out'\n"));
    // The word pdf is not a known format, so it is read as the path itself and then fails as a
    // bare name.
    EXPECT_TRUE(exportSql("pdf|x").contains("no export location is selected for \"pdf.xlsx\""));
}

TEST(ExcelExportGenerator, TaskOptionsRoundTripThroughTheCommand) {
    struct Case {
        QString inputData;
        ExportExcelOptions expected;
    };
    // Starts from default options and lets a case change those it expects to differ, so the
    // options a case does not mention are compared with their defaults.
    auto options = [](auto change) {
        ExportExcelOptions o;
        o.sourceTableName = "Sales";
        change(o);
        return o;
    };
    // Without a format word the parts move up by one, as in the second case, where 'x datetime' is
    // not the word datetime and so adds no stamp. The third case drops the blank name between a
    // and b. In the last case the sixth part is 0 where the third case has 1, and the grouping and
    // filter settings after it stay at their defaults.
    const Case cases[] = {
        {"excel|report", options([](ExportExcelOptions &o) {
             o.outputFolder = ".";
             o.fileName = "report";
         })},
        {"/data/out/r.xlsx||x datetime|  Data  ", options([](ExportExcelOptions &o) {
             o.outputFolder = "/data/out";
             o.fileName = "r";
             o.worksheetNameFromTable = false;
             o.worksheetName = "Data";
         })},
        {"excel|/r| a, ,b |datetime||1|0|alternating| |1|0", options([](ExportExcelOptions &o) {
             o.outputFolder = "/";
             o.fileName = "r";
             o.includeDateTime = true;
             o.includeAllFields = false;
             o.selectedFieldNames = {"a", "b"};
             o.autoFilterHeaderRow = true;
             o.groupingMode = ExportGroupingMode::alternatingGroups;
         })},
        {"excel|r|||SHEET1|0|1|alternating|Region|1|1", options([](ExportExcelOptions &o) {
             o.outputFolder = ".";
             o.fileName = "r";
             o.worksheetNameFromTable = false;
             o.worksheetName = "Sheet1";
         })},
    };
    for (const Case &c : cases) {
        const QList<GenTask> tasks = exportFlow(c.inputData);
        const ExportExcelOptions options =
            ExportExcelOptions::fromExportExcelTask(tasks[1], getTableNameForTask(tasks[1], &tasks[0], &tasks));
        EXPECT_EQ(options, c.expected) << c.inputData.toStdString();
        // Building and parsing must undo each other, since the command text is what carries the
        // options to the run.
        ExportExcelOptions parsed = parseExportExcelCommand(buildExportExcelCommand(options));
        // An empty GROUP_BY value reads back as an empty group field rather than none.
        if (parsed.groupField == QString())
            parsed.groupField.reset();
        EXPECT_EQ(parsed, options) << c.inputData.toStdString();
    }
    // Alternating bands without a group field reach the command and stop the run at its checks.
    EXPECT_THROW(parseExportExcelCommand(exportSql(cases[2].inputData)).validate(), ExportExcelValidationException);
}

class ExcelExportRun : public testing::ProjectFixture {};

TEST_F(ExcelExportRun, TheGeneratedCommandWritesTheWorkbook) {
    manager.execute("CREATE TABLE Sales AS SELECT * FROM (VALUES ('b', 2), ('a', 1)) t(Region, Amount)");
    const QString target = dir.filePath("out/Q1 it's");
    QDir().mkpath(dir.filePath("out"));
    KtoApplicationCommandRunner commands;
    ScriptRunRequest request;
    // The fields are listed in the reverse of the table's order, which the sheet's columns must
    // follow.
    request.script = exportSql("excel|" + target + "|Amount, Region||Totals");
    request.source = "Visual Flow";
    request.rootName = "Visual Flow";
    // The command runner is passed along with the database manager because EXPORT TO EXCEL is not
    // a statement the database itself can run.
    const ScriptRunResult result = executeSqlWithStackInterpreter(manager, request, {nullptr, &commands, nullptr});
    ASSERT_FALSE(result.hasError) << result.firstError.value_or("").toStdString();
    QFile written(target + ".xlsx");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const XlsxWorkbookReader reader(written.readAll());
    EXPECT_EQ(reader.sheetNames(), QStringList{"Totals"});
    // The header comes first, then the rows in table order. Numbers are read back from the
    // workbook as doubles, hence 2.0 for the integer 2.
    EXPECT_EQ(reader.rows("Totals"), (QList<QVariantList>{{"Amount", "Region"}, {2.0, "b"}, {1.0, "a"}}));
}

// A quote or semicolon in the table name neither swallows nor cuts the statements after the export.
TEST_F(ExcelExportRun, AwkwardTableAndFieldNamesKeepTheStatementsApart) {
    manager.execute("CREATE TABLE \"O'Neil;\" AS SELECT 1 AS n, 3 AS \"x; y\"");
    const QList<GenTask> tasks{
        genTask({.id = "o", .type = TaskType::openTable, .inputData = "O'Neil;", .targets = {"e"}}),
        genTask({.id = "e", .type = TaskType::exportToExcel, .inputData = "excel|" + dir.filePath("book") + "|x; y"})};
    KtoApplicationCommandRunner commands;
    ScriptRunRequest request;
    // The statement after the export shows whether the script was split correctly: an unescaped
    // quote would pull it into the command, and a bare semicolon would cut the command short.
    request.script = generateExportToExcelSql({tasks[1], &tasks[0], tasks, "medium", QString(), false}) +
                     "CREATE TABLE after_export AS SELECT 2 AS n;";
    request.source = "Visual Flow";
    request.rootName = "Visual Flow";
    const ScriptRunResult result = executeSqlWithStackInterpreter(manager, request, {nullptr, &commands, nullptr});
    ASSERT_FALSE(result.hasError) << result.firstError.value_or("").toStdString();
    // The export and the CREATE TABLE after it count as one success each.
    EXPECT_EQ(result.successCount, 2);
    EXPECT_EQ(scalar("SELECT n FROM after_export").toInt(), 2);
    QFile written(dir.filePath("book.xlsx"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const XlsxWorkbookReader book(written.readAll());
    // With no sheet name configured, the sheet takes the name of the table.
    EXPECT_EQ(book.sheetNames(), QStringList{"O'Neil;"});
    EXPECT_EQ(book.rows("O'Neil;"), (QList<QVariantList>{{"x; y"}, {3.0}}));
}

// A Visualization upstream with its chart; Benford and Sort Data upstreams for the other paths.
QList<GenTask> pngFlow(const QString &pngConfig, TaskType upstreamType, const QString &upstreamConfig,
                       const QString &upstreamOutput = {}) {
    // The tests pick tasks by position: index 1 is the upstream and index 2 the PNG export. An
    // empty upstreamOutput leaves the upstream without an output table name of its own.
    return {genTask({.id = "o", .type = TaskType::openTable, .inputData = "Sales", .targets = {"u"}}),
            genTask({.id = "u",
                     .type = upstreamType,
                     .inputData = upstreamConfig,
                     .targets = {"p"},
                     .outputTableName = upstreamOutput,
                     .name = "Task002"}),
            genTask({.id = "p", .type = TaskType::exportToPng, .inputData = pngConfig, .name = "Task003"})};
}

// The stored sourceTable says old while the flow reads Sales. The payload has to name Sales in
// both places, at its top level and inside config.
const QString chartConfig =
    R"({"version":1,"visualizationId":"171","visualizationName":"By region",)"
    R"("config":{"chartType":"bar","sourceTable":"old","categoryField":"Region","valueField":"Amount"}})";

// The image an export writes follows the rule of the other exports: ".png" once, a folder alone named "export",
// a relative folder the project's, and a bare name fails the step instead of landing wherever the run started.
TEST(ExportToPngGenerator, TheImageWrittenIsTheOneTheTaskNames) {
    const struct {
        const char *config;
        const char *written; // the payload's path, or why the step fails
    } cases[] = {
        {"charts/q1", R"("path":"/work/q1/charts/q1.png")"},
        {"charts\\Q1.PNG||datetime|", R"("path":"/work/q1/charts/Q1.png")"},
        {"/img/", R"("path":"/img/export.png")"},
        {"/img/q1.png", R"("path":"/img/q1.png")"},
        {"chart.png", "Export to PNG Task003: no export location is selected for \"chart.png\" — "},
    };
    for (const auto &c : cases) {
        // The Benford upstream is complete, so the path alone decides the outcome of a case.
        const QList<GenTask> tasks = pngFlow(c.config, TaskType::benfordAnalysis, "Amount|1");
        const QString sql = generateExportToPngSql({tasks[2], &tasks[1], tasks, "none", "/work/q1/Sales.kto", false});
        EXPECT_TRUE(sql.contains(c.written)) << c.config << "\n" << sql.toStdString();
    }
}

TEST(ExportToPngGenerator, WritesThePayloadOfItsUpstreamChart) {
    auto png = [](const QList<GenTask> &tasks, const QString &level = "medium", bool upstream = true) {
        return generateExportToPngSql(
            {tasks[2], upstream ? &tasks[1] : nullptr, tasks, level, "/work/q1/Sales.kto", false});
    };
    // An image that cannot be made fails its step, naming the task and why.
    const auto fail = [](const QString &reason) {
        // Cutting three characters removes the leading comment marks, so one reason serves both as
        // the comment line and as part of the error text.
        const QString message = "Export to PNG \"Task003\" wrote no image. " + reason.mid(3);
        return reason + "\n-- " + message + "\nSELECT error('" + message + "');\n";
    };
    // The upstream has no output table name, so outputTable falls back to the task name Task002.
    // The 2 after the bar in its configuration arrives as leadingDigitCount.
    EXPECT_EQ(
        png(pngFlow("charts\\q1||datetime|footer", TaskType::benfordAnalysis, "Amount|2")),
        "-- Export to PNG: Task003\n-- Target: /work/q1/charts/q1.png\n-- Filename includes date and time at export\n"
        "-- Include metadata footer on image\nEXPORT TO PNG\n"
        R"({"path":"/work/q1/charts/q1.png","includeDateTime":true,"includeMetadataFooter":true,"sourceTaskId":"u",)"
        R"("sourceTaskName":"Task002","kind":"benford","sourceTable":"Sales","outputTable":"Task002",)"
        R"("field":"Amount","leadingDigitCount":2})"
        "\n;");
    // Blanks around the path and the output table name are trimmed. Q1 keeps its capital while
    // .PNG becomes .png, and the level none leaves out the comment lines.
    EXPECT_EQ(
        png(pngFlow(" out/Q1.PNG ", TaskType::benfordAnalysis, "Amount|1", " BenfordOut "), "none"),
        "EXPORT TO PNG\n"
        R"({"path":"/work/q1/out/Q1.png","includeDateTime":false,"includeMetadataFooter":false,"sourceTaskId":"u",)"
        R"("sourceTaskName":"Task002","kind":"benford","sourceTable":"Sales","outputTable":"BenfordOut",)"
        R"("field":"Amount","leadingDigitCount":1})"
        "\n;");
    const QString visual = png(pngFlow("/charts/q1", TaskType::visualization, chartConfig), "none");
    // The JSON stands on a line of its own with the closing semicolon on the next, which is why
    // the second line alone can be parsed as the payload.
    ASSERT_TRUE(visual.startsWith("EXPORT TO PNG\n") && visual.endsWith("\n;")) << visual.toStdString();
    const Json payload = Json::parse(toStd(visual.section('\n', 1, 1)));
    EXPECT_EQ(payload["kind"], "visualization");
    EXPECT_EQ(payload["sourceTable"], "Sales");
    EXPECT_EQ(payload["visualizationName"], "By region");
    EXPECT_EQ(payload["visualizationId"], "171");
    EXPECT_EQ(payload["config"]["sourceTable"], "Sales");
    EXPECT_EQ(payload["config"]["categoryField"], "Region");

    EXPECT_EQ(png(pngFlow("", TaskType::visualization, chartConfig)),
              "-- Export to PNG: Task003\n" + fail("-- Export to PNG is not configured (missing path/filename)."));
    // The level none drops the task header line, but the reason stays as a comment above the
    // error.
    EXPECT_EQ(png(pngFlow("/charts/q1", TaskType::visualization, chartConfig), "none", false),
              fail("-- Export to PNG requires a Visualization or Benford Analysis input."));
    // The chart type stands at the top level here, with no config object and no fields, so there
    // is no chart to draw.
    EXPECT_EQ(
        png(pngFlow("/charts/q1", TaskType::visualization, R"({"visualizationName":"x","chartType":"pie"})"), "none"),
        fail("-- Upstream Visualization is not fully configured."));
    EXPECT_EQ(png(pngFlow("/charts/q1", TaskType::sortData, "Amount"), "none"),
              fail("-- Export to PNG only accepts Visualization or Benford Analysis upstream (got Sort Data)."));
    EXPECT_EQ(SqlGenerator::generatorFor(TaskType::exportToPng), generateExportToPngSql);
    // Semicolons and quotes inside the payload do not end the statement.
    const QString awkward = png(pngFlow("/charts/a;b 'c'", TaskType::benfordAnalysis, "x\";y|1"), "none");
    // The path holds a semicolon and single quotes, the field a double quote and a semicolon. A
    // splitter that lost track of the JSON strings would return more than one statement.
    const QStringList statements = SqlStatementSplitter::splitStatements(awkward);
    ASSERT_EQ(statements.size(), 1) << awkward.toStdString();
    EXPECT_EQ(Json::parse(toStd(awkward.section('\n', 1, 1)))["field"], "x\";y");
}

} // namespace
} // namespace kto
