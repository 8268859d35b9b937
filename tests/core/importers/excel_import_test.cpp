#include "../project/project_fixture.h"
#include "../xlsx/hand_zipped_workbook.h"
#include "importers/excel/excel_duckdb_importer.h"
#include "importers/excel/excel_workbook_loader.h"
#include "importers/importer_registry.h"
#include "importers/import_kto_commands.h"
#include "commands/kto_application_command_runner.h"
#include "interpreter/sql_executor.h"
#include "text/sql_text.h"
#include "xlsx/xlsx_workbook_writer.h"
#include "support/test_files.h"
#include "support/test_paths.h"
#include "support/failure_of.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace kto;
using kto::testing::HandZippedWorkbook;
using kto::testing::ProjectFixture;

namespace {

using test::failureOf;

class ExcelImportTest : public ProjectFixture {
protected:
    QString write(const QByteArray &bytes, const QString &name = "book.xlsx") {
        return kto::testing::writeBytes(dir.filePath(name), bytes);
    }
    // A workbook from our writer: "Orders" (header, dates, amounts, a blank row in the middle and blank
    // rows at the end) and "Notes".
    QString ordersWorkbook() {
        XlsxSheetData orders;
        orders.header = {"Order", "Placed", "Amount", "Note"};
        orders.rows = {{"A-1", QDate(2024, 1, 31), 12.5, "first"},
                       {QVariant(), QVariant(), QVariant(), QVariant()},
                       {"A-3", QDate(2024, 2, 29), 7, QVariant()},
                       {QVariant(), QVariant(), QVariant(), QVariant()}};
        XlsxSheetData notes;
        notes.header = {"Text"};
        notes.rows = {{"hello"}};
        const QByteArray one = writeXlsxSheet(std::nullopt, "Orders", orders).bytes;
        return write(writeXlsxSheet(one, "Notes", notes).bytes);
    }
    ExcelImportConfig config(const QString &file, const QStringList &names, const QStringList &types,
                             const QString &table = "T") {
        ExcelImportConfig c;
        c.filePath = file;
        c.sheetName = "Orders";
        c.tableName = table;
        c.useFirstRowAsHeader = true;
        c.columns = ImportColumnLists::withDefaults(names, types);
        return c;
    }
    QStringList rows(const QString &sql) {
        QStringList out;
        for (const ResultRow &row : manager.query(sql)) {
            QStringList values;
            for (const QVariant &value : row.values())
                values.append(value.isNull() ? QStringLiteral("NULL") : value.toString());
            out.append(values.join('|'));
        }
        return out;
    }
};

} // namespace

TEST_F(ExcelImportTest, LoadsTypedColumnsAndKeepsBlankRowsBetweenData) {
    const QString file = ordersWorkbook();
    const qint64 loaded = importExcelConfigToDuckDb(
        manager, config(file, {"Order", "Placed", "Amount", "Note"}, {"string", "date", "numeric", "ignore"}));
    EXPECT_EQ(loaded, 3);
    EXPECT_EQ(rows("SELECT \"Order\", Placed::VARCHAR, Amount::VARCHAR FROM T"),
              (QStringList{"A-1|2024-01-31|12.50", "NULL|NULL|NULL", "A-3|2024-02-29|7.00"}));
    EXPECT_EQ(rows("SELECT data_type FROM information_schema.columns WHERE table_name = 'T' ORDER BY ordinal_position"),
              (QStringList{"VARCHAR", "DATE", "DECIMAL(18,2)"}));
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.table_metadata WHERE table_name = 'T'").toInt(), 1);
    EXPECT_EQ(
        scalar("SELECT count(*) FROM information_schema.tables WHERE table_name LIKE 'kto_import_stage%'").toInt(), 0);
}

TEST_F(ExcelImportTest, SkipsRowsAndReadsSerialsInTheWorkbooksDateSystem) {
    HandZippedWorkbook book;
    book.sheets = {{"Orders", "<row r=\"1\"><c t=\"inlineStr\"><is><t>title</t></is></c></row>"
                              "<row r=\"2\"><c t=\"inlineStr\"><is><t>When</t></is></c>"
                              "<c t=\"inlineStr\"><is><t>At</t></is></c></row>"
                              "<row r=\"3\"><c><v>45000</v></c><c><v>45000.75</v></c></row>"}};
    for (const bool date1904 : {false, true}) {
        book.date1904 = date1904;
        ExcelImportConfig c = config(write(book.bytes()), {"When", "At"}, {"date", "datetime"});
        c.ignoreFirstRows = 1;
        EXPECT_EQ(importExcelConfigToDuckDb(manager, c), 1);
        EXPECT_EQ(rows("SELECT \"When\"::VARCHAR, \"At\"::VARCHAR FROM T"),
                  (QStringList{date1904 ? "2027-03-16|2027-03-16 18:00:00" : "2023-03-15|2023-03-15 18:00:00"}));
    }
}

