#include "project/sql_logger.h"
#include "text/readable_message.h"
#include "project/table_metadata_registry.h"
#include "project_fixture.h"

#include <QDateTime>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

const QString kLongQuery =
    QStringLiteral("SELECT count(*) FROM range(100000000000) a, range(1000) b WHERE a.range * b.range = 7");

class DuckDbManagerTest : public ProjectFixture {
protected:
    // Stops the running statement; asks again should the stop land between two statements of a call.
    template <typename T>
    bool cancelUntilDone(std::future<T> &outcome) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            manager.cancelActiveOperation();
            if (outcome.wait_for(std::chrono::seconds(1)) == std::future_status::ready)
                return true;
        }
        return false;
    }

    // Starts a long query on a worker thread and waits until it is running.
    std::future<QString> startLongQuery() {
        auto outcome = std::async(std::launch::async, [this] {
            try {
                manager.query(kLongQuery);
                return QStringLiteral("finished");
            } catch (const DuckDbException &error) {
                return error.message();
            }
        });
        while (!manager.hasActiveOperation())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return outcome;
    }
};

TEST_F(DuckDbManagerTest, EnsureOpenComparesPathsWithEitherSlashButCaseSensitively) {
    QString backslashed = path;
    backslashed.replace('/', '\\');
    EXPECT_FALSE(manager.ensureOpen(backslashed));
    EXPECT_FALSE(manager.ensureOpen(dir.path() + "/./sub/../project.kto"));
    EXPECT_EQ(manager.projectPath(), path);

    const QString otherCase = dir.filePath("PROJECT.kto");
    EXPECT_TRUE(manager.ensureOpen(otherCase));
    EXPECT_EQ(manager.projectPath(), otherCase);
}

TEST_F(DuckDbManagerTest, OpeningASecondFileIsRefusedAndTheFirstStaysUsable) {
    try {
        manager.openProject(dir.filePath("other.kto"));
        FAIL() << "second open accepted";
    } catch (const DuckDbException &error) {
        EXPECT_EQ(error.message(),
                  "Database already open: " + path + "\nCall closeProject() before opening another database.");
    }
    EXPECT_TRUE(openLog.lines.contains("ERROR: Database already open"));
    EXPECT_EQ(scalar("SELECT 5").toLongLong(), 5);
}

TEST_F(DuckDbManagerTest, OpenWritesItsStepsToTheSink) {
    const QStringList &lines = openLog.lines;
    ASSERT_GE(lines.size(), 9);
    EXPECT_EQ(lines.at(0), "=== DUCKDB: Opening Project ===");
    EXPECT_EQ(lines.at(1), "Database path: " + path);
    EXPECT_EQ(lines.at(5), "No WAL sidecar at: " + path + ".wal");
    EXPECT_TRUE(lines.at(6).startsWith("Step 2: ✓ Database opened (took "));
    EXPECT_EQ(lines.last(), "=== DUCKDB: Project Open Complete ===");
}

TEST_F(DuckDbManagerTest, ClosedManagerRefusesStatementsWithTheirMessages) {
    manager.closeProject();
    manager.closeProject(); // closing twice is harmless
    EXPECT_FALSE(manager.isOpen());
    EXPECT_EQ(manager.sqlLogger(), nullptr);
    auto messageOf = [](auto &&call) {
        try {
            call();
        } catch (const DuckDbException &error) {
            return error.message();
        }
        return QString();
    };
    EXPECT_EQ(messageOf([&] { manager.execute("SELECT 1"); }),
              "No database open or connection is invalid. Call openProject() first.");
    EXPECT_EQ(messageOf([&] { manager.query("SELECT 1"); }), "No database open. Call openProject() first.");
    EXPECT_EQ(messageOf([&] { manager.runLoggedCommand("manual_entry", "SELECT 1"); }),
              "No database open. Call openProject() first.");
}

