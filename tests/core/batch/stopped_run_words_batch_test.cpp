// A batch run stopped by a signal says which of its statements' work is kept, as the command log and the project
// hold it: a scheduler that reads the words knows what a second run would do twice.

#include "model/flow/flow_document.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/korvel_process.h"
#include "support/script_project.h"
#include "text/json.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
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

// Waits until the run's journal holds a statement's entry, then stops the run with `signal`.
int stopWhenLogged(kto::test::KorvelProcess &run, const QString &project, const QByteArray &statement, int signal) {
    if (!run.waitForOutput([&](const QString &) {
            QFile journal(project + ".cmdlog");
            return journal.open(QIODevice::ReadOnly) && journal.readAll().contains(statement);
        }))
        return -2;
    ::kill(pid_t(run.pid()), signal);
    return run.finish();
}

constexpr const char *kLong = "SELECT count(*) FROM range(100000000000) a, range(1000) b WHERE a.range * b.range = 7";

TEST(StoppedRunWordsBatchTest, TheWordsNameWhatTheStopKept) {
    const struct {
        const char *name;
        QString body;
        int signal;
        QString words;
        QString kept; // the tables the project holds after the run, and the statuses of the log's entries
    } cases[] = {
        {"in a transaction",
         QString("CREATE TABLE p0 AS SELECT 0 x; BEGIN; CREATE TABLE p1 AS SELECT 1 x; %1; CREATE TABLE p2 AS SELECT 2 "
                 "x;")
             .arg(kLong),
         SIGTERM,
         "ERROR: The run was stopped by SIGTERM at statement 4, inside a transaction: that statement did not finish, "
         "and the transaction was rolled back, so nothing since its BEGIN is kept (2 statements). The statements "
         "before that BEGIN are kept; none after the stop ran.",
         "p0 | success,rolled back,rolled back,error,success"},
        {"outside a transaction",
         QString("CREATE TABLE p0 AS SELECT 0 x; CREATE TABLE p1 AS SELECT 1 x; %1; CREATE TABLE p2 AS SELECT 2 x;")
             .arg(kLong),
         SIGHUP,
         "ERROR: The run was stopped by SIGHUP at statement 3: that statement did not finish and nothing of it is "
         "kept. The statements before the stop are kept; none after it ran.",
         "p0,p1 | success,success,error"},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString project = dir.filePath(QString(c.name) + ".kto");
        kto::test::writeProjectWithScript(project, c.body);
        kto::test::KorvelProcess run(dir.path(), kto::test::KorvelProcess::Kind::batch,
                                     {project, "--run-script", "Load", "--batch"});
        EXPECT_EQ(stopWhenLogged(run, project, "range(100000000000)", c.signal), 5) << run.output().toStdString();
        EXPECT_TRUE(run.output().contains(c.words)) << run.output().toStdString();
        const QString tables = valueIn(project, "SELECT string_agg(table_name, ',' ORDER BY table_name) FROM "
                                                "duckdb_tables() WHERE schema_name = 'main'")
                                   .toString();
        const QString statuses = valueIn(project, "SELECT string_agg(status, ',' ORDER BY log_id) FROM "
                                                  "kto_meta.command_log")
                                     .toString();
        EXPECT_EQ((tables + " | " + statuses).toStdString(), c.kept.toStdString());
    }
}

// A flow's imports run before its SQL: a stop during the second keeps the first, and the words say so.
TEST(StoppedRunWordsBatchTest, AStopDuringAFlowsImportsNamesTheImportsKept) {
    QTemporaryDir dir;
    const QString project = dir.filePath("P.kto");
    const auto jsonTask = [&](const QString &id, const QString &name, int records) {
        QByteArray json = "[";
        for (int i = 0; i < records; ++i)
            json.append(i ? "," : "").append("{\"Id\": ").append(QByteArray::number(i)).append(", \"Name\": \"n\"}");
        json.append("]");
        const QString file = dir.filePath(name + ".json");
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(json);
        RaruzazizTask task({.id = id,
                            .type = "Import Data",
                            .name = name,
                            .icon = {},
                            .position = QPointF(0, 0),
                            .inputData = "JSON",
                            .outputTableName = name});
        task.jsonImportJson = dumpJson(Json{{"filePath", toStd(file)},
                                            {"tableName", toStd(name)},
                                            {"columnNames", Json::array({"Id", "Name"})},
                                            {"columnTypes", Json::array({"string", "string"})}});
        task.outputFieldList = {AclField("Id", "Character", 1, 5), AclField("Name", "Character", 2, 5)};
        return task;
    };
    {
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        const Json flow = FlowDocument::build({.tasks = {jsonTask("a", "First", 10), jsonTask("b", "Second", 3000000)}},
                                              FlowSaveMode::quindle);
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f', 'Load', ?)",
                        {dumpJson(flow)});
        manager.closeProject();
    }
    kto::test::KorvelProcess run(dir.path(), kto::test::KorvelProcess::Kind::batch,
                                 {project, "--run-flow", "Load", "--batch"});
    ASSERT_TRUE(run.waitForOutput({"Importing JSON for task: Second"})) << run.output().toStdString();
    ::kill(pid_t(run.pid()), SIGTERM);
    EXPECT_EQ(run.finish(), 5) << run.output().toStdString();
    // The stop cuts the second import short, or, where the import reads its file to its end first, comes between
    // the imports and the SQL: either way the words name what the project holds.
    const QString tables = valueIn(project, "SELECT string_agg(table_name, ',' ORDER BY table_name) FROM "
                                            "duckdb_tables() WHERE schema_name = 'main'")
                               .toString();
    const QString words =
        tables == "First"
            ? "ERROR: The run was stopped by SIGTERM during the import of task \"Second\", before the flow's SQL: that "
              "import did not finish and nothing of it is kept; the imports before it (task \"First\") are kept. "
              "None of the flow's SQL ran."
            : "ERROR: The run was stopped by SIGTERM after the flow's imports (tasks \"First\", \"Second\"), which "
              "are kept, and before its SQL: none of that ran.";
    EXPECT_TRUE(tables == "First" || tables == "First,Second") << tables.toStdString();
    EXPECT_TRUE(run.output().contains(words)) << run.output().toStdString();
}

} // namespace
