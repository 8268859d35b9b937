#include "model/flow/flow_document.h"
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

// A JSON import killed while it loads keeps none of its rows, since the load is one transaction: the next open says
// so plainly, naming the table as it was, as it does for a cut CSV import, whether a script's IMPORT JSON or a
// flow's Import Data task (the wizard's load) was cut.
class CutImportReopenTest : public ::testing::Test {
protected:
    static inline QTemporaryDir *sources = nullptr;
    static inline QString json;

    static void SetUpTestSuite() {
        sources = new QTemporaryDir;
        json = sources->filePath("big.json");
        QByteArray bytes = "[";
        for (int i = 0; i < 400000; ++i)
            bytes.append(i ? "," : "")
                .append("{\"Id\": ")
                .append(QByteArray::number(i))
                .append(", \"Name\": \"Name number ")
                .append(QByteArray::number(i))
                .append(" of many\"}");
        bytes.append("]");
        QFile file(json);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static void TearDownTestSuite() {
        delete sources;
        sources = nullptr;
    }

    QTemporaryDir dir;
    QString project;

    void killWhileLoading(const QString &what);

    void SetUp() override { makeProject(); }

    void makeProject() {
        QFile::remove(project);
        QFile::remove(project + ".wal");
        QFile::remove(CommandLogJournal::pathFor(project));
        project = dir.filePath("p.kto");
        const Json config{{"filePath", toStd(json)},
                          {"tableName", "Feed"},
                          {"columnNames", Json::array({"Id", "Name"})},
                          {"columnTypes", Json::array({"string", "string"})}};
        RaruzazizTask fed({.id = "j",
                           .type = "Import Data",
                           .name = "Feed",
                           .icon = {},
                           .position = QPointF(0, 0),
                           .inputData = "JSON",
                           .outputTableName = "Feed"});
        fed.jsonImportJson = dumpJson(config);
        fed.outputFieldList = {AclField("Id", "Character", 1, 5), AclField("Name", "Character", 2, 5)};
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("CREATE TABLE Feed AS SELECT '1' AS Id, 'old' AS Name");
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s', 'Load', ?)",
                        {"IMPORT JSON INTO \"Feed\" FROM CONFIG '" + QString::fromStdString(config.dump()) + "';"});
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f', 'Load', ?)",
                        {dumpJson(FlowDocument::build({.tasks = {fed}}, FlowSaveMode::quindle))});
        manager.closeProject();
    }
};

TEST_F(CutImportReopenTest, AKilledJsonImportIsSaidToHaveLeftTheOldTable) {
    for (const char *what : {"--run-script", "--run-flow"}) {
        SCOPED_TRACE(what);
        makeProject();
        killWhileLoading(what);
    }
}

void CutImportReopenTest::killWhileLoading(const QString &what) {
    {
        kto::test::KorvelProcess run(dir.path(), kto::test::KorvelProcess::Kind::batch,
                                     {project, what, "Load", "--batch"});
        // The import loads once its entry is in the journal.
        const QString journal = CommandLogJournal::pathFor(project);
        ASSERT_TRUE(run.waitForOutput([&](const QString &) {
            QFile file(journal);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("IMPORT JSON INTO");
        })) << run.output().toStdString();
        ::kill(pid_t(run.pid()), SIGKILL);
        run.finish();
    }
    DuckDbManager manager;
    manager.openProject(project);
    const QString said = manager.takeOpenWarnings().join('\n');
    const QString kept = manager.query("SELECT string_agg(Name, ',') FROM Feed").first().values().first().toString();
    const ResultRows logged =
        manager.query("SELECT status FROM kto_meta.command_log WHERE command_text LIKE '%IMPORT JSON INTO \"Feed\"%'");
    manager.closeProject();
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged.first().value("status").toString(), "interrupted");
    ASSERT_EQ(kept, "old") << "the load had committed before the kill";
    EXPECT_TRUE(said.endsWith("The import into \"Feed\" did not finish, so none of it was kept: table \"Feed\" is as "
                              "it was before."))
        << said.toStdString();
}

} // namespace
