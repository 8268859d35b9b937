#include "project/sql_logger.h"
#include "engine/database.h"
#include "project/table_metadata_registry.h"
#include "project_fixture.h"
#include "text/readable_message.h"
#include "support/engine_gate.h"
#include "support/slow_build.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QDir>
#include <QSet>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

class SqlLoggerTest : public ProjectFixture {
protected:
    void SetUp() override {
        ProjectFixture::SetUp();
        manager.execute("CREATE TABLE t AS SELECT * FROM (VALUES (1, 'a'), (2, 'b'), (3, 'c')) v(n, s)");
    }
    ResultRow lastLogRow() {
        const ResultRows rows = manager.query("SELECT * FROM kto_meta.command_log ORDER BY log_id DESC LIMIT 1");
        return rows.isEmpty() ? ResultRow() : rows.first();
    }
    qint64 logCount() { return scalar("SELECT count(*) FROM kto_meta.command_log").toLongLong(); }
    // Someone else's rows under the ids the next entry after `probe` could plan for the coming two seconds: the
    // next one in this millisecond, and the first of every millisecond after it.
    void takeTheIdsAfter(qint64 probe) {
        manager.execute("INSERT INTO kto_meta.command_log (log_id, ts_utc, engine, command_text, source, status) "
                        "SELECT id, now(), 'duckdb', 'foreign', 'elsewhere', 'success' FROM (SELECT ?::BIGINT + 1 AS "
                        "id UNION ALL SELECT (?::BIGINT // 1000 + i) * 1000 FROM range(1, 2000) t(i))",
                        {probe, probe});
    }
};

struct LoggedCase {
    const char *command;
    int rows;            // rows that come back
    qint64 rowCount;     // QueryResult.rowCount and rows_affected
    const char *summary; // nullptr: NULL
    bool hashed;
};

TEST_F(SqlLoggerTest, LoggedStatementsRunAsQueriesAndTheResultDecidesTheRows) {
    const LoggedCase cases[] = {
        {"   select n FROM t ORDER BY n", 3, 3, "3 rows affected", true},
        {"-- leading comment\nSELECT n FROM t", 3, 3, "3 rows affected", true},
        {"/* block */ SELECT 1 AS one", 1, 1, "1 rows affected", true},
        {"FROM t", 3, 3, "3 rows affected", true},
        {"VALUES (1), (2)", 2, 2, "2 rows affected", true},
        {"PRAGMA table_info('t')", 2, 2, "2 rows affected", true},
        {"SUMMARIZE t", 2, 2, "2 rows affected", true},
        {"SELECT n FROM t WHERE false", 0, 0, "0 rows returned", false},
        {"SELECT TIMESTAMP '2024-01-01 10:00:00' AS ts", 1, 1, "1 rows affected", false}, // no JSON form
        {"INSERT INTO t VALUES (4, 'd'), (5, 'e')", 0, 2, "2 rows affected", false},
        {"CREATE TABLE empty_one (a INTEGER)", 0, 0, nullptr, false},
    };
    for (const LoggedCase &c : cases) {
        SCOPED_TRACE(c.command);
        const QueryResult result = manager.runLoggedCommand("manual_entry", c.command);
        EXPECT_EQ(result.rows.size(), c.rows);
        EXPECT_EQ(result.rowCount, c.rowCount);
        const ResultRow log = lastLogRow();
        EXPECT_EQ(log.value("command_text").toString(), c.command);
        EXPECT_EQ(log.value("status").toString(), "success");
        EXPECT_EQ(log.value("source").toString(), "manual_entry");
        EXPECT_EQ(log.value("rows_affected").toLongLong(), c.rowCount);
        EXPECT_EQ(log.value("result_summary").isNull(), c.summary == nullptr);
        if (c.summary) {
            EXPECT_EQ(log.value("result_summary").toString(), c.summary);
        }
        EXPECT_EQ(!log.value("hash_of_result").isNull(), c.hashed);
        EXPECT_FALSE(log.value("duration_ms").isNull());
    }
}

