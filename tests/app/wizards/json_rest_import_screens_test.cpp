/*
 * Drives the JSON and REST import screens through their own widgets and checks what comes out:
 * tables in a temporary DuckDB project, saved task configurations, or notices. A test shows a
 * screen, waits for the background parse or fetch to fill the mapping pane, changes a few choices
 * and presses the primary button, which imports in project mode and saves in task mode. The
 * fixture opens the project in the process-wide manager, so its setup and teardown bracket
 * everything the screens read or write. REST tests talk to an HTTP server run on a thread of the
 * test process, so state shared with its handlers sits behind a mutex.
 */
#include "../shell/modal_helper.h"
#include "import_step_watch.h"
#include "editors/import_data_editor.h"
#include "platform/user_folders.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/secret_name_picker.h"
#include "secrets/secrets_repository.h"
#include "support/slow_build.h"
#include "support/test_files.h"
#include "widgets/notice.h"
#include "wizards/import_wizard_common.h"
#include "wizards/import_wizard_launcher.h"
#include "wizards/json_import_mapping_pane.h"
#include "wizards/json_import_screen.h"
#include "wizards/json_raw_preview_box.h"
#include "wizards/rest_api_import_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <thread>

namespace kto {
namespace {

using test::waitFor;
using test::waitForStepShownNeverFallingBack;
using test::whenModal;

// Records nested under "data" beside a second array; a 64-bit id and a long decimal that must arrive exact.
const char *const kNested = R"({"meta": {"tags": [{"t": "x"}, {"t": "y"}]},
  "data": [{"id": 9007199254740993, "customer": {"name": "Ana", "city": "Lx"}, "amount": 1234567890123.45, "day": "2024-01-31"},
           {"id": 2, "customer": {"name": "Bo"}, "amount": 2.5, "day": "2024-02-01"}]})";

// Row 0 of the mapping table holds the heading widgets, so the records start at row 1. The column
// must have a widget in that row, because it is dereferenced at once; the result is null when the
// heading has no combo box of that name.
QComboBox *headingChoice(JsonImportMappingPane *pane, int column, const char *name) {
    return pane->table()->cellWidget(0, column)->findChild<QComboBox *>(name);
}

// Hidden labels are collected too, since findChildren does not look at visibility. Finding a text
// here proves that the notice exists, not that it can be seen.
QStringList notices(QWidget *window) {
    QStringList out;
    for (QLabel *label : window->findChildren<QLabel *>(Notice::objectName()))
        out.append(label->text());
    return out;
}

// A project file the screens open through the process-wide manager (where the secret pickers look too),
// with its own key folder for the saved secrets.
class JsonRestScreensTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString project;
    // One manager serves the whole process, so a project left open by one test would still be open
    // in the next.
    DuckDbManager &manager = DuckDbManager::instance();

    void SetUp() override {
        UserFolders::setAppSupportOverride(dir.filePath("support"));
        project = dir.filePath("Screens.kto");
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
    }
    // Screens on a test's stack are already destroyed here, so the loop closes other windows that
    // are still visible. The project closes after them and before the temporary folder, a member
    // of the fixture, is deleted with the database file in it.
    void TearDown() override {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
        manager.closeProject();
        UserFolders::setAppSupportOverride({});
    }
    QString write(const QString &name, const QByteArray &bytes) {
        return testing::writeBytes(dir.filePath(name), bytes);
    }
    // Gives one string for each row with its values joined by '|', for example "2|Bo|2.50". A null
    // reads as NULL, the same as the text "NULL" would. Order counts in the comparisons, so a
    // query that returns several rows needs an ORDER BY.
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

