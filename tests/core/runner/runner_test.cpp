#include "../project/project_fixture.h"
#include "recording_statuses.h"
#include "project/sql_logger.h"
#include "runner/command_log_query.h"
#include "runner/command_log_script.h"
#include "runner/flow_runner.h"
#include "support/engine_gate.h"
#include "support/slow_build.h"

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <thread>

using namespace kto;
using kto::testing::ProjectFixture;
using kto::testing::RecordingStatuses;

namespace {

QString marker(int step, const QString &name) {
    return QString("-- ----------- Step %1 -- %2 -- TaskType.openTable -----------").arg(step).arg(name);
}

RaruzazizTask canvasTask(const QString &id, const QString &name, double y, const QString &type = "Open Table") {
    RaruzazizTask task({.id = id, .type = type, .name = name, .icon = {}, .position = QPointF(0, y)});
    return task;
}

// Which of the run's dialogs came up.
struct RecordedFeedback : ScriptRunFeedback {
    QStringList shown;
    bool mounted() const override { return true; }
    void showProgress(const std::function<void()> &) override {}
    void closeProgress() override {}
    void showStopped() override { shown.append("stopped"); }
    void showFailure(const ScriptFailureReport &) override { shown.append("failure"); }
};

class RunnerTest : public ProjectFixture {
protected:
    RecordingStatuses statuses;

    TrackedRunRequest tracked(const QString &script, const QList<RaruzazizTask> &order) {
        TrackedRunRequest r;
        r.sqlCode = script;
        r.executionOrder = order;
        for (int i = 0; i < order.size(); ++i)
            r.stepTaskIds.insert(i + 1, order[i].id);
        r.flowId = "F1";
        r.statuses = &statuses;
        r.watchInterval = std::chrono::milliseconds(20);
        return r;
    }
    qint64 count(const QString &sql) { return scalar(sql).toLongLong(); }
    // Until the step's statement is under way, as its pending row in the command log shows.
    void waitUntilRunning(const QString &step) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60'000 &&
               manager.watchQuery("SELECT count(*) AS c FROM kto_meta.command_log WHERE step_id = ? AND "
                                  "status = 'pending'",
                                  {step})
                       .first()
                       .value("c")
                       .toLongLong() == 0)
            QThread::msleep(10);
    }
};

