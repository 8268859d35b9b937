/*
 * Checks the export of a table to an Excel workbook, from the command text to the written file.
 * Options are turned into a statement and parsed back, then placeholders are resolved and the
 * result validated; names are checked again after resolving, since a value can bring in characters
 * the parser never saw. The run tests send whole statements through the SQL executor with a
 * command runner and read the workbook back, partly through the reader and partly as raw XML from
 * the zip. They share the project fixture's database and temporary folder, and each creates its
 * own "sales" table before exporting.
 */
#include "core/project/project_fixture.h"
#include "commands/excel_export_service.h"
#include "interpreter/commands/export_excel_kto_command.h"
#include "interpreter/script_failure.h"
#include "interpreter/sql_executor.h"
#include "interpreter/sql_statement_splitter.h"
#include "xlsx/xlsx_workbook_reader.h"
#include "xlsx/xlsx_workbook_writer.h"
#include "commands/kto_application_command_runner.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QDir>

namespace kto {
namespace {

// Reads one part of the workbook as raw XML, for details the reader does not return, such as panes
// and styles. It needs the unzip program on the path. If that cannot run, the result is empty, so
// a comparison of two parts needs a check that they hold something.
QByteArray unzipPart(const QString &file, const QString &part) {
    QProcess unzip;
    unzip.start("unzip", {"-p", file, part});
    unzip.waitForFinished();
    return unzip.readAllStandardOutput();
}

TEST(ExportExcelCommandTest, RoundTripsAndReadsLooseForms) {
    ExportExcelOptions options;
    // The quotes belong to the source name and must survive the round trip. They are removed only
    // when a sheet name is made from it.
    options.sourceTableName = "\"My Table\"";
    options.outputFolder = "C:\\out";
    options.fileName = "it's.xlsx";
    options.worksheetNameFromTable = false;
    options.worksheetName = "Data";
    options.freezeTopRow = true;
    options.groupingMode = ExportGroupingMode::alternatingGroups;
    options.groupField = "region";
    options.includeAllFields = false;
    options.selectedFieldNames = {"region", "amount"};
    // Comparing the whole options object catches a setting that is written but not read back, or
    // the other way round.
    EXPECT_EQ(parseExportExcelCommand(buildExportExcelCommand(options)), options);
    // Field names that would end the value or the statement stay one name and one statement.
    for (const QString name : {"a;b", "x; DROP TABLE t; --", "it's", "say \"hi\"", "a,b", " padded ", "no/*te"}) {
        options.selectedFieldNames = {"region", name};
        options.groupField = name.trimmed(); // the group field is written trimmed
        const QString command = buildExportExcelCommand(options);
        // The command and the SELECT must come out as exactly two statements. A name such as "x;
        // DROP TABLE t; --" written without protection would split the command at its semicolons.
        EXPECT_EQ(SqlStatementSplitter::splitStatements(command + "\nSELECT 1;").size(), 2) << command.toStdString();
        EXPECT_EQ(parseExportExcelCommand(command), options) << command.toStdString();
    }
    // Lower-case keywords, an unquoted folder, an unknown key with two equals signs, a comment
    // line and a closing semicolon are all accepted. The doubled quote in 'a''b' reads as one. The
    // worksheet name is dropped here, while the options above, with worksheetNameFromTable off,
    // keep theirs.
    const ExportExcelOptions lower = parseExportExcelCommand(
        "export to excel\nfrom t\noutput:\n  folder = C:\\x\n  file_name = 'a''b'\n  worksheet_name = 'Ignored'\n"
        "  junk = 1 = 2\n-- note\nformat:\n  group_by = none;");
    EXPECT_EQ(lower.outputFolder, "C:\\x");
    EXPECT_EQ(lower.fileName, "a'b");
    EXPECT_FALSE(lower.worksheetName);
    EXPECT_EQ(lower.groupingMode, ExportGroupingMode::none);
    // The middle texts each add one clause to the one before, so each gets one step further and
    // stops at the next required clause: FROM, then FOLDER, then FILE_NAME.
    const std::pair<QString, QString> failures[] = {
        {"EXPORT  TO PDF", "Expected command to start with EXPORT TO EXCEL"},
        {"EXPORT TO EXCEL\nFOLDER = 'x'", "Missing or empty FROM clause"},
        {"EXPORT TO EXCEL\nFROM t\nFILE_NAME = 'x'", "Missing or empty FOLDER"},
        {"EXPORT TO EXCEL\nFROM t\nFOLDER = 'x'", "Missing or empty FILE_NAME"},
        // A quoted name broken over two lines, read line by line, would be "'report" without its rest.
        {"EXPORT TO EXCEL\nFROM t\nFOLDER = 'f'\nFILE_NAME = 'report\nsecond line'",
         "FILE_NAME must not contain a line break"},
        {"EXPORT TO EXCEL\nFROM t\nFOLDER = 'f\r\ng'\nFILE_NAME = 'n'", "FOLDER must not contain a line break"},
    };
    for (const auto &[text, message] : failures)
        EXPECT_THROW(
            {
                try {
                    parseExportExcelCommand(text);
                } catch (const ScriptFailure &error) {
                    EXPECT_EQ(error.message(), message);
                    // The message is compared here and the exception passed on, so that
                    // EXPECT_THROW can check its type too.
                    throw;
                }
            },
            ScriptFailure);
    // This text is complete by itself. Clauses appended to it repeat or extend it, and a repeated
    // key replaces the earlier value: the blank FOLDER overrides 'f' and is then refused.
    const QString base = "EXPORT TO EXCEL\nFROM t\nFOLDER = 'f'\nFILE_NAME = 'n'\n";
    const std::pair<QString, QString> invalid[] = {
        {base + "FOLDER = '  '", "outputFolder must not be empty"},
        {base + "GROUP_BY = ;", "groupField is required when groupingMode is alternatingGroups"},
        {base + "INCLUDE_FIELDS =", "selectedFieldNames must not be empty when includeAllFields is false"},
        {base + "FILE_NAME = '../../x'",
         "fileName must be a file name inside outputFolder, without a folder of its own"},
        {base + "FILE_NAME = 'sub\\x'",
         "fileName must be a file name inside outputFolder, without a folder of its own"},
        {base + "FILE_NAME = '..'", "fileName must be a file name inside outputFolder, without a folder of its own"},
    };
    for (const auto &[text, message] : invalid)
        try {
            // These texts have the required clauses, and their values are what is refused.
            // Reaching the next line means that nothing was thrown, which is reported with the
            // text concerned.
            parseExportExcelCommand(text).validate();
            ADD_FAILURE() << text.toStdString();
        } catch (const ExportExcelValidationException &error) {
            EXPECT_EQ(error.textForm(), "ExportExcelValidationException: " + message);
        }
    // A variable's value reaches the names only after the statement was read.
    const ExportExcelOptions read = parseExportExcelCommand(base);
    // A NUL ends a path where the file system reads it: the workbook would be written under the name before it.
    const QString nul = QString("a") + QChar(0) + "b";
    const std::tuple<QString, QString, QString> resolvedBreaks[] = {
        {"{{vName}}", "a\nb", "fileName must not contain a line break"},
        {"{{vFolder}}", "a\nb", "outputFolder must not contain a line break"},
        {"{{vName}}", nul, "fileName must not contain a NUL character"},
        {"{{vFolder}}", nul, "outputFolder must not contain a NUL character"},
        {"{{vSheet}}", nul, "worksheetName must not contain a NUL character"}};
    for (const auto &[placeholder, value, message] : resolvedBreaks) {
        // Each round starts from a fresh copy and puts the placeholder into one field only. The
        // worksheet name is optional and unset after parsing, so emplace gives it a value to
        // assign to.
        ExportExcelOptions options = read;
        (placeholder == "{{vName}}"     ? options.fileName
         : placeholder == "{{vFolder}}" ? options.outputFolder
                                        : options.worksheetName.emplace()) = placeholder;
        try {
            // The callback stands in for variable lookup and swaps the whole {{v...}} token for
            // the bad value. Validation has to come after it, because the placeholder itself
            // contains nothing forbidden.
            resolveExportExcelValues(options, [replacement = value](const QString &text) {
                return QString(text).replace(QRegularExpression("\\{\\{v\\w+\\}\\}"), replacement);
            }).validate();
            ADD_FAILURE() << placeholder.toStdString();
        } catch (const ExportExcelValidationException &error) {
            EXPECT_EQ(error.message(), message);
        }
    }
}

TEST(ExcelExportServiceTest, NamesRangesBandsAndWidths) {
    ExportExcelOptions options;
    options.sourceTableName = "\"a/b:c\"";
    // The surrounding quotes are removed, and characters that Excel does not allow in a sheet name
    // become underscores. The next case cuts 40 characters to 31, Excel's limit.
    EXPECT_EQ(ExcelExportService::excelSheetName(options), "a_b_c");
    options.sourceTableName = QString(40, 'x');
    EXPECT_EQ(ExcelExportService::excelSheetName(options), QString(31, 'x'));
    options.fileName = " report.XLSX ";
    options.includeDateTime = true;
    // The name is trimmed and its extension recognised in any case, so the time stamp goes before
    // it and ".xlsx" is not added twice. The time uses hyphens because a colon is not allowed in
    // Windows file names.
    EXPECT_EQ(ExcelExportService::outputFileName(options, QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))),
              "report on 2024-03-05 at 07-08-09.xlsx");
    // The header counts as a row, so no data rows still give row 1, and 10 rows end at row 11.
    // Column 28 is AB: 26 single letters, then AA and AB.
    EXPECT_EQ(ExcelExportService::excelDataRangeRef(3, 0), "A1:C1");
    EXPECT_EQ(ExcelExportService::excelDataRangeRef(28, 10), "A1:AB11");
    // Numbers are compared by value across types, so an integer 2 and a double 2.0 stay in one
    // band. A null and a text are different groups.
    EXPECT_TRUE(ExcelExportService::sameGroupValue(QVariant::fromValue<qint64>(2), 2.0));
    EXPECT_FALSE(ExcelExportService::sameGroupValue(QVariant(), "A"));
    QList<QVariantList> rows = {{"12345678", "a", QString(200, 'z')}};
    for (int i = 0; i < 150; ++i)
        rows.push_back({"x", "b", "y"});
    rows.push_back({QString(50, 'w'), "c", "y"}); // past the sample: never widens
    // The middle column shows the lower bound of 8.43, Excel's default width, and the 200
    // characters in the last column are held at ten times that, 84.3. The 50 characters in row 152
    // have no effect on the first column.
    EXPECT_EQ(ExcelExportService::columnWidthsFromSample({"abcdef", "q", "r"}, rows, true),
              (QList<double>{11.28515625, 8.43, 84.3}));
}