TEST_F(JsonRestScreensTest, JsonWizardPreviewsANestedFileSwitchesPathsAndImportsExactly) {
    const QString file = write("Orders 2024.json", kNested);
    JsonImportScreen screen(manager, {.projectPath = project, .initialFilePath = file});
    screen.resize(1200, 800);
    screen.show();
    // The columns stay empty until the file has been parsed, which happens after show(), so
    // nothing about the mapping can be checked before this wait ends.
    ASSERT_TRUE(waitFor([&] { return !screen.model().columns().columnKeys().isEmpty(); }));
    EXPECT_EQ(screen.titleText(), "Orders 2024.json");
    EXPECT_TRUE(screen.recordsPathBox()->isVisibleTo(&screen));
    EXPECT_EQ(screen.recordsPathBox()->comboBox()->currentText(), "$.data");
    EXPECT_TRUE(screen.rawBox()->textView()->toPlainText().contains("\"customer\": {"));
    // The name joins the file's base name, its space turned into an underscore, with the records
    // path: "Orders 2024" and data give Orders_2024_data.
    EXPECT_EQ(screen.tableNameField()->text(), "Orders_2024_data");
    QTableWidget *table = screen.mappingPane()->table();
    // The five columns are id, customer.name, customer.city, amount and day, numbered 0 to 4. The
    // second record has no city, yet the column is there.
    ASSERT_EQ(table->columnCount(), 5);
    EXPECT_EQ(table->item(1, 1)->text(), "Ana"); // customer.name, flattened
    EXPECT_EQ(headingChoice(screen.mappingPane(), 2, "typeChoice")->currentText(), "String");
    EXPECT_TRUE(screen.panes()->splitterVisible());

    // The other array: parsed again, renamed after it; then back to the records.
    screen.recordsPathBox()->comboBox()->activated(1);
    // The wait is on the name because the new parse ends later than the signal. The path meta,
    // tags becomes the suffix meta_tags, and its records have the single key t.
    ASSERT_TRUE(waitFor([&] { return screen.tableNameField()->text() == "Orders_2024_meta_tags"; }));
    EXPECT_EQ(table->columnCount(), 1);
    screen.recordsPathBox()->comboBox()->activated(0);
    // The table pointer taken earlier is used again here: a new parse refills the same widget.
    ASSERT_TRUE(waitFor([&] { return table->columnCount() == 5; }));

    QComboBox *city = headingChoice(screen.mappingPane(), 2, "typeChoice");
    // Emitting activated reaches the screen as a user's pick would, but does not move the box's
    // own current index. Ignore drops customer_city from the import, which the column count at the
    // end confirms.
    city->activated(city->findText("Ignore"));
    QApplication::processEvents();
    screen.tableNameField()->setText("Orders");
    // setText does not emit textEdited, which Qt keeps for typing, so the signal is sent by hand
    // to make the new name count as the user's.
    screen.tableNameField()->textEdited("Orders");
    ASSERT_TRUE(screen.footer()->primaryButton()->isEnabled());
    EXPECT_EQ(screen.footer()->primaryButton()->text(), "Import");
    screen.footer()->primaryButton()->click();
    ASSERT_TRUE(waitFor([&] { return screen.importResult().has_value(); }, 15000));
    EXPECT_EQ(screen.importResult()->rowCount, 2);
    // The id 9007199254740993 is 2^53 + 1, which a double cannot hold, so this digit-for-digit
    // match fails if the value passes through one. The amount column has two decimals, taken from
    // 1234567890123.45, and so 2.5 reads back as 2.50.
    EXPECT_EQ(rows("SELECT id::VARCHAR, customer_name, amount::VARCHAR FROM Orders ORDER BY 1"),
              (QStringList{"2|Bo|2.50", "9007199254740993|Ana|1234567890123.45"}));
    EXPECT_EQ(
        rows("SELECT count(*) FROM duckdb_columns() WHERE table_name = 'Orders' AND column_name = 'customer_city'"),
        QStringList{"0"});
}

