#include "model/flow/flow_document.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "scheduler/crontab_scheduler_backend.h"
#include "support/test_paths.h"
#include "text/json.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace kto;

namespace {

struct ProcessRun {
    int code = -1;
    QString out;
};

ProcessRun run(const QString &program, const QStringList &arguments, const QByteArray &input = {},
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

// A program that prints each of its arguments on a line of its own, in brackets.
QString writeArgumentPrinter(const QTemporaryDir &dir) {
    QString path = dir.filePath("print args");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

SchedulerEntryPayload payload(KtoScheduleType type, const QString &start = "2025-03-07 08:00") {
    SchedulerEntryPayload p;
    p.taskName = "Nightly";
    p.taskPath = "\\KTO\\";
    p.executable = "/opt/korvel";
    p.scheduleType = type;
    p.startAtLocal = start;
    p.nativeArguments = {"/data/p.kto", "--run-flow", "Nightly", "--batch", "--exit-on-complete"};
    return p;
}

// The schedule fields of the block's cron lines, commented-out ones included.
QStringList scheduleFieldsOf(const QStringList &block) {
    QStringList fields;
    for (QString line : block) {
        if (line.startsWith("# KTO-"))
            continue;
        line.remove(QRegularExpression("^#KTO-OFF "));
        fields << (line.startsWith('@') ? line.section(' ', 0, 0) : line.section(' ', 0, 4));
    }
    return fields;
}

// The command of a cron line, as cron hands it to /bin/sh.
QString commandOf(const QString &cronLine) { return cronLine.section(' ', 5); }

} // namespace

TEST(CrontabSchedulerBackend, ArgumentsReachTheProgramExactly) {
    QTemporaryDir dir;
    const QString printer = writeArgumentPrinter(dir);
    const QStringList arguments = {"Sales Q1.kto", "it's",       "$HOME", "50% off",       "back\\slash", "\\%",
                                   "-rf",          "\"quoted\"", "",      "Zürich `date`", "a;b|c&d"};
    QStringList words{CrontabSchedulerBackend::shellWord(printer)};
    for (const QString &argument : arguments)
        words << CrontabSchedulerBackend::shellWord(argument);
    const QString line = words.join(' ');
    // Nothing for cron to rewrite: no "%" at all, and no backslash before a backslash or a percent sign.
    EXPECT_FALSE(line.contains('%')) << line.toStdString();
    EXPECT_FALSE(line.contains("\\\\")) << line.toStdString();
    QStringList expected;
    for (const QString &argument : arguments)
        expected << "[" + argument + "]";
    EXPECT_EQ(run("/bin/sh", {"-c", line}).out.trimmed().toStdString(), expected.join('\n').toStdString());
}

TEST(CrontabSchedulerBackend, ScheduleLinesOfEveryTrigger) {
    struct Case {
        std::string name;
        SchedulerEntryPayload payload;
        QStringList fields;
    };
    SchedulerEntryPayload weekly = payload(KtoScheduleType::weekly);
    weekly.daysOfWeek = {1, 5, 7};
    SchedulerEntryPayload repeating = payload(KtoScheduleType::daily);
    repeating.repeatEveryMinutes = 90;
    repeating.repetitionDurationHours = 8;
    SchedulerEntryPayload hourly = payload(KtoScheduleType::weekly, "2025-03-07 22:15");
    hourly.daysOfWeek = {6};
    hourly.repeatEveryHours = 1;
    hourly.repetitionDurationHours = 3;
    SchedulerEntryPayload monthly = payload(KtoScheduleType::monthly);
    monthly.dayOfMonth = 31;
    monthly.repeatEveryMinutes = 30; // monthly runs do not repeat
    SchedulerEntryPayload once = payload(KtoScheduleType::oneTime, "2025-03-31 23:30");
    once.repeatEveryMinutes = 60;
    once.repetitionDurationHours = 2;
    SchedulerEntryPayload disabled = payload(KtoScheduleType::daily);
    disabled.enabled = false;
    const QList<Case> cases = {
        {"daily", payload(KtoScheduleType::daily), {"0 8 * * *"}},
        {"weekly", weekly, {"0 8 * * 0,1,5"}},
        {"repeating", repeating, {"0 8,11,14 * * *", "30 9,12,15 * * *"}},
        {"past midnight", hourly, {"15 22,23 * * 6", "15 0 * * 0"}},
        {"monthly", monthly, {"0 8 31 * *"}},
        {"one time", once, {"30 23 31 3 *", "30 0 1 4 *"}},
        {"startup", payload(KtoScheduleType::atStartup), {"@reboot"}},
        {"disabled", disabled, {"0 8 * * *"}},
    };
    for (const Case &c : cases) {
        const QStringList block =
            CrontabSchedulerBackend::blockLines(c.payload, "crontab", "/tmp/s.state", "/tmp/s.log");
        EXPECT_EQ(scheduleFieldsOf(block), c.fields) << c.name;
        for (const QString &line : block) {
            EXPECT_FALSE(line.contains('%')) << c.name;
            if (!line.startsWith("# KTO-"))
                EXPECT_EQ(line.startsWith("#KTO-OFF "), !c.payload.enabled) << c.name;
        }
    }
}

TEST(CrontabSchedulerBackend, NextRuns) {
    const QDateTime now(QDate(2025, 3, 7), QTime(9, 0)); // a Friday
    struct Case {
        std::string name;
        SchedulerEntryPayload payload;
        std::optional<QDateTime> expected;
    };
    SchedulerEntryPayload weekly = payload(KtoScheduleType::weekly);
    weekly.daysOfWeek = {1, 3};
    SchedulerEntryPayload monthly = payload(KtoScheduleType::monthly);
    monthly.dayOfMonth = 31;
    SchedulerEntryPayload repeating = payload(KtoScheduleType::daily);
    repeating.repeatEveryMinutes = 45;
    SchedulerEntryPayload disabled = payload(KtoScheduleType::daily);
    disabled.enabled = false;
    const QList<Case> cases = {
        {"daily, today's run past", payload(KtoScheduleType::daily), QDateTime(QDate(2025, 3, 8), QTime(8, 0))},
        {"daily, not started yet", payload(KtoScheduleType::daily, "2025-04-01 06:00"),
         QDateTime(QDate(2025, 4, 1), QTime(6, 0))},
        {"weekly", weekly, QDateTime(QDate(2025, 3, 10), QTime(8, 0))},
        {"monthly skips short months", monthly, QDateTime(QDate(2025, 3, 31), QTime(8, 0))},
        {"repeating", repeating, QDateTime(QDate(2025, 3, 7), QTime(9, 30))},
        {"one time, past", payload(KtoScheduleType::oneTime), std::nullopt},
        {"one time, ahead", payload(KtoScheduleType::oneTime, "2025-03-07 10:00"),
         QDateTime(QDate(2025, 3, 7), QTime(10, 0))},
        {"startup", payload(KtoScheduleType::atStartup), std::nullopt},
        {"disabled", disabled, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CrontabSchedulerBackend::nextRun(c.payload, now), c.expected) << c.name;
}

// Works on the real crontab of the user running the tests. Tests of this binary run side by side, so
// they take turns through a lock, and the user's own table is put back afterwards whatever happened.
class UserCrontabTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QLockFile lock{QDir::temp().filePath("kto-user-crontab-test.lock")};
    QString saved;
    bool hadCrontab = false;
    const QStringList userLines = {"MAILTO=\"\"", "# my own nightly backup", "5 4 * * * /bin/true # mine"};

    void SetUp() override {
        if (QStandardPaths::findExecutable("crontab").isEmpty())
            GTEST_SKIP() << "crontab is not installed (script/bootstrap installs cron)";
        lock.setStaleLockTime(0);
        ASSERT_TRUE(lock.tryLock(120000));
        const ProcessRun listed = run("crontab", {"-l"});
        hadCrontab = listed.code == 0;
        saved = hadCrontab ? listed.out : QString();
        ASSERT_EQ(run("crontab", {"-"}, (userLines.join('\n') + '\n').toUtf8()).code, 0);
        KtoSchedulerService::setBackend(std::make_unique<CrontabSchedulerBackend>(
            CrontabSchedulerBackend::Options{.stateFolder = dir.filePath("state"), .logFolder = dir.filePath("logs")}));
    }

    void TearDown() override {
        KtoSchedulerService::setBackend(nullptr);
        if (!lock.isLocked())
            return;
        if (hadCrontab)
            run("crontab", {"-"}, saved.toUtf8());
        else
            run("crontab", {"-r"});
    }

    QString crontab() { return run("crontab", {"-l"}).out; }

    void expectUserLinesKept() {
        const QString table = crontab();
        for (const QString &line : userLines)
            EXPECT_TRUE(table.contains(line + '\n')) << table.toStdString();
    }

    QString makeProject() {
        QString project = dir.filePath("Sales $ 'Q1'.kto");
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES "
                        "('s1', 'Load 100% \"now\"', 'CREATE OR REPLACE TABLE loaded AS SELECT 42 AS answer;'), "
                        "('s2', 'Broken', 'SELECT * FROM no_such_table;')");
        manager.execute("CREATE TABLE codes AS SELECT 'abc' AS code");
        const RaruzazizTask open({.id = "o", .type = "Open Table", .name = "Codes", .inputData = "codes"});
        const RaruzazizTask cast(
            {.id = "d", .type = "Define Field", .name = "As number", .inputData = "Num|CAST(code AS INTEGER)"});
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f1', 'Broken flow', ?)",
                        {dumpJson(FlowDocument::build(
                            {.tasks = {open, cast}, .connections = {{.sourceTaskId = "o", .targetTaskId = "d"}}},
                            FlowSaveMode::quindle))});
        manager.closeProject();
        return project;
    }