TEST_F(SqlLoggerTest, AFailedStatementIsLoggedAsAnErrorWithTheEnginesMessage) {
    EXPECT_THROW(manager.runLoggedCommand("SQL Script", "SELECT * FROM missing_table", {.scriptId = "s1"}),
                 DuckDbException);
    const ResultRow log = lastLogRow();
    EXPECT_EQ(log.value("status").toString(), "error");
    EXPECT_TRUE(log.value("error_message").toString().startsWith("Catalog Error"));
    EXPECT_TRUE(log.value("rows_affected").isNull());
    EXPECT_TRUE(log.value("result_summary").isNull());
    EXPECT_TRUE(log.value("hash_of_result").isNull());
}

TEST_F(SqlLoggerTest, CommandTextWithQuotesIsStoredIntact) {
    const QString text = "SELECT 'O''Brien' AS name, \"n\" FROM t LIMIT 1";
    manager.runLoggedCommand("manual_entry", text, {.flowId = "f'1", .stepId = "step"});
    const ResultRow log = lastLogRow();
    EXPECT_EQ(log.value("command_text").toString(), text);
    EXPECT_EQ(log.value("flow_id").toString(), "f'1");
    EXPECT_EQ(log.value("step_id").toString(), "step");
    EXPECT_EQ(log.value("engine").toString(), "duckdb");
}

TEST_F(SqlLoggerTest, ReservedIdsNeverCollide) {
    SqlLogger &logger = *manager.sqlLogger();
    QList<qint64> ids;
    for (int i = 0; i < 20; ++i)
        ids.push_back(logger.logBefore("manual_entry", "SELECT 1"));
    for (int i = 1; i < ids.size(); ++i)
        EXPECT_GT(ids.at(i), ids.at(i - 1));
    EXPECT_EQ(logCount(), 20);
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE status = 'pending'").toLongLong(), 20);
}

// A finished entry in one insert leaves the same row as the two phases with a successful end.
TEST_F(SqlLoggerTest, AFinishedEntryMatchesTheTwoPhases) {
    SqlLogger &logger = *manager.sqlLogger();
    const qint64 twoPhases = logger.logBefore("Visual Flow", "-- step", QString("F1"), std::nullopt);
    logger.logAfter(twoPhases, "success", std::nullopt, 0, 0);
    const qint64 finished = logger.logFinished("Visual Flow", "-- step", QString("F1"), std::nullopt, 0, 0);
    EXPECT_GT(finished, twoPhases);
    const QString columns = "user_name, project_id, flow_id, step_id, engine, command_text, source, status, "
                            "rows_affected, duration_ms, result_summary, error_message, hash_of_result";
    const ResultRows rows = manager.query("SELECT DISTINCT " + columns + " FROM kto_meta.command_log");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("status").toString(), "success");
    EXPECT_TRUE(rows.first().value("step_id").isNull());
}

// Entries go in on the logger's own thread; a read of the log through the manager sees every entry
// handed over before it, ends included, and nothing in flight is lost when the project closes.
TEST_F(SqlLoggerTest, EntriesInFlightAreSeenByTheNextReadAndKeptOnClose) {
    SqlLogger &logger = *manager.sqlLogger();
    for (int i = 0; i < 50; ++i) {
        const qint64 id = logger.logBefore("Visual Flow", QString("SELECT %1").arg(i), QString("F1"), QString("A"));
        logger.logAfter(id, i % 2 ? "success" : "error", QString("%1 rows").arg(i), i, i);
    }
    EXPECT_EQ(logCount(), 50);
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE status = 'pending'").toLongLong(), 0);
    EXPECT_EQ(scalar("SELECT result_summary FROM kto_meta.command_log WHERE command_text = 'SELECT 49'").toString(),
              "49 rows");

    const qint64 open = logger.logBefore("Visual Flow", "SELECT 'last'", QString("F1"), QString("A"));
    logger.logFinished("Visual Flow", "-- closing", QString("F1"), std::nullopt, 0, 0);
    logger.logAfter(open, "success", std::nullopt, 1, 5);
    manager.closeProject();
    manager.openProject(path);
    EXPECT_EQ(logCount(), 52);
    EXPECT_EQ(scalar("SELECT status FROM kto_meta.command_log WHERE log_id = ?", {open}).toString(), "success");
}

