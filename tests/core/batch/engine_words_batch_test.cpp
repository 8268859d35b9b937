#include "project/command_log_journal.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/korvel_process.h"
#include "text/json.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// What a batch run says and logs of a failure leads with the user's words; the name of the exception that carried the
// failure inside the program ("Exception: ", "DuckDbException: ") is never among them.
class EngineWordsBatchTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString project;
    QString missing;

    void SetUp() override {
        project = dir.filePath("p.kto");
        missing = dir.filePath("gone.json");
        const Json config{{"filePath", toStd(missing)},
                          {"tableName", "t"},
                          {"columnNames", Json::array({"x"})},
                          {"columnTypes", Json::array({"string"})}};
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        const QList<std::pair<QString, QString>> scripts = {
            {"Json", "IMPORT JSON INTO \"t\" FROM CONFIG '" + QString::fromStdString(config.dump()) + "';"},
            {"Guess", "SELECT * FROM sequences;"},
            {"Long", "CREATE TABLE never AS SELECT count(*) AS n FROM range(100000000000) a, range(1000) b WHERE "
                     "a.range * b.range = 7;"},
        };
        for (const auto &[name, body] : scripts)
            manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES (?, ?, ?)",
                            {name, name, body});
        manager.closeProject();
    }

    QStringList errorMessages() {
        DuckDbManager manager;
        manager.openProject(project);
        QStringList messages;
        for (const ResultRow &row :
             manager.query("SELECT error_message FROM kto_meta.command_log WHERE status = 'error' ORDER BY log_id"))
            messages.append(row.values().first().toString());
        manager.closeProject();
        return messages;
    }
};

TEST_F(EngineWordsBatchTest, AFailedImportIsSaidInTheUsersWords) {
    kto::test::KorvelProcess run(dir.path(), kto::test::KorvelProcess::Kind::batch,
                                 {project, "--run-script", "Json", "--batch"});
    EXPECT_EQ(run.finish(), 5) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains("Statement 1: KTO Import JSON failed: JSON file not found: " + missing))
        << run.output().toStdString();
    EXPECT_FALSE(run.output().contains("Exception")) << run.output().toStdString();
    EXPECT_EQ(errorMessages(), QStringList{"JSON file not found: " + missing});
}

// A statement a scheduler's SIGTERM stopped keeps its error row in words a user reads.
TEST_F(EngineWordsBatchTest, AStatementStoppedBySigtermIsLoggedWithoutTheExceptionsName) {
    kto::test::KorvelProcess run(dir.path(), kto::test::KorvelProcess::Kind::batch,
                                 {project, "--run-script", "Long", "--batch"});
    // The statement runs once its row is in the journal.
    const QString journal = CommandLogJournal::pathFor(project);
    ASSERT_TRUE(run.waitForOutput([&](const QString &) {
        QFile file(journal);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("CREATE TABLE never");
    }));
    ::kill(pid_t(run.pid()), SIGTERM);
    EXPECT_EQ(run.finish(), 5) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains("ERROR: The run was stopped by SIGTERM")) << run.output().toStdString();
    const QStringList messages = errorMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_FALSE(messages.first().contains("Exception")) << messages.first().toStdString();
    EXPECT_FALSE(messages.first().contains("Query cancelled by user.")) << messages.first().toStdString();
    EXPECT_TRUE(messages.first().contains("The statement was stopped before it finished."))
        << messages.first().toStdString();
    EXPECT_FALSE(run.output().contains("DuckDbException")) << run.output().toStdString();
    EXPECT_FALSE(run.output().contains("Query cancelled by user.")) << run.output().toStdString();
}

// A table that does not exist is said so; the engine's guess at a catalog table of its own, which holds nothing of
// the user's, is left out of the run's words and its log row.
TEST_F(EngineWordsBatchTest, AMissingTableIsNotAnsweredWithACatalogTableOfTheEngines) {
    kto::test::KorvelProcess run(dir.path(), kto::test::KorvelProcess::Kind::batch,
                                 {project, "--run-script", "Guess", "--batch"});
    EXPECT_EQ(run.finish(), 5) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains("Table with name sequences does not exist")) << run.output().toStdString();
    EXPECT_FALSE(run.output().contains("pg_sequences")) << run.output().toStdString();
    const QStringList messages = errorMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_FALSE(messages.first().contains("pg_sequences")) << messages.first().toStdString();
}

} // namespace