TEST_F(ExcelImportTest, AFailedLoadLeavesTheOldTableInPlace) {
    const QString file = ordersWorkbook();
    importExcelConfigToDuckDb(manager, config(file, {"Order"}, {"string"}));
    const struct {
        ExcelImportConfig config;
        const char *message;
    } cases[] = {
        {config(file, {"a", "b", "c", "d", "e"}, {"string", "string", "string", "string", "string"}),
         "Excel sheet \"Orders\" exposes 4 column(s), but the import is configured for 5. Re-open the import wizard "
         "for this file to refresh column detection."},
        {config(file, {"a"}, {"ignore"}), "Excel import has no columns to import (all columns are Ignore)."},
        {config(dir.filePath("missing.xlsx"), {"a"}, {"string"}), "Excel file not found: "},
        {config(write("plain text", "bad.xlsx"), {"a"}, {"string"}), "Could not read Excel file: "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureOf([&] { importExcelConfigToDuckDb(manager, c.config); }).rfind(c.message, 0), 0u)
            << c.message;
    ExcelImportConfig wrongSheet = config(file, {"a"}, {"string"});
    wrongSheet.sheetName = "Nope";
    EXPECT_EQ(failureOf([&] { importExcelConfigToDuckDb(manager, wrongSheet); }), "Sheet not found: Nope");
    EXPECT_EQ(rows("SELECT \"Order\" FROM T"), (QStringList{"A-1", "NULL", "A-3"}));
}

// A large file that is no workbook is refused from its first bytes, saying what it holds, and is not
// read whole: the fallback reader would hold all of it in memory first.
TEST_F(ExcelImportTest, ALargeFileOfAnotherKindIsRefusedFromItsFirstBytes) {
    const QString path = dir.filePath("zeros.xlsx");
    {
        QFile zeros(path);
        ASSERT_TRUE(zeros.open(QIODevice::WriteOnly));
        ASSERT_TRUE(zeros.resize(qint64(256) << 20)); // sparse where the file system allows
    }
    EXPECT_EQ(failureOf([&] { importExcelConfigToDuckDb(manager, config(path, {"a"}, {"string"})); }),
              "Could not read Excel file: zeros.xlsx is not an .xlsx workbook: it holds only NUL bytes.");
    const ExcelWorkbookData opened = loadExcelWorkbookForWizard(path);
    EXPECT_EQ(opened.error, "Could not read Excel file: zeros.xlsx is not an .xlsx workbook: it holds only NUL bytes.");
}

TEST_F(ExcelImportTest, ACancelRollsTheLoadBack) {
    const QString file = ordersWorkbook();
    importExcelConfigToDuckDb(manager, config(file, {"Order"}, {"string"}));
    HandZippedWorkbook big;
    QString data;
    for (int r = 1; r <= 20000; ++r)
        data += QStringLiteral("<row r=\"%1\"><c><v>%1</v></c></row>").arg(r);
    big.sheets = {{"Orders", data}};
    const QString bigFile = write(big.bytes(), "big.xlsx");
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        manager.cancelActiveOperation();
    });
    const std::string failure =
        failureOf([&] { importExcelConfigToDuckDb(manager, config(bigFile, {"n"}, {"numeric"})); });
    canceller.join();
    if (failure != "no failure") // a very fast machine may finish first
        EXPECT_EQ(rows("SELECT \"Order\" FROM T"), (QStringList{"A-1", "NULL", "A-3"}));
}