// A planned id someone else's row already holds: the entry takes a new one, and its end follows it.
TEST_F(SqlLoggerTest, AnEntryWhoseIdIsTakenMovesAndItsEndFollows) {
    SqlLogger &logger = *manager.sqlLogger();
    const qint64 probe = logger.logFinished("manual_entry", "-- probe", std::nullopt, std::nullopt, 0, 0);
    logger.flush();
    takeTheIdsAfter(probe);
    const qint64 planned = logger.logBefore("manual_entry", "SELECT 2");
    // With a second row the batch goes in together first, fails on the taken id and is written row by row.
    const qint64 beside = logger.logBefore("manual_entry", "SELECT 3");
    logger.flush(); // written (under another id) before its end arrives
    logger.logAfter(planned, "success", QString("1 rows returned"), 1, 3);
    logger.logAfter(beside, "success", QString("3 rows returned"), 3, 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE command_text = 'SELECT 2' AND status = "
                     "'success' AND result_summary = '1 rows returned'")
                  .toLongLong(),
              1);
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE command_text = 'SELECT 3' AND status = "
                     "'success' AND result_summary = '3 rows returned'")
                  .toLongLong(),
              1);
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE command_text = 'foreign' AND status = "
                     "'success' AND result_summary IS NULL")
                  .toLongLong(),
              2000);
}

// An import's entry written inside its load: a taken id skips the entry, and the load's transaction goes on.
TEST_F(SqlLoggerTest, AnImportEntryInTheLoadSkipsATakenIdAndKeepsTheLoadGoing) {
    SqlLogger &logger = *manager.sqlLogger();
    const auto entry = [](const char *table) {
        return SqlLogger::excelImportEntry("IMPORT EXCEL", QString::fromLatin1(table), 3, "Visual Flow");
    };
    bool written = false;
    manager.runInTransaction([&](Connection &connection, const std::atomic<bool> &) {
        written = logger.writeImportEntryInLoad(connection, entry("first"));
    });
    EXPECT_TRUE(written);
    const qint64 probe = logger.logFinished("manual_entry", "-- probe", std::nullopt, std::nullopt, 0, 0);
    logger.flush();
    takeTheIdsAfter(probe);
    manager.runInTransaction([&](Connection &connection, const std::atomic<bool> &) {
        written = logger.writeImportEntryInLoad(connection, entry("second"));
        connection.execute("CREATE TABLE loaded AS SELECT 1 AS n");
    });
    EXPECT_FALSE(written);
    EXPECT_EQ(scalar("SELECT count(*) FROM loaded").toLongLong(), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE command_text = 'foreign'").toLongLong(), 2000);
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE command_text = 'IMPORT EXCEL'").toLongLong(), 1);
}

// A checkpoint needs the file without other write transactions: the writer keeps out of its way.
TEST_F(SqlLoggerTest, ACheckpointWaitsForTheWriter) {
    SqlLogger &logger = *manager.sqlLogger();
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 20; ++i)
            logger.logAfter(logger.logBefore("manual_entry", "SELECT 1"), "success", std::nullopt, 1, 1);
        EXPECT_NO_THROW(manager.execute("CHECKPOINT"));
    }
    EXPECT_EQ(logCount(), 400);
}

TEST_F(SqlLoggerTest, LogAfterWithoutAnEntryWritesNothing) {
    manager.sqlLogger()->logAfter(-1, "success", QString("x"), 1, 1);
    EXPECT_EQ(logCount(), 0);
}

TEST_F(SqlLoggerTest, WithoutALogTheStatementStillRunsAndSyncsMetadata) {
    manager.execute("DROP TABLE kto_meta.command_log");
    const QueryResult result = manager.runLoggedCommand("manual_entry", "CREATE TABLE kept AS SELECT 1 AS v");
    EXPECT_TRUE(result.rows.isEmpty());
    EXPECT_TRUE(TableMetadataRegistry::load(manager, "kept").has_value());
}

