#include "project/duckdb_table_loader.h"
#include "project/import_preview_cell_format.h"
#include "project/kto_meta_date_format.h"
#include "project/objects/ai_flow_review_store.h"
#include "project/objects/flow_operations.h"
#include "project/objects/sql_script_operations.h"
#include "project/objects/table_object_operations.h"
#include "project/objects/table_schema_type_utils.h"
#include "project/quindle_metadata_loader.h"
#include "project/table_metadata_registry.h"
#include "project_fixture.h"
#include "scripted_object_ui.h"
#include "support/long_statement.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimeZone>
#include <utility>

using namespace kto;
using namespace kto::testing;

namespace {

ResultRow entry(const QString &idKey, const QVariant &id, const QVariant &name) {
    ResultRow row;
    row.insert(idKey, id);
    row.insert("name", name);
    return row;
}

class ProjectObjectsTest : public ProjectFixture {
protected:
    ScriptedUi ui;
    int reloads = 0;
    std::function<void()> reload = [this] { ++reloads; };

    void addFlow(const QString &id, const QString &name, const QString &json = "{\"taskCounter\":3}") {
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES (?, ?, ?)", {id, name, json});
    }
    void addScript(const QString &id, const QString &name, const QString &body = "SELECT 1") {
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES (?, ?, ?)", {id, name, body});
    }
    QStringList names(const QString &table) {
        QStringList result;
        for (const ResultRow &row : manager.query("SELECT name FROM " + table + " ORDER BY name"))
            result.push_back(row.value("name").toString());
        return result;
    }
    FlowSaveRequest request(std::optional<QString> id, std::optional<QString> name) {
        return {std::move(id), std::move(name), path, [] { return QStringLiteral("{\"k\":\"it's\"}"); }, false};
    }
};

} // namespace

TEST_F(ProjectObjectsTest, FirstSaveInsertsAndTheNextUpdatesTheSameRow) {
    QString storedId;
    int afterSaves = 0;
    FlowSaveCallbacks callbacks{reload, [&] { ++afterSaves; },
                                [&](const QString &id, const QString &) { storedId = id; }};
    ASSERT_TRUE(QuindleWorkflowSaver::saveWorkflowQuindle(manager, ui, request({}, "Sales's flow"), callbacks));
    EXPECT_EQ(ui.lastNotice(), "Workflow \"Sales's flow\" saved successfully");
    ASSERT_FALSE(storedId.isEmpty());
    ASSERT_TRUE(QuindleWorkflowSaver::saveWorkflowQuindle(manager, ui, request(storedId, {}), callbacks));
    EXPECT_EQ(ui.lastNotice(), "Workflow \"Untitled Workflow\" updated successfully");
    const QVariant updatedAt = scalar("SELECT updated_at FROM kto_meta.flows");
    ASSERT_TRUE(QuindleWorkflowSaver::saveWorkflowQuindle(manager, ui, request(storedId, {}), callbacks));
    EXPECT_EQ(ui.lastNotice(), "Workflow \"Untitled Workflow\" has no changes to save: nothing was changed");
    EXPECT_EQ(scalar("SELECT updated_at FROM kto_meta.flows"), updatedAt) << "nothing was written";
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.flows").toInt(), 1);
    EXPECT_EQ(scalar("SELECT flow_json FROM kto_meta.flows").toString(), "{\"k\":\"it's\"}");
    EXPECT_EQ(scalar("SELECT name FROM kto_meta.flows").toString(), "Untitled Workflow");
    EXPECT_EQ(afterSaves, 3);
    EXPECT_EQ(reloads, 3);
}

// Also a model's flow, which is stored again as waiting for its first run.
TEST_F(ProjectObjectsTest, SavingToAFlowWhoseRowHasGoneStoresItAgain) {
    AiFlowReviewStore::markFromAnswer(manager, "gone", {{"1", {"EVIL.sh", {}, {}}}});
    QString storedId;
    FlowSaveCallbacks callbacks{reload, {}, [&](const QString &id, const QString &) { storedId = id; }};
    ASSERT_TRUE(QuindleWorkflowSaver::saveWorkflowQuindle(manager, ui, request("gone", "Flow"), callbacks));
    EXPECT_FALSE(storedId.isEmpty());
    EXPECT_NE(storedId, "gone");
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.flows WHERE flow_id = ?", {storedId}).toInt(), 1);
    const auto pending = AiFlowReviewStore::pendingAnswer(manager, storedId);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->value("1").inputData, "EVIL.sh");
}