TEST_F(DuckDbManagerTest, QueryRowsKeepColumnOrderAndALaterDuplicateReplacesTheValue) {
    EXPECT_EQ(manager.execute("SELECT 1 AS a"), 0);
    const ResultRows rows = manager.query("SELECT 2 AS z, 'x' AS a, 3 AS z");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().names(), QStringList({"z", "a"}));
    EXPECT_EQ(rows.first().value("z").toLongLong(), 3);
}

TEST_F(DuckDbManagerTest, BoundParametersCarryValuesVerbatim) {
    const QString hostile = "x'); DROP TABLE kto_meta.flows; --";
    EXPECT_EQ(scalar("SELECT ?::VARCHAR", {hostile}).toString(), hostile);
    EXPECT_TRUE(scalar("SELECT count(*) FROM kto_meta.flows").isValid());
}

TEST_F(DuckDbManagerTest, AFailedStatementLeavesTheConnectionUsable) {
    EXPECT_THROW(manager.query("SELECT * FROM no_such_table"), DuckDbException);
    EXPECT_TRUE(manager.isOpen());
    EXPECT_EQ(scalar("SELECT 1").toLongLong(), 1);
}

TEST_F(DuckDbManagerTest, CancelStopsTheRunningStatementFromAnotherThread) {
    auto outcome = startLongQuery();
    ASSERT_TRUE(cancelUntilDone(outcome));
    EXPECT_EQ(outcome.get(), "Query cancelled by user.");
    EXPECT_FALSE(manager.hasActiveOperation());
    EXPECT_TRUE(manager.consumeUserCancelRequest());
    EXPECT_FALSE(manager.consumeUserCancelRequest());
    EXPECT_EQ(scalar("SELECT 9").toLongLong(), 9);
}

TEST_F(DuckDbManagerTest, AStopAskedForWhileIdleIsForgottenByTheNextStatement) {
    manager.cancelActiveOperation();
    EXPECT_EQ(scalar("SELECT count(*) FROM range(1000000)").toLongLong(), 1000000);
    EXPECT_FALSE(manager.consumeUserCancelRequest());
}