// A statement commits with its log row and metadata in one transaction of the main connection; a
// transaction the script opened itself is left to it, and a long statement's pending row is ended.
TEST_F(SqlLoggerTest, StatementsCommitWithTheirLogRowsAndLeaveTheCallersTransactionAlone) {
    const QueryResult created = manager.runLoggedCommand("Visual Flow", "CREATE TABLE made AS SELECT * FROM t",
                                                         {.flowId = "F1", .stepId = "made"});
    EXPECT_EQ(created.createdTableRows, 3);
    EXPECT_EQ(lastLogRow().value("status").toString(), "success");
    EXPECT_EQ(TableMetadataRegistry::load(manager, "made")->createdFlowId, "F1");
    EXPECT_EQ(manager.runLoggedCommand("manual_entry", "CREATE TABLE IF NOT EXISTS made AS SELECT 1").createdTableRows,
              std::nullopt);

    manager.runLoggedCommand("SQL Script", "BEGIN TRANSACTION");
    manager.runLoggedCommand("SQL Script", "CREATE TABLE undone AS SELECT 1 AS v");
    manager.runLoggedCommand("SQL Script", "ROLLBACK");
    EXPECT_TRUE(manager.query("SELECT * FROM duckdb_tables() WHERE table_name = 'undone'").isEmpty());
    manager.runLoggedCommand("SQL Script", "CREATE TABLE kept_after AS SELECT 1 AS v");
    EXPECT_EQ(scalar("SELECT count(*) FROM kept_after").toLongLong(), 1);

    // Held at the gate until the writer has put its pending row in.
    kto::testing::EngineGate gate(manager);
    gate.shut();
    std::atomic<bool> sawPending{false};
    std::thread watcher([&] {
        QElapsedTimer waited;
        waited.start();
        while (!sawPending && waited.elapsed() < kto::test::slowBuildMs(20000)) {
            sawPending = gate.waits() > 0 &&
                         manager.watchQuery("SELECT count(*) AS n FROM kto_meta.command_log WHERE status = 'pending' "
                                            "AND command_text LIKE 'CREATE TABLE slow%'",
                                            {}, DuckDbManager::LogReads::committed)
                                 .first()
                                 .value("n")
                                 .toLongLong() == 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        gate.open();
    });
    manager.runLoggedCommand("manual_entry",
                             "CREATE TABLE slow AS SELECT count(*) AS s FROM range(5000) r(i) WHERE kto_test_gate(i)");
    watcher.join();
    EXPECT_TRUE(sawPending) << "the pending row went in while the statement ran";
    // The BEGIN and the CREATE TABLE undone by the ROLLBACK read so.
    EXPECT_EQ(scalar("SELECT string_agg(command_text, ', ' ORDER BY log_id) FROM kto_meta.command_log WHERE status = "
                     "'rolled back'")
                  .toString(),
              "BEGIN TRANSACTION, CREATE TABLE undone AS SELECT 1 AS v");
    EXPECT_EQ(
        scalar("SELECT count(*) FROM kto_meta.command_log WHERE status NOT IN ('success', 'rolled back')").toLongLong(),
        0);
    EXPECT_EQ(
        scalar("SELECT count(*) FROM kto_meta.command_log WHERE command_text LIKE 'CREATE TABLE slow%'").toLongLong(),
        1);
    EXPECT_EQ(logCount(), 7);
}

// A statement refused because an earlier one failed inside the caller's transaction is logged as failed with
// the way out in the user's words; ROLLBACK ends the transaction, and what follows runs and is logged again.
TEST_F(SqlLoggerTest, AStatementInATransactionAnEarlierFailureAbortedIsLoggedAndSaysHowToGoOn) {
    manager.runLoggedCommand("SQL Script", "BEGIN TRANSACTION");
    manager.runLoggedCommand("SQL Script", "CREATE TABLE inside AS SELECT 1 AS v");
    EXPECT_THROW(manager.runLoggedCommand("SQL Script", "SELECT CAST('x' AS INTEGER)"), DuckDbException);
    QString refusal;
    try {
        manager.runLoggedCommand("SQL Script", "CREATE TABLE after_failure AS SELECT 2 AS v");
    } catch (const DuckDbException &error) {
        refusal = readableMessage(error.message());
    }
    EXPECT_TRUE(refusal.startsWith(kTransactionAborted)) << refusal.toStdString();
    manager.runLoggedCommand("SQL Script", "ROLLBACK");
    const ResultRows refused = manager.query("SELECT status, error_message FROM kto_meta.command_log WHERE "
                                             "command_text LIKE 'CREATE TABLE after_failure%'");
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.first().value("status").toString(), "error");
    EXPECT_TRUE(refused.first().value("error_message").toString().startsWith(kTransactionAborted))
        << refused.first().value("error_message").toString().toStdString();
    EXPECT_TRUE(manager.query("SELECT 1 FROM duckdb_tables() WHERE table_name = 'inside'").isEmpty());
    manager.runLoggedCommand("SQL Script", "CREATE TABLE next_run AS SELECT 3 AS v");
    EXPECT_EQ(lastLogRow().value("status").toString(), "success");
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE source = 'SQL Script'").toLongLong(), 6);
}