TEST_F(ProjectObjectsTest, QuietSaveAndMissingProject) {
    int afterSaves = 0;
    bool stored = false;
    FlowSaveCallbacks callbacks{reload, [&] { ++afterSaves; },
                                [&](const QString &, const QString &) { stored = true; }};
    FlowSaveRequest quiet = request({}, "Q");
    quiet.quiet = true;
    EXPECT_TRUE(QuindleWorkflowSaver::saveWorkflowQuindle(manager, ui, quiet, callbacks));
    EXPECT_TRUE(stored);
    EXPECT_TRUE(ui.notices.isEmpty());
    EXPECT_EQ(afterSaves + reloads, 0);

    FlowSaveRequest noProject = request({}, "Q");
    noProject.projectPath.reset();
    EXPECT_FALSE(QuindleWorkflowSaver::saveWorkflowQuindle(manager, ui, noProject, callbacks));
    EXPECT_EQ(ui.lastNotice(), "No Korvel project is open. Please open or create a project first.");
}

TEST_F(ProjectObjectsTest, SaveAsAlwaysInsertsAndAFailedInsertRestoresTheId) {
    addFlow("1", "Sales");
    std::optional<QString> restoredId = QStringLiteral("unset");
    ui.nameAnswer = "  Sales  ";
    FlowSaveCallbacks callbacks{reload, {}, {}};
    EXPECT_TRUE(QuindleWorkflowSaver::saveWorkflowAsQuindle(manager, ui, request("1", "Sales"), callbacks,
                                                            [&](const auto &id) { restoredId = id; }));
    EXPECT_EQ(names("kto_meta.flows"), QStringList({"Sales", "Sales"}));
    EXPECT_EQ(ui.prompts.last().initialText, "Sales");
    // A failing insert stores nothing and gives the page its previous id back.
    manager.execute("DROP TABLE kto_meta.flows");
    EXPECT_FALSE(QuindleWorkflowSaver::saveWorkflowAsQuindle(manager, ui, request("1", "Sales"), callbacks,
                                                             [&](const auto &id) { restoredId = id; }));
    EXPECT_TRUE(ui.lastNotice().startsWith("Error saving workflow: DuckDbException: "))
        << ui.lastNotice().toStdString();
    EXPECT_EQ(restoredId, QStringLiteral("1"));
}

TEST_F(ProjectObjectsTest, NewFlowAndLoadFlow) {
    QString adopted;
    QuindleNewWorkflowWrapper::Callbacks callbacks{[&](const QString &id, const QString &) { adopted = id; }, [] {},
                                                   [](bool) {}, reload};
    QuindleNewWorkflowWrapper::newWorkflowQuindle(manager, ui, "Fresh", std::nullopt, callbacks);
    EXPECT_EQ(ui.lastNotice(), "Open a Korvel project before creating a flow.");
    QuindleNewWorkflowWrapper::newWorkflowQuindle(manager, ui, "Fresh", path, callbacks);
    EXPECT_EQ(ui.lastNotice(), "Flow \"Fresh\" created");
    EXPECT_TRUE(scalar("SELECT description IS NULL FROM kto_meta.flows WHERE flow_id = ?", {adopted}).toBool());

    Json loaded;
    QString loadedName;
    QuindleFlowLoader::loadFlow(
        manager, ui, path, entry("flow_id", adopted, "Fresh"), [&](const Json &doc) { loaded = doc; }, reload,
        [&](const QString &, const QString &name) { loadedName = name; });
    EXPECT_EQ(loaded["taskCounter"], 1);
    EXPECT_TRUE(loaded["tasks"].empty() && loaded["connections"].empty());
    EXPECT_EQ(loadedName, "Fresh");

    addFlow("bad", "Bad", "[1]");
    QuindleFlowLoader::loadFlow(
        manager, ui, path, entry("flow_id", "bad", "Bad"), [](const Json &) {}, reload,
        [](const QString &, const QString &) {});
    EXPECT_TRUE(ui.lastNotice().startsWith("Error loading workflow: "));
    QuindleFlowLoader::loadFlow(
        manager, ui, path, entry("flow_id", "none", "x"), [](const Json &) {}, reload,
        [](const QString &, const QString &) {});
    EXPECT_EQ(ui.lastNotice(), "Error: Flow not found in database");
}