TEST_F(RunnerTest, TrackedRunKeepsSectionsAndStatusesByStepAndTaskId) {
    // Two tasks named alike each run their own section once.
    const QString script = "-- header\n" + marker(1, "Same") + "\nCREATE TABLE a AS SELECT 1 AS x;\n" +
                           marker(2, "Same") + "\nCREATE TABLE b AS SELECT 2 AS x;\n" + marker(3, "Last") +
                           "\n\nINSERT INTO a VALUES (3);\n";
    const auto result = executeSqlCodeWithTaskTracking(
        manager,
        tracked(script, {canvasTask("t1", "Same", 0), canvasTask("t2", "Same", 1), canvasTask("t3", "Last", 2)}));
    EXPECT_EQ(result.run.successCount, 3);
    EXPECT_FALSE(result.run.hasError);
    EXPECT_FALSE(result.toVariantMap().value("stoppedOnError").toBool());
    EXPECT_EQ(count("SELECT count(*) FROM a"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM b"), 1);
    for (const QString id : {"t1", "t2", "t3"})
        EXPECT_EQ(statuses.last.value(id), TaskStatus::completed) << id.toStdString();
    // Every statement is logged with the task's name as step id under the run's flow id.
    EXPECT_EQ(count("SELECT count(*) FROM kto_meta.command_log WHERE flow_id = 'F1' AND step_id = 'Same' "
                    "AND status = 'success' AND source = 'Visual Flow'"),
              2);
    EXPECT_EQ(count("SELECT count(*) FROM kto_meta.command_log WHERE status = 'pending'"), 0);
}

// The watch's last read at the end of a clean run happens at once, not after another poll interval.
TEST_F(RunnerTest, CleanRunEndsWithoutWaitingForTheNextPoll) {
    const QString script = marker(1, "One") + "\nCREATE TABLE a AS SELECT 1 AS x;\n";
    auto request = tracked(script, {canvasTask("t1", "One", 0)});
    request.watchInterval = std::chrono::seconds(30);
    QElapsedTimer timer;
    timer.start();
    const auto result = executeSqlCodeWithTaskTracking(manager, request);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_EQ(result.run.successCount, 1);
    EXPECT_EQ(statuses.last.value("t1"), TaskStatus::completed);
}

// While a long section runs, the command-log watch marks the task completed from its first logged
// statement, well before the section returns.
TEST_F(RunnerTest, WatchFollowsTheRunningSectionFromTheLog) {
    // The section's last statement waits at the gate until the task shows as completed: a watch that
    // only reported at the end of the run would never let it through (the observer gives up and opens).
    // The gate opens only once the statement stands at it, as a watch quicker than the runner's next
    // statement (on a loaded machine) may show the task completed before that statement has begun.
    kto::testing::EngineGate gate(manager);
    const QString script = marker(1, "Long") + "\nCREATE TABLE q AS SELECT 1 AS x;\n"
                                               "SELECT count(*) FROM range(5000) t(i) WHERE kto_test_gate(i);\n";
    auto request = tracked(script, {canvasTask("t1", "Long", 0)});
    gate.shut();
    std::atomic<bool> seenCompleted{false};
    std::thread observer([&] {
        QElapsedTimer waited;
        waited.start();
        while (!(seenCompleted && gate.waits() > 0) && waited.elapsed() < kto::test::slowBuildMs(20000)) {
            {
                std::lock_guard lock(statuses.mutex);
                seenCompleted = statuses.last.value("t1") == TaskStatus::completed;
            }
            QThread::msleep(5);
        }
        gate.open();
    });
    const auto result = executeSqlCodeWithTaskTracking(manager, request);
    observer.join();
    EXPECT_TRUE(seenCompleted) << "the task showed as completed only once the run had ended";
    EXPECT_GT(gate.waits(), 0) << "the statement ran at the gate";
    EXPECT_FALSE(result.stoppedOnError);
}

TEST_F(RunnerTest, FailingMiddleTaskStopsTheRun) {
    const QString script = marker(1, "One") + "\nCREATE TABLE a AS SELECT 1 AS x;\n" + marker(2, "Two") +
                           "\nSELECT * FROM missing_table;\n" + marker(3, "Three") + "\nCREATE TABLE c AS SELECT 1;\n";
    const auto result = executeSqlCodeWithTaskTracking(
        manager,
        tracked(script, {canvasTask("t1", "One", 0), canvasTask("t2", "Two", 1), canvasTask("t3", "Three", 2)}));
    EXPECT_TRUE(result.stoppedOnError);
    EXPECT_EQ(result.failedTaskName, "Two");
    EXPECT_EQ(result.run.errorCount, 1);
    EXPECT_EQ(statuses.last.value("t1"), TaskStatus::completed);
    EXPECT_EQ(statuses.last.value("t2"), TaskStatus::failed);
    EXPECT_EQ(statuses.last.value("t3"), TaskStatus::notProcessed);
    EXPECT_EQ(count("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'c'"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM kto_meta.command_log WHERE step_id = 'Two' AND status = 'error'"), 1);
}

TEST_F(RunnerTest, ContinueRunsOnlyIncompleteTasks) {
    const QString script = marker(1, "One") + "\nCREATE TABLE a AS SELECT 1 AS x;\n" + marker(2, "Two") +
                           "\nCREATE TABLE b AS SELECT 1 AS x;\n";
    QList<RaruzazizTask> order{canvasTask("t1", "One", 0), canvasTask("t2", "Two", 1)};
    order[0].status = TaskStatus::completed;
    auto request = tracked(script, order);
    request.continueIncompleteOnly = true;
    EXPECT_EQ(executeSqlCodeWithTaskTracking(manager, request).run.successCount, 1);
    EXPECT_EQ(count("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'a'"), 0);
    order[1].status = TaskStatus::completed;
    request = tracked(script, order);
    request.continueIncompleteOnly = true;
    EXPECT_EQ(executeSqlCodeWithTaskTracking(manager, request).run.successCount, 0);
}

TEST_F(RunnerTest, StopBeforeATaskAndDuringALongStatement) {
    kto::testing::registerEnginePause(manager); // the long statement pauses rather than computes
    const QString script = marker(1, "Long") +
                           "\nSELECT count(*) FROM range(20000000000) t(i) WHERE kto_test_pause(i);\n" +
                           marker(2, "Next") + "\nCREATE TABLE n AS SELECT 1;\n";
    std::atomic<bool> stop{false};
    auto request = tracked(script, {canvasTask("t1", "Long", 0), canvasTask("t2", "Next", 1)});
    request.shouldAbort = [&] { return stop.load(); };
    // Stop once the long statement is under way: its pending log row is written just before it starts.
    std::thread stopper([&] {
        waitUntilRunning("Long");
        QThread::msleep(150);
        stop = true;
        manager.cancelActiveOperation();
    });
    const auto result = executeSqlCodeWithTaskTracking(manager, request);
    stopper.join();
    // The cancelled statement ends the task; nothing after it runs.
    EXPECT_EQ(result.failedTaskName, "Long");
    EXPECT_TRUE(result.run.abortedByUser);
    EXPECT_FALSE(result.stoppedOnError);
    EXPECT_EQ(count("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'n'"), 0);

    auto before = tracked(script, {canvasTask("t1", "Long", 0), canvasTask("t2", "Next", 1)});
    before.shouldAbort = [] { return true; };
    const auto stopped = executeSqlCodeWithTaskTracking(manager, before);
    EXPECT_TRUE(stopped.run.abortedByUser);
    EXPECT_FALSE(stopped.failedTaskName);
}

// Stop cancels a statement, and its log row says "error"; whenever the watch reads that row, the task
// is stopped, not failed. The row is in the log before the run, so the watch reads it while following.
TEST_F(RunnerTest, AStatementCancelledByStopIsNeverShownAsFailed) {
    kto::testing::registerEnginePause(manager); // the long statement pauses rather than computes
    manager.execute("INSERT INTO kto_meta.command_log (log_id, ts_utc, flow_id, step_id, command_text, source, "
                    "status, error_message) VALUES (42, now() + INTERVAL 1 HOUR, 'F1', 'Long', 'SELECT 1', "
                    "'flow', 'error', 'Statement 1: DuckDbException: Query cancelled by user.')");
    auto request =
        tracked(marker(1, "Long") + "\nSELECT count(*) FROM range(20000000000) t(i) WHERE kto_test_pause(i);\n",
                {canvasTask("t1", "Long", 0)});
    std::atomic<bool> stop{false};
    request.shouldAbort = [&] { return stop.load(); };
    std::thread stopper([&] {
        waitUntilRunning("Long"); // however long a slow build takes to reach it
        QThread::msleep(300);     // several polls of the watch
        stop = true;
        manager.cancelActiveOperation();
    });
    const auto result = executeSqlCodeWithTaskTracking(manager, request);
    stopper.join();
    EXPECT_TRUE(result.run.abortedByUser);
    std::lock_guard lock(statuses.mutex);
    EXPECT_NE(statuses.last.value("t1"), TaskStatus::failed);
}

// The watch sees the section's first statement finish and moves the task along; Stop during the next
// one still leaves the task not processed, as its table was never made.
TEST_F(RunnerTest, AStoppedSectionIsNeverShownAsCompleted) {
    kto::testing::registerEnginePause(manager); // the long statement pauses rather than computes
    auto request = tracked(marker(1, "Long") + "\nCREATE TABLE quick AS SELECT 1;\nSELECT count(*) FROM "
                                               "range(20000000000) t(i) WHERE kto_test_pause(i);\n",
                           {canvasTask("t1", "Long", 0)});
    request.watchInterval = std::chrono::milliseconds(20);
    const auto statusOfT1 = [&] {
        std::lock_guard lock(statuses.mutex);
        return statuses.last.value("t1");
    };
    std::atomic<bool> stop{false};
    request.shouldAbort = [&] { return stop.load(); };
    std::thread stopper([&] {
        for (int i = 0; i < 500 && statusOfT1() != TaskStatus::completed; ++i)
            QThread::msleep(10);
        stop = true;
        manager.cancelActiveOperation();
    });
    const auto result = executeSqlCodeWithTaskTracking(manager, request);
    stopper.join();
    EXPECT_TRUE(result.run.abortedByUser);
    EXPECT_EQ(statusOfT1(), TaskStatus::notProcessed);
}

TEST_F(RunnerTest, OnlyTheEnginesInterruptCountsAsAStop) {
    kto::testing::registerEnginePause(manager); // the long statement pauses rather than computes
    RecordedFeedback feedback;
    UnifiedRunOptions options;
    options.source = "SQL Script";
    options.feedback = &feedback;

    // A long statement interrupted from another thread, as Stop does it.
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        while (!done) {
            QThread::msleep(50);
            manager.cancelActiveOperation();
        }
    });
    const ScriptRunResult stopped = executeSqlCodeUnified(
        manager, "SELECT count(*) FROM range(20000000000) t(i) WHERE kto_test_pause(i);", options);
    done = true;
    stopper.join();
    EXPECT_TRUE(stopped.hasError);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(feedback.shown, QStringList{"stopped"});

    // A failure whose text only names a cancel is a failure.
    feedback.shown.clear();
    const ScriptRunResult named =
        executeSqlCodeUnified(manager, "SELECT error('Query cancelled by user.') AS cancel_flag;", options);
    EXPECT_TRUE(named.hasError);
    EXPECT_TRUE(named.firstError.value_or("").contains("Query cancelled by user."));
    EXPECT_FALSE(named.cancelled);
    EXPECT_EQ(feedback.shown, QStringList{"failure"});
    EXPECT_FALSE(runWasCancelled(manager, named));
}

// Stop pressed after the interpreter's last look at the stop flag and before the engine takes the next
// statement: the flag's reader still answers "go on", so only the manager can end the run there. The
// run's own stop check is the seam: it presses Stop and then answers as if it had come a moment late.
TEST_F(RunnerTest, AStopBetweenTheLastLookAndTheEnginesStartEndsTheRun) {
    struct Case {
        int stopAtLook; // the interpreter's look before statement 1 or 2
        bool firstMade;
    };
    for (const Case c : {Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.stopAtLook);
        manager.execute("DROP TABLE IF EXISTS first_t; DROP TABLE IF EXISTS second_t; DROP TABLE IF EXISTS beside");
        RecordedFeedback feedback;
        UnifiedRunOptions options;
        options.source = "SQL Script";
        options.feedback = &feedback;
        const QString loggedSecond = "SELECT count(*) FROM kto_meta.command_log WHERE command_text LIKE '%second_t%'";
        const qint64 loggedBefore = count(loggedSecond);
        int looks = 0;
        options.shouldAbort = [&] {
            if (++looks == c.stopAtLook) {
                requestRunStop(manager, {});
                // Work of another thread in the same moment is not the run's and still runs.
                std::thread beside([&] { manager.execute("CREATE TABLE beside AS SELECT 1 AS x"); });
                beside.join();
            }
            return false;
        };
        const ScriptRunResult result = executeSqlCodeUnified(
            manager, "CREATE TABLE first_t AS SELECT 1 AS x;\nCREATE TABLE second_t AS SELECT 2 AS x;", options);
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(feedback.shown, QStringList{"stopped"});
        EXPECT_EQ(count("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'first_t'"), c.firstMade ? 1 : 0);
        EXPECT_EQ(count("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'second_t'"), 0);
        EXPECT_EQ(count("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'beside'"), 1);
        // The refused statement never started, so the log holds no row for it.
        EXPECT_EQ(count(loggedSecond), loggedBefore);

        // The stop was the run's: the next run goes through.
        feedback.shown.clear();
        options.shouldAbort = {};
        const ScriptRunResult next = executeSqlCodeUnified(manager, "CREATE TABLE second_t AS SELECT 2 AS x;", options);
        EXPECT_FALSE(next.hasError);
        EXPECT_TRUE(feedback.shown.isEmpty());
        EXPECT_EQ(count("SELECT count(*) FROM second_t"), 1);
    }
}

// The same window in a flow run: Stop before a task's statement leaves that task not processed.
TEST_F(RunnerTest, AStopBetweenTasksBeforeTheEnginesStartLeavesTheTaskUnmade) {
    const QString script = marker(1, "One") + "\nCREATE TABLE a AS SELECT 1 AS x;\n" + marker(2, "Two") +
                           "\nCREATE TABLE b AS SELECT 1 AS x;\n";
    auto request = tracked(script, {canvasTask("t1", "One", 0), canvasTask("t2", "Two", 1)});
    request.shouldAbort = [&] {
        if (count("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'a'") == 1)
            manager.cancelActiveOperation();
        return false;
    };
    const auto result = executeSqlCodeWithTaskTracking(manager, request);
    EXPECT_TRUE(result.run.abortedByUser);
    EXPECT_EQ(result.failedTaskName, "Two");
    EXPECT_EQ(count("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'b'"), 0);
    std::lock_guard lock(statuses.mutex);
    EXPECT_EQ(statuses.last.value("t1"), TaskStatus::completed);
    EXPECT_EQ(statuses.last.value("t2"), TaskStatus::notProcessed);
}

TEST(ScriptSections, GroupBlocksBelongToTheirFirstMember) {
    const QString script = "-- head\n" + marker(1, "A") + "\n\nSELECT 1;\n\nSELECT 2;\nBEGIN GROUP LOOP\n" +
                           marker(2, "B") + "\nSELECT 3;\n" + marker(3, "C") +
                           "\nSELECT 4;\nEND GROUP LOOP;\nSELECT 9;\n";
    const TaskSections sections = parseSqlCodeBySteps(script);
    EXPECT_EQ(sections.headerComments, "-- head");
    EXPECT_EQ(sections.byStep.value(1).toStdString(), (marker(1, "A") + "\n\nSELECT 1;\n\nSELECT 2;").toStdString());
    EXPECT_TRUE(sections.byStep.value(2).startsWith("BEGIN GROUP LOOP"));
    EXPECT_EQ(sections.byStep.value(3), "-- (Executed inside Flow loop with B)");
    EXPECT_FALSE(sections.byStep.value(2).contains("SELECT 9"));
}

TEST(ScriptSections, GroupPreambleMovesFromTheTaskBeforeIntoTheGroup) {
    struct Case {
        const char *buffer;
        const char *preamble;
        const char *kept;
    };
    const Case cases[] = {
        {"SELECT 1;\n-- ----------- Loop: L -----------\n-- Clear Extract Append targets once before first loop "
         "iteration\nDROP TABLE IF EXISTS \"Out\";\n\n-- Runtime loop: every record of D.k → vGroupField\n"
         "-- Auto-filter: x\n-- (Iteration count is resolved when the script runs, not at generate time.)\n",
         "-- ----------- Loop: L -----------\n-- Clear Extract Append targets once before first loop iteration\n"
         "DROP TABLE IF EXISTS \"Out\";\n\n-- Runtime loop: every record of D.k → vGroupField\n-- Auto-filter: x\n"
         "-- (Iteration count is resolved when the script runs, not at generate time.)",
         "SELECT 1;\n"},
        // A comment about something else ends the walk; what follows it still goes.
        {"SELECT 1;\n-- final note\n-- Group loop below\n", "-- Group loop below", "SELECT 1;\n-- final note\n"},
        {"-- ----------- group: only the preamble\n", "-- ----------- group: only the preamble", ""},
        {"SELECT 1;\n-- unrelated\n\n", "", "SELECT 1;\n-- unrelated\n\n"},
        {"  \n", "", "  \n"},
    };
    for (const Case &c : cases) {
        QString buffer = c.buffer;
        EXPECT_EQ(peelTrailingGroupPreamble(buffer), c.preamble) << c.buffer;
        EXPECT_EQ(buffer, c.kept) << c.buffer;
    }
    const QString script = marker(1, "A") +
                           "\nSELECT 1;\n-- ----------- Loop: L -----------\nDROP TABLE IF EXISTS x;\n"
                           "BEGIN GROUP LOOP\n" +
                           marker(2, "B") + "\nSELECT 2;\nEND GROUP LOOP;\n";
    const TaskSections sections = parseSqlCodeBySteps(script);
    EXPECT_EQ(sections.byStep.value(1), marker(1, "A") + "\nSELECT 1;");
    EXPECT_TRUE(sections.byStep.value(2).startsWith("-- ----------- Loop: L -----------\nDROP TABLE IF EXISTS x;\n"
                                                    "BEGIN GROUP LOOP"));
}

TEST(FlowScriptPipeline, DisabledAndBlockedTasksAreLeftOut) {
    QList<RaruzazizTask> tasks{canvasTask("a", "A", 0), canvasTask("b", "B", 1), canvasTask("c", "C", 2),
                               canvasTask("d", "D", 3)};
    tasks[1].isDisabled = true;
    const QList<TaskConnection> connections{{.sourceTaskId = "a", .targetTaskId = "b"},
                                            {.sourceTaskId = "b", .targetTaskId = "c"},
                                            {.sourceTaskId = "a", .targetTaskId = "d"}};
    FlowScriptRequest request{.tasks = tasks, .connections = connections};
    const FlowScript script = generateFlowScript(request);
    EXPECT_EQ(script.skippedTasks, 2);
    ASSERT_EQ(script.executionOrder.size(), 2);
    EXPECT_EQ(script.stepTaskIds.value(1), "a");
    EXPECT_EQ(script.stepTaskIds.value(2), "d");
    EXPECT_FALSE(script.text.contains("-- B --"));
    request.tasks = {tasks[1]};
    EXPECT_THROW(generateFlowScript(request), std::runtime_error);
}

TEST(FlowRunDatabase, ProjectThenFlowFileThenTemporaryFolder) {
    EXPECT_EQ(flowRunDatabasePath(QString("/p/x.kto"), QString("/f/sales.json"), "/tmp"), "/p/x.kto");
    EXPECT_EQ(flowRunDatabasePath(std::nullopt, QString("C:\\flows\\sales.json"), "/tmp"), "C:\\flows\\sales.duckdb");
    EXPECT_EQ(flowRunDatabasePath(std::nullopt, std::nullopt, "/tmp"), "/tmp/tamsor_workflow.duckdb");
}

TEST(ErrorForDialog, DropsStackFramesAndTrailingBlanks) {
    EXPECT_EQ(formatErrorForDialog("Statement 2: boom\n  detail  \n#0 main (x.cc)\nStack trace: y\n\n"),
              "Statement 2: boom\n  detail");
    EXPECT_EQ(formatErrorForDialog("#0 a\n#1 b"), "");
}

// The interpreter's own position words and the engine's repeated quote of the statement are not the
// user's: the run's own script is named by the dialog's headline, a called one counts from 1.
TEST(ErrorForDialog, SaysWhereInWordsAndQuotesTheStatementOnce) {
    const QString engine = "Statement 1: Binder Error: x\n\nLINE 1: SELECT nope\n               ^";
    struct Case {
        QString error;
        QString expected;
    };
    const QList<Case> cases = {
        {"Script \"SQL Script\" failed at global statement #1 (statement index 0 of 1 in that script).\n" + engine +
             "\nCall stack (root → current / failing frame): SQL Script",
         engine},
        {"Script \"Load\" failed at global statement #4 (statement index 2 of 3 in that script).\n" + engine,
         "In script \"Load\", statement 3 of 3 failed.\n" + engine},
        {engine + "\n\nLINE 1: SELECT nope\n               ^", engine},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatErrorForDialog(c.error, "SQL Script").toStdString(), c.expected.toStdString());
}

TEST_F(RunnerTest, CommandLogQueryReadsEntriesInOrderUnfinishedOnesIncluded) {
    SqlLogger &logger = *manager.sqlLogger();
    QList<qint64> ids;
    for (int i = 0; i < 5; ++i) {
        ids.append(logger.logBefore("manual_entry", QString("SELECT %1").arg(i)));
        logger.logAfter(ids.last(), "success", std::nullopt, 0, 0);
    }
    // A statement still running is part of the log the user reads, shown with its state.
    const qint64 pending = logger.logBefore("manual_entry", "SELECT 'pending'");
    EXPECT_EQ(CommandLogQuery::countEntries(manager, path), 6);
    EXPECT_TRUE(CommandLogQuery::fetchWindow(manager, path, 0, 0).isEmpty());
    EXPECT_TRUE(CommandLogQuery::fetchWindow(manager, path, 10, 6).isEmpty());
    const ResultRows window = CommandLogQuery::fetchWindow(manager, path, 2, 3);
    ASSERT_EQ(window.size(), 2);
    EXPECT_EQ(window.last().value("command_text").toString(), "SELECT 4");
    const ResultRows picked = CommandLogQuery::fetchEntriesByLogIds(
        manager, path, {QString::number(ids[3]), QString::number(ids[1]), QString::number(pending), "1'2", ""});
    ASSERT_EQ(picked.size(), 3);
    EXPECT_EQ(picked.first().value("command_text").toString(), "SELECT 1");
    EXPECT_EQ(commandLogEntryValue(picked.first(), {"COMMAND_TEXT", "column_5"}).toString(), "SELECT 1");
    EXPECT_EQ(picked.last().value("status").toString(), "pending");
    EXPECT_TRUE(CommandLogQuery::tableExists(manager, path));
    manager.execute("DROP TABLE kto_meta.command_log");
    EXPECT_FALSE(CommandLogQuery::tableExists(manager, path));
    EXPECT_EQ(CommandLogQuery::countEntries(manager, path), 0);
}

TEST_F(RunnerTest, LoggedCommandsBecomeANewScript) {
    ResultRow first, second, blank;
    first.insert("log_id", 1);
    first.insert("command_text", "SELECT 1");
    second.insert("log_id", 2);
    second.insert("command_text", "SELECT 2;   ");
    blank.insert("log_id", 3);
    blank.insert("command_text", "  ");
    const QString body = scriptBodyFromSelectedEntries({first, second, blank}, {"2", "1", "3"});
    EXPECT_EQ(body, "SELECT 1;\n\nSELECT 2;\n");
    storeScriptFromLog(manager, path, body, {"It's mine", "   "}, QDateTime::fromMSecsSinceEpoch(1700000000000));
    const ResultRows rows = manager.query("SELECT script_id, name, description, body FROM kto_meta.sql_scripts");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value("script_id").toString(), "1700000000000");
    EXPECT_EQ(rows[0].value("name").toString(), "It's mine");
    EXPECT_TRUE(rows[0].value("description").isNull());
    EXPECT_EQ(rows[0].value("body").toString(), "SELECT 1;\n\nSELECT 2;");
}

} // namespace