TEST_F(ExcelImportTest, CommandsAndImportDataTasksRunThroughTheRegistry) {
    const QString file = ordersWorkbook();
    ExcelImportConfig c = config(file, {"Order", "Placed"}, {"string", "date"});
    KtoApplicationCommandRunner commands({}, &ImporterRegistry::standard());
    ApplicationCommandContext context{
        .manager = manager,
        .label = "KTO IMPORT EXCEL",
        // from the command's line on, as the interpreter hands it over
        .payload = buildImportExcelSqlCommand(c.copyWith({.tableName = "Cmd"})).section(QLatin1Char('\n'), 1),
        .source = "SQL Script",
        .resolveValue = [](const QString &text) { return text; }};
    EXPECT_EQ(commands.run(context).rows, 3);
    EXPECT_EQ(rows("SELECT Placed::VARCHAR FROM Cmd"), (QStringList{"2024-01-31", "NULL", "2024-02-29"}));

    // The SHEET form names and types the columns itself; the path is a placeholder resolved after parsing.
    context.payload = "IMPORT EXCEL INTO \"Sheet\" FROM '{{book}}' SHEET 'orders'";
    context.resolveValue = [&](const QString &text) { return QString(text).replace("{{book}}", file); };
    EXPECT_EQ(commands.run(context).rows, 3);
    EXPECT_EQ(
        rows("SELECT data_type FROM information_schema.columns WHERE table_name = 'Sheet' ORDER BY ordinal_position"),
        (QStringList{"VARCHAR", "DATE", "DECIMAL(18,1)", "VARCHAR"})); // the amounts 12.5 and 7

    ImportRequest request{
        .kind = "EXCEL", .tableName = "Flow", .configuration = c.toJsonString(), .source = "Visual Flow"};
    request.flowId = QStringLiteral("f1");
    EXPECT_EQ(ImporterRegistry::standard().import(manager, request).rowCount, 3);
    EXPECT_EQ(scalar("SELECT count(*) FROM Flow").toInt(), 3);

    // Both forms of the command, run from a saved script, record that script as the tables' origin.
    KtoApplicationCommandRunner runner;
    const QString configForm = buildImportExcelSqlCommand(c.copyWith({.tableName = "ByConfig"}));
    const QString sheetForm = "IMPORT EXCEL INTO \"BySheet\" FROM '" + file + "' SHEET 'orders'";
    for (const QString &command : {configForm, sheetForm}) {
        const StatementOutcome outcome = SqlExecutor::executeCommand(
            command, manager, {std::nullopt, QString("script-3"), "SQL Script", 1, std::nullopt}, {nullptr, &runner});
        ASSERT_TRUE(outcome.success) << outcome.error.value_or("").toStdString();
    }
    EXPECT_EQ(rows("SELECT table_name || ' ' || created_source || ' ' || coalesce(created_script_id, '-') FROM "
                   "kto_meta.table_metadata WHERE table_name IN ('ByConfig', 'BySheet') ORDER BY 1"),
              (QStringList{"ByConfig SQL Script script-3", "BySheet SQL Script script-3"}));
}

TEST_F(ExcelImportTest, AWizardImportResolvesAVariablePathAsTheFlowDoes) {
    const QString file = ordersWorkbook();
    manager.execute("SET VARIABLE vFolder = " + duckDbSqlStringLiteral(QFileInfo(file).absolutePath()));
    const ExcelImportConfig c = config("{{vFolder}}/book.xlsx", {"Order"}, {"string"}, "Direct");
    EXPECT_EQ(importExcelConfigToDuckDb(manager, c), 3);
    EXPECT_EQ(scalar("SELECT count(*) FROM Direct").toInt(), 3);
    manager.execute("SET VARIABLE vEmpty = ''");
    EXPECT_EQ(failureOf([&] { importExcelConfigToDuckDb(manager, config("{{vEmpty}}", {"Order"}, {"string"})); }),
              "Excel file path resolved to empty after substituting variables in \"{{vEmpty}}\".");
}

TEST_F(ExcelImportTest, SheetFormNamesColumnsUniquelyIgnoringCase) {
    HandZippedWorkbook book;
    QString header = "<row r=\"1\">";
    for (const char *name : {" Total Sales ($) ", "", "2024", "Amount", "Amount_2", "Amount", "amount"})
        header += QStringLiteral("<c t=\"inlineStr\"><is><t xml:space=\"preserve\">%1</t></is></c>").arg(name);
    header += "</row>";
    book.sheets = {{"S", header + "<row r=\"2\"><c><v>1</v></c><c r=\"G2\"><v>2</v></c></row>"}};
    const ExcelImportConfig c = excelConfigForSheet(write(book.bytes()), "S", "T", 0, true);
    EXPECT_EQ(c.columns.columnNames,
              (QStringList{"Total_Sales", "Column_2", "c_2024", "Amount", "Amount_2", "Amount_3", "amount_4"}));
    EXPECT_EQ(c.columns.columnTypes.front(), "numeric");
}

TEST_F(ExcelImportTest, AnUnattendedSheetImportKeepsEveryValue) {
    // No header row: the text heading sits above numbers in the first column, and one date is no date.
    XlsxSheetData sheet;
    sheet.header = {"Amount", "Placed", "Qty"};
    for (int i = 1; i <= 9; ++i)
        sheet.rows.append({i * 1.5, QDate(2024, 1, i), i});
    sheet.rows.append({QVariant(), "soon", 10});
    const QString file = write(writeXlsxSheet(std::nullopt, "Orders", sheet).bytes);
    KtoApplicationCommandRunner commands({}, &ImporterRegistry::standard());
    ApplicationCommandContext context{.manager = manager,
                                      .label = "KTO IMPORT EXCEL",
                                      .payload = "IMPORT EXCEL INTO \"Raw\" FROM '" + file +
                                                 "' SHEET 'Orders' OPTIONS (HEADER=false)",
                                      .source = "SQL Script",
                                      .resolveValue = [](const QString &text) { return text; }};
    EXPECT_EQ(commands.run(context).rows, 11);
    const auto types = [&](const QString &table) {
        return rows("SELECT data_type FROM information_schema.columns WHERE table_name = '" + table +
                    "' ORDER BY ordinal_position");
    };
    EXPECT_EQ(types("Raw"), (QStringList{"VARCHAR", "VARCHAR", "VARCHAR"})); // each column has a heading on top
    EXPECT_EQ(rows("SELECT * FROM Raw WHERE rowid IN (0, 10) ORDER BY rowid"),
              (QStringList{"Amount|Placed|Qty", "NULL|soon|10"}));

    // With the heading read as the header, the columns whose every value converts are typed.
    context.payload = "IMPORT EXCEL INTO \"Headed\" FROM '" + file + "' SHEET 'Orders'";
    EXPECT_EQ(commands.run(context).rows, 10);
    EXPECT_EQ(types("Headed"), (QStringList{"DECIMAL(18,1)", "VARCHAR", "DECIMAL(18,0)"}));
    EXPECT_EQ(rows("SELECT Placed FROM Headed WHERE rowid IN (0, 9) ORDER BY rowid"),
              (QStringList{"2024-01-01", "soon"}));
}

