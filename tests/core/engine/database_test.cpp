#include "engine/database.h"
#include "platform/cpu_count.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <thread>
#include <tuple>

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

TEST_F(DatabaseTest, ReportsTheFetchedLibraryVersion) { EXPECT_EQ(Database::libraryVersion(), "v1.4.5"); }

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

// Every engine type reads as the engine's own text, as a cast to VARCHAR spells it, and as a value of its
// kind; a NULL of any type reads as NULL, never as a value or as an empty text of a value.
TEST_F(DatabaseTest, EveryTypeReadsAsTheEnginesOwnTextAndNullAsNull) {
    conn->execute("CREATE TYPE mood AS ENUM ('sad', 'happy')");
    const struct {
        const char *literal;
        const char *text;
        QVariant value; // invalid: the text, as a QString
    } cases[]{
        {"true", "true", true},
        {"-7::TINYINT", "-7", qint64(-7)},
        {"300::SMALLINT", "300", qint64(300)},
        {"(-2147483648)::INTEGER", "-2147483648", qint64(-2147483648LL)},
        {"9007199254740993::BIGINT", "9007199254740993", qint64(9007199254740993LL)},
        {"255::UTINYINT", "255", qint64(255)},
        {"4294967295::UINTEGER", "4294967295", qint64(4294967295LL)},
        {"18446744073709551615::UBIGINT", "18446744073709551615", quint64(18446744073709551615ULL)},
        {"170141183460469231731687303715884105727::HUGEINT", "170141183460469231731687303715884105727",
         1.7014118346046923e38},
        {"12::UHUGEINT", "12", 12.0},
        {"2.5::FLOAT", "2.5", 2.5},
        {"1e20::DOUBLE", "1e+20", 1e20},
        {"0.1::DOUBLE", "0.1", 0.1},
        {"123.45::DECIMAL(5,2)", "123.45", 123.45},
        {"-1.5::DECIMAL(38,10)", "-1.5000000000", -1.5},
        {"12345678.9::DECIMAL(18,1)", "12345678.9", 12345678.9},
        {"'O''Brien 日本'", "O'Brien 日本", {}},
        {"'a' || chr(0) || 'b'", "a", {}}, // up to the NUL, which SQL text cannot hold
        {"'happy'::mood", "happy", {}},
        {"'\\x00ab'::BLOB", "\\x00ab", QByteArray("\0ab", 3)},
        {"DATE '2024-02-29'", "2024-02-29", QDate(2024, 2, 29)},
        {"TIME '12:00:01.5'", "12:00:01.5", QTime(12, 0, 1, 500)},
        {"TIMETZ '12:00:00+02'", "12:00:00+02", {}},
        {"TIMESTAMP '2024-02-29 13:45:07.25'", "2024-02-29 13:45:07.25",
         QDateTime(QDate(2024, 2, 29), QTime(13, 45, 7, 250), QTimeZone::utc())},
        {"TIMESTAMPTZ '2024-01-01 10:00:00+00'", "2024-01-01 10:00:00+00",
         QDateTime(QDate(2024, 1, 1), QTime(10, 0), QTimeZone::utc())},
        {"TIMESTAMP_S '2024-01-01 00:00:01'", "2024-01-01 00:00:01", {}},
        {"TIMESTAMP_MS '2024-01-01 00:00:01.5'", "2024-01-01 00:00:01.5", {}},
        {"TIMESTAMP_NS '2024-01-01 00:00:00.123456789'", "2024-01-01 00:00:00.123456789", {}},
        {"INTERVAL '1 year 2 days 03:04:05'", "1 year 2 days 03:04:05", {}},
        {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::UUID", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", {}},
        {"'101'::BIT", "101", {}},
        {"-123456789012345678901234567890::BIGNUM", "-123456789012345678901234567890", {}},
        {"123456789012345678901234567890::BIGNUM", "123456789012345678901234567890", {}},
        {"[1, 2]", "[1, 2]", {}},
        {"['it''s', NULL, '']", "['it\\'s', NULL, '']", {}},
        {"{'a': 1, 'b': 'x y'}", "{'a': 1, 'b': x y}", {}},
        {"MAP {'k': 1, 'j': NULL}", "{k=1, j=NULL}", {}},
        {"MAP {[1]: {'x': 2}}", "{[1]={'x': 2}}", {}},
        {"[1, 2, 3]::INTEGER[3]", "[1, 2, 3]", {}},
        {"union_value(str := 'hi')::UNION(num INTEGER, str VARCHAR)", "hi", {}},
        {"[{'k': [DATE '2024-02-29']}]", "[{'k': [2024-02-29]}]", {}},
        {"['happy'::mood, NULL]", "[happy, NULL]", {}},
        {"'b'::ENUM('a', 'it''s', 'b')", "b", {}},
        {"{'Mixed Case': 1, 'x\"y': [2.5::DECIMAL(4,1)]}", "{'Mixed Case': 1, 'x\"y': [2.5]}", {}},
        {"MAP {'k': [1, 2]::INTEGER[2]}", "{k=[1, 2]}", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.literal);
        // The value, a NULL of its type and the engine's cast of the value to text.
        Result r = conn->query(
            QString(
                "SELECT v, CASE WHEN false THEN v END AS n, CAST(v AS VARCHAR), typeof(v) FROM (SELECT %1 AS v) AS t")
                .arg(c.literal));
        ASSERT_EQ(r.rowCount(), 1);
        EXPECT_FALSE(r.isNull(0, 0));
        EXPECT_EQ(r.column(1).type, r.column(0).type);
        EXPECT_TRUE(r.isNull(0, 1));
        EXPECT_EQ(r.text(0, 1), QString());
        EXPECT_TRUE(r.value(0, 1).isNull());
        EXPECT_EQ(r.text(0, 0), c.text);
        if (!QString(c.literal).startsWith("TIMESTAMPTZ")) // the cast follows the session's time zone
            EXPECT_EQ(r.text(0, 0), r.text(0, 2));
        EXPECT_EQ(r.value(0, 0), c.value.isValid() ? c.value : QVariant(QString(c.text)));
        EXPECT_EQ(r.row(0).first(), r.value(0, 0));
        // Field types are spelled into casts and column definitions, so the name must be the engine's own.
        EXPECT_EQ(r.column(0).typeName, r.text(0, 3));
    }
}

