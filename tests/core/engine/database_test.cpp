#include "engine/database.h"
#include "platform/cpu_count.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <sched.h>
#include <thread>

using namespace kto;

namespace {

class DatabaseTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<Database> db;
    std::unique_ptr<Connection> conn;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db = std::make_unique<Database>(dir.filePath("test.duckdb"));
        conn = std::make_unique<Connection>(*db);
    }
};

TEST_F(DatabaseTest, ReportsTheFetchedLibraryVersion) { EXPECT_EQ(Database::libraryVersion(), "v1.4.4"); }

// The header's storage version: 64 is the format of 0.10, whose index lists make every commit after a
// checkpoint cost in proportion to a table's rows under one key; 65 is that of 1.2.
TEST_F(DatabaseTest, ANewFileIsWrittenInTheNewerStorageFormat) {
    conn->execute(QStringLiteral("CREATE TABLE t AS SELECT 1 AS a"));
    conn->execute(QStringLiteral("CHECKPOINT"));
    conn.reset();
    db.reset();
    QFile file(dir.filePath("test.duckdb"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.read(20);
    ASSERT_EQ(header.mid(8, 4), QByteArray("DUCK"));
    quint64 version = 0;
    std::memcpy(&version, header.constData() + 12, sizeof version);
    EXPECT_GE(version, 65U);
}

TEST_F(DatabaseTest, TypedValuesRoundTripThroughAFile) {
    conn->execute("CREATE TABLE t (i INTEGER, b BIGINT, d DECIMAL(18,2), f DOUBLE, s VARCHAR, dt DATE, "
                  "ts TIMESTAMP, ok BOOLEAN, n INTEGER)");
    const QString text = QString::fromUtf8("O'Brien \"q\" Ærø 日本 🎉");
    const QDateTime ts(QDate(2024, 2, 29), QTime(13, 45, 7, 250), QTimeZone::utc());
    conn->prepare("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bindAll({42, Q_INT64_C(-9007199254740993), 12345.67, 0.1, text, QDate(2024, 2, 29), ts, true, QVariant()})
        .execute();
    db.reset(); // reopen: the values must come back from the file, not from a cache
    conn.reset();
    db = std::make_unique<Database>(dir.filePath("test.duckdb"));
    conn = std::make_unique<Connection>(*db);

    Result r = conn->query("SELECT * FROM t");
    ASSERT_EQ(r.rowCount(), 1);
    ASSERT_EQ(r.columnCount(), 9);
    EXPECT_EQ(r.column(0).name, "i");
    EXPECT_EQ(r.column(0).type, DUCKDB_TYPE_INTEGER);
    EXPECT_EQ(r.column(2).typeName, "DECIMAL(18,2)");
    EXPECT_EQ(r.column(6).type, DUCKDB_TYPE_TIMESTAMP);

    EXPECT_EQ(r.value(0, 0).toLongLong(), 42);
    EXPECT_EQ(r.value(0, 1).toLongLong(), Q_INT64_C(-9007199254740993));
    EXPECT_DOUBLE_EQ(r.value(0, 2).toDouble(), 12345.67);
    EXPECT_EQ(r.text(0, 2), "12345.67");
    EXPECT_DOUBLE_EQ(r.value(0, 3).toDouble(), 0.1);
    EXPECT_EQ(r.value(0, 4).toString(), text);
    EXPECT_EQ(r.value(0, 5).toDate(), QDate(2024, 2, 29));
    EXPECT_EQ(r.value(0, 6).toDateTime(), ts);
    EXPECT_EQ(r.value(0, 7).typeId(), QMetaType::Bool);
    EXPECT_TRUE(r.value(0, 7).toBool());
    EXPECT_TRUE(r.isNull(0, 8));
    EXPECT_TRUE(r.value(0, 8).isNull());
}

TEST_F(DatabaseTest, AppenderWritesRowsOfMixedTypes) {
    conn->execute("CREATE TABLE a (id BIGINT, name VARCHAR, day DATE, amount DOUBLE)");
    {
        Appender app(*conn, "a");
        for (int i = 0; i < 1000; ++i) {
            app.append(i).append(i % 2 ? QVariant() : QVariant(QString("n%1").arg(i)));
            app.append(QDate(2020, 1, 1).addDays(i)).append(i * 1.5);
            app.endRow();
        }
        app.close();
    }
    Result r = conn->query("SELECT count(*), count(name), max(day), sum(amount) FROM a");
    EXPECT_EQ(r.value(0, 0).toLongLong(), 1000);
    EXPECT_EQ(r.value(0, 1).toLongLong(), 500);
    EXPECT_EQ(r.value(0, 2).toDate(), QDate(2020, 1, 1).addDays(999));
    EXPECT_DOUBLE_EQ(r.value(0, 3).toDouble(), 1.5 * 999 * 1000 / 2);
}

TEST_F(DatabaseTest, FailuresCarryTheEnginesMessage) {
    try {
        conn->execute("SELECT * FROM no_such_table");
        FAIL() << "expected an exception";
    } catch (const DuckDbException &e) {
        EXPECT_TRUE(e.message().contains("no_such_table")) << e.message().toStdString();
        EXPECT_TRUE(e.toString().startsWith("DuckDbException: "));
    }
    EXPECT_THROW(Appender(*conn, "missing"), DuckDbException);
    conn->execute("CREATE TABLE one (x INTEGER NOT NULL)");
    EXPECT_THROW(conn->prepare("INSERT INTO one VALUES (?)").bind(1, QVariant()).execute(), DuckDbException);
}

TEST_F(DatabaseTest, PrepareRefusesMoreThanOneStatement) {
    conn->execute("CREATE TABLE victim (x INTEGER)");
    EXPECT_THROW(conn->prepare("SELECT 1; DROP TABLE victim"), DuckDbException);
    EXPECT_EQ(conn->query("SELECT count(*) FROM victim").value(0, 0).toLongLong(), 0);
}

TEST_F(DatabaseTest, BoundTextIsNeverSql) {
    conn->execute("CREATE TABLE names (n VARCHAR)");
    const QString hostile = "x'); DROP TABLE names; --";
    conn->prepare("INSERT INTO names VALUES (?)").bind(1, hostile).execute();
    EXPECT_EQ(conn->query("SELECT n FROM names").value(0, 0).toString(), hostile);
}

// A kept statement must follow its table through every change of the catalog, never write by a stale plan.
TEST_F(DatabaseTest, AKeptStatementFollowsItsTableThroughCatalogChanges) {
    const QString insert = "INSERT INTO log (id, note) VALUES (?, ?)";
    const auto rows = [this] { return conn->query("SELECT id, note FROM log ORDER BY id"); };
    conn->execute("CREATE TABLE log (id BIGINT PRIMARY KEY, note VARCHAR)");
    EXPECT_EQ(conn->executeKept(insert, {1, "first"}).rowsChanged(), 1);
    conn->execute("ALTER TABLE log ADD COLUMN extra VARCHAR DEFAULT 'x'");
    conn->executeKept(insert, {2, "after a new column"});
    EXPECT_EQ(conn->query("SELECT extra FROM log WHERE id = 2").value(0, 0).toString(), "x");

    conn->execute("DROP TABLE log");
    EXPECT_THROW(conn->executeKept(insert, {3, "no table"}), DuckDbException);
    conn->execute("CREATE TABLE log (note VARCHAR, id BIGINT)"); // the columns in the other order
    conn->executeKept(insert, {4, "table made again"});
    Result again = rows();
    ASSERT_EQ(again.rowCount(), 1);
    EXPECT_EQ(again.value(0, 0).toLongLong(), 4);
    EXPECT_EQ(again.value(0, 1).toString(), "table made again");

    // What a kept statement wrote goes with a rollback, and the statement stays usable after it.
    conn->execute("BEGIN TRANSACTION");
    conn->executeKept(insert, {5, "rolled back"});
    conn->execute("ROLLBACK");
    EXPECT_EQ(rows().rowCount(), 1);
    conn->executeKept(insert, {6, "kept after the rollback"});
    EXPECT_EQ(rows().rowCount(), 2);
}

TEST_F(DatabaseTest, ExtensionsAreNeitherInstalledNorLoadedBehindTheUsersBack) {
    Result r = conn->query("SELECT current_setting('autoinstall_known_extensions'), "
                           "current_setting('autoload_known_extensions'), "
                           "current_setting('allow_unsigned_extensions')");
    EXPECT_FALSE(r.value(0, 0).toBool());
    EXPECT_FALSE(r.value(0, 1).toBool());
    EXPECT_FALSE(r.value(0, 2).toBool());
}

TEST_F(DatabaseTest, InterruptFromAnotherThreadStopsALongQuery) {
    std::atomic<bool> finished{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        conn->interrupt();
    });
    const auto start = std::chrono::steady_clock::now();
    try {
        conn->query("SELECT count(*) FROM range(100000000000) a, range(1000) b WHERE a.range * b.range = 7");
        finished = true;
    } catch (const DuckDbException &e) {
        EXPECT_TRUE(e.message().contains("INTERRUPT", Qt::CaseInsensitive)) << e.message().toStdString();
        EXPECT_TRUE(e.wasInterrupted());
    }
    stopper.join();
    EXPECT_FALSE(finished);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The connection stays usable after an interrupt.
    EXPECT_EQ(conn->query("SELECT 7").value(0, 0).toLongLong(), 7);
}

// The calling thread's processors narrowed to the first `count` it may run on, as `taskset` does for a
// process, until the end of the scope.
class NarrowedAffinity {
public:
    explicit NarrowedAffinity(int count) {
        CPU_ZERO(&saved_);
        EXPECT_EQ(sched_getaffinity(0, sizeof saved_, &saved_), 0);
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < count; ++cpu)
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &narrowed);
                ++kept;
            }
        EXPECT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    }
    ~NarrowedAffinity() { sched_setaffinity(0, sizeof saved_, &saved_); }
    NarrowedAffinity(const NarrowedAffinity &) = delete;
    NarrowedAffinity &operator=(const NarrowedAffinity &) = delete;

