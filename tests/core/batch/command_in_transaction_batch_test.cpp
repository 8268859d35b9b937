// An application command (here IMPORT JSON) inside a script's own transaction is part of that transaction: it
// commits with it, a ROLLBACK undoes it, and its failure rolls the transaction back; the log says which, and no entry
// is left pending for the next open to call interrupted.

#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/korvel_process.h"
#include "support/script_project.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

TEST(CommandInTransactionBatchTest, AnImportInsideATransactionEndsWithIt) {
    QTemporaryDir dir;
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QByteArray many = "[";
    for (int i = 0; i < 50000; ++i)
        many.append(i ? "," : "").append("{\"Id\": \"").append(QByteArray::number(i)).append("\"}");
    const QString good = write("good.json", many + "]");
    const QString cut = write("cut.json", many + ",{\"Id\": "); // the load fails at its end, rows already in
    const auto import = [](const QString &file) {
        return QString("IMPORT JSON INTO \"J\" FROM CONFIG '{\"filePath\":\"%1\",\"tableName\":\"J\",\"columnNames\":"
                       "[\"Id\"],\"columnTypes\":[\"string\"]}'")
            .arg(file);
    };
    const QString importLine = import(good).section('\n', 0, 0);
    const struct {
        const char *name;
        QString body;
        int code;
        QString log;    // status and first words of each entry, in order
        QString tables; // what the project holds, and what the table metadata lists
    } cases[] = {
        {"commits",
         "BEGIN; CREATE TABLE b AS SELECT 1 x; " + import(good) +
             "; CREATE TABLE c AS SELECT count(*) n FROM J; COMMIT;",
         0, "success BEGIN|success CREATE|success IMPORT|success CREATE|success COMMIT", "J,b,c | J,b,c"},
        {"rolls back", "BEGIN; CREATE TABLE b AS SELECT 1 x; " + import(good) + "; ROLLBACK;", 0,
         "rolled back BEGIN|rolled back CREATE|rolled back IMPORT|success ROLLBACK", " | "},
        {"fails inside",
         "BEGIN; CREATE TABLE b AS SELECT 1 x; " + import(cut) + "; CREATE TABLE c AS SELECT 2 y; COMMIT;", 5,
         "rolled back BEGIN|rolled back CREATE|error IMPORT|success ROLLBACK", " | "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString project = dir.filePath(QString(c.name) + ".kto");
        kto::test::writeProjectWithScript(project, c.body);
        kto::test::KorvelProcess run(dir.path(), kto::test::KorvelProcess::Kind::batch,
                                     {project, "--run-script", "Load", "--batch"});
        EXPECT_EQ(run.finish(), c.code) << run.output().toStdString();
        EXPECT_FALSE(run.output().contains("TransactionContext")) << run.output().toStdString();
        DuckDbManager manager;
        manager.openProject(project);
        EXPECT_TRUE(manager.takeOpenWarnings().isEmpty()) << "nothing was left pending";
        const auto one = [&](const QString &sql) { return manager.query(sql).first().values().first().toString(); };
        // In the order the log viewer shows them: an entry the COMMIT writes again inside its transaction keeps its
        // time but takes a new id.
        EXPECT_EQ(one("SELECT string_agg(status || ' ' || split_part(command_text, ' ', 1), '|' ORDER BY ts_utc, "
                      "log_id) FROM kto_meta.command_log")
                      .toStdString(),
                  c.log.toStdString());
        EXPECT_EQ((one("SELECT coalesce(string_agg(table_name, ',' ORDER BY table_name), '') FROM duckdb_tables() "
                       "WHERE schema_name = 'main'") +
                   " | " +
                   one("SELECT coalesce(string_agg(table_name, ',' ORDER BY table_name), '') FROM "
                       "kto_meta.table_metadata"))
                      .toStdString(),
                  c.tables.toStdString());
        if (c.code == 5) {
            EXPECT_TRUE(one("SELECT error_message FROM kto_meta.command_log WHERE command_text = 'BEGIN'")
                            .startsWith("Rolled back: its transaction failed at \"" + importLine.left(40)))
                << one("SELECT error_message FROM kto_meta.command_log WHERE command_text = 'BEGIN'").toStdString();
        }
        manager.closeProject();
    }
}

} // namespace