// kto_test_count(x): true for every row, counting its calls in `calls`.
void registerCallCount(DuckDbManager &manager, std::atomic<int> &calls) {
    kto::testing::registerTestFunction(
        manager, "kto_test_count",
        [](duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output) {
            static_cast<std::atomic<int> *>(duckdb_scalar_function_get_extra_info(info))->fetch_add(1);
            kto::testing::answerAll(input, output, true);
        },
        &calls, [](void *) {});
}

// A statement whose commit with its log entry fails runs again, its log entry written apart, only when it is known
// to have changed nothing: its bookkeeping failed before the COMMIT and was rolled back, or it is a query. A failed
// COMMIT may have kept the change (here the file's write-ahead log cannot be opened), so a change fails instead of
// being made a second time.
TEST_F(SqlLoggerTest, AStatementWhoseCommitFailsIsNeverMadeTwice) {
    enum class Fault { commitRefused, logTableGone };
    const struct {
        Fault fault;
        const char *sql;
        int calls;                  // runs of the statement
        std::optional<QString> got; // what it answered (a query) or left in t (a change); none: it failed
    } cases[] = {
        {Fault::commitRefused, "INSERT INTO t SELECT 4, 'd' WHERE kto_test_count(4)", 1, std::nullopt},
        {Fault::commitRefused, "UPDATE t SET s = 'x' WHERE kto_test_count(n)", 1, std::nullopt},
        {Fault::commitRefused, "SELECT count(*) AS n FROM t WHERE kto_test_count(n)", 2, "3"},
        {Fault::logTableGone, "INSERT INTO t SELECT 4, 'd' WHERE kto_test_count(4)", 2, "1a,2b,3c,4d"},
    };
    const QString wal = path + ".wal";
    for (const auto &c : cases) {
        manager.closeProject(); // a new session commits each statement with its log entry again
        manager.openProject(path);
        std::atomic<int> calls{0};
        registerCallCount(manager, calls);
        const QString before = scalar("SELECT string_agg(n || s, ',' ORDER BY n) FROM t").toString();
        if (c.fault == Fault::logTableGone) {
            manager.execute("DROP TABLE kto_meta.command_log"); // the last case
        } else {
            manager.execute("CHECKPOINT");
            ASSERT_TRUE(QDir().mkpath(wal)); // in the way of the write-ahead log the commit opens
        }
        std::optional<QString> got;
        try {
            const QueryResult result = manager.runLoggedCommand("manual_entry", c.sql);
            got = result.rows.isEmpty() ? QString() : result.rows.first().value("n").toString();
        } catch (const DuckDbException &error) {
            EXPECT_TRUE(error.message().startsWith("The statement and its command log entry could not be committed "
                                                   "together, so it is not run again: "))
                << error.message().toStdString();
        }
        QDir(wal).removeRecursively();
        const QString after = scalar("SELECT string_agg(n || s, ',' ORDER BY n) FROM t").toString();
        if (got && got->isEmpty())
            got = after;
        EXPECT_EQ(got, c.got) << c.sql;
        EXPECT_EQ(calls.load(), c.calls) << c.sql;
        if (!c.got)
            EXPECT_EQ(after, before) << c.sql;
    }
}