// The SHEET form gives each number column the decimals its values show, up to 8; a column whose numbers do not all
// fit 18 digits with them stays text, so no digit is rounded away.
TEST_F(ExcelImportTest, SheetFormKeepsTheDecimalsTheSheetHolds) {
    XlsxSheetData sheet;
    sheet.header = {"Ratio", "Id", "Amount", "Wide"};
    sheet.rows = {{0.6509344730398537, 1, 12.5, 0.12345678}, {0.25, 2, 7, 12345678901.0}};
    const QString file = write(writeXlsxSheet(std::nullopt, "Data", sheet).bytes);
    KtoApplicationCommandRunner commands({}, &ImporterRegistry::standard());
    ApplicationCommandContext context{.manager = manager,
                                      .label = "KTO IMPORT EXCEL",
                                      .payload = "IMPORT EXCEL INTO \"W\" FROM '" + file + "' SHEET 'Data'",
                                      .source = "SQL Script",
                                      .resolveValue = [](const QString &text) { return text; }};
    EXPECT_EQ(commands.run(context).rows, 2);
    EXPECT_EQ(rows("SELECT data_type FROM information_schema.columns WHERE table_name = 'W' ORDER BY "
                   "ordinal_position"),
              (QStringList{"DECIMAL(18,8)", "DECIMAL(18,0)", "DECIMAL(18,1)", "DECIMAL(38,8)"}))
        << "11 integer digits and 8 decimals are past 18 digits: held in 38, not turned into text";
    EXPECT_EQ(rows("SELECT Ratio::VARCHAR, Id::VARCHAR, Amount::VARCHAR, Wide::VARCHAR FROM W ORDER BY rowid"),
              (QStringList{"0.65093447|1|12.5|0.12345678", "0.25000000|2|7.0|12345678901.00000000"}));
}

TEST_F(ExcelImportTest, ChosenTypesCountTheValuesTheyCouldNotRead) {
    XlsxSheetData sheet;
    sheet.header = {"Amount", "Placed", "Note"};
    sheet.rows = {{1.5, QDate(2024, 1, 2), "a"}, {"n/a", "later", "b"}, {QVariant(), QVariant(), "c"}, {"TBD", 3, ""}};
    const QString file = write(writeXlsxSheet(std::nullopt, "Orders", sheet).bytes);
    qint64 unread = -1;
    const ExcelImportConfig chosen = config(file, {"Amount", "Placed", "Note"}, {"numeric", "date", "string"});
    EXPECT_EQ(importExcelConfigToDuckDb(manager, chosen, "excel_import", true, std::nullopt, false, &unread), 4);
    EXPECT_EQ(unread, 3); // "n/a", "later", "TBD"; blanks are no loss, and 3 is a serial day
    EXPECT_EQ(rows("SELECT Amount::VARCHAR, Placed::VARCHAR FROM T ORDER BY rowid"),
              (QStringList{"1.50|2024-01-02", "NULL|NULL", "NULL|NULL", "NULL|1900-01-02"}));
}

TEST(ExcelRowRules, HeadersCountsAndDataRows) {
    const TextGrid grid = {{" Name ", "", "x"}, {"1", "2", "3", "4"}};
    EXPECT_EQ(previewColumnHeadersForRaw(grid, true), (QStringList{"Name", "Column 2", "x", "Column 4"}));
    EXPECT_EQ(previewColumnHeadersForRaw(grid, false), (QStringList{"Column 1", "Column 2", "Column 3", "Column 4"}));
    EXPECT_EQ(excelColumnCountForOptions(grid, 2, true), 0);
    EXPECT_EQ(excelColumnCountForOptions(grid, 1, true), 4);
    EXPECT_TRUE(excelDataRowsForImport(grid, 5, false, 3).isEmpty());
    EXPECT_TRUE(previewDataRowsForRaw({{"only"}}, true).isEmpty());
    EXPECT_EQ(excelDataRowsForImport({{"a"}, {}, {"1", "2", "3", "4"}}, 0, false, 3),
              (TextGrid{{"a", "", ""}, {"", "", ""}, {"1", "2", "3"}}));
}