TEST_F(JsonRestScreensTest, JsonWizardForATaskSavesTheChoicesAndShowsAMovedFile) {
    const QString file = write("items.json", kNested);
    JsonImportScreen screen(manager, {.mode = JsonImportScreenMode::visualFlowTaskOnly, .initialFilePath = file});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return !screen.model().columns().columnKeys().isEmpty(); }));
    QComboBox *day = headingChoice(screen.mappingPane(), 4, "typeChoice");
    ASSERT_EQ(day->currentText(), "Date");
    QComboBox *format = headingChoice(screen.mappingPane(), 4, "dateFormatChoice");
    format->activated(format->findText(label(TextDateFormat::ymdCompact)));
    QApplication::processEvents();
    QComboBox *amount = headingChoice(screen.mappingPane(), 3, "decimalsChoice");
    // Entry 5 of the box stands for five decimals, as the saved configuration shows below.
    amount->activated(5);
    QApplication::processEvents();
    EXPECT_EQ(screen.footer()->primaryButton()->text(), "Save");
    screen.footer()->primaryButton()->click();
    // No wait is needed: saving finishes within the click, unlike an import.
    ASSERT_TRUE(screen.saveResult().has_value());
    const JsonImportConfig saved = JsonImportConfig::fromJsonString(screen.saveResult()->configJson);
    EXPECT_EQ(saved.recordsPath, QStringList{"data"});
    EXPECT_EQ(saved.columns.columnDateFormats.at(4), storageId(TextDateFormat::ymdCompact));
    EXPECT_EQ(saved.columns.columnDecimals.at(3), 5);
    // Field positions count from 1, so the amount in mapping column 3 is field 4; the last number
    // is the five decimals chosen above.
    EXPECT_EQ(screen.saveResult()->fields.at(3), AclField("amount", "Numeric", 4, 24, 5));
    // Saving for a task only describes the import, so no table may appear in the project.
    EXPECT_TRUE(rows("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'items_data'") == QStringList{"0"});

    // The same configuration after its file moved: the missing-file panel, then a replacement.
    QFile::rename(file, dir.filePath("elsewhere.json"));
    // The second screen gets nothing but the saved JSON, whose file path no longer exists, so
    // whatever it shows must come from that configuration.
    JsonImportScreen again(manager, {.mode = JsonImportScreenMode::visualFlowTaskOnly,
                                     .initialConfigJson = screen.saveResult()->configJson});
    again.show();
    ASSERT_TRUE(waitFor([&] { return again.showsMissingPanel(); }));
    QStringList shown;
    for (const auto &[label, value] : again.missingPanel()->shownRows())
        shown.append(label + "=" + value);
    EXPECT_TRUE(shown.contains("Output table=items_data"));
    EXPECT_TRUE(shown.contains("Records path=data"));
    // The picker replaces the file dialog, which would otherwise wait for a user. pickFile() then
    // carries on with the path returned here.
    again.setFilePicker([&](QWidget *) { return dir.filePath("elsewhere.json"); });
    again.pickFile();
    // Both conditions are needed: the screen may be idle while the missing-file panel is still up,
    // and the panel may go before the new file has been parsed.
    ASSERT_TRUE(waitFor([&] { return !again.model().loading() && !again.showsMissingPanel(); }));
    EXPECT_EQ(again.model().columns().resolvedDecimals(3), 5); // the saved choices come back
    EXPECT_EQ(again.tableNameField()->text(), "items_data");
}

// A loopback REST endpoint of the test's own, recording the Authorization header of each request.
class LoopbackApi {
public:
    // Handlers are registered and the port is bound before the thread starts, so the port is known
    // and fixed by the time anyone asks for a URL. The system picks a free port, which keeps
    // parallel runs apart. The loop then holds the constructor until the server is running.
    LoopbackApi() {
        server.Get("/rows", [this](const httplib::Request &request, httplib::Response &response) {
            {
                // Handlers run on the server's threads while the test reads the list from its own,
                // hence the lock. A request without the header is recorded as an empty string, so
                // the list also counts the requests made to this path.
                std::lock_guard lock(mutex);
                authorizations.push_back(request.get_header_value("Authorization"));
            }
            response.set_content(kNested, "application/json");
        });
        server.Get("/missing", [](const httplib::Request &, httplib::Response &response) { response.status = 404; });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The order matters: join() would wait for ever on a server that is still listening, and
    // destroying a thread that was not joined ends the process.
    ~LoopbackApi() {
        server.stop();
        thread.join();
    }
    QString url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }
    // Returns a copy made under the lock, so the caller can compare it while requests still
    // arrive.
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return authorizations;
    }

