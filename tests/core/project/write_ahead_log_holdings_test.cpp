// What a write-ahead log is read to hold without applying it: the tables it makes, changes and removes, in any
// schema, as a user is told when the log is put aside.
#include "engine/database.h"
#include "project/write_ahead_log_guard.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kto {
namespace {

// A file whose last session ended without its checkpoint: what ran after `before` is only in its log.
QString logOf(const QTemporaryDir &dir, const QString &name, const QStringList &before, const QStringList &after) {
    const QString path = dir.filePath(name + ".kto");
    {
        Database engine(path);
        Connection conn(engine);
        for (const QString &statement : before)
            conn.execute(statement);
    }
    Database engine(path);
    Connection conn(engine);
    for (const QString &statement : after)
        conn.execute(statement);
    conn.execute("PRAGMA disable_checkpoint_on_shutdown");
    return path + ".wal";
}

TEST(WriteAheadLogHoldings, NamesTheTablesALogMakesChangesAndRemoves) {
    QTemporaryDir dir;
    struct Case {
        std::string name;
        QStringList before, after;
        QString holds;
    };
    const QList<Case> cases = {
        {"made, changed and removed, in two schemas",
         {"CREATE TABLE t (a INT)", "CREATE TABLE old AS SELECT 1 AS a"},
         {"CREATE TABLE w1 AS SELECT 5 AS b", "INSERT INTO t VALUES (2)", "CREATE SCHEMA s2",
          "CREATE TABLE s2.zz (q INT)", "DROP TABLE old"},
         "the new tables w1, s2.zz, changes to the table t, the removal of the table old"},
        {"rows deleted and updated",
         {"CREATE TABLE t AS SELECT range AS a FROM range(10)", "CREATE TABLE u AS SELECT 1 AS a"},
         {"DELETE FROM t WHERE a < 3", "UPDATE u SET a = 2"},
         "changes to the tables t, u"},
        {"nothing but a view", {"CREATE TABLE t (a INT)"}, {"CREATE VIEW v AS SELECT * FROM t"}, ""},
    };
    int n = 0;
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const QString wal = logOf(dir, QString("P%1").arg(++n), each.before, each.after);
        ASSERT_TRUE(QFile::exists(wal));
        EXPECT_EQ(writeAheadLogHoldings(wal), each.holds);
    }

    // Bytes that are no log hold nothing that can be named.
    QFile garbage(dir.filePath("garbage.wal"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, '\x7f'));
    garbage.close();
    EXPECT_EQ(writeAheadLogHoldings(garbage.fileName()), QString());
}

} // namespace
} // namespace kto