TEST_F(ProjectObjectsTest, FlowDuplicateRenameDeleteAndProperties) {
    addFlow("1", "Sales");
    addFlow("2", "Sales v2");
    KtoFlowDuplicator::duplicateFlow(manager, ui, path, entry("flow_id", "1", "Sales"), reload);
    EXPECT_EQ(ui.lastNotice(), "Duplicate created: \"Sales v3\"");
    EXPECT_EQ(scalar("SELECT flow_json FROM kto_meta.flows WHERE name = 'Sales v3'").toString(), "{\"taskCounter\":3}");

    QString currentName;
    ui.nameAnswer = " Renamed ";
    FlowRenamer::renameFlow(manager, ui, QStringLiteral("1"), path, entry("flow_id", "1", QVariant()), reload,
                            [&](const QString &name) { currentName = name; });
    EXPECT_EQ(ui.prompts.last().initialText, "Unnamed Flow");
    EXPECT_EQ(currentName, "Renamed");
    EXPECT_EQ(ui.lastNotice(), "Flow renamed to \"Renamed\"");

    ui.savedDescription = "  it's new  ";
    FlowProperties::showFlowProperties(manager, ui, path, entry("flow_id", "1", "Renamed"));
    ASSERT_TRUE(ui.shown);
    EXPECT_EQ(ui.shown->title, "Flow Properties — Renamed");
    EXPECT_FALSE(ui.saveError);
    EXPECT_EQ(scalar("SELECT description FROM kto_meta.flows WHERE flow_id = '1'").toString(), "it's new");

    bool currentDeleted = false;
    FlowDeleter::deleteFlow(
        manager, ui, QStringLiteral("9"), path, entry("flow_id", "1", "Renamed"), [&] { currentDeleted = true; },
        reload);
    EXPECT_EQ(ui.questions.last(),
              "Delete Flow|Are you sure you want to delete the flow \"Renamed\"?\n\nThis action cannot be undone.");
    EXPECT_FALSE(currentDeleted);
    EXPECT_EQ(ui.lastNotice(), "Flow \"Renamed\" deleted");
    EXPECT_EQ(names("kto_meta.flows"), QStringList({"Sales v2", "Sales v3"}));

    const auto before = ui.notices.size();
    FlowDeleter::deleteFlow(manager, ui, {}, path, entry("other", "1", "x"), {}, reload);
    EXPECT_EQ(ui.notices.size(), before); // an entry without flow_id does nothing
}

