/*
 * Checks the text commands that describe an import: builders turn a configuration into a comment
 * line followed by an IMPORT statement, and parsers turn the statement back into the same
 * configuration. Most tests drop the comment line before parsing, since that is the form the
 * executor passes on. Names in double quotes and texts in single quotes each double their own
 * quote character, so the samples are full of both. The tryParse functions answer with an empty
 * optional when the command is of another kind, while the plain parse functions report a malformed
 * command as a ScriptFailure of the format kind.
 */
#include "importers/import_kto_commands.h"
#include "interpreter/script_failure.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

// Returns the message of the failure that the call raises. Exceptions of other types pass through
// and fail the test, and a call that raises nothing returns "no failure", which then shows up in
// the comparison.
QString formatMessage(const std::function<void()> &call) {
    try {
        call();
    } catch (const ScriptFailure &error) {
        EXPECT_EQ(error.kind(), ScriptFailure::Kind::format);
        return error.message();
    }
    return "no failure";
}

TEST(ImportKtoCommandsTest, ConfigFormsRoundTripEveryKind) {
    for (ImportConfigKind kind : {ImportConfigKind::excel, ImportConfigKind::googleSheets, ImportConfigKind::json,
                                  ImportConfigKind::restApi, ImportConfigKind::odbc, ImportConfigKind::printReport}) {
        // The table name doubles its double quotes and the JSON doubles its apostrophes. The
        // double quotes inside the JSON stay as they are, because they stand within a
        // single-quoted text.
        const QString text = buildImportConfigSqlCommand(kind, "my \"t\"", "{\"who\": \"O'Brien\"}");
        EXPECT_TRUE(text.contains("INTO \"my \"\"t\"\"\" FROM CONFIG '{\"who\": \"O''Brien\"}';"))
            << text.toStdString();
        // the executor hands the text from the command line on
        const QString payload = text.section('\n', 1);
        EXPECT_EQ(tryParseImportConfigCommand(kind, payload),
                  (ImportConfigCommand{"my \"t\"", "{\"who\": \"O'Brien\"}"}));
    }
    // For JSON, a leading comment, blank lines, lower case, extra spaces, line breaks inside the
    // configuration and repeated closing semicolons are all accepted.
    EXPECT_EQ(tryParseImportConfigCommand(ImportConfigKind::json, "-- c\n\nimport  json\ninto t from config '{\n}';;"),
              (ImportConfigCommand{"t", "{\n}"}));
    // The Excel form does not match behind a comment line, so its callers have to strip that line
    // first.
    EXPECT_FALSE(tryParseImportConfigCommand(ImportConfigKind::excel, "-- c\nIMPORT EXCEL INTO t FROM CONFIG '{}'"));
    EXPECT_FALSE(tryParseImportConfigCommand(ImportConfigKind::json, "IMPORT ODBC INTO t FROM CONFIG '{}'"));
    // Print reports also accept FROM JSON in place of FROM CONFIG, though the error message names
    // just the latter.
    EXPECT_EQ(parseImportPrintReportCommand("IMPORT PRINT REPORT INTO r FROM JSON '{}';"),
              (ImportConfigCommand{"r", "{}"}));
    EXPECT_EQ(formatMessage([] { parseImportPrintReportCommand("IMPORT PRINT REPORT INTO r"); }),
              "Expected IMPORT PRINT REPORT INTO ... FROM CONFIG ...");
}

TEST(ImportKtoCommandsTest, ExcelWorkbookFormAndItsOptions) {
    const QString head = "IMPORT EXCEL INTO \"T\" FROM '/d/it''s.xlsx' SHEET 'S 1'";
    // Without OPTIONS the sheet has a header row and no rows are ignored.
    EXPECT_EQ(parseImportExcelCommand(head + ";"), (ImportExcelOptions{"T", "/d/it's.xlsx", "S 1", true, 0}));
    EXPECT_EQ(parseImportExcelCommand(head + " OPTIONS (HEADER=0, IGNORE_ROWS=3)"),
              (ImportExcelOptions{"T", "/d/it's.xlsx", "S 1", false, 3}));
    // A negative, unreadable or absent row count falls back to 0 without a failure, unlike a bad
    // HEADER value below.
    for (const char *options : {"(IGNORE_ROWS=-2)", "(IGNORE_ROWS=x)", "()"})
        EXPECT_EQ(parseImportExcelCommand(head + " OPTIONS " + options).ignoreRows, 0);
    // The option name is matched in any case and reported in capitals.
    EXPECT_EQ(formatMessage([&] { parseImportExcelCommand(head + " OPTIONS (header=yes)"); }),
              "Invalid HEADER option value: yes");
    // An entry needs text on both sides of the equals sign, and the message quotes the entry as it
    // was written.
    EXPECT_EQ(formatMessage([&] { parseImportExcelCommand(head + " OPTIONS (=1)"); }), "Invalid OPTIONS entry: =1");
    EXPECT_EQ(formatMessage([&] { parseImportExcelCommand(head + " OPTIONS (HEADER=)"); }),
              "Invalid OPTIONS entry: HEADER=");
    // The path must be in single quotes, so a bare x does not match the form.
    EXPECT_EQ(formatMessage([] { parseImportExcelCommand("IMPORT EXCEL INTO t FROM x SHEET 's'"); }),
              "Expected IMPORT EXCEL INTO ... FROM ... SHEET ...");
}

