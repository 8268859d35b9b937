// Every source stores a typed amount exactly as its source wrote it, at any width the engine's decimals hold,
// through the same table of amounts (support/exact_amounts.h); the delimited-text import is the reference.

#include "../project/project_fixture.h"
#include "odbc/odbc_test_driver.h"
#include "support/exact_amounts.h"

#include "importers/csv/csv_import_task_encoding.h"
#include "importers/csv/csv_importer.h"
#include "importers/excel/excel_duckdb_importer.h"
#include "importers/excel/excel_workbook_loader.h"
#include "importers/json/json_row_loader.h"
#include "importers/odbc/odbc_table_loader.h"
#include "importers/parquet/parquet_import_sql.h"
#include "importers/parquet/parquet_importer.h"
#include "importers/print_report/print_report_import.h"
#include "importers/print_report/print_report_json.h"
#include "importers/print_report/report_reader_controller.h"
#include "importers/rest_api/rest_api_client.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"
#include "importers/json/json_tabular_parser.h"
#include "text/sql_text.h"
#include "wizards/excel_import_wizard_model.h"
#include "wizards/json_import_wizard_model.h"
#include "wizards/parquet_import_wizard_model.h"
#include "wizards/rest_api_import_wizard_model.h"
#include "xlsx/xlsx_workbook_writer.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using testing::exactAmountLines;
using testing::exactAmountRows;
using testing::exactAmountsCsv;
using testing::exactAmountsStored;

// The columns id, two and three typed as a user types them: the amounts Numeric with 2 and 3 decimals.
ImportColumnModel amountColumns() {
    // Positions follow the list of names, so 0 is id, 1 is two and 2 is three. No width is given
    // here: each test that uses this model gets its digits from the import itself.
    ImportColumnModel columns({"id", "two", "three"});
    columns.setType(0, "numeric");
    columns.setDecimals(0, 0);
    columns.setType(1, "numeric");
    columns.setDecimals(1, 2);
    columns.setType(2, "numeric");
    columns.setDecimals(2, 3);
    return columns;
}

// The same three columns in the list form that the import configurations take. The typed JSON,
// REST and workbook imports share it, so they all ask for identical columns.
ImportColumnLists amountColumnLists() {
    ImportColumnLists lists =
        ImportColumnLists::withDefaults({"id", "two", "three"}, {"numeric", "numeric", "numeric"});
    // Replaces the whole default list, one entry for each name in the same order: whole numbers
    // for id, two places for two and three for three. A column added above needs an entry here
    // too.
    lists.columnDecimals = {0, 2, 3};
    return lists;
}

// The rows as a JSON array of records, the amounts as numbers or as texts.
QByteArray exactAmountsJson(bool quoted) {
    QStringList records;
    // An empty quote leaves the amounts as bare JSON numbers. Either way the digits are pasted
    // from the row's text and do not pass through a double on the way into the document.
    const QString quote = quoted ? QStringLiteral("\"") : QString();
    // The quote goes in twice around each amount through the repeated %2, while id stays a bare
    // number in both forms. The four values are filled in by one call, so text that has already
    // been put in is not searched for place markers again.
    for (const testing::ExactAmountRow &row : exactAmountRows())
        records.append(QStringLiteral("{\"id\": %1, \"two\": %2%3%2, \"three\": %2%4%2}")
                           .arg(QString::number(row.id), quote, row.two, row.three));
    // The records sit under the key "data", which is the records path the configurations name and
    // the one the wizards are expected to find. The Json test also cuts the bare array out of this
    // text by its first and last bracket, so no other brackets may surround it.
    return (QStringLiteral("{\"data\": [") + records.join(QStringLiteral(",\n")) + QStringLiteral("]}")).toUtf8();
}