TEST_F(ProjectObjectsTest, ScriptCreateDuplicateAndEmptyBody) {
    QString opened;
    ui.nameAnswer = " My Query ";
    NewSqlScriptDialog::createNewSqlScript(manager, AppMode::ACL_Raruzaziz, ui, reload, {}, path);
    EXPECT_EQ(ui.lastNotice(), "Please open a Korvel project first");
    NewSqlScriptDialog::createNewSqlScript(
        manager, AppMode::Quindle, ui, reload, [&](const QString &, const QString &name) { opened = name; }, path);
    EXPECT_EQ(opened, "My Query");
    EXPECT_EQ(ui.lastNotice(), "SQL script \"My Query\" created successfully");
    KtoSqlScriptDuplicator::duplicateScript(
        manager, ui, path, reload,
        entry("script_id", scalar("SELECT script_id FROM kto_meta.sql_scripts"), "My Query"));
    EXPECT_EQ(ui.lastNotice(), "Script \"My Query\" has no SQL body");

    ui.nameAnswer = "   ";
    QThread::msleep(2);
    SqlScriptCreator::createFromCode(manager, AppMode::Quindle, ui, reload, {}, "SELECT 42", path, {false, true});
    EXPECT_TRUE(ui.prompts.last().initialText.startsWith("AI Generated SQL "));
    EXPECT_EQ(scalar("SELECT description FROM kto_meta.sql_scripts WHERE body = 'SELECT 42'").toString(),
              "Generated by AI");
    EXPECT_EQ(scalar("SELECT name FROM kto_meta.sql_scripts WHERE body = 'SELECT 42'").toString(),
              ui.prompts.last().initialText);
    // Only that prompt has a fallback: a blank new-script name leaves the dialog open, and nothing is made.
    const qint64 scripts = scalar("SELECT count(*) FROM kto_meta.sql_scripts").toLongLong();
    NewSqlScriptDialog::createNewSqlScript(manager, AppMode::Quindle, ui, reload, {}, path);
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.sql_scripts").toLongLong(), scripts);
    EXPECT_FALSE(ui.prompts.last().confirmedName("  "));

    manager.execute("UPDATE kto_meta.sql_scripts SET is_favorite = true, tags = '', description = '' "
                    "WHERE body = 'SELECT 42'");
    KtoSqlScriptDuplicator::duplicateScript(
        manager, ui, path, reload,
        entry("script_id", scalar("SELECT script_id FROM kto_meta.sql_scripts WHERE body = 'SELECT 42'"), "Report"));
    EXPECT_EQ(ui.lastNotice(), "Duplicate created: \"Report v2\"");
    EXPECT_TRUE(scalar("SELECT is_favorite AND tags IS NULL AND description IS NULL FROM kto_meta.sql_scripts "
                       "WHERE name = 'Report v2'")
                    .toBool());
}

TEST_F(ProjectObjectsTest, ScriptRenameAndDelete) {
    addScript("s1", "Old");
    ui.nameAnswer = "New";
    SqlScriptActions::renameScript(manager, ui, path, reload, entry("script_id", "s1", "Old"));
    EXPECT_EQ(ui.lastNotice(), "Script renamed to \"New\"");
    bool deleted = false;
    ui.confirmAnswer = false;
    SqlScriptActions::deleteScript(
        manager, ui, path, [&] { deleted = true; }, reload, entry("script_id", "s1", "New"));
    EXPECT_EQ(names("kto_meta.sql_scripts"), QStringList({"New"}));
    ui.confirmAnswer = true;
    SqlScriptActions::deleteScript(
        manager, ui, path, [&] { deleted = true; }, reload, entry("script_id", "s1", "New"));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(ui.lastNotice(), "Script \"New\" deleted");
    SqlScriptActions::renameScript(manager, ui, std::nullopt, reload, entry("script_id", "s1", "New"));
    EXPECT_EQ(ui.lastNotice(), "No database project loaded");
}

