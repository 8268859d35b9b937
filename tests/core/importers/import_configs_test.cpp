/*
 * Checks how the import configurations are read from JSON text, written back and copied, and how
 * print report JSON is reduced for a command. Most tests follow one pattern: read a small text,
 * check the defaults filled in, write it and compare keys or the whole object after reading it
 * again. Decimals need care in that round trip, because the written text holds them even when the
 * source text did not, which turns their explicit flag on. Refusals are compared by the message of
 * the thrown std::runtime_error.
 */
#include "importers/excel/excel_import_config.h"
#include "importers/google_sheets/google_sheets_import_config.h"
#include "importers/json/json_import_config.h"
#include "importers/odbc/odbc_import_config.h"
#include "importers/print_report/print_report_command_json.h"
#include "importers/rest_api/rest_api_import_config.h"

#include "../model/qt_print.h"
#include "text/json.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

// Gives the keys in the order the object yields them, so comparing the lists checks the written
// order as well as the set of keys.
QStringList keysOf(const Json &object) {
    QStringList keys;
    for (const auto &[key, value] : object.items())
        keys.append(fromStd(key));
    return keys;
}

// Returns the message of the refusal, or "no failure" when the text was accepted. An exception
// that is not a std::runtime_error passes through and fails the test.
template <typename Config>
std::string readFailure(const QString &text) {
    try {
        Config::fromJsonString(text);
    } catch (const std::runtime_error &error) {
        return error.what();
    }
    return "no failure";
}

// An unfinished object with three columns: it ends in a comma, so a user must append at least one
// more key and the closing brace.
const QString kExcel = R"({"filePath":"C:\\in\\b.xlsx","sheetName":"S","columnNames":["a","b","c"],)";

TEST(ExcelImportConfig, DecimalsFormatsAndDefaults) {
    const ExcelImportConfig plain = ExcelImportConfig::fromJsonString(
        R"({"filePath":"f.xlsx","sheetName":"S","columnNames":["a","b"],"columnTypes":["numeric","string"]})");
    // Without stored decimals a numeric column gets 2 and another type 0, and the flag stays off
    // to tell these defaults from given values.
    EXPECT_EQ(plain.columns.columnDecimals, QList<int>({2, 0}));
    EXPECT_FALSE(plain.columns.columnDecimalsExplicit);
    EXPECT_EQ(plain.columns.columnDateFormats, QStringList({"", ""}));
    EXPECT_EQ(plain.tableName, "");
    EXPECT_EQ(plain.version, 1);
    EXPECT_EQ(plain.ignoreFirstRows, 0);
    EXPECT_FALSE(plain.useFirstRowAsHeader);
    EXPECT_EQ(plain.toJsonString(),
              R"({"version":1,"filePath":"f.xlsx","sheetName":"S","tableName":"","useFirstRowAsHeader":false,)"
              R"("ignoreFirstRows":0,"columnNames":["a","b"],"columnTypes":["numeric","string"],)"
              R"("columnDateFormats":["",""],"columnDateTimeFormats":["",""],"columnDecimals":[2,0]})");
    // The text written above holds "columnDecimals", so the same numbers now count as given.
    EXPECT_TRUE(ExcelImportConfig::fromJsonString(plain.toJsonString()).columns.columnDecimalsExplicit);

    struct Case {
        const char *decimals;
        QList<int> read;
    };
    // A short list is filled up by type: [4] becomes 4, 0, 2. Numbers are held to 0..8, so 12
    // gives 8 and -3 gives 0, while null takes the type's default. Fractions are cut off, 1.9 to
    // 1, and an entry beyond the last column is dropped. A given 2 stays even on the text column.
    const Case cases[] = {{"[4]", {4, 0, 2}}, {"[12,-3,null]", {8, 0, 2}}, {"[1.9,2,3,4]", {1, 2, 3}}};
    for (const Case &c : cases) {
        const ExcelImportConfig config = ExcelImportConfig::fromJsonString(
            kExcel + R"("columnTypes":["numeric","string","numeric"],"columnDecimals":)" + c.decimals + "}");
        EXPECT_EQ(config.columns.columnDecimals, c.read) << c.decimals;
        EXPECT_TRUE(config.columns.columnDecimalsExplicit);
    }
    const ExcelImportConfig formats = ExcelImportConfig::fromJsonString(
        kExcel + R"("columnTypes":["date","date","string"],"columnDateFormats":[null,7],"ignoreFirstRows":2.7})");
    // A null format reads as empty and a number as its text. The list keeps its two entries for
    // three columns, whereas the absent date-time list is filled with one empty entry per column.
    EXPECT_EQ(formats.columns.columnDateFormats, QStringList({"", "7"}));
    EXPECT_EQ(formats.columns.columnDateTimeFormats, QStringList({"", "", ""}));
    EXPECT_EQ(formats.ignoreFirstRows, 2);
}