TEST_F(ExcelImportTest, AWorkbookOfAnySizeImports) {
    // Text that does not compress, so the file itself is larger than the old 5 MiB limit of a row-by-row load.
    quint32 seed = 12345;
    QString rowsXml;
    for (int r = 1; r <= 900; ++r) {
        QString text;
        for (int i = 0; i < 9000; ++i) {
            seed = seed * 1103515245u + 12345u;
            text.append(QChar('A' + int((seed >> 16) % 58)));
        }
        text.replace('[', 'x').replace('\\', 'x').replace(']', 'x').replace('^', 'x').replace('`', 'x');
        rowsXml += QStringLiteral("<row r=\"%1\"><c t=\"inlineStr\"><is><t>%2</t></is></c><c><v>%1</v></c></row>")
                       .arg(r)
                       .arg(text);
    }
    HandZippedWorkbook book;
    book.sheets = {{"Orders", rowsXml}};
    const QString file = write(book.bytes(), "large.xlsx");
    ASSERT_GT(QFileInfo(file).size(), 5242880);
    ExcelImportConfig c = config(file, {"Text", "N"}, {"string", "numeric"});
    c.useFirstRowAsHeader = false;
    EXPECT_EQ(importExcelConfigToDuckDb(manager, c), 900);
    EXPECT_EQ(rows("SELECT sum(N)::BIGINT, min(length(Text)) FROM T"), (QStringList{"405450|9000"}));
}

// The SHEET form names and types the columns from the first rows and checks them against the whole sheet in the same
// read: whatever the rows further down hold, the table is the one the whole sheet's columns give.
TEST_F(ExcelImportTest, SheetFormTypesAsTheWholeSheetDoesWhateverFollowsItsFirstRows) {
    const auto sheetOf = [](int rows, const std::function<QVariantList(int)> &row) {
        XlsxSheetData sheet;
        sheet.header = {"Id", "Amount", "Sparse"};
        for (int i = 0; i < rows; ++i)
            sheet.rows.append(row(i));
        return sheet;
    };
    const struct {
        const char *what;
        XlsxSheetData sheet;
    } cases[] = {
        {"read whole for its samples",
         sheetOf(30,
                 [](int i) {
                     return QVariantList{i, i * 0.5, i % 3 ? QVariant() : QVariant(QDate(2024, 1, 1))};
                 })},
        {"a column wider further down", sheetOf(6000,
                                                [](int i) {
                                                    QVariantList row{i, i * 0.5, QVariant()};
                                                    if (i == 5500)
                                                        row.append("late");
                                                    return row;
                                                })},
        {"a mostly blank column whose later samples are text",
         sheetOf(6000,
                 [](int i) {
                     if (i < 5000)
                         return QVariantList{i, i * 0.5, i % 1500 ? QVariant() : QVariant(i)};
                     return QVariantList{i, i * 0.5, i % 10 ? QVariant() : QVariant("text")};
                 })},
        {"a value that does not read far down",
         sheetOf(6000,
                 [](int i) {
                     return QVariantList{i, i == 5900 ? QVariant("n/a") : QVariant(i * 0.5), i};
                 })},
    };
    const auto table = [&](const QString &name) {
        QStringList out = rows("SELECT column_name || ' ' || data_type FROM information_schema.columns WHERE "
                               "table_name = '" +
                               name + "' ORDER BY ordinal_position");
        out += rows("SELECT * FROM \"" + name + "\" ORDER BY rowid");
        return out;
    };
    for (const auto &c : cases) {
        const QString file = write(writeXlsxSheet(std::nullopt, "Data", c.sheet).bytes);
        const ExcelImportConfig whole = excelConfigForSheet(file, "Data", "Whole", 0, true);
        importExcelConfigToDuckDb(manager, whole, "excel_import", true, std::nullopt, true);
        EXPECT_EQ(importExcelSheetToDuckDb(manager, file, "Data", "Sheet", 0, true), c.sheet.rows.size()) << c.what;
        const QStringList expected = table("Whole");
        EXPECT_EQ(table("Sheet"), expected) << c.what;
        // Recorded with the whole sheet's column types, as its creating command.
        EXPECT_EQ(rows("SELECT replace(creation_sql, '\"Sheet\"', '\"Whole\"') FROM kto_meta.table_metadata "
                       "WHERE table_name = 'Sheet'"),
                  rows("SELECT creation_sql FROM kto_meta.table_metadata WHERE table_name = 'Whole'"))
            << c.what;
        EXPECT_EQ(rows("SELECT count(*) FROM kto_meta.command_log WHERE command_text LIKE '%\"Sheet\"%'"),
                  QStringList{"1"})
            << c.what;
        manager.execute("DELETE FROM kto_meta.command_log");
    }
}

