#include "batch/batch_stop_signals.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/batch_environment.h"
#include "support/slow_build.h"
#include "support/test_paths.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <pthread.h>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// The stop signals of a batch run are blocked in it, for a thread of its own to wait on them. A script the run
// starts gets them as the user's shell gave them to the run: a `kill` of a program it started ends that program,
// where the blocked mask was handed on and the program ran to its end.
TEST(ExternalScriptSignalsBatchTest, AScriptsChildrenEndBySignalsAsFromTheUsersShell) {
    QTemporaryDir dir;
    const QString report = dir.filePath("report.txt");
    const QString script = dir.filePath("job.sh");
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The blocked signals as hexadecimal mask, then how a program stopped by SIGTERM ended (143 when the signal
        // ended it, 0 when it slept to its end). Run by bash, which keeps the mask it is given (dash clears it). The
        // mask is read by bash's own builtins: a program it started to read it would see bash in the middle of
        // starting that program, with signals of its own blocked for the moment.
        file.write("#!/bin/bash\nmapfile -t status < /proc/$$/status\n"
                   "for line in \"${status[@]}\"; do [[ $line == SigBlk* ]] && echo \"$line\" > '" +
                   report.toUtf8() +
                   "'; done\n"
                   "sleep 5 & pid=$!\n"
                   "kill -TERM $pid\n"
                   "wait $pid\n"
                   "echo \"ended $?\" >> '" +
                   report.toUtf8() + "'\n");
    }
    const QString project = dir.filePath("p.kto");
    {
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, updated_at) VALUES ('j', 'Job', ?, "
                        "now())",
                        {"RUN EXTERNAL SCRIPT\nPATH = '" + script + "'\nSTATUS_TASK = 'Job';"});
        manager.closeProject();
    }
    const auto bit = [](int signal) { return quint64(1) << (signal - 1); };
    const struct {
        const char *name;
        sigset_t blockedByTheShell;
    } cases[] = {{"nothing blocked",
                  [] {
                      sigset_t set;
                      sigemptyset(&set);
                      return set;
                  }()},
                 {"SIGINT blocked by the shell", [] {
                      sigset_t set;
                      sigemptyset(&set);
                      sigaddset(&set, SIGINT);
                      return set;
                  }()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(report);
        QProcess run;
        run.setProcessEnvironment(kto::test::batchEnvironment(dir.path()));
        run.setProcessChannelMode(QProcess::MergedChannels);
        const sigset_t mask = c.blockedByTheShell;
        run.setChildProcessModifier([mask] { pthread_sigmask(SIG_SETMASK, &mask, nullptr); });
        run.start(kto::test::korvelBinary(), {project, "--run-script", "Job", "--batch"});
        ASSERT_TRUE(run.waitForFinished(kto::test::slowBuildMs(30000)));
        const QString out = QString::fromUtf8(run.readAll());
        EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << out.toStdString();
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
        bool ok = false;
        const quint64 blocked = lines[0].section(':', 1).trimmed().toULongLong(&ok, 16);
        ASSERT_TRUE(ok) << lines[0].toStdString();
        EXPECT_EQ(blocked & (bit(SIGTERM) | bit(SIGHUP)), 0u) << lines[0].toStdString();
        EXPECT_EQ((blocked & bit(SIGINT)) != 0, sigismember(&mask, SIGINT) == 1) << lines[0].toStdString();
        EXPECT_EQ(lines[1], "ended 143");
    }
}

