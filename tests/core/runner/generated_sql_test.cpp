#include "../project/project_fixture.h"
#include "runner/generated_sql.h"

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

RaruzazizTask task(const QString &id, const QString &name, double y) {
    return RaruzazizTask({.id = id, .type = "Open Table", .name = name, .icon = {}, .position = QPointF(0, y)});
}

QString failureOf(const GenerateSqlRequest &request) {
    try {
        generateSqlForDialog(request);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

TEST(GeneratedSql, RunnableTasksOnlyAndPlainFailures) {
    GenerateSqlRequest request;
    EXPECT_EQ(failureOf(request), "Exception: No tasks to generate code from");
    request.tasks = {task("a", "Alpha", 0)};
    request.tasks[0].isDisabled = true;
    EXPECT_EQ(failureOf(request), "Exception: No runnable tasks \u2014 all tasks are disabled or blocked");

    request.tasks = {task("a", "Alpha", 0), task("b", "Beta", 1), task("c", "Gamma", 2)};
    request.tasks[1].isDisabled = true;
    request.connections = {{.sourceTaskId = "a", .targetTaskId = "b"}, {.sourceTaskId = "b", .targetTaskId = "c"}};
    request.currentWorkflowPath = "/flows/Monthly.json";
    const QString script = generateSqlForDialog(request);
    EXPECT_TRUE(script.contains("-- Alpha --"));
    EXPECT_FALSE(script.contains("-- Beta --"));
    EXPECT_FALSE(script.contains("-- Gamma --")); // downstream of the disabled task
}

TEST(GeneratedSql, ProjectNameAndWhereTheScriptGoes) {
    GenerateSqlRequest request;
    EXPECT_EQ(generatedSqlProjectName(request), "Untitled Project");
    EXPECT_EQ(suggestedSqlScriptFileName(generatedSqlProjectName(request)), "Untitled Project_script.sql");
    request.projectPath = "/data/Audit 2024.kto";
    EXPECT_EQ(generatedSqlProjectName(request), "Audit 2024");
    request.projectName = "  Sales  ";
    EXPECT_EQ(generatedSqlProjectName(request), "Sales");
    request.mode = AppMode::ACL_Raruzaziz;
    EXPECT_FALSE(generatedSqlSavesIntoProject(request));
    request.mode = AppMode::Quindle;
    EXPECT_TRUE(generatedSqlSavesIntoProject(request));
    request.projectPath = "  ";
    EXPECT_FALSE(generatedSqlSavesIntoProject(request));
}

class GeneratedSqlStoreTest : public ProjectFixture {};

TEST_F(GeneratedSqlStoreTest, StoredAsTypedAndAProjectOpenedHereIsClosedAgain) {
    const QString id = storeGeneratedSqlScript(manager, path, " O'Brien's aging ", "  ", "-- header\nSELECT 1;\n",
                                               QDateTime::fromMSecsSinceEpoch(1700000000123));
    EXPECT_EQ(id, "1700000000123");
    const ResultRows rows =
        manager.query("SELECT name, description, engine, body, is_favorite FROM kto_meta.sql_scripts");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("name").toString(), "O'Brien's aging");
    EXPECT_TRUE(rows[0].value("description").isNull());
    EXPECT_EQ(rows[0].value("engine").toString(), "duckdb");
    EXPECT_EQ(rows[0].value("body").toString(), "-- header\nSELECT 1;\n");
    EXPECT_FALSE(rows[0].value("is_favorite").toBool());

    manager.closeProject();
    // The same id again fails on the key; the project this call opened is closed all the same.
    EXPECT_THROW(
        storeGeneratedSqlScript(manager, path, "Again", "d", "SELECT 2", QDateTime::fromMSecsSinceEpoch(1700000000123)),
        std::exception);
    EXPECT_FALSE(manager.isOpen());
    storeGeneratedSqlScript(manager, path, "Second", "Friendly", "SELECT 2",
                            QDateTime::fromMSecsSinceEpoch(1700000000999));
    EXPECT_FALSE(manager.isOpen());
    manager.openProject(path);
    EXPECT_EQ(scalar("SELECT description FROM kto_meta.sql_scripts WHERE script_id = '1700000000999'").toString(),
              "Friendly");
}

} // namespace