TEST(ExcelImportConfig, RoundTripCommandFormAndCopies) {
    ExcelImportConfig config;
    // The placeholder and the apostrophe must come through as they stand; neither is resolved or
    // escaped in the configuration.
    config.filePath = "{{vFolder}}/O'Brien.xlsx";
    config.sheetName = "Données";
    config.tableName = "Sales";
    config.useFirstRowAsHeader = true;
    config.ignoreFirstRows = 3;
    config.columns =
        ImportColumnLists::withDefaults({"Amount", "Day"}, {"numeric", "date"}, QStringList{"", "iso_ymd"});
    // Reading the text back turns this flag on and the comparison includes it, so it has to be on
    // here too.
    config.columns.columnDecimalsExplicit = true;
    EXPECT_EQ(ExcelImportConfig::fromJsonString(config.toJsonString()), config);
    EXPECT_TRUE(config.toJsonString().contains("Données")); // written as it is, not escaped
    // The command form differs from the stored one by the table name alone, with the other keys in
    // the same order.
    QStringList expected = keysOf(config.toJson());
    expected.removeAll("tableName");
    EXPECT_EQ(keysOf(config.toCommandLogJson()), expected);
    EXPECT_EQ(
        keysOf(config.toJson()),
        QStringList({"version", "filePath", "sheetName", "tableName", "useFirstRowAsHeader", "ignoreFirstRows",
                     "columnNames", "columnTypes", "columnDateFormats", "columnDateTimeFormats", "columnDecimals"}));
    // A field left out of the braces keeps its value, yet a given false must still replace true.
    const ExcelImportConfig copy = config.copyWith({.tableName = "Other", .useFirstRowAsHeader = false});
    EXPECT_EQ(copy.tableName, "Other");
    EXPECT_FALSE(copy.useFirstRowAsHeader);
    // Undoing both changes has to give the first object again, which shows that the copy altered
    // nothing else.
    EXPECT_EQ(copy.copyWith({.tableName = "Sales", .useFirstRowAsHeader = true}), config);
}

TEST(ExcelImportConfig, RefusesMalformedText) {
    // Each case is paired with a piece of the message, mostly the key at fault, so a refusal for
    // another reason does not pass. Lists differ in strictness: a number is refused among the
    // column types but taken as text among the date formats, and decimals accept null but not "x".
    const std::pair<QString, const char *> cases[] = {
        {"not json", "not valid JSON"},
        {"[1]", "not a JSON object"},
        {R"({"sheetName":"S","columnNames":[],"columnTypes":[]})", "\"filePath\" is missing"},
        {R"({"filePath":1,"sheetName":"S","columnNames":[],"columnTypes":[]})", "\"filePath\" must be a text"},
        {kExcel + R"("columnTypes":["string",2,"string"]})", "\"columnTypes\""},
        {kExcel + R"("columnTypes":[],"columnDecimals":[1,"x"]})", "\"columnDecimals\""},
        {kExcel + R"("columnTypes":[],"useFirstRowAsHeader":"yes"})", "\"useFirstRowAsHeader\""},
        {kExcel + R"("columnTypes":[],"version":"2"})", "\"version\""},
    };
    for (const auto &[text, message] : cases)
        EXPECT_NE(readFailure<ExcelImportConfig>(text).find(message), std::string::npos)
            << text.toStdString() << " -> " << readFailure<ExcelImportConfig>(text);
}