// A saved script "Job" that runs `body` (bash) as its external script, in a project of its own.
class ScriptChildren : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString project = dir.filePath("p.kto");
    QList<qint64> leftovers; // processes the script started, ended by the test whatever it found

    void TearDown() override {
        for (const qint64 pid : leftovers)
            if (alive(pid))
                ::kill(pid_t(pid), SIGKILL);
    }

    void saveJob(const QByteArray &body) {
        const QString script = dir.filePath("job.sh");
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/bash\ncd '" + dir.path().toUtf8() + "'\n" + body);
        file.close();
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, updated_at) VALUES ('j', 'Job', ?, "
                        "now())",
                        {"RUN EXTERNAL SCRIPT\nPATH = '" + script + "'\nSTATUS_TASK = 'Job';"});
        manager.closeProject();
    }
    void start(QProcess &run) {
        run.setProcessEnvironment(kto::test::batchEnvironment(dir.path()));
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(kto::test::korvelBinary(), {project, "--run-script", "Job", "--batch"});
        ASSERT_TRUE(run.waitForStarted());
    }
    bool waitFor(const std::function<bool()> &condition, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (!condition() && clock.elapsed() < kto::test::slowBuildMs(ms))
            QThread::msleep(20);
        return condition();
    }
    QByteArray read(const QString &name) const {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A process that has ended, reaped or not, is not alive.
    static bool alive(qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = stat.readAll();
        const qsizetype state = text.lastIndexOf(')') + 2;
        return state < text.size() && text.at(state) != 'Z' && text.at(state) != 'X';
    }
    // The script that traps the stop signals and goes on, and the program it started, once both are running: their
    // process ids in `job`.
    bool startedTrappingJob(QProcess &run, QList<qint64> &job) {
        start(run);
        if (!waitFor([&] { return QFile::exists(dir.filePath("started")) || run.state() == QProcess::NotRunning; },
                     30000) ||
            run.state() == QProcess::NotRunning)
            return false;
        for (const char *name : {"script.pid", "sleep.pid"})
            job << read(name).trimmed().toLongLong();
        leftovers << job;
        // The run forks its watcher once the script has started; what happens to a run that dies before then is
        // left to the parent-death signal, so the test waits for the watcher (the run's child beside the script).
        const qint64 runPid = run.processId();
        return job.size() == 2 && job[0] > 0 && job[1] > 0 &&
               waitFor([&] { return childrenOf(runPid).size() >= 2; }, kto::test::slowBuildMs(10000));
    }
    static QList<qint64> childrenOf(qint64 pid) {
        QList<qint64> children;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile list(tasks.filePath(task + "/children"));
            if (list.open(QIODevice::ReadOnly))
                for (const QByteArray &child : list.readAll().split(' '))
                    if (const qint64 id = child.trimmed().toLongLong(); id > 0)
                        children << id;
        }
        return children;
    }
};

// It traps what a stop sends it and goes on waiting for a program that ignores it: only SIGKILL ends them.
const QByteArray kTrappingJob = "trap 'echo \"caught $BASHPID\" >> trapped' TERM INT HUP\n"
                                "echo $$ > script.pid\nbash -c \"trap '' TERM INT HUP; exec sleep 120\" & pid=$!\n"
                                "echo $pid > sleep.pid\ntouch started\n"
                                "while kill -0 $pid 2>/dev/null; do wait $pid; done\n";

// A stop signal to the run reaches what the script started: its process group is sent SIGTERM, and what still runs
// a few seconds later SIGKILL. The run's end says so, and the statement has its row in the command log.
TEST_F(ScriptChildren, AStopSignalToTheRunEndsTheScriptAndWhatItStarted) {
    saveJob(kTrappingJob);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QFile::remove(dir.filePath("started"));
        QFile::remove(dir.filePath("trapped"));
        QProcess run;
        QList<qint64> job;
        ASSERT_TRUE(startedTrappingJob(run, job)) << run.readAll().toStdString();
        ASSERT_EQ(::kill(pid_t(run.processId()), signal), 0);
        ASSERT_TRUE(run.waitForFinished(kto::test::slowBuildMs(20000))) << "the run waited for the script";
        const QString out = QString::fromUtf8(run.readAll());
        EXPECT_EQ(run.exitCode(), 5) << out.toStdString();
        EXPECT_TRUE(waitFor([&] { return !alive(job[0]) && !alive(job[1]); }, 5000));
        EXPECT_EQ(read("trapped").trimmed(), "caught " + QByteArray::number(job[0]))
            << "the script was sent SIGTERM first";
        EXPECT_TRUE(out.contains("ERROR: The run was stopped by " + kto::batchStopSignalName(signal)))
            << out.toStdString();
        // The run's end names the script and how it was ended.
        EXPECT_TRUE(out.section("ERROR: The run was stopped by", 1)
                        .contains("\nStatement 1: KTO RUN EXTERNAL SCRIPT failed: External Script was stopped: " +
                                  dir.filePath("job.sh") +
                                  " (it or what it started was still running 3 seconds after SIGTERM, and was "
                                  "killed)\n"))
            << out.toStdString();
        DuckDbManager manager;
        manager.openProject(project);
        const ResultRows rows = manager.query("SELECT status, error_message FROM kto_meta.command_log WHERE "
                                              "command_text LIKE 'RUN EXTERNAL SCRIPT%' ORDER BY log_id DESC LIMIT 1");
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().value("status").toString(), "error");
        EXPECT_TRUE(rows.first().value("error_message").toString().contains("was stopped"))
            << rows.first().value("error_message").toString().toStdString();
        manager.closeProject();
    }
}