private:
    cpu_set_t saved_;
};

qint64 engineThreads(Database &db) {
    Connection conn(db);
    return conn.query("SELECT current_setting('threads')::BIGINT").value(0, 0).toLongLong();
}

// What the engine makes of the machine by itself, without the application's settings.
qint64 enginesOwnThreads() {
    duckdb_database raw = nullptr;
    EXPECT_EQ(duckdb_open(nullptr, &raw), DuckDBSuccess);
    duckdb_connection conn = nullptr;
    EXPECT_EQ(duckdb_connect(raw, &conn), DuckDBSuccess);
    duckdb_result result;
    EXPECT_EQ(duckdb_query(conn, "SELECT current_setting('threads')::BIGINT", &result), DuckDBSuccess);
    const qint64 threads = duckdb_value_int64(&result, 0, 0);
    duckdb_destroy_result(&result);
    duckdb_disconnect(&conn);
    duckdb_close(&raw);
    return threads;
}

// A process held to fewer processors than the machine has (taskset, a container's cpuset) runs as many
// engine threads as it has processors; the engine alone would start one per processor of the machine.
TEST(DatabaseThreads, TheEngineRunsAsManyThreadsAsTheProcessHasProcessors) {
    const qint64 ownThreads = enginesOwnThreads();
    const int available = availableCpuCount();
    {
        Database db;
        EXPECT_EQ(engineThreads(db), std::min<qint64>(available, ownThreads));
    }
    if (available < 2)
        GTEST_SKIP() << "this process runs on one processor only";
    for (const int cpus : {1, 2}) {
        if (cpus >= available)
            continue;
        const NarrowedAffinity narrowed(cpus);
        EXPECT_EQ(availableCpuCount(), cpus);
        Database memory;
        EXPECT_EQ(engineThreads(memory), std::min<qint64>(cpus, ownThreads));
        QTemporaryDir dir;
        Database file(dir.filePath("narrow.duckdb"));
        EXPECT_EQ(engineThreads(file), std::min<qint64>(cpus, ownThreads)) << "a database file as well";
    }
}

} // namespace
