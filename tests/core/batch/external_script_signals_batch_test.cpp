#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/batch_environment.h"
#include "support/slow_build.h"
#include "support/test_paths.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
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

} // namespace