// A run that dies (kill -9, or a second stop signal that ends it at once) leaves nothing it started running.
TEST_F(ScriptChildren, ARunThatDiesLeavesNothingItStartedRunning) {
    saveJob(kTrappingJob);
    for (const bool secondSignal : {false, true}) {
        SCOPED_TRACE(secondSignal ? "a second SIGTERM" : "SIGKILL");
        QFile::remove(dir.filePath("started"));
        QProcess run;
        QList<qint64> job;
        ASSERT_TRUE(startedTrappingJob(run, job)) << run.readAll().toStdString();
        if (secondSignal) {
            ASSERT_EQ(::kill(pid_t(run.processId()), SIGTERM), 0);
            // The first is being handled once the script has caught what it was sent.
            ASSERT_TRUE(waitFor([&] { return !read("trapped").isEmpty(); }, 10000));
            ASSERT_EQ(::kill(pid_t(run.processId()), SIGTERM), 0);
        } else {
            ASSERT_EQ(::kill(pid_t(run.processId()), SIGKILL), 0);
        }
        ASSERT_TRUE(run.waitForFinished(kto::test::slowBuildMs(10000)));
        EXPECT_TRUE(waitFor([&] { return !alive(job[0]) && !alive(job[1]); }, 10000))
            << "left running: " << alive(job[0]) << alive(job[1]);
    }
}

// The run's peak memory so far, in kB.
qint64 peakMemoryKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// A script's output of any size goes to the console as it comes and takes the run no more memory than a small
// buffer; the command log keeps its last lines, each cut to its end, and says what was cut.
TEST_F(ScriptChildren, AScriptsOutputIsStreamedWithABoundedBuffer) {
    const struct {
        const char *name;
        QByteArray writes;
        QByteArray lastLine;
        QString cut;
    } cases[] = {
        {"64 MB of lines", "yes 'a line of the output' | head -n 3047620\necho last line\n", "last line",
         "(output cut: the last 49 of its 3047621 lines are kept)"},
        {"one line of 32 MB", "head -c 32000000 /dev/zero | tr '\\0' x\necho -n ' end'\n",
         QByteArray(1996, 'x') + " end", "(output cut: a line longer than 2000 characters keeps its last 2000)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const char *name : {"started", "written", "release"})
            QFile::remove(dir.filePath(name));
        saveJob("touch started\nwhile [ ! -f go ]; do sleep 0.02; done\n" + c.writes +
                "touch written\nwhile [ ! -f release ]; do sleep 0.02; done\n");
        QFile::remove(dir.filePath("go"));
        QProcess run;
        QProcessEnvironment env = kto::test::batchEnvironment(dir.path());
        // The address sanitizer holds freed memory back for a while (256 MB of it, unless told otherwise), which is no
        // buffer of the run's.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":quarantine_size_mb=4");
        run.setProcessEnvironment(env);
        run.setStandardOutputFile(dir.filePath("console.txt"));
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(kto::test::korvelBinary(), {project, "--run-script", "Job", "--batch"});
        ASSERT_TRUE(waitFor(
            [&] { return QFile::exists(dir.filePath("started")) || run.state() == QProcess::NotRunning; }, 30000));
        const qint64 before = peakMemoryKb(run.processId());
        QFile(dir.filePath("go")).open(QIODevice::WriteOnly);
        ASSERT_TRUE(waitFor(
            [&] { return QFile::exists(dir.filePath("written")) || run.state() == QProcess::NotRunning; }, 120000));
        const qint64 after = peakMemoryKb(run.processId());
        QFile(dir.filePath("release")).open(QIODevice::WriteOnly);
        ASSERT_TRUE(run.waitForFinished(kto::test::slowBuildMs(60000)));
        EXPECT_EQ(run.exitCode(), 0);
        ASSERT_GT(before, 0);
        EXPECT_LT(after - before, 24 * 1024) << "peak " << before << " kB before the output, " << after << " kB after";
        QFile console(dir.filePath("console.txt"));
        ASSERT_TRUE(console.open(QIODevice::ReadOnly));
        EXPECT_GT(console.size(), 32000000) << "the output did not reach the console";
        console.seek(console.size() - 4096);
        const QByteArray end = console.readAll();
        EXPECT_TRUE(end.contains(c.lastLine + "\nKTO RUN EXTERNAL SCRIPT completed (exit 0, ")) << end.toStdString();
        EXPECT_TRUE(end.contains("Script \"Job\" completed successfully.")) << end.toStdString();
        console.close();
        QFile::remove(console.fileName());

        DuckDbManager manager;
        manager.openProject(project);
        const ResultRows rows = manager.query("SELECT status, result_summary FROM kto_meta.command_log WHERE "
                                              "command_text LIKE 'RUN EXTERNAL SCRIPT%' ORDER BY log_id DESC LIMIT 1");
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().value("status").toString(), "success");
        const QString summary = rows.first().value("result_summary").toString();
        EXPECT_TRUE(summary.endsWith(QString::fromUtf8(c.lastLine) + "\n  " + c.cut))
            << summary.right(300).toStdString();
        EXPECT_LT(summary.size(), 50 * 2100);
        manager.closeProject();
        QFile::remove(project);
    }
}

} // namespace