TEST_F(ExcelImportTest, DatesAsOtherProgramsWriteThemImportAsDates) {
    // Both fixtures hold a day column (date format), a start column (date-time format) and, in the first, worked hours
    // in an elapsed "[h]:mm" format, the first row's 1.25 days being 30 hours.
    // gnumeric_column_formats.xlsx: written by gnumeric's ssconvert (Gnumeric_Excel:xlsx2) from a workbook whose two
    // date columns were formatted as whole columns; it puts such a style on <col> only, not on the column's cells.
    // sheetjs_iso_dates.xlsx: written by SheetJS (writeFile with cellDates), its dates as ISO 8601 text cells (t="d").
    const struct {
        const char *file;
        QStringList types;
        QStringList rows;
    } cases[] = {
        {"gnumeric_column_formats.xlsx",
         {"DATE", "TIMESTAMP", "VARCHAR"},
         {"2024-02-29|2024-02-29 08:30:00|30:00:00", "2024-03-01|2024-03-01 22:00:00|12:00:00"}},
        {"sheetjs_iso_dates.xlsx",
         {"DATE", "TIMESTAMP"},
         {"2024-02-29|2024-02-29 08:30:00", "2024-03-01|2024-03-01 22:00:00"}},
    };
    for (const auto &c : cases) {
        const QString file = kto::test::fixturesDir() + "/import/excel/" + c.file;
        EXPECT_EQ(importExcelSheetToDuckDb(manager, file, "Shifts", "T", 0, true), 2) << c.file;
        EXPECT_EQ(rows("SELECT data_type FROM information_schema.columns WHERE table_name = 'T' ORDER BY "
                       "ordinal_position"),
                  c.types)
            << c.file;
        const QString hours = c.types.size() > 2 ? QStringLiteral(" || '|' || Hours") : QString();
        EXPECT_EQ(rows("SELECT Day::VARCHAR || '|' || Start::VARCHAR" + hours + " FROM T ORDER BY Day"), c.rows)
            << c.file;
    }
}

namespace {

// The process's address space now, from the kernel's account of it.
rlim_t currentAddressSpace() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return rlim_t(line.mid(7).trimmed().split(' ').first().toULongLong()) * 1024;
    return 0;
}

} // namespace

// A document type declaration, which the streaming reader does not read: a sheet holding one is read by the
// fallback reader.
const char *const kFallbackOnly = "<?xml version=\"1.0\"?><!DOCTYPE worksheet>";

// Workbooks of a few KB with cells at the edge of a worksheet or past it. Each is refused at once, saying which cell
// or how wide, in a child process whose memory is capped at 1.5 GB past what it holds: a reader that fills the gaps up
// front, or a table of 16,384 columns, fails the case there instead of taking the machine.
TEST_F(ExcelImportTest, ExtremeCellReferencesAreRefusedWithinBoundedMemory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString header = "<row r=\"1\"><c t=\"inlineStr\"><is><t>Id</t></is></c></row>";
    const struct {
        const char *what;
        QString rows;
        const char *message;
        const char *prolog = "";
    } cases[] = {
        {"one cell at the last one", "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>",
         "would have 16,384 columns, more than the 16,000 a table can hold here"},
        {"a header at XFD1", header + "<row r=\"1\"><c r=\"XFD1\" t=\"inlineStr\"><is><t>far</t></is></c></row>",
         "would have 16,384 columns"},
        {"a value at XFD2", header + "<row r=\"2\"><c r=\"XFD2\"><v>1</v></c></row>", "would have 16,384 columns"},
        {"a row past the last", header + "<row r=\"99999999999\"><c r=\"A99999999999\"><v>1</v></c></row>",
         "Cell A99999999999 of sheet \"Data\" lies outside a worksheet, which ends at column XFD and row 1,048,576"},
        {"row 2,000,000", header + "<row r=\"2000000\"><c r=\"A2000000\"><v>1</v></c></row>", "Cell A2000000 of sheet"},
        {"a column past XFD", header + "<row r=\"2\"><c r=\"ZZZZZZ2\"><v>1</v></c></row>", "Cell ZZZZZZ2 of sheet"},
        // The fallback reader holds the cells the sheet has, not the grid up to the farthest one.
        {"the last cell, read by the fallback", header + "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>",
         "would have 16,384 columns", kFallbackOnly},
    };
    int n = 0;
    for (const auto &c : cases) {
        HandZippedWorkbook book;
        book.sheets = {{.name = "Data", .sheetData = c.rows, .prolog = c.prolog}};
        const QString file = write(book.bytes(), QStringLiteral("edge%1.xlsx").arg(++n));
        ASSERT_LT(QFileInfo(file).size(), 4096) << c.what;
        const auto importCapped = [&] {
            const rlim_t cap = currentAddressSpace() + (rlim_t(3) << 29);
            const rlimit limit{cap, cap};
            setrlimit(RLIMIT_AS, &limit);
            alarm(60);
            const std::string failure =
                failureOf([&] { importExcelSheetToDuckDb(manager, file, "Data", "T", 0, true); });
            std::fprintf(stderr, "%s\n", failure.c_str());
            std::_Exit(failure.find(c.message) != std::string::npos ? 0 : 1);
        };
        EXPECT_EXIT(importCapped(), ::testing::ExitedWithCode(0), "") << c.what;
    }
    EXPECT_TRUE(manager.query("SELECT * FROM duckdb_tables() WHERE table_name = 'T'").isEmpty());
}

