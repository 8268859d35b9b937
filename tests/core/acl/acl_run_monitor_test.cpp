#include "acl/acl_run_monitor.h"

#include "core/acl/acl_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

namespace kto {
namespace {

using namespace std::chrono_literals;

// Counts a monitor's signals; wait() runs the event loop until one more arrives or the limit passes.
struct Signals {
    int completed = 0, incomplete = 0;
    QStringList failed;
    explicit Signals(AclRunMonitor &monitor) {
        QObject::connect(&monitor, &AclRunMonitor::runCompleted, [this] { ++completed; });
        QObject::connect(&monitor, &AclRunMonitor::runEndedIncomplete, [this](const QStringList &names) {
            ++incomplete;
            failed = names;
        });
    }
    bool wait(const int &counter, int limitMs = 2000) {
        const int before = counter;
        QElapsedTimer clock;
        clock.start();
        while (counter == before && clock.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return counter != before;
    }
};

TEST(StatusLogReader, CompletedTaskNames) {
    const struct {
        QString line;
        std::optional<QString> name;
    } cases[] = {
        {"Status Task001  Complete", "Task001"},
        {"  Status Task001  Complete \r", "Task001"},
        {"Status Claims by vendor  Complete", "Claims by vendor"}, // blanks inside a name
        {"Status R&D  Complete", "R&D"},
        {"Status Task003 Benford Analysis not configured", std::nullopt},
        {"xStatus Task001  Complete", std::nullopt},
        {"Status Task001  Complete later", std::nullopt},
        {"Status   Complete", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StatusLogReader::completedTaskName(c.line), c.name) << c.line.toStdString();
}

class AclRunMonitorTest : public testing::AclProjectFixture {
protected:
    QHash<QString, TaskStatus> statuses;
    QList<AclRunTask> order{{"a", "Task1"}, {"b", "Task10"}, {"c", "Task 2"}};

    bool programRunning = false;

    std::unique_ptr<AclRunMonitor> monitor(std::chrono::milliseconds interval = 20ms) {
        writeProject("^BATCH x\n");
        return std::make_unique<AclRunMonitor>(
            project, order,
            AclRunMonitor::Hooks{[this](const QString &id) { return statuses.value(id, TaskStatus::notProcessed); },
                                 [this](const QString &id, TaskStatus status) { statuses[id] = status; },
                                 [this] { return programRunning; }},
            interval);
    }
    void log(const QByteArray &lines) {
        QFile file(dir.filePath("KTO_Status.log"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(lines);
    }
    QList<TaskStatus> all() const {
        QList<TaskStatus> list;
        for (const AclRunTask &task : order)
            list.append(statuses.value(task.id, TaskStatus::notProcessed));
        return list;
    }
};

using S = TaskStatus;

TEST_F(AclRunMonitorTest, StartClearsTheOldLogAndMarksTheFirstTask) {
    auto m = monitor();
    log("Status Task1  Complete\n");
    statuses["c"] = S::completed; // from an earlier run
    ASSERT_TRUE(m->startMonitoring());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("KTO_Status.log")));
    EXPECT_EQ(all(), QList<S>({S::inProgress, S::notProcessed, S::notProcessed}));
    m->checkStatusLog();
    EXPECT_EQ(all(), QList<S>({S::inProgress, S::notProcessed, S::notProcessed}));
}

TEST_F(AclRunMonitorTest, LinesMarkTasksInOrder) {
    auto m = monitor();
    Signals spy(*m);
    ASSERT_TRUE(m->startMonitoring());
    // Task1's line was missed: it catches up when Task10 reports.
    log("Status Task10  Complete\r\n");
    m->checkStatusLog();
    EXPECT_EQ(all(), QList<S>({S::completed, S::completed, S::inProgress}));
    // A repeated line is handled once.
    log("Status Task10  Complete\r\n");
    m->checkStatusLog();
    EXPECT_EQ(all(), QList<S>({S::completed, S::completed, S::inProgress}));
    EXPECT_EQ(spy.completed, 0);
    log("Status Task 2  Complete\r\n");
    m->checkStatusLog();
    EXPECT_EQ(all(), QList<S>({S::completed, S::completed, S::completed}));
    EXPECT_EQ(spy.completed, 1);
    EXPECT_FALSE(m->isMonitoring());
}

TEST_F(AclRunMonitorTest, AReportedNameFindsItsTaskExactlyThenByPrefix) {
    const struct {
        QByteArray reported;
        QList<S> expected;
    } cases[] = {
        // An exact name wins over an earlier task whose name is its start.
        {"Task10", {S::completed, S::completed, S::inProgress}},
        {"Task1", {S::completed, S::inProgress, S::notProcessed}},
        // The start of a name, or a name that starts with a task's: the first such task of the order.
        {"Task", {S::completed, S::inProgress, S::notProcessed}},
        {"Task100", {S::completed, S::inProgress, S::notProcessed}},
        {"Task 2 (copy)", {S::completed, S::completed, S::completed}},
        {"Other", {S::inProgress, S::notProcessed, S::notProcessed}},
    };
    for (const auto &c : cases) {
        statuses.clear();
        auto m = monitor();
        ASSERT_TRUE(m->startMonitoring());
        log("Status " + c.reported + "  Complete\n");
        m->checkStatusLog();
        EXPECT_EQ(all(), c.expected) << c.reported.toStdString();
    }
}

TEST_F(AclRunMonitorTest, ACompletedTaskIsNeverSetBackToInProgress) {
    auto m = monitor();
    Signals spy(*m);
    ASSERT_TRUE(m->startMonitoring());
    log("Status Task10  Complete\nStatus Task 2  Complete\n");
    m->checkStatusLog();
    // Task1's line came last: Task10 after it stays completed, and the run is complete.
    log("Status Task1  Complete\n");
    m->checkStatusLog();
    EXPECT_EQ(all(), QList<S>({S::completed, S::completed, S::completed}));
    EXPECT_EQ(spy.completed, 1);
}

TEST_F(AclRunMonitorTest, AfterTheProgramEndsUnreportedTasksAreNeverFailed) {
    auto m = monitor();
    Signals spy(*m);
    ASSERT_TRUE(m->startMonitoring());
    log("Status Task1  Complete\n");
    m->programEnded();
    // A line that lands just after the exit still counts, even without its line break.
    log("Status Task10  Complete");
    ASSERT_TRUE(spy.wait(spy.incomplete));
    // ACL reports completions only: the task it never reported is left not processed.
    EXPECT_EQ(all(), QList<S>({S::completed, S::completed, S::notProcessed}));
    EXPECT_EQ(spy.failed, QStringList{"Task 2"});
    EXPECT_FALSE(m->isMonitoring());
}

// A task completed only because a later one reported is named; its own late line takes it off the list.
TEST_F(AclRunMonitorTest, TasksCompletedWithoutTheirOwnLineAreNamed) {
    auto m = monitor();
    ASSERT_TRUE(m->startMonitoring());
    log("Status Task10  Complete\n");
    m->checkStatusLog();
    EXPECT_EQ(m->completedWithoutReport(), QStringList{"Task1"});
    log("Status Task10  Complete\nStatus Task1  Complete\n");
    m->checkStatusLog();
    EXPECT_EQ(m->completedWithoutReport(), QStringList());
}

// The steps append their lines asynchronously: while the program runs, a task completed only because a
// later one reported waits for its own line before the run counts as complete.
TEST_F(AclRunMonitorTest, WhileTheProgramRunsALineOutOfOrderIsWaitedFor) {
    programRunning = true;
    auto m = monitor();
    Signals spy(*m);
    ASSERT_TRUE(m->startMonitoring());
    log("Status Task 2  Complete\nStatus Task10  Complete\n");
    m->checkStatusLog();
    EXPECT_EQ(all(), QList<S>({S::completed, S::completed, S::completed}));
    EXPECT_EQ(spy.completed, 0);
    EXPECT_TRUE(m->isMonitoring());
    log("Status Task1  Complete\n");
    m->checkStatusLog();
    EXPECT_EQ(spy.completed, 1);
    EXPECT_TRUE(m->completedWithoutReport().isEmpty());
}

// Watching again after a stop, while the program goes on: the log and the states stay, and the lines
// written meanwhile are read at once.
TEST_F(AclRunMonitorTest, ResumingReadsTheLinesWrittenWhileStopped) {
    programRunning = true;
    auto m = monitor();
    ASSERT_TRUE(m->startMonitoring());
    log("Status Task1  Complete\n");
    m->checkStatusLog();
    m->stopMonitoring(true);
    log("Status Task10  Complete\n");
    ASSERT_TRUE(m->resumeMonitoring());
    EXPECT_TRUE(m->isMonitoring());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("KTO_Status.log")));
    EXPECT_EQ(all(), QList<S>({S::completed, S::completed, S::inProgress}));
}

// While the program runs on unwatched, stopping with `keepStates` leaves the task in progress as it was.
TEST_F(AclRunMonitorTest, StoppingWhileTheProgramRunsCanKeepTheStates) {
    auto m = monitor();
    ASSERT_TRUE(m->startMonitoring());
    log("Status Task1  Complete\n");
    m->checkStatusLog();
    m->stopMonitoring(true);
    EXPECT_FALSE(m->isMonitoring());
    EXPECT_EQ(all(), QList<S>({S::completed, S::inProgress, S::notProcessed}));
}

TEST_F(AclRunMonitorTest, StoppingKeepsCompletedTasks) {
    auto m = monitor();
    ASSERT_TRUE(m->startMonitoring());
    log("Status Task1  Complete\n");
    m->checkStatusLog();
    m->stopMonitoring();
    EXPECT_EQ(all(), QList<S>({S::completed, S::notProcessed, S::notProcessed}));
    // A line half written when the poll reads is taken whole at the next poll.
    ASSERT_TRUE(m->startMonitoring());
    log("Status Task1  Comp");
    m->checkStatusLog();
    EXPECT_EQ(all(), QList<S>({S::inProgress, S::notProcessed, S::notProcessed}));
    log("lete\n");
    m->checkStatusLog();
    EXPECT_EQ(all().first(), S::completed);
}

TEST_F(AclRunMonitorTest, TheTimerPolls) {
    auto m = monitor(10ms);
    Signals spy(*m);
    ASSERT_TRUE(m->startMonitoring());
    log("Status Task1  Complete\nStatus Task10  Complete\nStatus Task 2  Complete\n");
    EXPECT_TRUE(spy.wait(spy.completed));
}

TEST(AclRunMonitor, NoProjectFolderNoMonitoring) {
    QHash<QString, TaskStatus> statuses;
    AclRunMonitor::Hooks hooks{[&](const QString &id) { return statuses.value(id); },
                               [&](const QString &id, TaskStatus s) { statuses[id] = s; }};
    AclRunMonitor none(QString(), {{"a", "A"}}, hooks);
    EXPECT_FALSE(none.startMonitoring());
    AclRunMonitor gone("/no/such/folder/p.ACL", {{"a", "A"}}, hooks);
    EXPECT_FALSE(gone.startMonitoring());
    EXPECT_TRUE(statuses.isEmpty());
}

} // namespace
} // namespace kto