// Within a run each statement commits with its log row and metadata: the watchers' connection sees the
// table, its success row and its metadata as soon as the statement returns, nothing of it waits in the
// writer, and a failure's entry goes in at once.
TEST_F(SqlLoggerTest, WithinARunEachStatementCommitsWithItsLogRowAndMetadata) {
    const auto committed = [&](const QString &sql) {
        return manager.watchQuery(sql, {}, DuckDbManager::LogReads::committed).first().value("n").toLongLong();
    };
    {
        const DuckDbManager::RunScope run(manager);
        EXPECT_TRUE(manager.inRun());
        manager.runLoggedCommand("Visual Flow", "CREATE TABLE made AS SELECT * FROM t",
                                 {.flowId = "F1", .stepId = "made"});
        EXPECT_EQ(committed("SELECT count(*) AS n FROM made"), 3);
        EXPECT_EQ(committed("SELECT count(*) AS n FROM kto_meta.command_log WHERE step_id = 'made' AND status = "
                            "'success'"),
                  1);
        EXPECT_EQ(committed("SELECT count(*) AS n FROM kto_meta.table_metadata WHERE table_name = 'made' AND "
                            "created_flow_id = 'F1'"),
                  1);
        manager.runLoggedCommand("Visual Flow", "SELECT n FROM made", {.flowId = "F1", .stepId = "made"});
        EXPECT_TRUE(manager.sqlLogger()->finishedEntriesWaiting().empty());
        EXPECT_EQ(committed("SELECT count(*) AS n FROM kto_meta.command_log"), 2);
        EXPECT_THROW(manager.runLoggedCommand("Visual Flow", "SELECT * FROM missing"), DuckDbException);
        EXPECT_EQ(committed("SELECT count(*) AS n FROM kto_meta.command_log WHERE status = 'error'"), 1);

        // A reader of the log has the pending row of a long statement written while it runs, after its
        // transaction began: the statement's end still commits with it, and the log keeps one row of it.
        // The statement waits at the gate until the reader is done.
        kto::testing::EngineGate gate(manager);
        gate.shut();
        std::thread reader([&] {
            QElapsedTimer waited;
            waited.start();
            while (gate.waits() == 0 && waited.elapsed() < kto::test::slowBuildMs(20000))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            manager.watchQuery("SELECT count(*) AS n FROM kto_meta.command_log");
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a duration the log can show
            gate.open();
        });
        manager.runLoggedCommand(
            "Visual Flow", "CREATE TABLE slow AS SELECT count(*) AS s FROM range(5000) r(i) WHERE kto_test_gate(i)",
            {.flowId = "F1", .stepId = "slow"});
        reader.join();
        EXPECT_GT(gate.waits(), 0);
        EXPECT_EQ(committed("SELECT count(*) AS n FROM kto_meta.command_log WHERE step_id = 'slow' AND status = "
                            "'success' AND duration_ms > 0"),
                  1);
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE step_id = 'slow'").toLongLong(), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE status = 'pending'").toLongLong(), 0);
    EXPECT_EQ(logCount(), 4);
    EXPECT_EQ(TableMetadataRegistry::load(manager, "slow")->createdFlowId, "F1");
}

