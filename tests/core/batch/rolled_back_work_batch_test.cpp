#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/korvel_process.h"

#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// The command log is the audit trail: a statement whose work the engine threw away reads "rolled back" there,
// naming what ended its transaction, never "success". Each case is a saved script run by the real program in a
// batch run of its own copy of one small project.
class RolledBackWorkBatchTest : public ::testing::Test {
protected:
    static inline QTemporaryDir *dir = nullptr;
    static inline QString project;

    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        project = dir->filePath("template.kto");
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        const QList<std::pair<QString, QString>> scripts = {
            {"Left open", "CREATE TABLE a(x INT); BEGIN; INSERT INTO a VALUES (1); CREATE TABLE a2 AS SELECT 2 x;"},
            {"Fails inside", "CREATE TABLE b(x INT); BEGIN; INSERT INTO b VALUES (1); SELECT * FROM no_such_table;"},
            {"Outer", "CREATE TABLE n(x INT); BEGIN; INSERT INTO n VALUES (1); DO SCRIPT 'Inner'; COMMIT;"},
            {"Inner", "INSERT INTO n VALUES (2); SELECT * FROM no_such_table;"},
            {"Rolls back",
             "CREATE TABLE r(x INT); BEGIN; INSERT INTO r VALUES (1); ROLLBACK; INSERT INTO r VALUES (3);"},
            {"Commits", "BEGIN; CREATE TABLE k AS SELECT 1 x; COMMIT;"},
            {"Killed",
             "CREATE TABLE q(x INT); BEGIN; INSERT INTO q VALUES (1); SELECT count(*) FROM range(100000000000) "
             "a, range(1000) b WHERE a.range * b.range = 7;"},
        };
        for (const auto &[name, body] : scripts)
            manager.execute(
                "INSERT INTO kto_meta.sql_scripts (script_id, name, body, updated_at) VALUES (?, ?, ?, now())",
                {name, name, body});
        manager.closeProject();
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
};

// "status | error_message | command" of every row the script's run left, oldest first.
QStringList logRows(const QString &path) {
    DuckDbManager manager;
    manager.openProject(path);
    QStringList rows;
    for (const ResultRow &row : manager.query("SELECT status, coalesce(error_message, '') AS e, command_text AS c "
                                              "FROM kto_meta.command_log ORDER BY ts_utc, log_id"))
        rows.append(row.value("status").toString() + " | " + row.value("e").toString() + " | " +
                    row.value("c").toString().trimmed());
    manager.closeProject();
    return rows;
}

QVariant valueIn(const QString &path, const QString &sql) {
    DuckDbManager manager;
    manager.openProject(path);
    const ResultRows rows = manager.query(sql);
    manager.closeProject();
    return rows.isEmpty() ? QVariant() : rows.first().values().first();
}