// A cell whose text lies 300,000 tags deep (3 KB zipped) reads as its text through either reader, and a sheet the
// fallback cannot parse either is refused saying so; in a child process, so a reader that recurses per tag fails the
// case instead of ending the suite.
TEST_F(ExcelImportTest, DeeplyNestedTextReadsWithoutEndingTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString header = "<row r=\"1\"><c t=\"inlineStr\"><is><t>Id</t></is></c></row>";
    const QString nested = "<row r=\"2\"><c t=\"inlineStr\"><is><r>" + QString("<t>").repeated(300000) + "x" +
                           QString("</t>").repeated(300000) + "</r></is></c></row>";
    const QString broken = "<row r=\"3\"><c><v>2</c></row>"; // an end tag that does not match
    const struct {
        const char *what;
        const char *prolog;
        QString rows;
        const char *expected; // the cell's text, or what the refusal says
    } cases[] = {
        {"streamed", "", header + nested, "x"},
        {"read by the fallback", kFallbackOnly, header + nested, "x"},
        {"parsed by neither", "", header + nested + broken, "cannot be parsed: Opening and ending tag mismatch"},
    };
    int n = 0;
    for (const auto &c : cases) {
        HandZippedWorkbook book;
        book.sheets = {{.name = "Data", .sheetData = c.rows, .prolog = c.prolog}};
        const QString file = write(book.bytes(), QStringLiteral("nested%1.xlsx").arg(++n));
        ASSERT_LT(QFileInfo(file).size(), 16384) << c.what;
        const auto import = [&] {
            alarm(60);
            std::string outcome = failureOf(
                [&] { importExcelSheetToDuckDb(manager, file, "Data", QStringLiteral("T%1").arg(n), 0, true); });
            if (outcome == "no failure")
                outcome = manager.query(QStringLiteral("SELECT \"Id\" FROM T%1").arg(n))
                              .first()
                              .values()
                              .first()
                              .toString()
                              .toStdString();
            std::fprintf(stderr, "%s\n", outcome.c_str());
            std::_Exit(outcome.find(c.expected) != std::string::npos ? 0 : 1);
        };
        EXPECT_EXIT(import(), ::testing::ExitedWithCode(0), "") << c.what;
    }
}

// openpyxl_dates_with_times.xlsx (make_openpyxl_dates_with_times.py beside it): date cells whose date format hides a
// time of day keep it. "booked" is guessed Date Time as ISO text with a time is, and "paid" chosen as Date counts all
// seven times it drops, those under a date format too.
TEST_F(ExcelImportTest, DateCellsWithATimeOfDayAreGuessedDateTimeAndEveryDroppedTimeIsCounted) {
    const QString file = kto::test::fixturesDir() + "/import/excel/openpyxl_dates_with_times.xlsx";
    KtoApplicationCommandRunner runner;
    const StatementOutcome outcome =
        SqlExecutor::executeCommand("IMPORT EXCEL INTO \"Bookings\" FROM '" + file + "' SHEET 'Bookings'", manager,
                                    {std::nullopt, std::nullopt, "SQL Script", 1, std::nullopt}, {nullptr, &runner});
    ASSERT_TRUE(outcome.success) << outcome.error.value_or("").toStdString();
    EXPECT_EQ(rows("SELECT column_name || ' ' || data_type FROM information_schema.columns WHERE table_name = "
                   "'Bookings' ORDER BY ordinal_position"),
              (QStringList{"id DECIMAL(18,0)", "booked TIMESTAMP", "paid TIMESTAMP"}));
    EXPECT_EQ(rows("SELECT booked::VARCHAR || ' / ' || paid::VARCHAR FROM Bookings WHERE id IN (1, 7, 8) ORDER BY id"),
              (QStringList{"2024-03-01 00:00:00 / 2024-04-01 09:01:30", "2024-03-07 13:45:10 / 2024-04-07 09:07:30",
                           "2024-03-08 13:45:10 / 2024-04-08 00:00:00"}));

    ExcelImportConfig chosen;
    chosen.filePath = file;
    chosen.sheetName = "Bookings";
    chosen.useFirstRowAsHeader = true;
    chosen.columns = ImportColumnLists::withDefaults({"id", "booked", "paid"}, {"numeric", "datetime", "date"});
    ImportRequest request{
        .kind = "EXCEL", .tableName = "PaidDays", .configuration = chosen.toJsonString(), .source = "Visual Flow"};
    EXPECT_EQ(ImporterRegistry::standard().import(manager, request).note,
              "7 times of day in Date columns were dropped (first: C2)");
    EXPECT_EQ(rows("SELECT paid::VARCHAR FROM PaidDays WHERE id = 7"), QStringList{"2024-04-07"});
}