// The writer as a run holds it: finished rows wait for a flush however long, and a statement still
// running after the run's grace gets its pending row written.
TEST(CommandLogWriterHeld, FinishedRowsWaitForAFlushAndALongStatementsRowGoesInAfterTheGrace) {
    std::mutex mutex;
    QStringList written;
    CommandLogWriter writer(
        [&](const QString &sql, const QVariantList &) {
            std::lock_guard lock(mutex);
            written.append(sql);
            return qint64(0);
        },
        [](const QString &) {}, true, [] { return true; });
    const auto writes = [&] {
        std::lock_guard lock(mutex);
        return written.size();
    };
    const auto row = [&](const QString &status) {
        CommandLogRow r{.logId = writer.nextId(),
                        .at = QDateTime::currentDateTimeUtc(),
                        .stepId = QString("A"),
                        .commandText = "SELECT 1",
                        .source = "Visual Flow",
                        .status = status};
        writer.write(r);
        return r.logId;
    };
    const qint64 shortOne = row("pending");
    writer.end({.logId = shortOne, .status = "success", .durationMs = 1});
    row("success");
    std::this_thread::sleep_for(CommandLogWriter::kGrace + std::chrono::milliseconds(200));
    EXPECT_EQ(writes(), 0);
    const std::vector<CommandLogRow> waiting = writer.finishedRowsWaiting();
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting.front().logId, shortOne);
    EXPECT_EQ(waiting.front().status, "success");
    writer.flush();
    EXPECT_GT(writes(), 0);
    EXPECT_TRUE(writer.finishedRowsWaiting().empty());

    const qsizetype beforeLong = writes();
    const auto started = std::chrono::steady_clock::now();
    const qint64 longOne = row("pending");
    EXPECT_TRUE(writer.finishedRowsWaiting().empty()); // still running
    while (writes() == beforeLong && std::chrono::steady_clock::now() - started < CommandLogWriter::kRunGrace * 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(std::chrono::steady_clock::now() - started, CommandLogWriter::kRunGrace);
    EXPECT_EQ(writes(), beforeLong + 1); // the pending row, alone
    writer.end({.logId = longOne, .status = "success", .durationMs = 2500});
    writer.flush();
    EXPECT_EQ(writes(), beforeLong + 2); // and its end
}

TEST(SqlLoggerHash, SortsKeysAndIgnoresColumnOrder) {
    ResultRow ab, ba;
    ab.insert("a", QVariant::fromValue<qint64>(1));
    ab.insert("b", "x");
    ba.insert("b", "x");
    ba.insert("a", QVariant::fromValue<qint64>(1));
    const auto hash = SqlLogger::hashResults(ResultRows{ab});
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash, SqlLogger::hashResults(ResultRows{ba}));
    EXPECT_EQ(*hash, QCryptographicHash::hash(R"([{"a":1,"b":"x"}])", QCryptographicHash::Sha256).toHex());
    EXPECT_FALSE(SqlLogger::hashResults(ResultRows{}));
    EXPECT_FALSE(SqlLogger::hashResults(std::nullopt));
}

TEST(SqlLoggerSummary, Cases) {
    ResultRows two(2);
    EXPECT_EQ(SqlLogger::generateResultSummary(two, 2), "2 rows affected");
    EXPECT_EQ(SqlLogger::generateResultSummary(ResultRows{}, 0), "0 rows returned");
    EXPECT_EQ(SqlLogger::generateResultSummary(two, std::nullopt), "2 rows returned");
    EXPECT_EQ(SqlLogger::generateResultSummary(std::nullopt, 0), std::nullopt);
}

TEST(SqlLoggerOdbc, ConnectionLabel) {
    EXPECT_EQ(SqlLogger::odbcConnectionLabel("dsn", "Sales", "SQLite3", " db1 ", "/x.db"), "DSN Sales · db1");
    EXPECT_EQ(SqlLogger::odbcConnectionLabel("dsn", "", "SQLite3", "", " /x.db "), "SQLite3 · /x.db");
    EXPECT_EQ(SqlLogger::odbcConnectionLabel("driver", "Sales", "SQLite3", " ", ""), "SQLite3");
}