// The table, keys and column lists for a document made by exactAmountsJson. The source keys and
// the column names stand in the same order, and the records path must match the key that function
// writes.
JsonImportConfig amountsJsonConfig(const QString &file) {
    JsonImportConfig config;
    config.filePath = file;
    config.recordsPath = {"data"};
    config.tableName = "Amounts";
    config.sourceKeys = {"id", "two", "three"};
    config.columns = amountColumnLists();
    return config;
}

// The columns as the wizards guess them from a preview of the document, no type chosen by a person.
void expectGuessedAmountColumns(const ImportColumnLists &columns) {
    // Whole lists are compared, so a column guessed as text, or with too few decimals for its
    // longest amount, fails here before the import that would lose digits.
    EXPECT_EQ(columns.columnTypes, QStringList({"numeric", "numeric", "numeric"}));
    EXPECT_EQ(columns.columnDecimals, QList<int>({0, 2, 3}));
}

class ExactAmountsTest : public kto::testing::ProjectFixture {
protected:
    // For an import of all twelve rows into Amounts. It follows the imports whose types were
    // guessed, where the column's width is as much in question as its digits.
    void expectWideAmountsStored() {
        EXPECT_EQ(exactAmountsStored(manager, "Amounts"), exactAmountLines());
        // Matching digits alone do not show what kind of column holds them, so the type is asked
        // for as well. 38 digits is the widest DECIMAL the engine has.
        EXPECT_EQ(scalar("SELECT column_type FROM (DESCRIBE Amounts) WHERE column_name = 'two'").toString(),
                  "DECIMAL(38,2)");
    }
    // Files go into the fixture's directory under the given name. The loops below write one name
    // again on each pass, so a file holds the rows of the latest pass.
    QString writeFile(const QString &name, const QByteArray &bytes) {
        return testing::writeBytes(dir.filePath(name), bytes);
    }
    QString csvFile() { return writeFile("amounts.csv", exactAmountsCsv().toUtf8()); }
};

TEST_F(ExactAmountsTest, DelimitedText) {
    const ImportOutcome outcome =
        CsvImporter().import(manager, {.kind = "CSV",
                                       .tableName = "Amounts",
                                       .configuration = encodeCsvImportTaskInputData(csvFile(), ",", 0),
                                       .columns = amountColumns()});
    // A value that cannot be read is left empty and counted, so a zero here says that no amount
    // was dropped on the way.
    EXPECT_EQ(outcome.unreadValues, 0);
    EXPECT_EQ(exactAmountsStored(manager, "Amounts"), exactAmountLines());
}

// The amounts as the file's text and as its DECIMAL(38, d); and within 18 digits as DECIMAL(18, d), which the
// table keeps in 18 digits.
TEST_F(ExactAmountsTest, Parquet) {
    struct Case {
        // SQL expressions over the CSV's columns, pasted into the SELECT below; a cast in them
        // decides the type the Parquet file declares.
        const char *two;
        const char *three;
        int rows; // the first rows of the table
        const char *storedType;
    };
    // The chosen columns are Numeric without a width, so the expected width comes from the file:
    // text and DECIMAL(38, d) give 38 digits, DECIMAL(18, d) gives 18. The last case stops at four
    // rows because later amounts would not survive the cast to 18 digits.
    const Case cases[] = {
        {"two", "three", 12, "DECIMAL(38,2)"},
        {"two::DECIMAL(38, 2)", "three::DECIMAL(38, 3)", 12, "DECIMAL(38,2)"},
        {"two::DECIMAL(18, 2)", "three::DECIMAL(18, 3)", 4, "DECIMAL(18,2)"},
    };
    // Written once before the loop; each case makes its own Parquet file from this CSV.
    const QString csv = csvFile();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.two);
        const QString file = dir.filePath("amounts.parquet");
        // Reading everything as text keeps the engine from guessing DOUBLE for the amounts, which
        // would round them before the importer sees them. It makes id text too, hence the cast in
        // the WHERE. The first call fills %1 to %3, the next two fill %4 and %5, so the calls must
        // keep this order.
        manager.execute(QStringLiteral("COPY (SELECT id, %1 AS two, %2 AS three FROM read_csv(%3, all_varchar = true) "
                                       "WHERE id::INT <= %4) TO %5 (FORMAT parquet)")
                            .arg(c.two, c.three, duckDbSqlStringLiteral(csv))
                            .arg(c.rows)
                            .arg(duckDbSqlStringLiteral(file)));
        // All three passes import into Amounts, so the row check below also shows that an import
        // replaces the table: appended rows would make 24 after the second pass.
        const ImportOutcome outcome =
            ParquetImporter().import(manager, {.kind = "PARQUET",
                                               .tableName = "Amounts",
                                               .configuration = encodeParquetImportTaskInputData(file),
                                               .columns = amountColumns()});
        EXPECT_EQ(outcome.note, "");
        EXPECT_EQ(exactAmountsStored(manager, "Amounts"), exactAmountLines().mid(0, c.rows));
        EXPECT_EQ(scalar("SELECT column_type FROM (DESCRIBE Amounts) WHERE column_name = 'two'").toString(),
                  c.storedType);
        // The wizard's preview shows the file's own digits.
        const ParquetFilePreview preview = readParquetFilePreview(manager, path, file);
        // Stops the test on a short preview, since the next line reads the second row by its
        // index.
        ASSERT_EQ(preview.rows.size(), c.rows);
        EXPECT_EQ(preview.rows.at(1).value("two").toString(), exactAmountRows().at(1).two);
    }
}