TEST(ImportKtoCommandsTest, ProjectTableForms) {
    const ImportAclOptions acl{"a\"b", "C:\\Data\\It's.acl", "Src"};
    const QString text = buildImportProjectTableCommand(true, acl);
    // The builder writes Windows separators as forward slashes, so the path that comes back below
    // differs from the one put in.
    EXPECT_EQ(text, "-- Import Data (ACL) - app-interpreted command\n"
                    "IMPORT ACL INTO \"a\"\"b\" FROM PROJECT 'C:/Data/It''s.acl' SOURCE \"Src\";");
    EXPECT_EQ(parseImportAclCommand(text.section('\n', 1)), (ImportAclOptions{"a\"b", "C:/Data/It's.acl", "Src"}));
    // The parser keeps backslashes as written; only the builder changes them. Runs of whitespace
    // become one space, which also lets SOURCE stand on a line of its own.
    EXPECT_EQ(parseImportAclCommand("IMPORT ACL INTO t FROM PROJECT 'C:\\Data\\My  Project.acl'\nSOURCE s").projectPath,
              "C:\\Data\\My Project.acl");
    EXPECT_EQ(parseImportKtoCommand("IMPORT KTO INTO \"a\"\"b\" FROM PROJECT 'x.kto' SOURCE main"),
              (ImportKtoOptions{"a\"b", "x.kto", "main"}));
    // One closing semicolon is taken off here, and a second stays in the unquoted source name.
    EXPECT_EQ(parseImportAclCommand("IMPORT ACL INTO t FROM PROJECT 'x' SOURCE s;;").sourceTable, "s;");
    EXPECT_EQ(formatMessage([] { parseImportKtoCommand("IMPORT KTO INTO t FROM PROJECT x SOURCE s"); }),
              "Expected: IMPORT KTO INTO \"Table\" FROM PROJECT 'path\\to\\file.kto' SOURCE \"SourceTableName\"");
}

// Each record through its builder and back through its parser, from the command line on as the executor
// hands it over.
template <typename Config>
void expectRoundTrip(const Config &config, QString (*build)(const Config &),
                     std::optional<Config> (*parse)(const QString &), const char *commentLine) {
    const QString text = build(config);
    EXPECT_EQ(text.section('\n', 0, 0), commentLine);
    // The expected name is fixed, so each configuration passed in must use the table O'Brien "Q".
    // Its apostrophe stays single because the name is in double quotes, where only double quotes
    // are doubled.
    EXPECT_TRUE(text.contains("INTO \"O'Brien \"\"Q\"\"\" FROM CONFIG '")) << text.toStdString();
    EXPECT_EQ(parse(text.section('\n', 1)), config) << text.toStdString();
}