private:
    httplib::Server server;
    int port = 0;
    std::thread thread;
    std::mutex mutex;
    std::vector<std::string> authorizations;
};

void enterUrl(RestApiImportScreen &screen, const QString &url) {
    screen.urlField()->setText(url);
    screen.urlField()->textEdited(url);
}

TEST_F(JsonRestScreensTest, RestWizardFetchesFromLoopbackShowsFailuresAndImports) {
    LoopbackApi api;
    RestApiImportScreen screen(manager, {.projectPath = project});
    screen.show();
    EXPECT_EQ(screen.titleText(), "Import REST API");
    EXPECT_EQ(screen.footer()->primaryButton()->text(), "Import all rows");
    // An empty address is answered at once with a notice and starts no fetch, so there is nothing
    // to wait for.
    screen.fetchPreview(); // no address yet
    EXPECT_TRUE(notices(&screen).contains("Enter a REST API URL."));

    enterUrl(screen, api.url("/missing"));
    screen.fetchPreview();
    // This wait works because fetchPreview() marks the model as fetching before it returns;
    // otherwise it could end before the request had begun.
    ASSERT_TRUE(waitFor([&] { return !screen.model().fetching(); }, 15000));
    EXPECT_TRUE(screen.fetchErrorLabel()->isVisibleTo(&screen));
    EXPECT_EQ(screen.fetchErrorLabel()->text(), "Exception: REST API returned HTTP 404 (Not Found)");
    EXPECT_FALSE(screen.footer()->primaryButton()->isEnabled());

    enterUrl(screen, api.url("/rows"));
    // A name typed before the fetch does not survive it: the fetch puts in one made from the host
    // and the records path, as checked below.
    screen.tableNameField()->setText("typed");
    screen.tableNameField()->textEdited("typed");
    screen.fetchPreview();
    EXPECT_FALSE(screen.fetchButton()->isEnabled());
    EXPECT_EQ(screen.fetchButton()->text(), QString::fromUtf8("Fetching\u2026"));
    ASSERT_TRUE(waitFor([&] { return !screen.model().fetching(); }, 15000));
    EXPECT_FALSE(screen.fetchErrorLabel()->isVisibleTo(&screen));
    EXPECT_EQ(screen.tableNameField()->text(), "t_127_0_0_1_data");
    EXPECT_EQ(screen.mappingPane()->table()->item(2, 1)->text(), "Bo");
    EXPECT_TRUE(screen.rawBox()->textView()->toPlainText().contains("9007199254740993"));
    ASSERT_TRUE(screen.footer()->primaryButton()->isEnabled());
    screen.footer()->primaryButton()->click();
    ASSERT_TRUE(waitFor([&] { return screen.importResult().has_value(); }, 15000));
    EXPECT_EQ(screen.importResult()->rowCount, 2);
    EXPECT_EQ(rows("SELECT id::VARCHAR, amount::VARCHAR FROM t_127_0_0_1_data ORDER BY 1"),
              (QStringList{"2|2.50", "9007199254740993|1234567890123.45"}));
    // The list must match exactly, so the failed fetch and the previews may not have added log
    // rows under this source; only the finished import has one.
    EXPECT_EQ(rows("SELECT result_summary FROM kto_meta.command_log WHERE source = 'rest_api_import'"),
              QStringList{"Imported 2 rows into table \"t_127_0_0_1_data\" from REST API"});
}