TEST(GoogleSheetsImportConfig, ReadsWritesAndCopies) {
    // Left without its closing brace so that a case can add keys; what is added starts with a
    // comma.
    const QString head =
        R"({"spreadsheetUrl":"https://sheets/d/x","spreadsheetId":"x","sheetGid":"","sheetName":"Tab",)"
        R"("tableName":"T","columnNames":["a","b"],"columnTypes":["numeric","string"])";
    const GoogleSheetsImportConfig plain = GoogleSheetsImportConfig::fromJsonString(head + "}");
    EXPECT_EQ(plain.columns.columnDecimals, QList<int>({2, 0}));
    EXPECT_FALSE(plain.columns.columnDecimalsExplicit);
    EXPECT_FALSE(plain.useFirstRowAsHeader);
    EXPECT_EQ(plain.toJson()["useFirstRowAsHeader"], false);
    EXPECT_EQ(keysOf(plain.toJson()),
              QStringList({"version", "spreadsheetUrl", "spreadsheetId", "sheetGid", "sheetName", "tableName",
                           "useFirstRowAsHeader", "ignoreFirstRows", "columnNames", "columnTypes", "columnDateFormats",
                           "columnDateTimeFormats", "columnDecimals"}));
    const GoogleSheetsImportConfig given =
        GoogleSheetsImportConfig::fromJsonString(head + R"(,"columnDecimals":[12,-3],"useFirstRowAsHeader":true})");
    EXPECT_EQ(given.columns.columnDecimals, QList<int>({8, 0}));
    EXPECT_TRUE(given.columns.columnDecimalsExplicit);
    // The flag is already on because decimals were given, so this round trip needs no adjustment.
    EXPECT_EQ(GoogleSheetsImportConfig::fromJsonString(given.toJsonString()), given);
    // The copy takes a new table name and nothing else, and going back to "T" restores equality.
    const GoogleSheetsImportConfig copy = given.copyWith("Other");
    EXPECT_EQ(copy.tableName, "Other");
    EXPECT_EQ(copy.columns, given.columns);
    EXPECT_EQ(copy.copyWith("T"), given);
    // The table name is required here, unlike in the Excel configuration, which reads a missing
    // one as empty.
    EXPECT_NE(
        readFailure<GoogleSheetsImportConfig>(
            R"({"spreadsheetUrl":"u","spreadsheetId":"x","sheetGid":"","sheetName":"Tab","columnNames":[],"columnTypes":[]})")
            .find("\"tableName\" is missing"),
        std::string::npos);
}

TEST(JsonImportConfig, ReadsWritesAndRefuses) {
    const JsonImportConfig config = JsonImportConfig::fromJsonString(
        R"({"filePath":"/d/o'k.json","tableName":"T","columnNames":["a","b","c"],"columnTypes":["date","string","numeric"],)"
        R"("columnDateFormats":["iso_ymd"],"recordsPath":["data","items"]})");
    // The text has no "sourceKeys", so the column names serve as the keys to read.
    EXPECT_EQ(config.sourceKeys, config.columns.columnNames);
    EXPECT_EQ(config.columns.columnDateFormats, QStringList({"iso_ymd"})); // the stored length is kept
    // Decimals are filled up to one per column even though the date formats are not.
    EXPECT_EQ(config.columns.columnDecimals, QList<int>({0, 0, 2}));
    EXPECT_EQ(config.recordsPath, QStringList({"data", "items"}));
    EXPECT_EQ(keysOf(config.toJson()),
              QStringList({"version", "filePath", "recordsPath", "tableName", "columnNames", "sourceKeys",
                           "columnTypes", "columnDateFormats", "columnDateTimeFormats", "columnDecimals"}));
    JsonImportConfig readBack = JsonImportConfig::fromJsonString(config.toJsonString());
    readBack.columns.columnDecimalsExplicit = false; // written decimals read back as given
    EXPECT_EQ(readBack, config);
    EXPECT_EQ(config.copyWith("U").tableName, "U");
    // In turn these lack the table name, lack the file path, hold a number in the records path and
    // lack the column names.
    for (const char *broken :
         {R"({"filePath":"f","columnNames":[],"columnTypes":[]})",
          R"({"tableName":"t","columnNames":[],"columnTypes":[]})",
          R"({"filePath":"f","tableName":"t","columnNames":[],"columnTypes":[],"recordsPath":[1]})",
          R"({"filePath":"f","tableName":"t","columnTypes":[]})"})
        EXPECT_NE(readFailure<JsonImportConfig>(broken), "no failure") << broken;
}