// Rows past the first chunk of the engine's answer, read in any order, are the rows asked for.
TEST_F(DatabaseTest, RowsOfEveryChunkReadInAnyOrder) {
    Result r = conn->query("SELECT range AS i, CASE WHEN range % 3 = 0 THEN NULL ELSE [range, range + 1] END AS l, "
                           "'R' || range AS s FROM range(5000)");
    ASSERT_EQ(r.rowCount(), 5000);
    for (const qint64 row : {4999, 0, 2048, 2047, 4097, 1, 4999}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(r.value(row, 0).toLongLong(), row);
        EXPECT_EQ(r.isNull(row, 1), row % 3 == 0);
        EXPECT_EQ(r.text(row, 1), row % 3 == 0 ? QString() : QString("[%1, %2]").arg(row).arg(row + 1));
        EXPECT_EQ(r.text(row, 2), QString("R%1").arg(row));
    }
    EXPECT_TRUE(r.isNull(5000, 0)) << "a row past the end reads as NULL";
    EXPECT_TRUE(r.value(0, 3).isNull()) << "so does a column past the end";
}

// A table as wide as a workbook's widest sheet (16,384 columns) copies a page of its rows: the engine's
// 1.4.4 ended the whole process on this statement (a division by zero in its row-group sizing).
TEST_F(DatabaseTest, APageOfAWorkbookWideTableCopiesIntoANewTable) {
    QStringList columns;
    for (int i = 1; i <= 16384; ++i)
        columns << QString("'v%1' AS c%1").arg(i);
    conn->execute("CREATE TABLE t AS SELECT " + columns.join(", ") + " FROM range(3)");
    conn->execute("CREATE TABLE w2 AS SELECT * FROM t LIMIT 100 OFFSET 0");
    Result r = conn->query("SELECT count(*), max(c16384) FROM w2");
    EXPECT_EQ(r.value(0, 0).toLongLong(), 3);
    EXPECT_EQ(r.text(0, 1), "v16384");
    conn->execute("DROP TABLE w2; DROP TABLE t"); // spares the closing checkpoint a wide write
}