TEST_F(DuckDbManagerTest, CancelledLoggedCommandIsLoggedAsAnError) {
    auto outcome = std::async(std::launch::async, [this] {
        try {
            manager.runLoggedCommand("manual_entry", kLongQuery);
        } catch (const DuckDbException &error) {
            return error.toString();
        }
        return QString();
    });
    // The entry is reserved by a statement of its own; stop only once the logged one runs.
    while (manager.watchQuery("SELECT 1 FROM kto_meta.command_log WHERE status = 'pending'").isEmpty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(cancelUntilDone(outcome));
    EXPECT_EQ(outcome.get(), "DuckDbException: Query cancelled by user.");
    // The row says it in the user's words.
    EXPECT_EQ(scalar("SELECT error_message FROM kto_meta.command_log WHERE status = 'error'").toString(),
              kStatementStopped);
}

// Statements typed in the window one after another: the engine answers the COMMIT of a transaction that a failure
// aborted as a success and throws its work away. The COMMIT fails saying so, and the entries of the statements since
// the BEGIN read "rolled back"; so do those of a transaction the project closes with, by a ROLLBACK of its own.
TEST_F(DuckDbManagerTest, WorkOfATransactionThatDidNotStayIsLoggedAsRolledBack) {
    manager.execute("CREATE TABLE t(x INT PRIMARY KEY)");
    manager.runLoggedCommand("manual_entry", "BEGIN");
    manager.runLoggedCommand("manual_entry", "INSERT INTO t VALUES (1)");
    EXPECT_THROW(manager.runLoggedCommand("manual_entry", "INSERT INTO t VALUES (1)"), DuckDbException);
    try {
        manager.runLoggedCommand("manual_entry", "COMMIT");
        ADD_FAILURE() << "the COMMIT passed for a success";
    } catch (const DuckDbException &error) {
        EXPECT_EQ(error.message(), "COMMIT did not commit: the transaction had failed at \"INSERT INTO t VALUES (1)\", "
                                   "so it was rolled back and nothing since its BEGIN is in the project.");
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM t").toInt(), 0);
    manager.runLoggedCommand("manual_entry", "BEGIN");
    manager.runLoggedCommand("manual_entry", "INSERT INTO t VALUES (2)");
    manager.closeProject();
    manager.openProject(path);
    EXPECT_EQ(scalar("SELECT count(*) FROM t").toInt(), 0);
    const QString failed = "Rolled back: its transaction failed at \"INSERT INTO t VALUES (1)\" and ended with "
                           "\"COMMIT\", so its work is not in the project.";
    const QString closed = "Rolled back: its transaction ended with the ROLLBACK at the close of the project, which "
                           "found it open (BEGIN without COMMIT), so its work is not in the project.";
    const QStringList expected = {
        "BEGIN|rolled back|" + failed,
        "INSERT INTO t VALUES (1)|rolled back|" + failed,
        "INSERT INTO t VALUES (1)|error|",
        "COMMIT|error|COMMIT did not commit",
        "BEGIN|rolled back|" + closed,
        "INSERT INTO t VALUES (2)|rolled back|" + closed,
        "ROLLBACK|success|",
    };
    const ResultRows rows = manager.query("SELECT command_text || '|' || status || '|' || coalesce(error_message, '') "
                                          "AS r FROM kto_meta.command_log ORDER BY ts_utc, log_id");
    ASSERT_EQ(rows.size(), expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        EXPECT_TRUE(rows[i].value("r").toString().startsWith(expected[i]))
            << rows[i].value("r").toString().toStdString();
}

TEST_F(DuckDbManagerTest, OneStopAtAnyMomentOfALoggedCommandEndsIt) {
    // Stops landing while the log entry is written, just before the statement starts and while it runs.
    for (const int delayUs : {0, 50, 200, 500, 1000, 3000, 10000, 50000}) {
        auto outcome = std::async(std::launch::async, [this] {
            try {
                manager.runLoggedCommand("manual_entry", kLongQuery);
            } catch (const DuckDbException &error) {
                return error.toString();
            }
            return QStringLiteral("finished");
        });
        while (!manager.hasActiveOperation())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        manager.cancelActiveOperation();
        ASSERT_EQ(outcome.wait_for(std::chrono::seconds(30)), std::future_status::ready) << delayUs;
        EXPECT_EQ(outcome.get(), "DuckDbException: Query cancelled by user.") << delayUs;
        EXPECT_EQ(scalar("SELECT 9").toLongLong(), 9);
    }
}

TEST_F(DuckDbManagerTest, WatcherConnectionReadsWhileAStatementRuns) {
    manager.execute("CREATE TABLE seen AS SELECT 42 AS v");
    auto outcome = startLongQuery();
    const auto start = std::chrono::steady_clock::now();
    const ResultRows rows = manager.watchQuery("SELECT v FROM seen WHERE v = ?", {42});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(manager.hasActiveOperation());
    ASSERT_TRUE(cancelUntilDone(outcome));
    EXPECT_EQ(outcome.get(), "Query cancelled by user.");
}

// A read handed to a thread of its own (a viewer's, which may be gone by then) still has the manager
// when it starts late: the owner's destructor waits for the read's handle, so the read neither finds
// the manager freed nor is cut short.
TEST_F(DuckDbManagerTest, TheDestructorWaitsForWorkThatHoldsAHandle) {
    auto owned = std::make_unique<DuckDbManager>();
    owned->setOpenLog(&openLog);
    std::promise<void> destroying;
    auto read = std::make_shared<std::atomic<int>>(0);
    std::thread([shared = owned->share(), started = destroying.get_future(), read, other = dir.filePath("other.kto")] {
        started.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the owner is in its destructor by now
        shared->ensureOpen(other);
        read->store(shared->query("SELECT 7 AS v").first().value("v").toInt());
    }).detach();
    destroying.set_value();
    owned.reset();
    EXPECT_EQ(read->load(), 7);
}

TEST_F(DuckDbManagerTest, EphemeralQueryLeavesTheProjectAlone) {
    const ResultRows rows = DuckDbManager::queryEphemeral("SELECT 1 AS one, 'a' AS letter");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("letter").toString(), "a");
    EXPECT_TRUE(manager.isOpen());
    EXPECT_FALSE(manager.hasActiveOperation());
    EXPECT_THROW(DuckDbManager::queryEphemeral("SELECT * FROM kto_meta.flows"), DuckDbException);
}

TEST_F(DuckDbManagerTest, CloseClearsTheExcelFlagAndTheLogger) {
    manager.markExcelExtensionLoaded();
    EXPECT_TRUE(manager.excelExtensionLoaded());
    EXPECT_NE(manager.sqlLogger(), nullptr);
    manager.closeProject(true);
    EXPECT_FALSE(manager.excelExtensionLoaded());
    EXPECT_TRUE(manager.projectPath().isEmpty());
    EXPECT_TRUE(manager.ensureOpen(path));
    EXPECT_FALSE(manager.excelExtensionLoaded());
}

TEST(DuckDbManagerTaskTables, NamePattern) {
    for (const char *name : {"Task001", "task002", "M_X_Task003", "Task001_Task004", " Task7 "})
        EXPECT_TRUE(DuckDbManager::isTaskTableName(name)) << name;
    for (const char *name : {"Task", "MyTask001", "Task001b", "M__Task1", "Sales"})
        EXPECT_FALSE(DuckDbManager::isTaskTableName(name)) << name;
}

TEST_F(DuckDbManagerTest, CleanupDropsOnlyWorkingTablesOfFlowRuns) {
    for (const char *name : {"Task001", "task002", "M_X_Task003", "Task001_Task004", "Task", "Task001b", "M__Task1"})
        manager.runLoggedCommand("Visual Flow", QString("CREATE TABLE \"%1\" AS SELECT 1 AS v").arg(name));
    // A user's own table that happens to look like a working table.
    manager.runLoggedCommand("manual_entry", "CREATE TABLE Task005 AS SELECT 1 AS v");
    manager.execute("CREATE TABLE Task006 AS SELECT 1 AS v"); // made outside any logged statement

    EXPECT_EQ(manager.cleanupTemporaryTaskTables([] { return false; }), 4);
    QStringList left;
    for (const ResultRow &row : manager.query("SHOW TABLES"))
        left.push_back(row.value("name").toString());
    left.sort();
    EXPECT_EQ(left, QStringList({"M__Task1", "Task", "Task001b", "Task005", "Task006"}));
}

TEST_F(DuckDbManagerTest, CleanupStopsWhenAskedTo) {
    manager.runLoggedCommand("Visual Flow", "CREATE TABLE Task001 AS SELECT 1; CREATE TABLE Task002 AS SELECT 1");
    int asked = 0;
    EXPECT_EQ(manager.cleanupTemporaryTaskTables([&] { return ++asked > 2; }), 1);
    EXPECT_EQ(manager.cleanupTemporaryTaskTables([] { return true; }), 0);
    manager.closeProject();
    EXPECT_EQ(manager.cleanupTemporaryTaskTables([] { return false; }), 0);
}

TEST_F(DuckDbManagerTest, TimestampsInKtoMetaAreUtcWhateverTheSessionZone) {
    const QString machineZone =
        DuckDbManager::queryEphemeral("SELECT current_setting('TimeZone') AS z").first().value("z").toString();
    EXPECT_EQ(scalar("SELECT current_setting('TimeZone')").toString(), machineZone); // user SQL keeps the local zone
    manager.execute("SET TimeZone = 'Asia/Kathmandu'"); // +05:45, far from any test machine's zone offset of 0
    manager.runLoggedCommand("manual_entry", "CREATE TABLE stamped AS SELECT 1 AS v");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime logged = scalar("SELECT ts_utc FROM kto_meta.command_log LIMIT 1").toDateTime();
    EXPECT_LT(std::abs(logged.secsTo(now)), 60) << logged.toString(Qt::ISODate).toStdString();
    const auto meta = TableMetadataRegistry::load(manager, "stamped");
    ASSERT_TRUE(meta && meta->createdAt);
    EXPECT_LT(std::abs(meta->createdAt->secsTo(now)), 60);
}

} // namespace