class ExcelExportRunTest : public testing::ProjectFixture {
protected:
    // The extra text goes after the OUTPUT section, so callers can add FORMAT or DATA sections.
    // The folder name holds a space on purpose, which the quoted value has to carry.
    QString exportStatement(const QString &extra) {
        return "EXPORT TO EXCEL\nFROM sales\nOUTPUT:\n  FOLDER = '" + dir.filePath("out dir") +
               "'\n  FILE_NAME = 'book.xlsx'\n" + extra;
    }
    // Goes through the executor, not straight to the export service, so that command detection,
    // error prefixes and logging are covered too. The runner is a local passed by pointer and has
    // to live until the call returns.
    StatementOutcome run(const QString &statement) {
        KtoApplicationCommandRunner commands;
        return SqlExecutor::executeCommand(
            statement, manager, {std::nullopt, std::nullopt, "SQL Script", 1, std::nullopt}, {nullptr, &commands});
    }
};

TEST_F(ExcelExportRunTest, WritesANewWorkbookAndReplacesOnlyItsSheetLater) {
    // The regions run A, A, B, B, A. The last A forms a third band, not part of the first, because
    // bands follow neighbouring rows.
    manager.execute("CREATE TABLE sales AS SELECT * FROM (VALUES ('A', 1, 1.5), ('A', 2, NULL), ('B', 3, 2.0), "
                    "('B', 4, 0.5), ('A', 5, 9.0)) v(region, n, amount)");
    const StatementOutcome first = run(exportStatement("FORMAT:\n  FREEZE_TOP_ROW = TRUE\n  AUTO_FILTER_HEADER_ROW = "
                                                       "TRUE\n  AUTO_COLUMN_WIDTHS = TRUE\n  GROUP_BY = REGION;"));
    ASSERT_TRUE(first.success) << first.error.value_or("").toStdString();
    const QString file = dir.filePath("out dir/book.xlsx");
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const XlsxWorkbookReader reader(written.readAll());
    EXPECT_EQ(reader.sheetNames(), QStringList{"sales"});
    // The sheet is called "sales", so asking for "SALES" shows that the reader ignores case.
    const QList<QVariantList> rows = reader.rows("SALES");
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[0], (QVariantList{"region", "n", "amount"}));
    // The NULL amount leaves no cell, so the row reads back one value shorter, and the integer 2
    // comes back as a double.
    EXPECT_EQ(rows[2], (QVariantList{"A", 2.0}));
    const QString sheet = QString::fromUtf8(unzipPart(file, "xl/worksheets/sheet1.xml"));
    EXPECT_TRUE(sheet.contains("<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"));
    EXPECT_TRUE(sheet.contains("<autoFilter ref=\"A1:C6\"/>"));
    EXPECT_TRUE(sheet.contains("<cols>"));
    // rows 4 and 5 (the B band) are shaded, the others are not
    for (int row = 2; row <= 6; ++row)
        EXPECT_EQ(sheet.contains(QString("<c r=\"A%1\" s=\"2\"").arg(row)), row == 4 || row == 5) << row;

    // A second workbook sheet of another program's making stays byte for byte as it was.
    XlsxSheetData other;
    other.header = {"keep"};
    other.rows = {{"me"}};
    other.columnWidths = {20};
    // Closed before it is removed, since Windows refuses to delete a file that is still open.
    written.close();
    QFile::remove(file);
    {
        // The inner block closes the file at its end, so all bytes are on disk before the export
        // reads it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        XlsxWriteResult twoSheets = writeXlsxSheet(std::nullopt, "Other", other);
        // Passing the first result's bytes adds a second sheet to that workbook. "Sales" holds a
        // header and two stale rows, fewer than the export writes.
        twoSheets = writeXlsxSheet(twoSheets.bytes, "Sales", {{"old"}, false, {{"stale"}, {"stale"}}});
        out.write(twoSheets.bytes);
    }
    const QByteArray otherBefore = unzipPart(file, "xl/worksheets/sheet1.xml");
    // Without this check, two failed unzip calls would compare as equal below and prove nothing.
    ASSERT_FALSE(otherBefore.isEmpty());
    ASSERT_TRUE(run(exportStatement("FORMAT:\n  FREEZE_TOP_ROW = TRUE\n")).success);
    QFile merged(file);
    ASSERT_TRUE(merged.open(QIODevice::ReadOnly));
    const XlsxWorkbookReader after(merged.readAll());
    // The export's "sales" matched the existing "Sales": no third sheet appears, and the old
    // spelling and position stay.
    EXPECT_EQ(after.sheetNames(), (QStringList{"Other", "Sales"}));
    EXPECT_EQ(after.rows("Sales").size(), 6);
    EXPECT_EQ(after.rows("Sales")[5], (QVariantList{"A", 5.0, 9.0}));
    EXPECT_EQ(unzipPart(file, "xl/worksheets/sheet1.xml"), otherBefore);
    EXPECT_EQ(after.rows("Other"), (QList<QVariantList>{{"keep"}, {"me"}}));
}