// Number texts of the source (as a driver gives a DECIMAL column) stored in the column's decimal, whatever its
// scale: a bare DECIMAL or NUMERIC is the engine's DECIMAL(18, 3), and keeps its three places.
TEST_F(ExactAmountsTest, Odbc) {
    KTO_REQUIRE_SQLITE_ODBC();
    std::unique_ptr<OdbcConnection> source = testing::OdbcSqliteSetup::shared().connect();
    // The amounts are TEXT because SQLite gives a NUMERIC column numeric affinity and would turn
    // long decimals into doubles, losing digits before the driver hands them over.
    source->execute("CREATE TABLE amounts (id INTEGER, two TEXT, three TEXT)");
    for (const testing::ExactAmountRow &row : exactAmountRows())
        source->execute(
            QStringLiteral("INSERT INTO amounts VALUES (%1, '%2', '%3')").arg(row.id).arg(row.two, row.three));
    OdbcImportConfig config;
    config.connectionMode = "dsn";
    config.driverName = "SQLite3";
    config.dsnName = "SourceDsn";
    config.dsnDriver = "SQLite3";
    config.sourceTable = "amounts";
    config.sourceSql = "SELECT id, two, three FROM amounts";
    OdbcLoadOptions options;
    // Here the types are SQL type names keyed by column name, with the width spelled out, unlike
    // the lists of kinds and decimals the other sources take.
    options.columnTypes = {{"id", "INTEGER"}, {"two", "DECIMAL(38, 2)"}, {"three", "DECIMAL(38, 3)"}};
    OdbcImportResult result = importOdbcQueryToDuckDb(manager, *source, config.sourceSql, "Amounts", config, options);
    EXPECT_EQ(result.unreadValues(), 0);
    EXPECT_EQ(exactAmountsStored(manager, "Amounts"), exactAmountLines());

    source->execute("CREATE TABLE small (id INTEGER, two TEXT, three TEXT)");
    // The first two rows need all three places, and their 15 integer digits with 3 decimals fill
    // the 18 digits exactly. Row 3 has surrounding blanks, a thousands separator and an exponent.
    // In row 4 the first value has 17 integer digits where DECIMAL(18, 3) has room for 15, and the
    // second is no number.
    source->execute(
        "INSERT INTO small VALUES (1, '0.125', '123456789012345.678'), (2, '0.001', '999999999999999.999'), "
        "(3, ' -1,234.5 ', '1e3'), (4, '12345678901234567.5', 'x')");
    // One column uses the bare name and the other the full type, so both spellings must end with
    // the same three places.
    options.columnTypes = {{"id", "INTEGER"}, {"two", "NUMERIC"}, {"three", "DECIMAL(18, 3)"}};
    // The query passed as an argument is the one that runs; config still holds the SELECT over the
    // first table.
    result = importOdbcQueryToDuckDb(manager, *source, "SELECT id, two, three FROM small", "Amounts", config, options);
    EXPECT_EQ(exactAmountsStored(manager, "Amounts"),
              QStringList({"1|0.125|123456789012345.678", "2|0.001|999999999999999.999", "3|-1234.500|1000.000",
                           "4|NULL|NULL"}))
        << "what does not fit its column or read as a number is left empty";
    // Both come from row 4, one for not fitting and one for not being a number. The unusual
    // spellings of row 3 are read and do not count.
    EXPECT_EQ(result.unreadValues(), 2);
    EXPECT_EQ(scalar("SELECT column_type FROM (DESCRIBE Amounts) WHERE column_name = 'two'").toString(),
              "DECIMAL(18,3)");
}