TEST(TableDuplicateNameTest, NumbersFollowTheNameAndSkipTakenNamesIgnoringCase) {
    struct Case {
        const char *name;
        QSet<QString> existing;
        const char *expected;
    };
    const Case cases[] = {
        {"Sales", {}, "Sales_1"},   {"Sales", {"Sales_1", "Sales_2"}, "Sales_3"},
        {"Sales_1", {}, "Sales_2"}, {"Sales_07", {}, "Sales_8"},
        {"Q1_2024", {}, "Q1_2025"}, {"Sales", {"sales_1"}, "Sales_2"},
        {"_5", {}, "_6"},           {"T_99999999999999999999", {}, "T_1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TableDuplicator::nextDuplicateName(c.name, c.existing), c.expected) << c.name;
}

TEST_F(ProjectObjectsTest, TableOperationsQuoteNamesAndLogTheirStatement) {
    manager.execute("CREATE TABLE \"it's \"\"odd\"\"\" AS SELECT 1 AS a");
    ui.nameAnswer = "Sales";
    int tableReloads = 0;
    TableRenamer::renameTable(
        manager, ui, path, [&] { ++tableReloads; }, "it's \"odd\"");
    EXPECT_EQ(ui.lastNotice(), "Table renamed to \"Sales\"");
    TableDuplicator::duplicateTable(
        manager, ui, path, [&] { ++tableReloads; }, "Sales");
    EXPECT_EQ(ui.lastNotice(), "Table duplicated as \"Sales_1\"");
    EXPECT_EQ(scalar("SELECT created_source FROM kto_meta.table_metadata WHERE table_name = 'Sales_1'").toString(),
              "Table Context Menu");

    ui.nameAnswer = "sales_1";
    TableRenamer::renameTable(
        manager, ui, path, [&] { ++tableReloads; }, "Sales");
    EXPECT_TRUE(ui.lastNotice().startsWith("Error renaming table: DuckDbException: "));
    EXPECT_EQ(tableReloads, 2);

    bool viewerLeft = false;
    for (int round = 0; round < 2; ++round) // a table already gone still counts as deleted
        TableDeleter::deleteTable(
            manager, ui, path, [&] { viewerLeft = true; }, [] {}, "Sales_1");
    EXPECT_TRUE(viewerLeft);
    EXPECT_EQ(ui.lastNotice(), "Table \"Sales_1\" deleted");
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE source = 'Table Context Menu'").toInt(), 5);

    const auto asked = ui.prompts.size();
    TableRenamer::renameTable(
        manager, ui, std::nullopt, [] {}, "Sales");
    EXPECT_EQ(ui.lastNotice(), "No database project loaded");
    EXPECT_EQ(ui.prompts.size(), asked);
}

TEST_F(ProjectObjectsTest, SidebarListsSortAndHideTaskTables) {
    for (const char *name : {"Task001", "orders", "Customers", "M_Cleanup_Task3_Task7", "task12"})
        manager.execute(QString("CREATE TABLE \"%1\" (a INT)").arg(name));
    EXPECT_EQ(DuckDbTableLoader::loadSidebarTables(manager, path).tables, QStringList({"Customers", "orders"}));

    addScript("1", "beta");
    addScript("2", "Alpha");
    addScript("3", " alpha2");
    addFlow("f", "Flow");
    QuindleObjectLists lists;
    bool cleared = false;
    QuindleMetadataLoader::loadQuindleMetadata(
        manager, {[&] { cleared = true; }, [](bool) {}, [&](const QuindleObjectLists &l) { lists = l; }}, path);
    QStringList scriptNames;
    for (const ResultRow &row : lists.sqlScripts)
        scriptNames.push_back(row.value("name").toString());
    EXPECT_EQ(scriptNames, QStringList({"Alpha", " alpha2", "beta"}));
    EXPECT_FALSE(lists.sqlScripts.first().value("is_favorite").toBool());
    EXPECT_TRUE(lists.flows.first().value("is_active").toBool());

    manager.execute("DROP TABLE kto_meta.sql_scripts");
    QuindleMetadataLoader::loadQuindleMetadata(
        manager, {[&] { cleared = true; }, [](bool) {}, [&](const QuindleObjectLists &l) { lists = l; }}, path);
    EXPECT_TRUE(lists.sqlScripts.isEmpty());
    EXPECT_EQ(lists.flows.size(), 1);
    EXPECT_FALSE(cleared);
}

TEST(CellFormatTest, NumbersTimesAndSerials) {
    EXPECT_EQ(formatNumericCellDisplay(0.125, 2), "0.13");
    EXPECT_EQ(formatNumericCellDisplay(1.5, 0), "2");
    EXPECT_EQ(formatNumericCellDisplay(-2.5, 0), "-3");
    EXPECT_EQ(formatNumericCellDisplay(QString("12,000"), 1), "12000.0");
    EXPECT_EQ(formatNumericCellDisplay(QString("n/a"), 2), "n/a");
    EXPECT_EQ(formatNumericCellDisplay(9.999, 12), "9.99900000");
    EXPECT_EQ(formatNumericCellDisplay(99.996, 2), "100.00");

    EXPECT_EQ(parseExcelSerialToDateTime("45000")->date(), QDate(2023, 3, 15));
    EXPECT_EQ(parseExcelSerialToDateTime("45,000.5")->time(), QTime(12, 0));
    EXPECT_FALSE(parseExcelSerialToDateTime("0.5"));

    EXPECT_EQ(formatKtoMetaDateTime(QString("2024-05-01 14:07:33.000")), "2024-05-01 14:07");
    EXPECT_EQ(formatKtoMetaDateTime(QString("not a date")), "not a date");
    EXPECT_EQ(formatKtoMetaDateTime(QString("this is no date at all")), "this is no date ");
    EXPECT_EQ(formatKtoMetaDateTime(QString("  ")), "N/A");
    EXPECT_EQ(formatKtoMetaDateTime(QVariant()), "N/A");
    const QDateTime utc(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc());
    EXPECT_EQ(formatKtoMetaDateTime(utc), utc.toLocalTime().toString("yyyy-MM-dd HH:mm"));
}

TEST(TableSchemaTypesTest, CategoriesExpressionsWarningsAndNames) {
    EXPECT_EQ(editableTypeFromDuckDb(" decimal(18,2) "), EditableColumnType::numeric);
    EXPECT_EQ(editableTypeFromDuckDb("UBIGINT"), EditableColumnType::string);
    EXPECT_EQ(editableTypeFromDuckDb("TIMESTAMP WITH TIME ZONE"), EditableColumnType::dateTime);
    EXPECT_EQ(editableTypeFromDuckDb("TIME"), EditableColumnType::dateTime);
    EXPECT_EQ(editableTypeFromDuckDb("bool"), EditableColumnType::boolean);

    using T = EditableColumnType;
    EXPECT_EQ(castExpressionForColumn("a\"b", T::numeric, T::numeric), "\"a\"\"b\"");
    EXPECT_EQ(castExpressionForColumn("a", T::date, T::string), "CAST(\"a\" AS VARCHAR)");
    EXPECT_EQ(castExpressionForColumn("a", T::string, T::numeric), "TRY_CAST(replace(trim(\"a\"), ',', '') AS DOUBLE)");
    EXPECT_EQ(castExpressionForColumn("a", T::date, T::dateTime), "CAST(\"a\" AS TIMESTAMP)");
    EXPECT_EQ(castExpressionForColumn("a", T::numeric, T::boolean), "TRY_CAST(\"a\" AS BOOLEAN)");

    const QList<TableSchemaColumnEdit> edits{
        {"Amount", "Amount", T::numeric, T::string, {}, {}},
        {"Day", "Day", T::string, T::date, {}, {}},
        {"When", "When", T::boolean, T::dateTime, {}, {}},
        {"Same", "Same", T::date, T::date, {}, {}},
    };
    EXPECT_EQ(
        schemaChangeWarnings(edits),
        QStringList(
            {"\"Amount\": converting String to Numeric — values that are not valid numbers will become NULL.",
             "\"When\": converting DateTime to Boolean — time precision may be lost or values may become NULL."}));

    EXPECT_EQ(validateColumnNames({{"a", " ", T::string, T::string, {}, {}}}),
              "Column name cannot be empty or contain double quotes.");
    EXPECT_EQ(validateColumnNames(
                  {{"a", "Amount", T::string, T::string, {}, {}}, {"b", " amount ", T::string, T::string, {}, {}}}),
              "Duplicate column name: \"amount\". Each field must have a unique name.");
    EXPECT_EQ(validateColumnNames(edits), std::nullopt);
}

// The sidebar and the chart editor ask for the table list while a run holds the engine; the list answers
// at once, with the Benford result tables marked.
TEST_F(ProjectObjectsTest, TheTableListAnswersWhileALongStatementRuns) {
    manager.execute("CREATE TABLE Sales (a INT)");
    manager.execute("CREATE TABLE Sales_Benford (a INT)");
    TableMetadataRegistry::recordCreation(manager, "Sales_Benford", "Visual Flow",
                                          "CREATE TABLE Sales_Benford (a INT)");
    TableMetadataRegistry::tagBenfordAnalysisTable(manager, "Sales_Benford", "Sales", "a", 1);
    const LongStatement running(manager);
    QElapsedTimer clock;
    clock.start();
    const SidebarTableList list = DuckDbTableLoader::loadSidebarTables(manager, path);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(list.tables, QStringList({"Sales", "Sales_Benford"}));
    EXPECT_EQ(list.benfordTables, QSet<QString>({"Sales_Benford"}));
    EXPECT_TRUE(manager.hasActiveOperation());
}

TEST_F(ProjectObjectsTest, RebuildRenamesAndConvertsAndAFailureLeavesTheTable) {
    using T = EditableColumnType;
    manager.execute("CREATE TABLE \"Sa\"\"les\" (Amount VARCHAR, Price DECIMAL(18,2), Day VARCHAR)");
    manager.execute("INSERT INTO \"Sa\"\"les\" VALUES ('1,234.5', 2.50, '2024-02-29'), ('x', 1, 'never')");
    const QList<TableSchemaColumnEdit> edits{
        {"Amount", "Total", T::numeric, T::string, {}, {}},
        {"Price", "Price", T::numeric, T::numeric, {}, {}},
        {"Day", "Day", T::date, T::string, TextDateFormat::isoYmd, {}},
    };
    const QStringList statements = TableSchemaApplier::buildStatements(edits, "Sa\"les");
    EXPECT_TRUE(statements[0].startsWith("CREATE TABLE main.\"Sales__kto_schema_tmp\" AS SELECT\n"
                                         "  TRY_CAST(replace(trim(\"Amount\"), ',', '') AS DOUBLE) AS \"Total\",\n"
                                         "  \"Price\",\n"))
        << statements[0].toStdString();
    EXPECT_TRUE(statements[0].endsWith("\nFROM main.\"Sa\"\"les\""));
    EXPECT_EQ(statements[1], "DROP TABLE main.\"Sa\"\"les\"");
    EXPECT_EQ(statements[2], "ALTER TABLE main.\"Sales__kto_schema_tmp\" RENAME TO \"Sa\"\"les\"");
    EXPECT_THROW(TableSchemaApplier::buildStatements({}, "t"), std::invalid_argument);

    // A stale temporary table of an earlier failed run is dropped first.
    manager.execute("CREATE TABLE \"Sales__kto_schema_tmp\" (stale INT)");
    TableSchemaApplier::apply(edits, manager, "Sa\"les");
    const ResultRows rows = manager.query("SELECT Total, typeof(Price) AS p, Day FROM \"Sa\"\"les\" ORDER BY Total");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_DOUBLE_EQ(rows[0].value("Total").toDouble(), 1234.5);
    EXPECT_EQ(rows[0].value("p").toString(), "DECIMAL(18,2)");
    EXPECT_EQ(rows[0].value("Day").toDate(), QDate(2024, 2, 29));
    EXPECT_TRUE(rows[1].value("Total").isNull());

    // A failing rebuild rolls back all of it: the table, and the stale table its first step dropped.
    manager.execute("CREATE TABLE \"Sales__kto_schema_tmp\" (stale INT)");
    const QList<TableSchemaColumnEdit> broken{{"Total", "Amount", T::numeric, T::numeric, {}, {}},
                                              {"Gone", "Gone", T::string, T::numeric, {}, {}}};
    EXPECT_THROW(TableSchemaApplier::apply(broken, manager, "Sa\"les"), DuckDbException);
    EXPECT_EQ(scalar("SELECT count(*) FROM \"Sa\"\"les\" WHERE Total = 1234.5").toInt(), 1);
    EXPECT_EQ(
        scalar("SELECT count(*) FROM information_schema.columns WHERE table_name = 'Sales__kto_schema_tmp'").toInt(),
        1);
    manager.execute("BEGIN TRANSACTION"); // refused if the failed rebuild had left one open
    manager.execute("COMMIT");

    EXPECT_EQ(loadTextColumnSamples(manager, "Price", path, "Sa\"les"), QStringList({"2.50", "1.00"}));
}