TEST_F(RolledBackWorkBatchTest, WorkThatDidNotStayIsLoggedAsRolledBackWithWhatEndedIt) {
    const QString atRunEnd = "rolled back | Rolled back: its transaction ended with the ROLLBACK at the end of the "
                             "run, which left it open (BEGIN without COMMIT), so its work is not in the project. | ";
    const QString afterFailure = "rolled back | Rolled back: its transaction failed at \"SELECT * FROM "
                                 "no_such_table\" and ended with the ROLLBACK at the end of the run, so its work is "
                                 "not in the project. | ";
    const QString byRollback =
        "rolled back | Rolled back: its transaction ended with \"ROLLBACK\", so its work is not in the project. | ";
    const QString runEndRollback = "success |  | ROLLBACK";
    struct Case {
        QString script;
        int code;
        QStringList rows;
        QString check; // a query of what the project kept, and its answer
        QString kept;
    };
    const QList<Case> cases = {
        {"Left open",
         5,
         {"success |  | CREATE TABLE a(x INT)", atRunEnd + "BEGIN", atRunEnd + "INSERT INTO a VALUES (1)",
          atRunEnd + "CREATE TABLE a2 AS SELECT 2 x", runEndRollback},
         // Nothing of a2, not even its table metadata.
         "SELECT count(*)::VARCHAR || ',' || (SELECT count(*) FROM duckdb_tables() WHERE table_name = 'a2') || ',' || "
         "(SELECT count(*) FROM kto_meta.table_metadata WHERE table_name = 'a2') FROM a",
         "0,0,0"},
        {"Fails inside",
         5,
         {"success |  | CREATE TABLE b(x INT)", afterFailure + "BEGIN", afterFailure + "INSERT INTO b VALUES (1)",
          "error | ", runEndRollback},
         "SELECT count(*)::VARCHAR FROM b",
         "0"},
        {"Outer",
         5,
         {"success |  | CREATE TABLE n(x INT)", afterFailure + "BEGIN", afterFailure + "INSERT INTO n VALUES (1)",
          afterFailure + "INSERT INTO n VALUES (2)", "error | ", runEndRollback},
         "SELECT count(*)::VARCHAR FROM n",
         "0"},
        {"Rolls back",
         0,
         {"success |  | CREATE TABLE r(x INT)", byRollback + "BEGIN", byRollback + "INSERT INTO r VALUES (1)",
          "success |  | ROLLBACK", "success |  | INSERT INTO r VALUES (3)"},
         "SELECT string_agg(x::VARCHAR, ',') FROM r",
         "3"},
        {"Commits",
         0,
         {"success |  | BEGIN", "success |  | CREATE TABLE k AS SELECT 1 x", "success |  | COMMIT"},
         "SELECT count(*)::VARCHAR FROM k",
         "1"},
    };
    // The runs go on side by side, each on its own copy.
    std::vector<std::unique_ptr<kto::test::KorvelProcess>> runs;
    for (const Case &c : cases) {
        const QString copy = dir->filePath(c.script + ".kto");
        ASSERT_TRUE(QFile::copy(project, copy));
        runs.push_back(
            std::make_unique<kto::test::KorvelProcess>(dir->path(), kto::test::KorvelProcess::Kind::batch,
                                                       QStringList{copy, "--run-script", c.script, "--batch"}));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.script.toStdString());
        const QString copy = dir->filePath(c.script + ".kto");
        EXPECT_EQ(runs[i]->finish(), c.code) << runs[i]->output().toStdString();
        const QStringList rows = logRows(copy);
        EXPECT_EQ(rows.size(), c.rows.size()) << rows.join('\n').toStdString();
        for (qsizetype r = 0; r < std::min(rows.size(), c.rows.size()); ++r)
            EXPECT_TRUE(rows[r].startsWith(c.rows[r])) << rows[r].toStdString() << "\n  expected\n"
                                                       << c.rows[r].toStdString();
        EXPECT_EQ(valueIn(copy, c.check).toString(), c.kept);
    }
}

// A run killed inside its transaction leaves the entries of that transaction's statements unfinished, marked
// interrupted at the next open, never a success of work the engine threw away.
TEST_F(RolledBackWorkBatchTest, AKillInsideATransactionLeavesNoSuccessOfItsStatements) {
    const QString copy = dir->filePath("Killed.kto");
    ASSERT_TRUE(QFile::copy(project, copy));
    {
        kto::test::KorvelProcess run(dir->path(), kto::test::KorvelProcess::Kind::batch,
                                     {copy, "--run-script", "Killed", "--batch"});
        // The long query runs once its entry is in the journal.
        ASSERT_TRUE(run.waitForOutput([&](const QString &) {
            QFile journal(copy + ".cmdlog");
            return journal.open(QIODevice::ReadOnly) && journal.readAll().contains("range(100000000000)");
        })) << run.output().toStdString();
        ::kill(pid_t(run.pid()), SIGKILL);
        run.finish();
    }
    const QStringList rows = logRows(copy);
    ASSERT_EQ(rows.size(), 4) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows[0].startsWith("success |  | CREATE TABLE q(x INT)")) << rows[0].toStdString();
    for (qsizetype r = 1; r < rows.size(); ++r)
        EXPECT_TRUE(rows[r].startsWith("interrupted | ")) << rows[r].toStdString();
    EXPECT_EQ(valueIn(copy, "SELECT count(*)::VARCHAR FROM q").toString(), "0");
}

} // namespace