TEST_F(JsonRestScreensTest, RestWizardForATaskUsesTheSavedSecretAndSavesTheMapping) {
    LoopbackApi api;
    // The secret is stored in the open project, where the screen's picker finds it through the
    // shared manager.
    SecretsRepository(DpapiSecretEncryption::instance())
        .addSecret(manager, "ApiToken", KtoSecretType::apiToken, "tok-S3CRET", std::nullopt, {});
    RestApiImportScreen screen(manager, {.mode = RestApiImportScreenMode::visualFlowTaskOnly, .projectPath = project});
    // Ten seconds is shorter than the 15-second waits below, so a stuck request ends as a fetch
    // error with its own text before the wait runs out.
    screen.setRequestTimeoutMs(10'000);
    screen.show();
    EXPECT_EQ(screen.titleText(), "Import REST API (Flow task)");
    enterUrl(screen, api.url("/rows"));
    screen.authChoice()->activated(screen.authChoice()->findText("Bearer token"));
    EXPECT_TRUE(screen.secretPicker()->isVisibleTo(&screen));
    EXPECT_FALSE(screen.headerNameField()->isVisibleTo(&screen));

    // Without a chosen secret the client refuses before sending anything.
    screen.fetchPreview();
    ASSERT_TRUE(waitFor([&] { return !screen.model().fetching(); }, 15000));
    EXPECT_EQ(screen.fetchErrorLabel()->text(),
              "Bad state: Authentication requires a saved secret. Choose one in Secrets Manager.");
    // The server records a request even when it has no Authorization header, so an empty list
    // shows that none reached this path.
    EXPECT_TRUE(api.seen().empty());

    // The picker fills after the screen is shown. Two entries are expected, with the saved secret
    // at index 1.
    ASSERT_TRUE(waitFor([&] { return screen.secretPicker()->comboBox()->count() == 2; }));
    // Changing the index in code does not emit activated, so the box is moved first and the signal
    // is then sent by hand.
    screen.secretPicker()->comboBox()->setCurrentIndex(1);
    screen.secretPicker()->comboBox()->activated(1);
    EXPECT_EQ(screen.model().secretName, "ApiToken");
    screen.fetchPreview();
    ASSERT_TRUE(waitFor([&] { return !screen.model().fetching(); }, 15000));
    ASSERT_FALSE(screen.fetchErrorLabel()->isVisibleTo(&screen)) << screen.fetchErrorLabel()->text().toStdString();
    // The exact list shows two things: the token went out in the Bearer form, and this path was
    // asked only once, by the fetch made after the secret was chosen.
    EXPECT_EQ(api.seen(), std::vector<std::string>{"Bearer tok-S3CRET"});
    EXPECT_FALSE(screen.rawBox()->textView()->toPlainText().contains("tok-S3CRET"));

    QComboBox *id = headingChoice(screen.mappingPane(), 0, "typeChoice");
    id->activated(id->findText("String"));
    QApplication::processEvents();
    ASSERT_TRUE(screen.footer()->primaryButton()->isEnabled());
    screen.footer()->primaryButton()->click();
    ASSERT_TRUE(screen.saveResult().has_value());
    const RestApiImportConfig saved = RestApiImportConfig::fromJsonString(screen.saveResult()->configJson);
    EXPECT_EQ(saved.authMode, RestApiAuthMode::bearerToken);
    EXPECT_EQ(saved.secretName, "ApiToken");
    EXPECT_EQ(saved.columns.columnTypes.at(0), "string");
    // The source key keeps the dotted path into the record, while the imported table names the
    // same column customer_name.
    EXPECT_EQ(saved.sourceKeys.at(1), "customer.name");
    // The configuration may carry the secret's name, but the token itself must stay out of it.
    EXPECT_FALSE(screen.saveResult()->configJson.contains("tok-S3CRET"));
    EXPECT_EQ(screen.saveResult()->fields.at(0), AclField("id", "Character", 1, 255));
    EXPECT_EQ(rows("SELECT count(*) FROM duckdb_tables() WHERE table_name = 't_127_0_0_1_data'"), QStringList{"0"});
}

TEST_F(JsonRestScreensTest, TheImportDataEditorAndTheFileDropOpenTheWizards) {
    const QString file = write("drop.json", R"([{"a": 1}, {"a": 2}])");
    ImportDataEditorInputs inputs;
    inputs.title = "Api";
    ImportWizardRequest context;
    context.manager = &manager;
    context.projectDatabasePath = project;
    ImportDataEditor editor(ImportDataEditorModel(inputs), context);
    editor.setKind(ImportSourceKind::json);
    QString unavailable;
    QObject::connect(&editor, &ImportDataEditor::wizardUnavailable, [&](const QString &text) { unavailable = text; });
    // The handler is set before the click because the click opens the wizard modally and returns
    // only once it has closed.
    whenModal<JsonImportScreen>([&](JsonImportScreen *screen) {
        screen->loadPath(file);
        ASSERT_TRUE(waitFor([&] { return !screen->model().loading(); }));
        screen->footer()->primaryButton()->click();
    });
    editor.findChild<QPushButton *>("importSettings")->click();
    EXPECT_EQ(unavailable, "");
    EXPECT_TRUE(editor.model().canSave());
    // The records are the top-level array, so no path is added to the file's base name.
    EXPECT_EQ(editor.model().currentTableName(), "drop");
    EXPECT_EQ(JsonImportConfig::fromJsonString(*editor.model().currentJson()).filePath, file);
    EXPECT_EQ(editor.model().fields(), (FieldList{AclField("a", "Numeric", 1, 24, 0)}));

    // The REST wizard gets the task's stored configuration back.
    RestApiImportConfig stored;
    stored.url = "https://api.example.com/rows";
    stored.tableName = "Stored";
    stored.sourceKeys = {"a"};
    stored.columns = ImportColumnLists::withDefaults({"a"}, {"numeric"});
    inputs.inputData = "REST_API";
    inputs.restApiImportJson = stored.toJsonString();
    ImportDataEditor restEditor(ImportDataEditorModel(inputs), context);
    QString restoredUrl;
    bool saveEnabledAtOnce = false;
    whenModal<RestApiImportScreen>([&](RestApiImportScreen *screen) {
        restoredUrl = screen->urlField()->text();
        // Read with no fetch made: the stored columns alone must be enough to enable saving, so
        // the stored address is never contacted by this test.
        saveEnabledAtOnce = screen->footer()->primaryButton()->isEnabled();
        screen->footer()->closeButton()->click();
    });
    restEditor.findChild<QPushButton *>("importSettings")->click();
    EXPECT_EQ(restoredUrl, "https://api.example.com/rows");
    EXPECT_TRUE(saveEnabledAtOnce);
    EXPECT_EQ(restEditor.model().currentJson(), stored.toJsonString()); // closed without saving: unchanged

    // A JSON file dropped on the window opens its wizard with the file loaded.
    QWidget view;
    view.show();
    bool opened = false;
    whenModal<JsonImportScreen>([&](JsonImportScreen *screen) {
        // The path is checked together with the loading flag, because a screen that has not
        // started loading is not loading either.
        opened = waitFor([&] { return screen->model().filePath() == file && !screen->model().loading(); });
        screen->footer()->closeButton()->click();
    });
    openImportWizardForFile(&view, ImportWizardContext{&manager, project, {}, {}}, file);
    EXPECT_TRUE(opened);
}

// Records under "data", an amount text each, many enough that the import runs for a while.
QByteArray longRecords(int count) {
    QByteArray out = "{\"data\": [";
    // Reserves about 64 bytes a record so that the text seldom has to be moved as it grows. The
    // cast comes before the multiplication, which would overflow an int above some 33 million
    // records.
    out.reserve(qsizetype(count) * 64);
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ",\n";
        // Record 1000 becomes id 1000, "Customer 3" (1000 % 997) and the amount "1000.25", and
        // from record 100000 the amounts start again at "0.25". A count of zero still gives valid
        // JSON with an empty array.
        out += "{\"id\": " + QByteArray::number(i) + ", \"customer\": \"Customer " + QByteArray::number(i % 997) +
               "\", \"amount\": \"" + QByteArray::number(i % 100000) + ".25\"}";
    }
    return out + "]}";
}