// Numbers and texts alike, on one thread and cut into pieces parsed on several.
TEST_F(ExactAmountsTest, Json) {
    for (const bool quoted : {false, true}) {
        SCOPED_TRACE(quoted ? "texts" : "numbers");
        const QByteArray document = exactAmountsJson(quoted);
        // Starts at -1 so that the 0 expected below can only come from the import having written
        // its count. It is set back before each later import for the same reason.
        qint64 unread = -1;
        const QString file = writeFile("amounts.json", document);
        EXPECT_EQ(
            importJsonConfigToDuckDb(manager, amountsJsonConfig(file), "json_import", true, std::nullopt, &unread), 12);
        EXPECT_EQ(unread, 0);
        EXPECT_EQ(exactAmountsStored(manager, "Amounts"), exactAmountLines());

        // The types the wizard guesses from its preview.
        JsonImportWizardModel wizard(JsonImportScreenMode::directToDatabase, QString(), file);
        // The model is driven by hand through the steps of a load: started, handed the parsed
        // preview, given a table name and then asked for a configuration. The preview is read with
        // an empty records path, so finding "data" is left to the wizard.
        wizard.beginLoad(file);
        wizard.loadSucceeded(readJsonFileForPreview(file, {}, JsonImportWizardModel::kPreviewMaxRows));
        wizard.setTableName("Amounts");
        const std::optional<JsonImportConfig> guessed = wizard.tryBuildConfig();
        // An empty result means the wizard could not build a configuration; the test stops here
        // because the following lines dereference it.
        ASSERT_TRUE(guessed);
        EXPECT_EQ(guessed->recordsPath, QStringList{"data"});
        expectGuessedAmountColumns(guessed->columns);
        unread = -1;
        EXPECT_EQ(importJsonConfigToDuckDb(manager, *guessed, "json_import", true, std::nullopt, &unread), 12);
        EXPECT_EQ(unread, 0);
        expectWideAmountsStored();

        // The whole array as the document's root, in pieces of a record or two on three workers.
        const QByteArray root =
            document.mid(document.indexOf('['), document.lastIndexOf(']') - document.indexOf('[') + 1);
        JsonImportConfig config = amountsJsonConfig(file);
        // With the array itself as the root there is no key to step through, so the path is empty.
        // The bytes come from the view passed below, not from the file the configuration names.
        config.recordsPath = {};
        JsonLoadSteps steps;
        // Without a lower limit even this small document is cut into pieces; a larger minimum
        // could leave it to be parsed whole, and the cutting would go untested.
        steps.pieceReading.minimumBytes = 0;
        // The keys and punctuation of one record take 28 characters before any digits, so 64 bytes
        // puts cuts in or near almost every record, and a piece border must not cost or double
        // one. The count of 12 and the comparison of the rows would show either.
        steps.pieceReading.pieceBytes = 64;
        steps.pieceReading.workers = 3;
        unread = -1;
        steps.unreadValues = &unread;
        JsonStreamMessages messages;
        // The view does not own its bytes, so root has to live until this call returns. Its length
        // is passed explicitly.
        EXPECT_EQ(importJsonDocumentToDuckDb(manager, config, std::string_view(root.constData(), size_t(root.size())),
                                             messages, steps),
                  12);
        EXPECT_EQ(unread, 0);
        EXPECT_EQ(exactAmountsStored(manager, "Amounts"), exactAmountLines());
    }
}