// openpyxl_formulas_and_times.xlsx: written by openpyxl (make_openpyxl_formulas_and_times.py beside it), which
// stores each formula with an empty value, <f>B2*C2</f><v></v>, and writes dates and date-times by their formats.
// Whatever route reads it, the uncalculated totals are named, not imported empty in silence, and a time of day in a
// column of dates is kept by its type or, in a column chosen as Date, counted as dropped.
TEST_F(ExcelImportTest, AnOpenpyxlWorkbookKeepsItsTimesAndNamesItsUncalculatedFormulas) {
    const QString file = kto::test::fixturesDir() + "/import/excel/openpyxl_formulas_and_times.xlsx";
    const QString formulasNote = "3 formula cells with no stored result were imported empty (first: D2)";
    KtoApplicationCommandRunner runner;
    const auto script = [&](const QString &command) {
        const StatementOutcome outcome = SqlExecutor::executeCommand(
            command, manager, {std::nullopt, std::nullopt, "SQL Script", 1, std::nullopt}, {nullptr, &runner});
        EXPECT_TRUE(outcome.success) << outcome.error.value_or("").toStdString();
        return outcome.commandFailure.value_or("none");
    };
    EXPECT_EQ(script("IMPORT EXCEL INTO \"Sales\" FROM '" + file + "' SHEET 'Sales'"),
              "IMPORT EXCEL INTO \"Sales\": " + formulasNote + ".");
    EXPECT_EQ(rows("SELECT item || '=' || coalesce(total::VARCHAR, '-') FROM Sales ORDER BY item"),
              (QStringList{"x2=-", "x3=-", "x4=-"}));

    EXPECT_EQ(script("IMPORT EXCEL INTO \"Visits\" FROM '" + file + "' SHEET 'Visits'"), "none");
    EXPECT_EQ(rows("SELECT data_type FROM information_schema.columns WHERE table_name = 'Visits' AND column_name = "
                   "'when'"),
              QStringList{"TIMESTAMP"});
    EXPECT_EQ(rows("SELECT \"when\"::VARCHAR FROM Visits WHERE visit IN (1, 7) ORDER BY visit"),
              (QStringList{"2024-01-05 00:00:00", "2024-02-29 13:45:00"}));

    // A flow's Import Data task, its configuration as the wizard saves it, the column chosen as Date.
    ExcelImportConfig chosen;
    chosen.filePath = file;
    chosen.sheetName = "Visits";
    chosen.useFirstRowAsHeader = true;
    chosen.columns = ImportColumnLists::withDefaults({"visit", "when"}, {"numeric", "date"});
    ImportRequest request{
        .kind = "EXCEL", .tableName = "AsDates", .configuration = chosen.toJsonString(), .source = "Visual Flow"};
    EXPECT_EQ(ImporterRegistry::standard().import(manager, request).note,
              "1 time of day in a Date column was dropped (B8)");
    chosen.sheetName = "Sales";
    chosen.columns =
        ImportColumnLists::withDefaults({"item", "qty", "price", "total"}, {"string", "numeric", "numeric", "numeric"});
    request.tableName = "FlowSales";
    request.configuration = chosen.toJsonString();
    EXPECT_EQ(ImporterRegistry::standard().import(manager, request).note, formulasNote);

    // The same cells in a sheet only the fallback reader reads.
    HandZippedWorkbook book;
    book.sheets = {{.name = "Sales",
                    .sheetData = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>item</t></is></c>"
                                 "<c r=\"B1\" t=\"inlineStr\"><is><t>total</t></is></c></row>"
                                 "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>x2</t></is></c>"
                                 "<c r=\"B2\"><f>2*3</f><v></v></c></row>"
                                 "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>x3</t></is></c>"
                                 "<c r=\"B3\"><f>2*4</f><v>8</v></c></row>",
                    .prolog = kFallbackOnly}};
    const QString fallback = write(book.bytes(), "fallback.xlsx");
    EXPECT_EQ(script("IMPORT EXCEL INTO \"Fallback\" FROM '" + fallback + "' SHEET 'Sales'"),
              "IMPORT EXCEL INTO \"Fallback\": 1 formula cell with no stored result was imported empty (B2).");
    EXPECT_EQ(rows("SELECT item || '=' || coalesce(total::VARCHAR, '-') FROM Fallback ORDER BY item"),
              (QStringList{"x2=-", "x3=8"}));
}