TEST(RestApiImportConfig, DecimalsAuthModesAndSecrets) {
    // Another unfinished object; the cases supply the column types and the closing brace.
    const QString base = R"({"url":"https://api/x?key={{SECRET.Api.Token}}","columnNames":["a","b","c"],)";
    struct Case {
        const char *rest;
        QList<int> decimals;
        bool explicitDecimals;
    };
    // The same rules as for Excel: 12 becomes 8, -1 becomes 0, 3.7 becomes 3, and a lone 4 is
    // followed by the defaults 0 and 2. The flag follows the presence of the key, not the length
    // of its list.
    const Case cases[] = {
        {R"("columnTypes":["numeric","string","numeric"]})", {2, 0, 2}, false},
        {R"("columnTypes":["numeric","string","numeric"],"columnDecimals":[12,-1,3.7]})", {8, 0, 3}, true},
        {R"("columnTypes":["numeric","date","numeric"],"columnDecimals":[4]})", {4, 0, 2}, true},
    };
    for (const Case &c : cases) {
        const RestApiImportConfig config = RestApiImportConfig::fromJsonString(base + c.rest);
        EXPECT_EQ(config.columns.columnDecimals, c.decimals) << c.rest;
        EXPECT_EQ(config.columns.columnDecimalsExplicit, c.explicitDecimals) << c.rest;
    }
    // Both spellings are understood, with exact letter case. An unknown or empty text means no
    // authentication instead of an error, so "Basic_Auth" ends up as none.
    const std::pair<const char *, RestApiAuthMode> modes[] = {
        {"basicAuth", RestApiAuthMode::basicAuth},      {"basic_auth", RestApiAuthMode::basicAuth},
        {"bearer_token", RestApiAuthMode::bearerToken}, {"apiKeyHeader", RestApiAuthMode::apiKeyHeader},
        {"Basic_Auth", RestApiAuthMode::none},          {"", RestApiAuthMode::none},
    };
    for (const auto &[text, mode] : modes)
        EXPECT_EQ(restApiAuthModeFromStorage(text), mode) << text;

    RestApiImportConfig config =
        RestApiImportConfig::fromJsonString(base + R"("columnTypes":[],"authMode":"basicAuth"})");
    EXPECT_EQ(config.apiKeyHeaderName, "X-API-Key");
    EXPECT_EQ(config.tableName, "");
    // Read as "basicAuth" but written with the underscore: writing uses one spelling whichever was
    // read.
    EXPECT_EQ(config.toJson()["authMode"], "basic_auth");
    config.secretName = "";
    // An empty secret name is left out, while a single blank is written, so the value is not
    // trimmed before the check.
    EXPECT_FALSE(config.toJson().contains("secretName"));
    config.secretName = " ";
    EXPECT_EQ(config.toJson()["secretName"], " ");
    config.tableName = "Orders";
    const Json payload = config.toCommandPayloadJson();
    EXPECT_FALSE(payload.contains("tableName"));
    // Without its table name the payload can still be read; the name comes back empty.
    EXPECT_EQ(RestApiImportConfig::fromJsonString(config.toCommandPayloadJsonString()).tableName, "");
    RestApiImportConfig readBack = RestApiImportConfig::fromJsonString(config.toJsonString());
    EXPECT_TRUE(readBack.columns.columnDecimalsExplicit); // the written text holds "columnDecimals"
    readBack.columns.columnDecimalsExplicit = false;
    EXPECT_EQ(readBack, config);
    // The settings carry the placeholder, never a resolved credential.
    EXPECT_TRUE(config.toCommandPayloadJsonString().contains("{{SECRET.Api.Token}}"));
}

TEST(RestApiImportConfig, ConvertsToTheJsonColumnConfiguration) {
    RestApiImportConfig rest;
    rest.url = "https://api/x";
    rest.recordsPath = {"data"};
    rest.tableName = "T";
    // The key differs from the column name "a_b", so the conversion must carry the keys over and
    // cannot derive them from the names.
    rest.sourceKeys = {"a.b"};
    rest.columns = ImportColumnLists::withDefaults({"a_b"}, {"numeric"});
    rest.columns.columnDecimalsExplicit = true;
    // The file path is left at its default because a REST source has no file; the decimals flag
    // travels with the columns.
    JsonImportConfig expected;
    expected.recordsPath = {"data"};
    expected.tableName = "T";
    expected.sourceKeys = {"a.b"};
    expected.columns = rest.columns;
    EXPECT_EQ(restApiConfigToJsonColumnConfig(rest), expected);
}

