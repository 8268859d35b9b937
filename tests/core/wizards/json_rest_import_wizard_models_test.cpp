/*
 * Runs the JSON file wizard and the REST wizard through their loads and fetches without a screen,
 * a thread or a network. Both models follow one path: a begin call, then a success or failure call
 * with the parsed answer, then column choices, then a configuration or a refusal text. Choosing
 * another records path sets it in the model first, and the caller then parses the held text again
 * and hands the result to applyParse(). The tests follow what outlives each step: saved settings,
 * choices made by hand, and the table name.
 */
#include "support/test_files.h"
#include "wizards/json_import_wizard_model.h"
#include "wizards/rest_api_import_wizard_model.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// Two arrays: "data" of nested records (the parser's default) and "meta.tags".
const char *const kNested = R"({"meta": {"tags": [{"t": "x"}]},
  "data": [{"id": 9007199254740993, "customer": {"name": "Ana", "city": "Lx"}, "amount": "1.50", "day": "2024-01-31"},
           {"id": 2, "customer": {"name": "Bo"}, "amount": "2.125", "day": "2024-02-01"}]})";

// Stands in for the parse a screen would run after a new records path is chosen; the result goes
// to applyParse().
JsonTabularParseResult parsed(const QByteArray &json, const QStringList &path, int rows = 100) {
    return parseJsonPreview(json, path, rows);
}

