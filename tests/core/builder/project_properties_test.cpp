// Project properties figures and compaction on real project files, an interrupted compaction among them.

#include "../project/project_fixture.h"
#include "builder/project_properties.h"
#include "engine/duckdb_exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <cmath>

using namespace kto;
using kto::testing::ProjectFixture;

// Pure conversions, with no project file involved. Units count in powers of 1024 whether written
// KB or KiB, so "512 KB" is 512 * 1024 = 524288 bytes and "1.5 GiB" is 1.5 * 1073741824. A number
// without a unit, a unit without a number, a negative size and an unknown unit all give no value
// rather than zero.
TEST(ProjectPropertiesFigures, SizesTextsAndIntegers) {
    struct SizeCase {
        QVariant value;
        std::optional<qint64> bytes;
    } sizes[] = {
        {"1.5 GiB", qint64(1610612736)},
        {"512 KB", qint64(524288)},
        {"512KB", qint64(524288)},
        {" 3 bytes ", qint64(3)},
        {"2 tib", qint64(2199023255552)},
        {"1.25MB", qint64(1310720)},
        {"12.3 PB", std::nullopt},
        {"12", std::nullopt},
        {"", std::nullopt},
        {QVariant(), std::nullopt},
        {"MB", std::nullopt},
        {"-1 MB", std::nullopt},
    };
    for (const SizeCase &c : sizes)
        EXPECT_EQ(parseHumanReadableSizeToBytes(c.value), c.bytes) << c.value.toString().toStdString();

    // Looser than the size parser: text keeps its digits and drops the rest, so "12.3 PB" becomes
    // 123 and "1,024" becomes 1024. Floating values are cut toward zero, 7.9 to 7 and -7.9 to -7.
    // Text without digits, NaN, a null variant and a bool have no number.
    struct IntCase {
        QVariant value;
        std::optional<qint64> number;
    } ints[] = {
        {42, qint64(42)},
        {qint64(1) << 40, qint64(1) << 40},
        {7.9, qint64(7)},
        {-7.9, qint64(-7)},
        {"12.3 PB", qint64(123)},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {"1,024", qint64(1024)},
        {QVariant(), std::nullopt},
        {QVariant(true), std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const IntCase &c : ints)
        EXPECT_EQ(sizeToInt(c.value), c.number) << c.value.toString().toStdString();

    // The unit is chosen from the byte count before rounding: one byte below 1 GiB is still shown
    // in MB, where 1023.999999 rounds to "1024.00". Negative counts are shown as zero.
    struct FormatCase {
        qint64 bytes;
        const char *text;
    } formats[] = {{0, "0.00 MB"},
                   {-5, "0.00 MB"},
                   {1073741824, "1.00 GB"},
                   {1073741823, "1024.00 MB"},
                   {1048576 * 3 / 2, "1.50 MB"},
                   {qint64(5) * 1073741824 / 2, "2.50 GB"}};
    for (const FormatCase &c : formats)
        EXPECT_EQ(formatBytes(c.bytes), c.text) << c.bytes;

    // Each share is its part of the sum, 3 / (3 + 1) = 0.75. A sum of zero must give two zeros
    // instead of a division by zero.
    EXPECT_EQ(donutFractions(0, 0), (DonutFractions{0, 0}));
    EXPECT_EQ(donutFractions(3, 1), (DonutFractions{0.75, 0.25}));
    EXPECT_EQ(donutFractions(5, 0), (DonutFractions{1, 0}));
}

namespace {

class ProjectCompactionTest : public ProjectFixture {
protected:
    // A project whose file holds the blocks of a large dropped table beside a small table and metadata rows.
    void fillAndDrop(int rows = 1500000) {
        // Two md5 texts make 64 hex characters a row that hardly compress, so the table takes up
        // real blocks; repeated text would shrink to almost nothing and leave little to reclaim.
        manager.execute(
            "CREATE TABLE big AS SELECT range AS id, md5(range::VARCHAR) || md5((range * 7)::VARCHAR) AS payload "
            "FROM range(" +
            QString::number(rows) + ")");
        manager.execute("CREATE TABLE keep AS SELECT range AS id, 'row ' || range AS label FROM range(1000)");
        manager.execute("CREATE VIEW keep_view AS SELECT id FROM keep WHERE id < 10");
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f1', 'Kept flow', '{}')");
        // The first checkpoint puts the big table's blocks into the project file. Without it the
        // rows might never get there, and the drop would free nothing. The second one, after the
        // drop, records those blocks as free.
        manager.execute("CHECKPOINT");
        manager.execute("DROP TABLE big");
        manager.execute("CHECKPOINT");
    }
    // A comparable snapshot of the project: one "table=count" entry for each table in name order,
    // then the flow's name, the view's count and the sum of the ids. It reads keep, keep_view and
    // flow f1 by name, so fillAndDrop() has to run first.
    QStringList contents() {
        QStringList out;
        for (const ResultRow &row :
             manager.query("SELECT schema_name || '.' || table_name AS t, estimated_size FROM duckdb_tables() "
                           "WHERE database_name = current_database() ORDER BY 1")) {
            const QString table = row.value("t").toString();
            if (table == "kto_meta.write_ahead_log_marks")
                continue; // written afresh by each open, the reopen after a compaction too
            // Counted exactly, since an estimated size could differ after a rebuild with no row
            // lost.
            const QString count = scalar("SELECT count(*) FROM " + table).toString();
            out << table + "=" + count;
        }
        out << "flow=" + scalar("SELECT name FROM kto_meta.flows WHERE flow_id = 'f1'").toString();
        out << "view=" + scalar("SELECT count(*) FROM keep_view").toString();
        out << "sum=" + scalar("SELECT sum(id) FROM keep").toString();
        return out;
    }
};

} // namespace

TEST_F(ProjectCompactionTest, FiguresOfAnOpenProjectLeaveItOpen) {
    const DatabaseSizeStats stats = loadDatabaseSizeStats(manager, path);
    EXPECT_EQ(stats.databasePath, manager.projectPath());
    EXPECT_GT(stats.usedBytes, 0);
    // Not an equality: the file may also hold bytes that are counted neither as used nor as free.
    EXPECT_GE(stats.totalBytes, stats.usedBytes + stats.freeBytes);
    EXPECT_TRUE(manager.isOpen());

    // The same call on a closed project has to open it for itself and leave the manager as it
    // found it.
    manager.closeProject();
    const DatabaseSizeStats closed = loadDatabaseSizeStats(manager, path);
    EXPECT_GT(closed.totalBytes, 0);
    EXPECT_FALSE(manager.isOpen()) << "opened for the figures, closed again";
}

TEST_F(ProjectCompactionTest, GivesBackTheSpaceOfADroppedTableAndKeepsEverythingElse) {
    fillAndDrop();
    const QStringList expected = contents();
    const DatabaseSizeStats before = loadDatabaseSizeStats(manager, path);
    const qint64 fileBefore = QFileInfo(path).size();
    // An assertion that stops the test, because without at least 10 MiB of free blocks the
    // shrinking checked below would prove nothing.
    ASSERT_GT(before.freeBytes, 10 * 1048576) << "the dropped table's blocks are free";

    // Stale left-overs of an interrupted attempt are cleared first.
    QFile stale(compactionCopyPath(path));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("partial");
    stale.close();

    // The callback tells whether a run is going on; false lets the compaction proceed.
    const CompactionOutcome outcome = compactProjectDatabase(manager, path, before, [] { return false; });
    const qint64 fileAfter = QFileInfo(path).size();
    std::printf("compaction: file %lld -> %lld bytes (figures %lld -> %lld, rebuilt=%d)\n", (long long)fileBefore,
                (long long)fileAfter, (long long)outcome.before.totalBytes, (long long)outcome.after.totalBytes,
                outcome.rebuilt);
    EXPECT_LT(fileAfter, fileBefore / 4);
    EXPECT_GT(outcome.reclaimedBytes, 0);
    EXPECT_EQ(outcome.reclaimedBytes, outcome.before.totalBytes - outcome.after.totalBytes);
    EXPECT_TRUE(manager.isOpen()) << "the builder finds its project open again";
    EXPECT_EQ(contents(), expected);
    EXPECT_FALSE(QFileInfo::exists(compactionCopyPath(path)));
    EXPECT_TRUE(compactionNotice(outcome).startsWith("Compaction completed. "));

    // A second run has nothing left to give back and does not rebuild again.
    const CompactionOutcome again = compactProjectDatabase(manager, path, outcome.after, [] { return false; });
    // Fails only if a rebuild took place and also gave back more than 1 MiB, so small shifts in
    // the figures are tolerated.
    EXPECT_FALSE(again.rebuilt && again.reclaimedBytes > 1048576);
    EXPECT_EQ(contents(), expected);
}

TEST_F(ProjectCompactionTest, RefusedWhileARunGoes) {
    fillAndDrop(100000);
    const qint64 fileBefore = QFileInfo(path).size();
    const DatabaseSizeStats before = loadDatabaseSizeStats(manager, path);
    // The callback now reports a run, so the call must throw before it touches the file; the size
    // and the open state below show that nothing moved.
    EXPECT_THROW(compactProjectDatabase(manager, path, before, [] { return true; }), ProjectCompactionError);
    EXPECT_EQ(QFileInfo(path).size(), fileBefore);
    EXPECT_TRUE(manager.isOpen());
}

// Run only as the child of the interruption test below: compacts the file that the environment names.
TEST(DISABLED_ProjectCompactionChild, CompactsTheNamedFile) {
    // The path arrives through the environment because the parent starts this same test program,
    // whose arguments are taken up by the test filter.
    const QString path = qEnvironmentVariable("KTO_COMPACT_CHILD_PATH");
    ASSERT_FALSE(path.isEmpty());
    DuckDbManager manager;
    manager.openProject(path);
    const DatabaseSizeStats before = loadDatabaseSizeStats(manager, path);
    compactProjectDatabase(manager, path, before, [] { return false; });
    manager.closeProject();
}

TEST_F(ProjectCompactionTest, AKillDuringCompactionLeavesAProjectThatOpens) {
    fillAndDrop(600000);
    const QStringList expected = contents();
    // Closed so that the file on disk is complete before it is copied, and so that the child
    // process can open it: DuckDB does not let a second process write to a database that is
    // already open.
    manager.closeProject();
    const QString original = dir.filePath("original.kto");
    ASSERT_TRUE(QFile::copy(path, original));

    // Kill points: as soon as the copy appears, while it grows, and at a few moments after the start.
    const QList<int> delaysMs{-1, -2, 150, 400};
    int killedMidway = 0;
    for (int delay : delaysMs) {
        SCOPED_TRACE(delay);
        // Every round starts from the untouched original. QFile::copy does not overwrite, so the
        // old project has to go first, and a copy or log left by the previous kill would trigger
        // the wait below too early.
        QFile::remove(path);
        QFile::remove(compactionCopyPath(path));
        QFile::remove(compactionCopyPath(path) + ".wal");
        ASSERT_TRUE(QFile::copy(original, path));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KTO_COMPACT_CHILD_PATH", path);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_ProjectCompactionChild.*"});
        ASSERT_TRUE(child.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        const QString copy = compactionCopyPath(path);
        // Polls every 2 ms until this round's kill point: -1 waits for the copy to exist, -2 for
        // it to pass 1 MiB, and other values for that many milliseconds. The 20 second limit keeps
        // a copy that never appears from hanging the test.
        while (child.state() == QProcess::Running && clock.elapsed() < 20000) {
            const bool copyThere = QFileInfo::exists(copy);
            if ((delay == -1 && copyThere) || (delay == -2 && copyThere && QFileInfo(copy).size() > 1048576) ||
                (delay >= 0 && clock.elapsed() >= delay))
                break;
            QThread::msleep(2);
        }
        // The child may have finished before its kill point. Only real kills are counted, and a
        // finished round still has to pass the content check.
        if (child.state() == QProcess::Running) {
            std::printf("killed after %lld ms, copy %s\n", (long long)clock.elapsed(),
                        QFileInfo::exists(copy) ? qPrintable(QString::number(QFileInfo(copy).size()) + " bytes")
                                                : "absent");
            child.kill();
            ++killedMidway;
        }
        // The process must be gone before the project is opened here, or its hold on the file
        // could make the opening fail.
        child.waitForFinished();

        // The project opens and holds what it held, whichever file the path names now.
        manager.openProject(path);
        EXPECT_EQ(contents(), expected);
        manager.closeProject();
    }
    // Guards against a test that passes without interrupting anything: at least two of the four
    // rounds must have killed a running child.
    EXPECT_GE(killedMidway, 2) << "the child finished before most kill points";
}