// An instrumented build reads each record as many times slower: a share of them lasts as long there.
constexpr int kLongRecords = 1000000 / test::kSlowBuildFactor;

// Call this before the click that starts the import, since the question is modal. It is called
// again for each import that would replace a table.
void answerReplace() {
    whenModal<QMessageBox>([](QMessageBox *box) { // the old table is to be replaced
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Replace")
                QTest::mouseClick(button, Qt::LeftButton);
    });
}

// A long JSON import says its step and how much of the whole import is done, never less than before; Cancel while
// it reads keeps the table that was there as it was.
TEST_F(JsonRestScreensTest, ALongJsonImportShowsItsStepAndCancelsKeepingTheOldTable) {
    const QString file = write("long.json", longRecords(kLongRecords));
    // The old table has one row holding 1, so reading back exactly "1" later shows that the
    // cancelled import neither replaced nor extended it.
    manager.execute("CREATE TABLE long AS SELECT 1 AS n");
    JsonImportScreen screen(manager, {.projectPath = project, .initialFilePath = file});
    screen.show();
    ASSERT_TRUE(waitFor([&] { return !screen.model().columns().columnKeys().isEmpty(); }, 240000));
    screen.tableNameField()->setText("long");
    screen.tableNameField()->textEdited("long");
    answerReplace();
    QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return screen.importing(); }, 60000));
    // A fatal assertion inside the helper returns only from the helper. The wrapper ends this test
    // too, so that Cancel is not pressed on an import in an unknown state.
    ASSERT_NO_FATAL_FAILURE(waitForStepShownNeverFallingBack(screen, "Reading the file"));
    QTest::mouseClick(screen.footer()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 120000));
    EXPECT_FALSE(screen.importResult().has_value());
    EXPECT_EQ(rows("SELECT * FROM long"), QStringList{"1"});
    EXPECT_TRUE(notices(&screen).contains("Import cancelled. Table \"long\" is as it was before."))
        << notices(&screen).join("|").toStdString();
    EXPECT_FALSE(screen.footer()->busyLabel()->isVisible());
}