    KtoScheduledTaskDefinition definition(const QString &project, const QString &name, const QString &item) {
        return {.taskName = name,
                .executable = test::korvelBinary(),
                .projectPath = project,
                .itemType = KtoScheduleItemType::script,
                .itemName = item,
                .scheduleType = KtoScheduleType::daily,
                .startDate = QDate::currentDate().addDays(-1),
                .startTime = QTime(3, 0)};
    }

    // Runs an entry's cron line as cron would, with the program's folders inside the test's folder.
    void fire(const QString &taskName) {
        const QString id = CrontabSchedulerBackend::entryId(taskName, "\\KTO\\");
        QString line;
        for (const QString &l : crontab().split('\n'))
            if (!l.startsWith('#') && l.endsWith("# KTO " + id))
                line = l;
        ASSERT_FALSE(line.isEmpty()) << crontab().toStdString();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_DATA_HOME", dir.filePath("home/data"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("home/config"));
        run("/bin/sh", {"-c", commandOf(line)}, {}, env);
    }

    std::optional<KtoScheduledTaskInfo> listed(const QString &name) {
        for (const KtoScheduledTaskInfo &task : KtoSchedulerService::listTasks())
            if (task.taskName == name)
                return task;
        return std::nullopt;
    }
};

TEST_F(UserCrontabTest, SaveReplaceRenameDisableAndDelete) {
    const QString project = makeProject();
    const QString name = "-Nightly \"$HOME\" 100% back\\slash it's";
    KtoScheduledTaskDefinition d = definition(project, name, "Load 100% \"now\"");
    KtoSchedulerService::createOrUpdateTask(d);
    auto task = listed(name);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->displayName(), "KTO - " + name);
    EXPECT_EQ(task->projectPath, project);
    EXPECT_EQ(task->itemName, "Load 100% \"now\"");
    EXPECT_EQ(task->itemType, KtoScheduleItemType::script);
    EXPECT_EQ(task->scheduleType, KtoScheduleType::daily);
    EXPECT_TRUE(task->enabled);
    EXPECT_EQ(task->nextRunTime,
              QDateTime(QDate::currentDate().addDays(QTime::currentTime() < QTime(3, 0) ? 0 : 1), QTime(3, 0)));
    EXPECT_EQ(task->scheduleSummary, "At 03:00 every day");
    expectUserLinesKept();

    // Saving under the same name replaces the entry in place.
    d.scheduleType = KtoScheduleType::weekly;
    d.daysOfWeek = {2};
    d.enabled = false;
    KtoSchedulerService::createOrUpdateTask(d, name, QString("\\KTO\\"));
    ASSERT_EQ(KtoSchedulerService::listTasks().size(), 1);
    task = listed(name);
    EXPECT_EQ(task->scheduleType, KtoScheduleType::weekly);
    EXPECT_FALSE(task->enabled);
    EXPECT_FALSE(task->nextRunTime);
    EXPECT_TRUE(crontab().contains("#KTO-OFF 0 3 * * 2 "));

    // A new name: the new entry exists before the old one goes.
    d.taskName = "Weekly";
    KtoSchedulerService::createOrUpdateTask(d, name, QString("\\KTO\\"));
    EXPECT_FALSE(listed(name));
    EXPECT_TRUE(listed("Weekly"));

    EXPECT_THROW(KtoSchedulerService::deleteTask(name, "\\KTO\\"), KtoSchedulerException);
    KtoSchedulerService::deleteTask("Weekly", "\\KTO\\");
    EXPECT_TRUE(KtoSchedulerService::listTasks().isEmpty());
    EXPECT_EQ(crontab().toStdString(), (userLines.join('\n') + '\n').toStdString());

    // Validation stops before the crontab is touched.
    d.taskName = " ";
    try {
        KtoSchedulerService::createOrUpdateTask(d);
        ADD_FAILURE();
    } catch (const KtoSchedulerException &e) {
        EXPECT_EQ(e.message(), "Enter a task name.");
    }
}