TEST(ImportKtoCommandsTest, TypedBuildersRoundTripThroughTheirParsers) {
    const QString table = "O'Brien \"Q\"";
    const ImportColumnLists columns = ImportColumnLists::withDefaults({"O'Neil", "Amount"}, {"string", "numeric"});
    ExcelImportConfig excel{
        .filePath = "C:\\in\\it's.xlsx", .sheetName = "S'1", .tableName = table, .columns = columns};
    // Set before the records below copy these columns, so that they too compare equal after
    // parsing.
    excel.columns.columnDecimalsExplicit = true; // the command always carries the decimals
    expectRoundTrip(excel, buildImportExcelSqlCommand, tryParseExcelImportConfigFromCommand,
                    "-- Import Data (Excel) - app-interpreted command");
    GoogleSheetsImportConfig sheets{.spreadsheetUrl = "https://sheets/d/x",
                                    .spreadsheetId = "x",
                                    .sheetName = "Tab",
                                    .tableName = table,
                                    .columns = excel.columns};
    expectRoundTrip(sheets, buildImportGoogleSheetsSqlCommand, tryParseGoogleSheetsImportConfigFromCommand,
                    "-- Import Data (Google Sheets) - app-interpreted command");
    JsonImportConfig json{.filePath = "/d/it's.json",
                          .recordsPath = {"data"},
                          .tableName = table,
                          .sourceKeys = {"o.neil", "amount"},
                          .columns = excel.columns};
    expectRoundTrip(json, buildImportJsonSqlCommand, tryParseJsonImportConfigFromCommand,
                    "-- Import Data (JSON) - app-interpreted command");
    RestApiImportConfig rest{.url = "https://api/x?q='a'",
                             .authMode = RestApiAuthMode::apiKeyHeader,
                             .secretName = "Api",
                             .tableName = table,
                             .sourceKeys = json.sourceKeys,
                             .columns = excel.columns};
    expectRoundTrip(rest, buildImportRestApiSqlCommand, tryParseRestApiImportConfigFromCommand,
                    "-- Import Data (REST API) - app-interpreted command");
    // The password is a secret placeholder, which the command keeps, so this record can come back
    // equal. The plain password at the end of the test is left out of the text.
    OdbcImportConfig odbc{.driverName = "SQLite3",
                          .uid = "{{vUser}}",
                          .passwordTemplate = "{{SECRET.Db.Password}}",
                          .sourceTable = "it's",
                          .tableName = table,
                          .sourceSql = "SELECT 'x' AS [a]"};
    expectRoundTrip(odbc, buildImportOdbcSqlCommand, tryParseOdbcImportConfigFromCommand,
                    "-- ODBC Import Wizard - app-interpreted command");
    // This builder takes the JSON and the table separately instead of one record, so it cannot go
    // through expectRoundTrip.
    EXPECT_EQ(parseImportPrintReportCommand(
                  buildImportPrintReportSqlCommand("{\n  \"a\": \"it's\"\n}", table).section('\n', 1)),
              (ImportPrintReportOptions{table, "{\n  \"a\": \"it's\"\n}"}));

    // Excel and REST API leave the table out of their JSON; the others carry it, and INTO still decides.
    EXPECT_FALSE(buildImportExcelSqlCommand(excel).contains("tableName"));
    EXPECT_FALSE(buildImportRestApiSqlCommand(rest).contains("tableName"));
    // The JSON inside still names the table O'Brien "Q", so a result of Other can only come from
    // INTO. The apostrophes are doubled by hand because this command does not go through the
    // builder.
    const QString renamed = "IMPORT JSON INTO Other FROM CONFIG '" + json.toJsonString().replace("'", "''") + "'";
    EXPECT_EQ(tryParseJsonImportConfigFromCommand(renamed)->tableName, "Other");
    // A command of another kind gives an empty result, but one of the right kind whose
    // configuration has a wrongly typed value throws.
    EXPECT_FALSE(tryParseJsonImportConfigFromCommand("IMPORT ODBC INTO t FROM CONFIG '{}'"));
    EXPECT_THROW(tryParseExcelImportConfigFromCommand("IMPORT EXCEL INTO t FROM CONFIG '{\"filePath\":1}'"),
                 std::runtime_error);
    // A typed password never reaches the command text.
    odbc.passwordTemplate = "hunter2";
    EXPECT_FALSE(buildImportOdbcSqlCommand(odbc).contains("hunter2"));
}

// A command's length is no part of its form: a configuration of hundreds of columns, a long report
// definition or a long path parse as a short one does, quotes inside them too.
TEST(ImportKtoCommandsTest, LongCommandsParseAsShortOnesDo) {
    for (const qsizetype size : {qsizetype(22'000), qsizetype(30'000), qsizetype(1'000'000)}) {
        SCOPED_TRACE(size);
        // Each turn adds a name with an apostrophe and an entry of two apostrophes, so the number
        // of quotes to double grows with the length. The closing entry comes without a comma,
        // which keeps the array valid JSON.
        QString json = "{\"names\": [";
        while (json.size() < size)
            json += "\"O'Neil " + QString::number(json.size()) + "\", \"''\", ";
        json += "\"end\"]}";
        for (ImportConfigKind kind :
             {ImportConfigKind::excel, ImportConfigKind::googleSheets, ImportConfigKind::json,
              ImportConfigKind::restApi, ImportConfigKind::odbc, ImportConfigKind::printReport}) {
            SCOPED_TRACE(importConfigKeywords(kind).toStdString());
            const QString text = buildImportConfigSqlCommand(kind, "Wide", json).section('\n', 1);
            // Equal sizes show that nothing was cut off and that each doubled apostrophe came back
            // as one; any left doubled would make the result longer.
            EXPECT_EQ(parseImportConfigCommand(kind, text).configJson.size(), json.size());
        }
        EXPECT_EQ(parseImportPrintReportCommand("IMPORT PRINT REPORT INTO r FROM JSON '" +
                                                QString(json).replace("'", "''") + "';")
                      .configJson,
                  json);
        // The doubled apostrophe in the path is read as one, hence one character less: for 22,000
        // the path written has 22,014 characters and the parsed one 22,013.
        const QString path = "/d/" + QString(size, 'p') + "/it''s.xlsx";
        EXPECT_EQ(parseImportExcelCommand("IMPORT EXCEL INTO t FROM '" + path + "' SHEET 'S' OPTIONS (HEADER=0)")
                      .filePath.size(),
                  path.size() - 1);
    }
}

} // namespace
} // namespace kto