// The REST import's steps, each cancelled where it runs: while the service has not answered yet, and while its long
// answer is read. The old table stays as it was.
TEST_F(JsonRestScreensTest, ALongRestImportShowsItsStepsAndCancelsInEach) {
    const std::string answer = longRecords(kLongRecords).toStdString();
    std::mutex mutex;
    std::condition_variable released;
    bool hold = false;
    bool release = false;
    httplib::Server server;
    server.Get("/long", [&](const httplib::Request &, httplib::Response &response) {
        std::unique_lock lock(mutex);
        // With hold off, the request is answered at once. With hold on, it waits until the test
        // clears hold or the scope guard sets release, and both must notify after the change.
        released.wait(lock, [&] { return !hold || release; });
        response.set_content(answer, "application/json; charset=utf-8");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Runs on an early return from a failed assertion as well. A handler may still be waiting
    // then, and the server could not finish with it, so release is set and signalled before stop()
    // and join(). The screen is declared later and is therefore destroyed before this runs.
    const auto stopServing = qScopeGuard([&] {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
        server.stop();
        serving.join();
    });

    manager.execute("CREATE TABLE long AS SELECT 1 AS n");
    RestApiImportScreen screen(manager, {.projectPath = project});
    screen.show();
    enterUrl(screen, QStringLiteral("http://127.0.0.1:%1/long").arg(port));
    // The preview is fetched with hold still off. The import asks the service again, which is what
    // lets the first case below stop it during the fetch.
    screen.fetchPreview();
    ASSERT_TRUE(waitFor([&] { return !screen.model().fetching(); }, 240000));
    ASSERT_FALSE(screen.fetchErrorLabel()->isVisibleTo(&screen)) << screen.fetchErrorLabel()->text().toStdString();
    screen.tableNameField()->setText("long");
    screen.tableNameField()->textEdited("long");

    struct Case {
        const char *step;
        bool holdTheAnswer;
        int past; // the share the step shows before the cancel
    };
    for (const Case &c : {Case{"Fetching the data", true, 0}, Case{"Reading the data", false, 40}}) {
        SCOPED_TRACE(c.step);
        {
            std::lock_guard lock(mutex);
            // Set before the click, because the import's request may reach the handler as soon as
            // the import starts.
            hold = c.holdTheAnswer;
        }
        answerReplace();
        QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return screen.importing(); }, 60000));
        ASSERT_NO_FATAL_FAILURE(waitForStepShownNeverFallingBack(screen, c.step, c.past));
        QTest::mouseClick(screen.footer()->cancelButton(), Qt::LeftButton);
        // In the first case the answer is still held back here, so the import must stop without
        // waiting for the service.
        ASSERT_TRUE(waitFor([&] { return !screen.importing(); }, 120000));
        EXPECT_FALSE(screen.importResult().has_value());
        EXPECT_EQ(rows("SELECT * FROM long"), QStringList{"1"});
        EXPECT_TRUE(notices(&screen).contains("Import cancelled. Table \"long\" is as it was before."))
            << notices(&screen).join("|").toStdString();
        {
            std::lock_guard lock(mutex);
            // Lets a handler left waiting by the first case finish, so that it does not linger
            // into the next one.
            hold = false;
        }
        released.notify_all();
    }
}


