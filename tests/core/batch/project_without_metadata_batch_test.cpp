#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/korvel_process.h"

#include <QTemporaryDir>
#include <memory>
#include <vector>
#include <gtest/gtest.h>

using namespace kto;

namespace {

QVariant valueIn(const QString &path, const QString &sql) {
    DuckDbManager manager;
    manager.openProject(path);
    const ResultRows rows = manager.query(sql);
    manager.closeProject();
    return rows.isEmpty() ? QVariant() : rows.first().values().first();
}

// A project another program made holds the saved scripts and flows but no table metadata, or an older form of its
// table: the run makes or completes the table where a script's own transaction cannot hold it up, and every
// statement after it runs.
TEST(ProjectWithoutMetadataBatchTest, ATransactionOfTheScriptsRunsWhereTheMetadataTableIsMadeFirst) {
    const struct {
        const char *name;
        QString metadata; // what stands in place of the table
    } cases[] = {
        {"no table", ""},
        {"an older table", "CREATE TABLE kto_meta.table_metadata (table_name TEXT PRIMARY KEY, created_at TIMESTAMP "
                           "NOT NULL DEFAULT now(), created_source TEXT NOT NULL, creation_sql TEXT NOT NULL)"},
    };
    // The runs go on side by side, each on a project of its own.
    QTemporaryDir dir;
    std::vector<std::unique_ptr<kto::test::KorvelProcess>> runs;
    for (const auto &c : cases) {
        const QString project = dir.filePath(QString(c.name) + ".kto");
        {
            DuckDbManager manager;
            manager.openProject(project);
            QuindleSchemaInitializer::createQuindleSchema(manager);
            manager.execute("DROP TABLE kto_meta.table_metadata");
            if (!c.metadata.isEmpty())
                manager.execute(c.metadata);
            manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s', 'Load', ?)",
                            {"BEGIN; CREATE TABLE c AS SELECT 1 x; CREATE TABLE d AS SELECT 2 y; COMMIT;"});
            manager.closeProject();
        }
        runs.push_back(
            std::make_unique<kto::test::KorvelProcess>(dir.path(), kto::test::KorvelProcess::Kind::batch,
                                                       QStringList{project, "--run-script", "Load", "--batch"}));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString project = dir.filePath(QString(cases[i].name) + ".kto");
        kto::test::KorvelProcess &run = *runs[i];
        ASSERT_EQ(run.finish(), 0) << run.output().toStdString();
        EXPECT_TRUE(run.output().contains("Script \"Load\" completed successfully.")) << run.output().toStdString();
        EXPECT_FALSE(run.output().contains("Warning")) << run.output().toStdString();
        EXPECT_FALSE(run.output().contains("CHECKPOINT")) << run.output().toStdString();
        EXPECT_EQ(valueIn(project, "SELECT (SELECT x FROM c) + (SELECT y FROM d)").toInt(), 3);
        EXPECT_EQ(valueIn(project, "SELECT string_agg(table_name || ':' || created_script_id, ',' ORDER BY "
                                   "table_name) FROM kto_meta.table_metadata WHERE created_source = 'SQL Script'")
                      .toString(),
                  "c:s,d:s");
        EXPECT_EQ(valueIn(project, "SELECT count(*) FROM kto_meta.command_log WHERE status <> 'success'").toInt(), 0);
    }
}

} // namespace

namespace {

// A project without its command log: the run makes the table, says so, and every statement has its entry, where the
// run said that the log could not take them and then that it completed successfully.
TEST(ProjectWithoutMetadataBatchTest, ARunMakesTheMissingCommandLogAndLogsEveryStatement) {
    QTemporaryDir dir;
    const QString project = dir.filePath("P.kto");
    {
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("DROP TABLE kto_meta.command_log");
        manager.execute(
            "INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s', 'Load', ?)",
            {"CREATE TABLE c AS SELECT 1 x; BEGIN; CREATE TABLE d AS SELECT 2 y; COMMIT; SELECT * FROM d;"});
        manager.closeProject();
    }
    kto::test::KorvelProcess run(dir.path(), kto::test::KorvelProcess::Kind::batch,
                                 {project, "--run-script", "Load", "--batch"});
    ASSERT_EQ(run.finish(), 0) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains("WARNING: The project had no command log (kto_meta.command_log); the run made "
                                      "it, so its statements are logged there."))
        << run.output().toStdString();
    EXPECT_FALSE(run.output().contains("could not take")) << run.output().toStdString();
    EXPECT_EQ(valueIn(project, "SELECT string_agg(status || ' ' || command_text, ', ' ORDER BY log_id) FROM "
                               "kto_meta.command_log")
                  .toString()
                  .toStdString(),
              "success CREATE TABLE c AS SELECT 1 x, success BEGIN, success CREATE TABLE d AS SELECT 2 y, success "
              "COMMIT, success SELECT * FROM d");
}

} // namespace
