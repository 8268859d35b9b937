#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/korvel_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// A stop that reaches a batch run while the COMMIT of a large transaction is under way: whatever the engine made of
// it, the command log, the table metadata and the run's words say what the project holds. Each case runs the real
// program on its own copy of one small project and sends the signal a given time after the COMMIT's entry was
// handed to the log.
class StopDuringCommitBatchTest : public ::testing::Test {
protected:
    static inline QTemporaryDir *dir = nullptr;
    static inline QString project;

    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        project = dir->filePath("template.kto");
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, updated_at) VALUES (?, ?, ?, now())",
                        {"s", "Big",
                         "CREATE TABLE k0 AS SELECT 0 x; BEGIN; CREATE TABLE k1 AS SELECT 1 x; CREATE TABLE kbig AS "
                         "SELECT range AS id, md5(range::VARCHAR) AS h FROM range(4000000); CREATE TABLE k2 AS SELECT "
                         "2 x; COMMIT;"});
        manager.closeProject();
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
};

struct Held {
    bool kept = false;        // the transaction's tables are in the project
    QStringList statuses;     // of BEGIN, k1, kbig, k2 and COMMIT, in that order
    QStringList metadata;     // the tables the table metadata lists
    QStringList openWarnings; // what the open after the run said
};

Held heldIn(const QString &path) {
    DuckDbManager manager;
    manager.openProject(path);
    Held held;
    held.openWarnings = manager.takeOpenWarnings();
    held.kept = manager.query("SELECT count(*) AS n FROM duckdb_tables() WHERE table_name IN ('k1', 'kbig', 'k2')")
                    .first()
                    .value("n")
                    .toInt() == 3;
    for (const QString &command : {"BEGIN", "CREATE TABLE k1", "CREATE TABLE kbig", "CREATE TABLE k2", "COMMIT"}) {
        const ResultRows rows = manager.query(
            "SELECT string_agg(status, '+') AS s FROM kto_meta.command_log WHERE starts_with(command_text, ?)",
            {command});
        held.statuses.append(rows.first().value("s").toString());
    }
    for (const ResultRow &row : manager.query("SELECT table_name FROM kto_meta.table_metadata ORDER BY table_name"))
        held.metadata.append(row.value("table_name").toString());
    manager.closeProject();
    return held;
}

TEST_F(StopDuringCommitBatchTest, TheLogTheMetadataAndTheWordsSayWhatTheEngineKept) {
    const struct {
        int signal;
        int afterMs; // after the COMMIT's entry reached the journal
    } cases[] = {{SIGTERM, 0}, {SIGINT, 40},  {SIGHUP, 100},  {SIGTERM, 160}, {SIGINT, 250},
                 {SIGKILL, 0}, {SIGKILL, 60}, {SIGKILL, 150}, {SIGKILL, 300}};
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(QString("signal %1, %2 ms into the COMMIT").arg(c.signal).arg(c.afterMs).toStdString());
        const QString copy = dir->filePath(QString("run%1.kto").arg(index++));
        ASSERT_TRUE(QFile::copy(project, copy));
        kto::test::KorvelProcess run(dir->path(), kto::test::KorvelProcess::Kind::batch,
                                     {copy, "--run-script", "Big", "--batch"});
        ASSERT_TRUE(run.waitForOutput([&](const QString &) {
            QFile journal(copy + ".cmdlog");
            return journal.open(QIODevice::ReadOnly) && journal.readAll().contains("\"COMMIT\"");
        })) << run.output().toStdString();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < c.afterMs)
            QThread::msleep(5);
        ::kill(pid_t(run.pid()), c.signal);
        const int code = run.finish();
        const Held held = heldIn(copy);
        const QString out = run.output();
        SCOPED_TRACE(out.toStdString());
        if (held.kept) {
            EXPECT_EQ(held.statuses.join(',').toStdString(), "success,success,success,success,success")
                << out.toStdString();
            EXPECT_EQ(held.metadata.join(',').toStdString(), "k0,k1,k2,kbig");
            EXPECT_TRUE(held.openWarnings.isEmpty()) << held.openWarnings.join('\n').toStdString();
        } else {
            EXPECT_EQ(held.statuses.at(0), held.statuses.at(2)) << "the transaction's entries read alike";
            for (const QString &status : held.statuses)
                EXPECT_NE(status, "success") << held.statuses.join(',').toStdString();
            EXPECT_EQ(held.metadata.join(',').toStdString(), "k0");
        }
        if (c.signal == SIGKILL)
            continue;
        // The COMMIT is the script's last statement: once it has committed, the stop has nothing left to stop.
        EXPECT_EQ(code, held.kept ? 0 : 5) << out.toStdString();
        if (held.kept) {
            EXPECT_FALSE(out.contains("rolled back")) << out.toStdString();
            // The stop is named when it came before the run's end.
            EXPECT_TRUE(out.contains("Script \"Big\" completed successfully.")) << out.toStdString();
        } else {
            EXPECT_TRUE(out.contains("the transaction was rolled back, so nothing since its BEGIN is kept"))
                << out.toStdString();
        }
    }
}

} // namespace