// The same answer served over loopback.
TEST_F(ExactAmountsTest, RestApi) {
    testing::LoopbackHttpServer server;
    const std::string answer = exactAmountsJson(false).toStdString();
    // The handler holds a reference to answer, which must therefore stay alive and unchanged for
    // as long as requests arrive. Both imports below fetch it.
    server.get("/amounts", [&answer](const httplib::Request &, httplib::Response &response) {
        response.set_content(answer, "application/json");
    });
    RestApiImportConfig config;
    config.url = server.url("/amounts");
    config.recordsPath = {"data"};
    config.tableName = "Amounts";
    config.sourceKeys = {"id", "two", "three"};
    config.columns = amountColumnLists();
    qint64 unread = -1;
    RestApiImportOptions options;
    // The options keep a pointer to unread and serve both imports, so setting the variable back to
    // -1 before the second one is enough.
    options.unreadValues = &unread;
    EXPECT_EQ(importRestApiConfigToDuckDb(manager, config, options), 12);
    EXPECT_EQ(unread, 0);
    EXPECT_EQ(exactAmountsStored(manager, "Amounts"), exactAmountLines());

    // The types the wizard guesses from its preview of the answer.
    RestApiImportWizardModel wizard(RestApiImportScreenMode::directToDatabase, QString());
    wizard.url = server.url("/amounts");
    wizard.tableName = "Amounts";
    const QString body = QString::fromStdString(answer);
    // The model makes no request here: the test starts a fetch and hands it the body and its
    // parsed preview. The document is parsed with an empty path, so the wizard has to find the
    // records itself.
    wizard.beginFetch();
    wizard.fetchSucceeded(body, body,
                          JsonTabularParser::parseDocument(body, {}, RestApiImportWizardModel::kPreviewMaxRows));
    const std::optional<RestApiImportConfig> guessed = wizard.tryBuildConfig();
    ASSERT_TRUE(guessed);
    EXPECT_EQ(guessed->recordsPath, QStringList{"data"});
    expectGuessedAmountColumns(guessed->columns);
    unread = -1;
    EXPECT_EQ(importRestApiConfigToDuckDb(manager, *guessed, options), 12);
    EXPECT_EQ(unread, 0);
    expectWideAmountsStored();
}

// Amounts as a workbook's text cells (a workbook's number cell is a double, which holds 15 or so digits); a sheet
// whose amounts all fit keeps its columns in 18 digits.
TEST_F(ExactAmountsTest, Workbook) {
    struct Case {
        int rows;
        const char *storedType;
    };
    // The chosen columns are the same in both passes and only the rows differ, so the width must
    // follow from the values: twelve rows need 38 digits, the first four fit in 18.
    for (const Case c : {Case{12, "DECIMAL(38,2)"}, Case{4, "DECIMAL(18,2)"}}) {
        SCOPED_TRACE(c.rows);
        XlsxSheetData sheet;
        sheet.header = {"id", "two", "three"};
        // The id goes in as a number and the amounts as strings, which the writer stores as text
        // cells with every digit.
        for (const testing::ExactAmountRow &row : exactAmountRows().mid(0, c.rows))
            sheet.rows.append({row.id, row.two, row.three});
        const QString file = writeFile("amounts.xlsx", writeXlsxSheet(std::nullopt, "Amounts", sheet).bytes);
        ExcelImportConfig config;
        config.filePath = file;
        config.sheetName = "Amounts";
        config.tableName = "Amounts";
        // The header row is not counted as data, so the import must report exactly the rows
        // appended above.
        config.useFirstRowAsHeader = true;
        config.columns = amountColumnLists();
        qint64 unread = -1;
        EXPECT_EQ(importExcelConfigToDuckDb(manager, config, "excel_import", true, std::nullopt, false, &unread),
                  c.rows);
        EXPECT_EQ(unread, 0);
        EXPECT_EQ(exactAmountsStored(manager, "Amounts"), exactAmountLines().mid(0, c.rows));
        EXPECT_EQ(scalar("SELECT column_type FROM (DESCRIBE Amounts) WHERE column_name = 'two'").toString(),
                  c.storedType);
    }
}