TEST_F(UserCrontabTest, AScheduledBatchRunAndItsResult) {
    const QString project = makeProject();
    KtoSchedulerService::createOrUpdateTask(definition(project, "Load it", "Load 100% \"now\""));
    KtoSchedulerService::createOrUpdateTask(definition(project, "Broken one", "Broken"));
    EXPECT_FALSE(listed("Load it")->lastRunResult);

    fire("Load it");
    fire("Broken one");

    const auto ok = listed("Load it");
    EXPECT_EQ(ok->lastRunResultLabel(), "Success (0)");
    ASSERT_TRUE(ok->lastRunTime);
    EXPECT_LE(qAbs(ok->lastRunTime->secsTo(QDateTime::currentDateTime())), 120);
    EXPECT_EQ(listed("Broken one")->lastRunResultLabel(), "Code 5");
    EXPECT_FALSE(ok->lastRunReason);
    // Each run's log holds that run alone.
    fire("Broken one");
    QFile log(dir.filePath("logs/scheduled_" + CrontabSchedulerBackend::entryId("Broken one", "\\KTO\\") + ".log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(log.readAll());
    EXPECT_EQ(logText.count("=== KTO BATCH RUN ==="), 1) << logText.toStdString();
    const auto broken = listed("Broken one");
    ASSERT_TRUE(broken->lastRunReason) << logText.toStdString();
    EXPECT_TRUE(broken->lastRunReason->contains("no_such_table")) << broken->lastRunReason->toStdString();

    // A flow's reason names the task that failed and why.
    KtoScheduledTaskDefinition flow = definition(project, "Broken flow", "Broken flow");
    flow.itemType = KtoScheduleItemType::flow;
    KtoSchedulerService::createOrUpdateTask(flow);
    fire("Broken flow");
    const auto failedFlow = listed("Broken flow");
    ASSERT_TRUE(failedFlow && failedFlow->lastRunReason);
    const QString reason = failedFlow->lastRunReasonShown();
    EXPECT_TRUE(reason.contains("\"As number\"")) << reason.toStdString();
    EXPECT_TRUE(reason.contains("Could not convert string 'abc'")) << reason.toStdString();
    // The Result cell shows two lines: the cause comes first, where the run stopped after it.
    EXPECT_TRUE(reason.section('\n', 0, 0).contains("Could not convert string 'abc'")) << reason.toStdString();

    DuckDbManager manager;
    manager.openProject(project);
    EXPECT_EQ(manager.query("SELECT answer FROM loaded").first().value("answer").toInt(), 42);
    manager.closeProject();
    expectUserLinesKept();
}

// A one-time run removes its whole block once it has run, and its state file; an entry line that an
// earlier version left behind is dropped at the next change of the crontab.
TEST_F(UserCrontabTest, AOneTimeRunRemovesItsWholeBlockAndItsState) {
    const QString project = makeProject();
    // The run is due this very minute; well inside it, so the minute does not turn before it fires.
    while (QTime::currentTime().second() > 45)
        QThread::msleep(500);
    const QDateTime now = QDateTime::currentDateTime();
    KtoScheduledTaskDefinition once = definition(project, "Just once", "Load 100% \"now\"");
    once.scheduleType = KtoScheduleType::oneTime;
    once.startDate = now.date();
    once.startTime = QTime(now.time().hour(), now.time().minute());
    KtoSchedulerService::createOrUpdateTask(once);
    ASSERT_TRUE(listed("Just once"));
    fire("Just once");
    EXPECT_EQ(crontab().toStdString(), (userLines.join('\n') + '\n').toStdString());
    EXPECT_TRUE(QDir(dir.filePath("state")).entryList(QDir::Files).isEmpty());

    // What an earlier version's one-time run left: its entry line alone.
    SchedulerEntryPayload leftover = payload(KtoScheduleType::oneTime);
    leftover.taskName = "Old once";
    ASSERT_EQ(
        run("crontab", {"-"}, (userLines.join('\n') + "\n# KTO-ENTRY " + leftover.toJsonText() + "\n").toUtf8()).code,
        0);
    KtoSchedulerService::createOrUpdateTask(definition(project, "Daily", "Load 100% \"now\""));
    KtoSchedulerService::deleteTask("Daily", "\\KTO\\");
    EXPECT_EQ(crontab().toStdString(), (userLines.join('\n') + '\n').toStdString());
}