// Amounts of 20 to 38 digits beside a rate with four decimals: the wizard guesses Numeric with the two decimals that
// leave the widest amount room in 38 digits, and the import stores each amount digit for digit.
TEST_F(JsonRestScreensTest, JsonWizardGuessesWideAmountsNumericWithTheDecimalsThatFit) {
    // The widest amount has 36 digits before the point, which leaves 38 - 36 = 2 decimals; the
    // four of 0.0001 would need 40 digits. The id of 20 digits is beyond a signed 64-bit integer.
    const QString file =
        write("wide.json", R"([{"id": 12345678901234567890, "amount": 123456789012345678901234567890123456.78},
      {"id": 1, "amount": 0.0001}, {"id": 2, "amount": -98765432109876543210.5}])");
    JsonImportScreen screen(manager, {.projectPath = project, .initialFilePath = file});
    screen.resize(1200, 800);
    screen.show();
    ASSERT_TRUE(waitFor([&] { return !screen.model().columns().columnKeys().isEmpty(); }));
    for (int c : {0, 1})
        EXPECT_EQ(headingChoice(screen.mappingPane(), c, "typeChoice")->currentText(), "Numeric") << c;
    EXPECT_EQ(headingChoice(screen.mappingPane(), 0, "decimalsChoice")->currentText(), "0 decimals");
    EXPECT_EQ(headingChoice(screen.mappingPane(), 1, "decimalsChoice")->currentText(), "2 decimals");
    screen.tableNameField()->setText("Wide");
    screen.tableNameField()->textEdited("Wide");
    QTest::mouseClick(screen.footer()->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return screen.importResult().has_value(); }, 15000));
    // The order is by number: as text, the 20-digit id would come before 2. With two decimals,
    // 0.0001 is stored as 0.00, and the check below shows that this does not count as an unread
    // value.
    EXPECT_EQ(rows("SELECT id::VARCHAR, amount::VARCHAR FROM Wide ORDER BY id").join(' ').toStdString(),
              "1|0.00 2|-98765432109876543210.50 12345678901234567890|123456789012345678901234567890123456.78");
    EXPECT_EQ(screen.importResult()->unreadValues, 0);
}
} // namespace
} // namespace kto