// Types guessed from the sheet, by the wizard (its preview's samples) and by the SHEET form of a flow: amounts past 18
// digits make a Numeric column in 38 digits, never text. Text cells keep their digits; a number cell is a double,
// read to the 15 digits a workbook shows, so the number sheet holds amounts of 15 significant digits.
TEST_F(ExactAmountsTest, WorkbookGuessedTypes) {
    struct Case {
        const char *what;
        bool numberCells;
        QStringList lines; // id|two|three as stored
    };
    // The doubles below written out to 15 significant digits: 1.23456789012345e20 becomes
    // 123456789012345 followed by six zeros. The decimals of a column are the most any of its
    // values needs, so 0.5 is stored as 0.500 because 7.125 needs three places.
    const QStringList numberLines = {"1|123456789012345000000.00|-99000000000000000000.000",
                                     "2|2500000000000000000000.00|0.500", "3|12.25|7.125"};
    const Case cases[] = {{"text cells", false, exactAmountLines()}, {"number cells", true, numberLines}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        XlsxSheetData sheet;
        sheet.header = {"id", "two", "three"};
        if (c.numberCells) {
            // Each amount column mixes a number of 20 or more integer digits with one that has
            // decimals. In column two, 22 integer digits and 2 decimals make 24, past 18 digits,
            // so the column has to go to 38.
            sheet.rows = {{1, 1.23456789012345e20, -9.9e19}, {2, 2.5e21, 0.5}, {3, 12.25, 7.125}};
        } else {
            for (const testing::ExactAmountRow &row : exactAmountRows())
                sheet.rows.append({row.id, row.two, row.three});
        }
        const QString file = writeFile("guessed.xlsx", writeXlsxSheet(std::nullopt, "Amounts", sheet).bytes);

        ExcelImportWizardModel wizard(ExcelImportScreenMode::directToDatabase);
        // The wizard's steps in the order a person causes them: the path, the opened workbook, the
        // chosen sheet, its preview rows, the end of the load and the table name. Only then is the
        // configuration built from what the preview showed.
        wizard.setPathText(file);
        wizard.setWorkbook(loadExcelWorkbookForWizard(file));
        wizard.selectSheet(QStringLiteral("Amounts"));
        wizard.setSheetRows("Amounts", loadExcelSheetPreview(file, "Amounts"));
        wizard.finishSheetLoad(true);
        wizard.setTableName("Amounts");
        const std::optional<ExcelImportConfig> guessed = wizard.tryBuildConfig();
        ASSERT_TRUE(guessed);
        // Checks the kinds alone; the decimals and widths guessed are checked through the stored
        // column types at the end of the loop.
        EXPECT_EQ(guessed->columns.columnTypes, (QStringList{"numeric", "numeric", "numeric"}));
        qint64 unread = -1;
        EXPECT_EQ(importExcelConfigToDuckDb(manager, *guessed, "excel_import", true, std::nullopt, false, &unread),
                  c.lines.size());
        EXPECT_EQ(unread, 0);
        // Joined into one string so that a failure prints the rows as readable lines.
        EXPECT_EQ(exactAmountsStored(manager, "Amounts").join('\n').toStdString(), c.lines.join('\n').toStdString())
            << "the wizard's guess";

        // This route gets no column configuration and has to name and type the columns itself. It
        // fills a second table, so both guesses can be held against the same expected lines.
        EXPECT_EQ(importExcelSheetToDuckDb(manager, file, "Amounts", "Flowed", 0, true), c.lines.size());
        EXPECT_EQ(exactAmountsStored(manager, "Flowed").join('\n').toStdString(), c.lines.join('\n').toStdString())
            << "the SHEET form's guess";
        // The types are joined in column order to compare a whole table at once. The small ids
        // stay at 18 digits while the amounts beside them take 38, so the width is settled for
        // each column separately.
        for (const char *table : {"Amounts", "Flowed"})
            EXPECT_EQ(scalar(QStringLiteral("SELECT string_agg(data_type, ' ' ORDER BY column_index) FROM "
                                            "duckdb_columns() WHERE table_name = '%1'")
                                 .arg(table))
                          .toString()
                          .toStdString(),
                      "DECIMAL(18,0) DECIMAL(38,2) DECIMAL(38,3)")
                << table;
    }
}