// A script that says every field the way SQL does gets every field, not a column called "*".
TEST_F(ExcelExportRunTest, ABareStarInIncludeFieldsExportsEveryField) {
    manager.execute("CREATE TABLE sales AS SELECT 'A' AS region, 7 AS n");
    const StatementOutcome outcome = run(exportStatement("DATA:\n  INCLUDE_FIELDS = *\n"));
    ASSERT_TRUE(outcome.success) << outcome.error.value_or("").toStdString();
    QFile written(dir.filePath("out dir/book.xlsx"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(XlsxWorkbookReader(written.readAll()).rows("sales"), (QList<QVariantList>{{"region", "n"}, {"A", 7.0}}));
}

TEST_F(ExcelExportRunTest, RefusesWhatCannotBeExported) {
    manager.execute("CREATE TABLE sales AS SELECT 1 AS n");
    // The grouping column has to be among the exported fields, since the bands are formed from its
    // values.
    EXPECT_EQ(run(exportStatement("DATA:\n INCLUDE_FIELDS = n\nFORMAT:\n GROUP_BY = region")).error,
              "Statement 1: ExportExcelValidationException: Alternating row groups requires \"region\" to be included "
              "in the exported fields.");
    // The header takes one sheet row, so kXlsxMaxRows data rows are one too many and one fewer
    // just fits. Columns have no such extra and may reach the maximum itself.
    EXPECT_THROW(checkXlsxSheetSize(kXlsxMaxRows, 1), ExportExcelValidationException);
    EXPECT_THROW(checkXlsxSheetSize(1, kXlsxMaxColumns + 1), ExportExcelValidationException);
    EXPECT_NO_THROW(checkXlsxSheetSize(kXlsxMaxRows - 1, kXlsxMaxColumns));
}

TEST_F(ExcelExportRunTest, TheLogSaysWhereTheWorkbookWentAndNoNameLeavesItsFolder) {
    manager.execute("CREATE TABLE sales AS SELECT 1 AS n");
    ASSERT_TRUE(run(exportStatement({})).success);
    EXPECT_EQ(manager.query("SELECT result_summary FROM kto_meta.command_log ORDER BY log_id DESC LIMIT 1")
                  .first()
                  .value("result_summary")
                  .toString(),
              "KTO EXPORT TO EXCEL completed\n  path: " + dir.filePath("out dir/book.xlsx"));

    // A folder given relative to the working folder is logged as the absolute path it became.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const StatementOutcome relative = run("EXPORT TO EXCEL\nFROM sales\nFOLDER = '.'\nFILE_NAME = 'export'");
    // The working folder belongs to the whole process. It is restored before the assertion, which
    // would otherwise leave the test early and pass the changed folder on to later tests.
    QDir::setCurrent(before);
    ASSERT_TRUE(relative.success) << relative.error.value_or("").toStdString();
    EXPECT_TRUE(manager.query("SELECT result_summary FROM kto_meta.command_log ORDER BY log_id DESC LIMIT 1")
                    .first()
                    .value("result_summary")
                    .toString()
                    .endsWith("  path: " + dir.filePath("export.xlsx")));

    const StatementOutcome escaping =
        run("EXPORT TO EXCEL\nFROM sales\nFOLDER = '" + dir.filePath("a/b") + "'\nFILE_NAME = '../../escaped'");
    EXPECT_FALSE(escaping.success);
    EXPECT_TRUE(escaping.error.value_or("").contains("fileName must be a file name inside outputFolder"))
        << escaping.error.value_or("").toStdString();
    // From "a/b" the name would climb two levels and land directly in the test folder, so this is
    // the path where an escaped workbook would appear.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("escaped.xlsx")));

    const StatementOutcome broken =
        run("EXPORT TO EXCEL\nFROM sales\nFOLDER = '" + dir.path() + "'\nFILE_NAME = 'report\nsecond line'");
    EXPECT_FALSE(broken.success);
    EXPECT_TRUE(broken.error.value_or("").contains("FILE_NAME must not contain a line break"))
        << broken.error.value_or("").toStdString();
    // A reader that took the value line by line would keep the opening quote in the name, which
    // gives this file.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("'report.xlsx")));
}

TEST_F(ExcelExportRunTest, ACommandOnAnyCodeLineMakesTheStatementThatCommand) {
    manager.execute("CREATE TABLE sales AS SELECT 1 AS n");
    const QString file = dir.filePath("out dir/book.xlsx");
    // a line above the command is not run: the statement is the command from its line on
    const StatementOutcome below = run("CREATE TABLE never AS SELECT 1 AS x\n-- then\n\n" +
                                       exportStatement({}).replace("EXPORT TO EXCEL", "export to excel"));
    ASSERT_TRUE(below.success) << below.error.value_or("").toStdString();
    EXPECT_TRUE(QFileInfo::exists(file));
    // The CREATE TABLE above the command is dropped, not run first, so its table must be missing.
    EXPECT_TRUE(manager.query("SELECT 1 FROM duckdb_tables() WHERE table_name = 'never'").isEmpty());
    // the commands are tested in their order, whichever line comes first
    EXPECT_TRUE(run("IMPORT JSON INTO t FROM CONFIG '{}'\nEXPORT TO PNG")
                    .error.value_or("")
                    .startsWith("Statement 1: KTO EXPORT TO PNG failed: "));
    // a line that starts inside a literal, a quoted name or a comment is text of an ordinary statement
    for (const char *text : {"SELECT 'x\nEXPORT TO EXCEL' AS s", "SELECT 1 AS \"x\nEXPORT TO EXCEL\"",
                             "SELECT 1 /* a\nEXPORT TO EXCEL */", "SELECT $$x\nEXPORT TO EXCEL$$ AS s"}) {
        // Taken for an export, each of these texts would fail for want of its clauses. Success
        // therefore shows that it ran as a plain SELECT.
        const StatementOutcome literal = run(text);
        EXPECT_TRUE(literal.success) << text << ": " << literal.error.value_or("").toStdString();
    }
}

} // namespace
} // namespace kto