TEST(OdbcImportConfig, WritesOnlyWhatIsSetAndNeverAPlainPassword) {
    OdbcImportConfig config;
    config.driverName = "SQLite3";
    config.sourceTable = "orders";
    config.tableName = "Orders";
    config.sourceSql = "SELECT [id] FROM [orders]";
    // This is no secret placeholder, so the key is missing from the written text below; with the
    // placeholder set further on it appears. The empty uid is left out as well.
    config.passwordTemplate = "hunter2";
    config.uid = "";
    EXPECT_EQ(keysOf(config.toJson()),
              QStringList({"version", "connectionMode", "driverName", "sourceTable", "tableName", "sourceSql"}));
    config.rowLimit = 5;
    config.passwordTemplate = "{{SECRET.Db.Password}}";
    // Names and types pair up by position, and a pair needs both parts: "Extra" has a blank type
    // and DATE a blank name, so both drop out. The map's keys are in lower case, "Id" becoming
    // "id".
    config.destinationColumns = {"Id", "Name", "Extra", " "};
    config.columnTypes = {"INTEGER", "VARCHAR", " ", "DATE"};
    EXPECT_EQ(keysOf(config.toJson()),
              QStringList({"version", "connectionMode", "driverName", "passwordTemplate", "sourceTable", "tableName",
                           "sourceSql", "rowLimit", "destinationColumns", "columnTypes"}));
    const QHash<QString, QString> types{{"id", "INTEGER"}, {"name", "VARCHAR"}};
    EXPECT_EQ(config.columnDuckTypesByDestination(), types);
    OdbcImportConfig expected = config;
    expected.uid.reset(); // an empty optional text comes back absent
    EXPECT_EQ(OdbcImportConfig::fromJsonString(config.toJsonString()), expected);
}

TEST(OdbcImportConfig, ReadsDefaultsAndRefusesWrongKinds) {
    const OdbcImportConfig empty = OdbcImportConfig::fromJsonString("{}");
    EXPECT_EQ(empty, OdbcImportConfig());
    EXPECT_EQ(empty.connectionMode, "manual");
    // A fractional limit is cut to 100. The port is kept as text, so a number is refused there,
    // just as a text is refused for the limit.
    EXPECT_EQ(OdbcImportConfig::fromJsonString(R"({"rowLimit":100.9,"port":"1433"})").rowLimit, 100);
    for (const char *broken : {R"({"port":1433})", R"({"sourceColumns":["a",1]})", R"({"rowLimit":"5"})", "[]"})
        EXPECT_NE(readFailure<OdbcImportConfig>(broken), "no failure") << broken;
    // Fields not named in the copy stay, as uid does, and one that was absent can be added.
    const OdbcImportConfig copy =
        OdbcImportConfig::fromJsonString(R"({"host":"h","uid":"u"})").copyWith({.host = "h2", .tableName = "T"});
    EXPECT_EQ(copy.host, "h2");
    EXPECT_EQ(copy.uid, "u");
    EXPECT_EQ(copy.tableName, "T");
}

TEST(PrintReportCommandJson, TableNameAndCommandDefinition) {
    const QString stored = R"({"import":{"toTable":" Report ","fromFile":"r.txt"}})";
    struct Case {
        const char *output;
        QString json;
        const char *table;
    };
    // A name given for the output wins once trimmed, unless it equals the task's name "Task 7" or
    // its table form "Task_7"; then the trimmed "toTable" of the stored JSON is used. Without that
    // the table form itself is the last resort. A name of its own still wins when the JSON cannot
    // be parsed.
    const Case cases[] = {
        {"", stored, "Report"},     {"Task 7", stored, "Report"}, {"Task_7", stored, "Report"},
        {" Mine ", stored, "Mine"}, {"", "{}", "Task_7"},         {" Mine ", "not json", "Mine"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolvePrintReportOutputTableName(c.output, c.json, "Task 7"), c.table) << c.output;
    // The format version, the source type and the import's "toFil" and "toTable" are removed,
    // while an empty list stays. The result is indented by two spaces.
    EXPECT_EQ(
        printReportJsonForSqlCommand(
            R"({"formatVersion":2,"sourceType":"text","import":{"fromFile":"r.txt","toFil":"x","toTable":"T"},"n":[]})"),
        "{\n  \"import\": {\n    \"fromFile\": \"r.txt\"\n  },\n  \"n\": []\n}");
    // Text that cannot be parsed comes back unchanged instead of raising an error.
    EXPECT_EQ(printReportJsonForSqlCommand("not json"), "not json");
}

} // namespace
} // namespace kto