TEST_F(SqlLoggerTest, AclImportIsLoggedAndRecordedAsACreation) {
    manager.sqlLogger()->logAclTableImport("C:\\audit\\it's.ACL", "Ven\"dors", 12, "import_from_acl_project",
                                           "Vendors");
    const ResultRow log = lastLogRow();
    const QString command = "-- Import Data (ACL) - app-interpreted command\n"
                            "IMPORT ACL INTO \"Ven\"\"dors\" FROM PROJECT 'C:/audit/it''s.ACL' SOURCE \"Vendors\";";
    EXPECT_EQ(log.value("command_text").toString(), command);
    EXPECT_EQ(log.value("result_summary").toString(), "Imported 12 rows into \"Ven\"dors\" from ACL table \"Vendors\"");
    EXPECT_EQ(log.value("rows_affected").toLongLong(), 12);
    const auto meta = TableMetadataRegistry::load(manager, "Ven\"dors");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->createdSource, "import_from_acl_project");
    EXPECT_EQ(meta->creationSql, command);
}

TEST_F(SqlLoggerTest, FailedKtoImportIsLoggedWithoutMetadata) {
    manager.sqlLogger()->logKtoTableImport("copy", 0, "orig", "/p/other.kto", "error", QString("disk full"));
    const ResultRow log = lastLogRow();
    EXPECT_EQ(log.value("status").toString(), "error");
    EXPECT_EQ(log.value("source").toString(), "import_from_kto_project");
    EXPECT_EQ(log.value("result_summary").toString(), "Korvel table import failed");
    EXPECT_EQ(log.value("error_message").toString(), "disk full");
    EXPECT_FALSE(TableMetadataRegistry::load(manager, "copy"));

    manager.sqlLogger()->logKtoTableImport("copy", 7, "orig", "/p/other.kto", "Success");
    EXPECT_EQ(lastLogRow().value("result_summary").toString(),
              "Imported 7 rows into \"copy\" from Korvel table \"orig\"");
    EXPECT_TRUE(TableMetadataRegistry::load(manager, "copy"));
}

TEST_F(SqlLoggerTest, ImportSummariesNameTheirSource) {
    SqlLogger &logger = *manager.sqlLogger();
    const std::pair<std::function<void()>, QString> cases[] = {
        {[&] { logger.logGoogleSheetsImport("IMPORT GS", "gs", 3, "google_sheets_import"); },
         "Imported 3 rows into table \"gs\" from Google Sheets"},
        {[&] { logger.logRestApiImport("IMPORT REST", "api", 4, "rest_api_import"); },
         "Imported 4 rows into table \"api\" from REST API"},
        {[&] { logger.logJsonImport("IMPORT JSON", "js", 5, "json_import"); },
         "Imported 5 rows into table \"js\" from JSON"},
        {[&] { logger.logExcelImport("IMPORT XL", "xl", 6, "excel_import"); },
         "Imported 6 rows into table \"xl\" from Excel"},
        {[&] { logger.logPrintReportImport("IMPORT PR", 7, "print_report_import", "pr"); },
         "Imported 7 rows into table \"pr\""},
        {[&] { logger.logOdbcImport("IMPORT ODBC", "od", "DSN Sales · db1", 8); },
         "Imported 8 rows into \"od\" from ODBC (DSN Sales · db1)"},
        {[&] { logger.logRestApiHttpDebug("GET /x"); }, "REST API HTTP debug dump (temporary)"},
    };
    for (const auto &[write, summary] : cases) {
        write();
        EXPECT_EQ(lastLogRow().value("result_summary").toString(), summary);
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // millisecond ids
    }
    EXPECT_EQ(scalar("SELECT source FROM kto_meta.command_log WHERE command_text = 'IMPORT ODBC'").toString(),
              "odbc_import");
    EXPECT_TRUE(scalar("SELECT rows_affected FROM kto_meta.command_log WHERE command_text = 'GET /x'", {}).isNull());
}

TEST_F(SqlLoggerTest, WithNoProjectOpenImportWritersWriteNothing) {
    SqlLogger logger(manager);
    manager.closeProject();
    EXPECT_NO_THROW(logger.logJsonImport("IMPORT JSON", "js", 5, "json_import"));
    EXPECT_THROW(logger.logBefore("manual_entry", "SELECT 1"), DuckDbException);
}

} // namespace