// The number of arrays found decides whether the records path joins the name. With one array,
// "data / items" is left out; with three it is appended, and an empty path then reads "root".
// Segments without a usable character drop out, so "!!", "x y" adds just "x_y".
TEST(JsonImportTableNames, SuggestionsFollowTheFileAndTheRecordsPath) {
    struct Case {
        const char *file;
        int paths;
        QStringList segments;
        const char *name;
    } cases[] = {
        {"/d/2024 Sales-data.json", 1, {"data", "items"}, "t_2024_Sales_data"},
        {"/d/2024 Sales-data.json", 3, {"data", "items"}, "t_2024_Sales_data_data_items"},
        {"/d/2024 Sales-data.json", 3, {}, "t_2024_Sales_data_root"},
        {"C:\\in\\orders.json", 2, {"orders"}, "orders"}, // a suffix equal to the base is not repeated
        {"/d/--.json", 1, {}, "imported_json"},
        {"/d/a.json", 2, {"!!", "x y"}, "a_x_y"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(suggestJsonImportTableName(c.file, c.paths, c.segments), c.name) << c.file;
    EXPECT_EQ(sanitizeJsonImportTableNameToken("  ", false), "");
    // Surrounding blanks and underscores are cut and a run of separators becomes one underscore: "
    // __a--b__ " gives "a_b".
    EXPECT_EQ(sanitizeJsonImportTableNameToken(" __a--b__ "), "a_b");
}

// The host is lowercased, its points become underscores, and port, path and query fall away. Text
// without a host, or a host made of a placeholder, gives "rest_api". Host and path are each
// prefixed when they start with a digit, hence two "t_" in "t_10_0_0_1_t_2024_totals". Unlike the
// JSON file names above, a path equal to the host is repeated.
TEST(RestApiImportTableNames, SuggestionsFollowTheHostAndTheRecordsPath) {
    struct Case {
        QStringList segments;
        const char *url;
        const char *name;
    } cases[] = {
        {{}, "https://API.Example.com:8443/v1/rows?x=1", "api_example_com"},
        {{"data", "items"}, "not a url", "rest_api_data_items"},
        {{"data", "items"}, "/only/a/path", "rest_api_data_items"},
        {{"2024 totals"}, "http://10.0.0.1/x", "t_10_0_0_1_t_2024_totals"},
        {{"api_example_com"}, "https://api.example.com", "api_example_com_api_example_com"},
        {{"{{vTeam}}"}, "https://{{SECRET.Host.API}}/rows", "rest_api_vTeam"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(suggestRestApiImportTableName(c.segments, c.url), c.name) << c.url;
}

class JsonWizardModelTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString write(const QString &name, const QByteArray &bytes) {
        return kto::testing::writeBytes(dir.filePath(name), bytes);
    }
    // What the screen does for a load, without the thread.
    static void load(JsonImportWizardModel &model, const QString &path) {
        // The begin call comes first, since the records path to read with is then asked from the
        // model. Any exception ends in loadFailed(), whose flag tells a file that is gone from one
        // that is there but cannot be used.
        model.beginLoad(path);
        try {
            model.loadSucceeded(
                readJsonFileForPreview(path, model.recordsPathForLoad(), JsonImportWizardModel::kPreviewMaxRows));
        } catch (const std::exception &e) {
            model.loadFailed(QString::fromUtf8(e.what()), !QFileInfo(path).isFile());
        }
    }
};

TEST_F(JsonWizardModelTest, ANestedFileGivesFlattenedColumnsAndAConfigOfTheChoices) {
    const QString file = write("Orders 2024.json", kNested);
    JsonImportWizardModel model(JsonImportScreenMode::directToDatabase, {}, file);
    // The path given to the constructor is just offered as a start; the columns come with load()
    // below.
    EXPECT_EQ(model.startPath(), file);
    model.setTableName("typed by hand");
    load(model, file);
    ASSERT_FALSE(model.error()) << model.error()->toStdString();
    EXPECT_EQ(model.parse().recordsPath(), QStringList{"data"});
    // Nested objects become dotted keys. The second record has no city, and the column is there
    // all the same.
    EXPECT_EQ(model.parse().columns().columnKeys(),
              (QStringList{"id", "customer.name", "customer.city", "amount", "day"}));
    EXPECT_EQ(model.tableName(), "Orders_2024_data"); // the suggestion replaces a typed name
    EXPECT_TRUE(model.canSubmit(false));
    // The flag blocks a submit even though the model itself is ready, as the line before shows.
    EXPECT_FALSE(model.canSubmit(true));

    model.columns().onColumnTypeChanged(2, JsonPreviewColumnType::ignore);
    model.setTableName("  Orders with spaces ");
    const JsonImportConfig config = *model.tryBuildConfig();
    EXPECT_EQ(config.tableName, "Orders with spaces"); // trimmed, not sanitized
    EXPECT_EQ(config.sourceKeys, (QStringList{"id", "customer.name", "customer.city", "amount", "day"}));
    // Source keys keep their dots to find the values in the document, while the column names are
    // made fit for a table. Both lists have the same order and length, ignored columns included.
    EXPECT_EQ(config.columns.columnNames, (QStringList{"id", "customer_name", "customer_city", "amount", "day"}));
    EXPECT_EQ(config.columns.columnTypes, (QStringList{"numeric", "string", "ignore", "numeric", "date"}));
    // "1.50" has two decimals and "2.125" three, so amount gets 3.
    EXPECT_EQ(config.columns.columnDecimals, (QList<int>{0, 0, 0, 3, 0}));
    EXPECT_EQ(config.columns.columnDateFormats.at(4), storageId(TextDateFormat::isoYmd));
    EXPECT_TRUE(config.columns.columnDecimalsExplicit);

    // Another records path re-parses the held text and names the table after it.
    model.chooseRecordsPath(1);
    // chooseRecordsPath() has already put the new path into parse(), so it can be read back here
    // as the path to parse with.
    model.applyParse(parsed(model.rawUtf8(), model.parse().recordsPath()));
    EXPECT_EQ(model.parse().recordsPath(), (QStringList{"meta", "tags"}));
    EXPECT_EQ(model.tableName(), "Orders_2024_meta_tags");
    EXPECT_EQ(model.parse().columns().columnKeys(), QStringList{"t"});
}

TEST_F(JsonWizardModelTest, SubmitRefusalsAndTheFlowTaskResult) {
    const QString file = write("one.json", R"([{"a": "x", "b": 1}])");
    JsonImportWizardModel model(JsonImportScreenMode::visualFlowTaskOnly, {}, {});
    // Nothing has been loaded yet, so the refusal asks for a file before it looks at columns.
    EXPECT_EQ(model.submitRefusal(), "Choose a JSON file with tabular data and set a table name.");
    load(model, file);
    // The document is itself the one array, so no records path is added to the file name.
    EXPECT_EQ(model.tableName(), "one");
    EXPECT_EQ(model.parse().pathOptions().size(), 1);
    model.columns().onColumnTypeChanged(0, JsonPreviewColumnType::ignore);
    // One column that is not ignored is enough for an import.
    EXPECT_EQ(model.submitRefusal(), std::nullopt);
    const JsonImportWizardSaveResult saved = model.saveResult();
    EXPECT_EQ(saved.tableName, "one");
    EXPECT_EQ(JsonImportConfig::fromJsonString(saved.configJson).filePath, file);
    ASSERT_EQ(saved.fields.size(), 2);
    EXPECT_EQ(saved.fields[0], AclField("a", "Ignore", 1, 0)); // ignored columns stay in the list
    // The ignored column still takes position 1, so "b" stays at 2, its place in the source.
    EXPECT_EQ(saved.fields[1], AclField("b", "Numeric", 2, 24, 0));
    model.columns().onColumnTypeChanged(1, JsonPreviewColumnType::ignore);
    // With the last column ignored too, the refusal changes from none to the one about columns.
    EXPECT_EQ(model.submitRefusal(), "All columns are set to Ignore. Select at least one column to import.");

    // A document without an array: the parser's message, no columns, nothing to submit.
    load(model, write("flat.json", R"({"a": 1})"));
    EXPECT_TRUE(model.error()->startsWith("No array found in JSON."));
    // The file exists and was read, so this is a parse failure and the missing-file view must stay
    // off.
    EXPECT_FALSE(model.fileMissing());
    EXPECT_FALSE(model.canSubmit(false));
}

TEST_F(JsonWizardModelTest, ASavedConfigWaitsThroughAMissingFileAndIsReappliedByPosition) {
    JsonImportConfig saved;
    saved.filePath = dir.filePath("moved.json");
    saved.recordsPath = {"meta", "tags"};
    saved.tableName = "Tags";
    saved.sourceKeys = {"t"};
    saved.columns =
        ImportColumnLists::withDefaults({"t"}, {"date"}, QStringList{storageId(TextDateFormat::euDmySlash)});
    // The saved path points to a file that is never written, which makes the first load fail as
    // missing.
    JsonImportWizardModel model(JsonImportScreenMode::visualFlowTaskOnly, saved.toJsonString(), {});
    EXPECT_EQ(model.tableName(), "Tags");
    load(model, saved.filePath);
    EXPECT_TRUE(model.fileMissing());
    EXPECT_EQ(model.missingTitle(), "File not found.");
    // The details come from the saved configuration, as no document could be read; the path
    // segments are joined for display.
    EXPECT_EQ(model.missingDetails(),
              (QList<std::pair<QString, QString>>{{"Output table", "Tags"}, {"Records path", "meta / tags"}}));
    EXPECT_EQ(model.expectedFields(), (QList<std::pair<QString, QString>>{{"t", "date"}}));
    EXPECT_FALSE(model.missingHint().isEmpty());

    // The replacement is read at the saved path, keeps the saved types and keeps the task's name.
    load(model, write("replacement.json", kNested));
    EXPECT_FALSE(model.fileMissing());
    // The saved configuration is used up by the first load that succeeds.
    EXPECT_EQ(model.pendingConfig(), std::nullopt);
    // Without the saved path the parser would take "data", its default for this document.
    EXPECT_EQ(model.parse().recordsPath(), (QStringList{"meta", "tags"}));
    EXPECT_EQ(model.tableName(), "Tags");
    // The value under "t" is "x", which no inference would call a date, so type and format can
    // only come from the saved configuration.
    EXPECT_EQ(model.columns().columnType(0), JsonPreviewColumnType::date);
    EXPECT_EQ(model.columns().resolvedDateFormat(0), TextDateFormat::euDmySlash);

    // A text that is no configuration opens an empty wizard that never names the table.
    JsonImportWizardModel broken(JsonImportScreenMode::visualFlowTaskOnly, "{not json", {});
    EXPECT_EQ(broken.startPath(), std::nullopt);
    load(broken, write("b.json", "[{\"a\": 1}]"));
    // The name stays empty after a good load, where a wizard opened without any configuration
    // would suggest "b".
    EXPECT_EQ(broken.tableName(), "");
}

// The settings differ on purpose from what kAnswer would give by inference: an ISO format against
// a US date-time, and 4 decimals against "1.5". A test can thus tell a kept setting from a fresh
// guess.
RestApiImportConfig savedRestConfig() {
    RestApiImportConfig c;
    c.url = "https://api.example.com/{{vPath}}";
    c.authMode = RestApiAuthMode::bearerToken;
    c.secretName = "Token";
    c.recordsPath = {"data"};
    c.tableName = "Kept";
    c.sourceKeys = {"when", "amount", "name"};
    c.columns = ImportColumnLists::withDefaults(
        {"when", "amount", "name"}, {"datetime", "numeric", "string"}, QStringList{"", "", ""},
        QStringList{storageId(TextDateTimeFormat::isoDateTimeSeconds), "", ""}, QList<int>{0, 4, 0});
    return c;
}

const char *const kAnswer = R"({"data": [{"when": "01/31/2024 10:00:00", "amount": "1.5", "name": "a"}],
                                "other": [{"x": 1}]})";

TEST(RestApiWizardModel, EditingATaskRestoresTheRequestAndKeepsStoredChoicesThroughAFetch) {
    RestApiImportWizardModel model(RestApiImportScreenMode::visualFlowTaskOnly, savedRestConfig().toJsonString());
    EXPECT_EQ(model.url, "https://api.example.com/{{vPath}}");
    EXPECT_EQ(model.authMode, RestApiAuthMode::bearerToken);
    EXPECT_EQ(model.secretName, "Token");
    // The columns are rebuilt from the configuration alone, so they have keys and types but no
    // rows until a fetch.
    EXPECT_EQ(model.columns().columnKeys(), (QStringList{"when", "amount", "name"}));
    EXPECT_TRUE(model.columns().previewDataRows().isEmpty());
    EXPECT_TRUE(model.canSubmit(false)); // Save at once, without a fetch
    model.secretName.reset();
    EXPECT_FALSE(model.canSubmit(false)); // a mode with a credential needs its secret
    model.secretName = "Token";

    model.beginFetch();
    EXPECT_TRUE(model.fetching());
    // The arguments are the raw answer, the text to show and the parse of it; the caller does the
    // parsing, here along the saved path "data".
    model.fetchSucceeded(kAnswer, kAnswer, JsonTabularParser::parseDocument(QString(kAnswer), {"data"}, 50));
    EXPECT_EQ(model.tableName, "Kept"); // an edited task keeps its non-blank name
    const RestApiImportConfig config = *model.tryBuildConfig();
    EXPECT_EQ(config.url, "https://api.example.com/{{vPath}}"); // placeholders stay unexpanded
    EXPECT_EQ(config.columns.columnTypes, (QStringList{"datetime", "numeric", "string"}));
    // Held formats are saved unchanged, also one the pane does not offer; explicit decimals stay.
    EXPECT_EQ(config.columns.columnDateTimeFormats.at(0), storageId(TextDateTimeFormat::isoDateTimeSeconds));
    // Inference over "1.5" would give 1.
    EXPECT_EQ(config.columns.columnDecimals.at(1), 4);
    EXPECT_EQ(config.secretName, "Token");

    const RestApiImportWizardSaveResult saved = model.saveResult();
    // The saved text has to read back into an equal configuration, or reopening the task would
    // change it.
    EXPECT_EQ(RestApiImportConfig::fromJsonString(saved.configJson), config);
    EXPECT_EQ(saved.fields.at(1), AclField("amount", "Numeric", 2, 24, 4));
}

TEST(RestApiWizardModel, FetchesParseAndFailInTheirOwnWays) {
    RestApiImportWizardModel model(RestApiImportScreenMode::directToDatabase, {});
    // A blank URL gives no configuration, so there is nothing to send.
    EXPECT_EQ(model.previewFetchConfig(), std::nullopt); // "Enter a REST API URL."
    model.url = "  http://127.0.0.1:9/rows ";
    model.tableName = "typed";
    model.headerName = " ";
    model.secretName = "Leftover";
    const RestApiImportConfig preview = *model.previewFetchConfig();
    EXPECT_EQ(preview.url, "http://127.0.0.1:9/rows");
    // The header name was set to a blank above, which counts as not set and falls back to the
    // default.
    EXPECT_EQ(preview.apiKeyHeaderName, "X-API-Key");
    EXPECT_EQ(preview.secretName, std::nullopt); // mode none sends no secret
    // No columns are known before the first fetch, so the configuration for the request carries a
    // single one named "_".
    EXPECT_EQ(preview.columns.columnNames, QStringList{"_"});

    model.beginFetch();
    model.fetchSucceeded(kAnswer, "pretty", JsonTabularParser::parseDocument(QString(kAnswer), {}, 50));
    // The address starts with a digit, hence "t_", and the answer holds two arrays, so the path
    // "data" is appended.
    EXPECT_EQ(model.tableName, "t_127_0_0_1_data"); // direct mode: the suggestion replaces a typed name
    EXPECT_EQ(model.columns().columnType(0), JsonPreviewColumnType::dateTime);
    // In "01/31/2024 10:00:00" the 31 can be no month, which leaves month before day.
    EXPECT_EQ(model.columns().resolvedDateTimeFormat(0), TextDateTimeFormat::usMdyDateTime);
    EXPECT_TRUE(model.canSubmit(false));
    // The column holds "a", so a date type found here later must be this choice and not a guess.
    model.columns().onColumnTypeChanged(2, JsonPreviewColumnType::date);

    // A failed fetch: the message, no columns, but the previous answer and the choices stay.
    model.beginFetch();
    EXPECT_FALSE(model.canSubmit(false)); // direct mode waits for the fetch
    model.fetchFailed("Exception: REST API returned HTTP 404 (Not Found)");
    EXPECT_EQ(model.fetchError(), "Exception: REST API returned HTTP 404 (Not Found)");
    // The failure empties the parse, while the columns' own settings are kept apart from it. That
    // is why columnKeys() is empty below and columns() still has three entries.
    EXPECT_TRUE(model.parse().pathOptions().isEmpty());
    EXPECT_TRUE(model.columns().columnKeys().isEmpty());
    // The text of the last good fetch stays on show.
    EXPECT_EQ(model.previewText(), "pretty");
    EXPECT_EQ(model.submitRefusal(), "Fetch preview data, map columns, and set a table name.");
    ASSERT_EQ(model.columns().columns().size(), 3);
    EXPECT_EQ(model.columns().columnType(2), JsonPreviewColumnType::date);

    // Another records path re-parses the held answer; a path that is no array keeps the columns.
    model.beginFetch();
    model.fetchSucceeded(kAnswer, "pretty", JsonTabularParser::parseDocument(QString(kAnswer), {}, 50));
    EXPECT_EQ(model.columns().columnType(2), JsonPreviewColumnType::date); // chosen, kept by position
    // Index 1 is "other", the second array in the answer.
    model.chooseRecordsPath(1);
    model.applyParse(JsonTabularParser::parseDocument(model.rawResponse(), model.parse().recordsPath(), 50));
    EXPECT_EQ(model.tableName, "t_127_0_0_1_other");
    // The fetch itself succeeds here and the parse does not, so the message is found in
    // parseError() and not in fetchError().
    model.fetchSucceeded(R"({"a": 1})", "{}", JsonTabularParser::parseDocument(QString(R"({"a": 1})"), {}, 50));
    EXPECT_TRUE(model.parse().parseError()->startsWith("No array found in JSON."));
    EXPECT_FALSE(model.canSubmit(false));
}

} // namespace