// The common types are spelt here rather than by the engine, for speed: over a spread of values, each
// spelling is the engine's own cast to text.
TEST_F(DatabaseTest, CommonTypesSpellEveryValueAsTheEngineCastsIt) {
    const char *expressions[]{
        "(range * 7919 % 100003 - 50000) * pow(10, range % 44 - 22)",
        "((range * 7919 % 100003 - 50000) * pow(10, range % 30 - 15))::FLOAT",
        "(range * 7919 % 1000003 - 500000)::DECIMAL(18,4) / 1000",
        "((range * 7919) % 100000000000 - 50000000000)::DECIMAL(38,6) * 100000000",
        "(range % 7 - 3)::DECIMAL(3,1) / 10",
        "DATE '0001-01-01' + (range * 997 % 3652000)::INTEGER",
        "TIMESTAMP '1900-01-01' + to_microseconds(range * 79193137 * (range % 3 + 1))",
        "TIME '00:00:00' + to_microseconds(range * 8640000000 // 3000 + range % 7 * 10)",
        "[1e16, -0.0::DOUBLE, 'nan'::DOUBLE, 'inf'::DOUBLE, 5e-324][range % 5 + 1]",
    };
    for (const char *expression : expressions) {
        SCOPED_TRACE(expression);
        Result r =
            conn->query(QString("SELECT v, CAST(v AS VARCHAR) FROM (SELECT %1 AS v FROM range(3000))").arg(expression));
        ASSERT_EQ(r.rowCount(), 3000);
        int wrong = 0;
        for (qint64 row = 0; row < r.rowCount() && wrong < 3; ++row)
            if (r.text(row, 0) != r.text(row, 1)) {
                ++wrong;
                ADD_FAILURE() << r.text(row, 0).toStdString() << " where the engine writes "
                              << r.text(row, 1).toStdString();
            }
    }
    // A DECIMAL's value is the engine's cast of it to DOUBLE, to the last bit.
    for (const char *decimal : {"DECIMAL(4,1)", "DECIMAL(9,4)", "DECIMAL(18,6)", "DECIMAL(38,10)"}) {
        SCOPED_TRACE(decimal);
        Result r =
            conn->query(QString("SELECT v, CAST(v AS DOUBLE) FROM (SELECT ((range * 7919 % 1999 - 999) / 7.0)::%1 AS v "
                                "FROM range(3000))")
                            .arg(decimal));
        int wrong = 0;
        for (qint64 row = 0; row < r.rowCount() && wrong < 3; ++row)
            if (r.value(row, 0).toDouble() != r.value(row, 1).toDouble()) {
                ++wrong;
                ADD_FAILURE() << r.text(row, 0).toStdString();
            }
    }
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

// The engine reads a statement up to its first NUL character: a text holding one (a file name with a NUL typed or
// pasted into it) is refused whole by every way a statement goes in, instead of running the part before the NUL.
TEST_F(DatabaseTest, AStatementHoldingANulCharacterIsRefusedWhole) {
    const QString cut =
        QStringLiteral("CREATE TABLE kept AS SELECT 1 AS x") + QChar(0) + QStringLiteral(" WHERE false");
    const std::function<void()> ways[] = {
        [&] { conn->query(cut); },
        [&] { conn->prepare(cut).execute(); },
        [&] { conn->statementCount(cut); },
        [&] { conn->executeKept(cut, {}); },
    };
    for (const auto &way : ways) {
        try {
            way();
            ADD_FAILURE() << "the text before the NUL ran";
        } catch (const DuckDbException &error) {
            EXPECT_TRUE(error.message().contains("holds a NUL character (at position 35)"))
                << error.message().toStdString();
        }
    }
    EXPECT_EQ(conn->query("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'kept'").value(0, 0).toLongLong(),
              0);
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

// A table is found by name as the engine binds it; a view, another schema's table, a table of another
// database and a missing one are none.
TEST_F(DatabaseTest, ATablesColumnsAreLookedUpByItsName) {
    conn->execute("CREATE SCHEMA meta");
    conn->execute("CREATE TABLE meta.\"Flows\" (flow_id VARCHAR, \"Name \"\"A\"\"\" VARCHAR, n INTEGER)");
    conn->execute("CREATE VIEW main.flows_view AS SELECT 1 AS x");
    conn->execute("CREATE TABLE main.sales (id INTEGER)");
    conn->execute("ATTACH ':memory:' AS other");
    conn->execute("CREATE TABLE other.main.elsewhere (id INTEGER)");
    using Case = std::tuple<const char *, const char *, std::optional<QStringList>>;
    for (const auto &[schema, table, columns] :
         std::initializer_list<Case>{{"meta", "Flows", QStringList{"flow_id", "Name \"A\"", "n"}},
                                     {"META", "flows", QStringList{"flow_id", "Name \"A\"", "n"}},
                                     {"main", "sales", QStringList{"id"}},
                                     {"main", "flows_view", std::nullopt},
                                     {"main", "Flows", std::nullopt},
                                     {"meta", "sales", std::nullopt},
                                     {"main", "elsewhere", std::nullopt},
                                     {"nowhere", "sales", std::nullopt}}) {
        SCOPED_TRACE(std::string(schema) + "." + table);
        EXPECT_EQ(conn->tableColumns(schema, table), columns);
    }
    // Within a transaction the lookup sees what it has made.
    conn->execute("BEGIN TRANSACTION");
    conn->execute("CREATE TABLE main.later (a INTEGER, b INTEGER)");
    EXPECT_EQ(conn->tableColumns("main", "later"), QStringList({"a", "b"}));
    conn->execute("ROLLBACK");
    EXPECT_EQ(conn->tableColumns("main", "later"), std::nullopt);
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