// The amounts as a text report prints them, in fixed columns; a report whose amounts all fit keeps 18 digits.
TEST_F(ExactAmountsTest, PrintReport) {
    struct Case {
        int rows;
        const char *storedType;
    };
    for (const Case c : {Case{12, "DECIMAL(38,2)"}, Case{4, "DECIMAL(18,2)"}}) {
        SCOPED_TRACE(c.rows);
        // A title and a blank line come before the rows, so the report holds lines that must not
        // become records.
        QString report = QStringLiteral("Amounts report\n\n");
        // Counting from 0, a line has two blanks, the id in columns 2 to 6, two blanks, the first
        // amount right-aligned in 9 to 50, a blank, and the second amount in 52 to 93. The id is
        // padded with zeros, 1 becoming 00001, so that all five of its columns hold digits.
        for (const testing::ExactAmountRow &row : exactAmountRows().mid(0, c.rows))
            report += QStringLiteral("  %1  %2 %3\n")
                          .arg(row.id, 5, 10, QLatin1Char('0'))
                          .arg(row.two, 42)
                          .arg(row.three, 42);
        const QString file = writeFile("amounts.txt", report.toUtf8());
        ReportReaderController definition;
        definition.loadReportFromText(report, file);
        // The five blanks at column 2 cover exactly the id's columns, where a data line has
        // digits. The title has letters there and the blank line has nothing, so neither is taken
        // as a row.
        definition.addFilter({LineType::data, 2, "     ", MatchType::numeric});
        // Each field is given by its first column and the column after its last: 2 to 7 is five
        // wide, 9 to 51 and 52 to 94 are 42 wide each. These numbers must change together with the
        // line layout above, or amounts lose digits at the edge of a field.
        definition.createField("id", 2, 7, LineType::data, "Number", std::nullopt, std::nullopt, 0);
        definition.createField("two", 9, 51, LineType::data, "Number", std::nullopt, std::nullopt, 2);
        definition.createField("three", 52, 94, LineType::data, "Number", std::nullopt, std::nullopt, 3);
        // The definition travels as JSON, as a configuration would carry it, so this also covers
        // writing the fields and the filter out and reading them back.
        const PrintReportImportResult result = importPrintReportToDuckDb(
            manager, generatePrintReportJsonForConfig(definition), "Amounts", "Flow", std::nullopt);
        EXPECT_EQ(result.rowCount, c.rows);
        // An amount that cannot be stored would be emptied and counted here, while the row count
        // above would stay the same.
        EXPECT_EQ(result.emptiedValueCount, 0);
        EXPECT_EQ(exactAmountsStored(manager, "Amounts"), exactAmountLines().mid(0, c.rows));
        EXPECT_EQ(scalar("SELECT column_type FROM (DESCRIBE Amounts) WHERE column_name = 'two'").toString(),
                  c.storedType);
    }
}

} // namespace
} // namespace kto
