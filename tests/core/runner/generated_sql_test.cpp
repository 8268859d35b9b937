#include "../project/project_fixture.h"
#include "importers/csv/csv_import_task_encoding.h"
#include "model/task/generator_task.h"
#include "runner/generated_sql.h"
#include "sqlgen/sql_generator.h"

#include <QFile>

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

// Generate SQL shows the script without reading a source in full: a line of NUL bytes far past the part of
// the file the engine sniffs is refused by the run's check, which reads the whole file, and not found when
// the script is only viewed, although the dialog hands the project over to store its charts.
TEST_F(GeneratedSqlStoreTest, ViewingTheScriptReadsNoCsvInFullWhereARunDoes) {
    const QString csv = dir.filePath("big.csv");
    {
        QFile out(csv);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("id,amount\n");
        const QByteArray row = "123456,7890.12\n";
        for (qint64 written = 0; written < (qint64(6) << 20); written += row.size())
            out.write(row);
        out.write(QByteArray(64, '\0') + "\n1,2\n");
    }
    RaruzazizTask import({.id = "i",
                          .type = "Import Data",
                          .name = "Import big",
                          .icon = {},
                          .position = QPointF(0, 0),
                          .inputData = encodeCsvImportTaskInputData(csv, ",", 0),
                          .outputTableName = "Big"});
    import.outputFieldList = {AclField("id", "Numeric", 1, 12, 0), AclField("amount", "Numeric", 2, 12, 2)};
    GenerateSqlRequest request;
    request.tasks = {import};
    request.projectPath = path;
    const QString viewed = generateSqlForDialog(request, &manager);
    EXPECT_TRUE(viewed.contains("CREATE OR REPLACE TABLE main.\"Big\"")) << viewed.toStdString();
    EXPECT_FALSE(viewed.contains("holds only NUL bytes")) << viewed.toStdString();

    SqlScriptRequest run;
    run.tasks = {generator::buildGeneratorTask(import, {}, {"i"})};
    run.visualizationStore = &manager;
    const QString ran = SqlGenerator::generateSqlCode(run).text;
    EXPECT_TRUE(ran.contains("holds only NUL bytes")) << ran.toStdString();
}

} // namespace
