/*
 * Runs the program as a child process and steers it through two marker files in `folder`. The
 * constructor saves the script in the project, starts the child and polls for `started`, which the
 * shell script creates first; the destructor creates `release`, which ends the script's loop, and
 * then waits for the child to exit.
 */
#pragma once

#include "project/duckdb_manager.h"
#include "support/batch_environment.h"
#include "support/slow_build.h"
#include "support/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

namespace kto::test {

// A batch run of the real program that keeps a project open until the holder goes: its saved script
// "Hold" runs a shell script that waits for a file the destructor writes.
class BatchRunHolder {
public:
    BatchRunHolder(const QString &project, const QString &folder) : folder_(folder) {
        QFile script(QDir(folder).filePath(QStringLiteral("hold.sh")));
        script.open(QIODevice::WriteOnly);
        script.write("touch started\nwhile [ ! -f release ]; do sleep 0.05; done\n");
        script.close();
        {
            // DuckDB lets one process at a time have a database file open for writing, so the
            // project is closed and the manager gone before the child starts.
            DuckDbManager manager;
            manager.openProject(project);
            manager.execute(QStringLiteral("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES (?, ?, ?)"),
                            {QStringLiteral("hold"), QStringLiteral("Hold"),
                             QStringLiteral("RUN EXTERNAL SCRIPT\nPATH = '") + script.fileName() +
                                 QStringLiteral("'\nSTATUS_TASK = 'T1';")});
            manager.closeProject();
        }
        process_.setProcessEnvironment(batchEnvironment(folder));
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(korvelBinary(),
                       {project, QStringLiteral("--run-script"), QStringLiteral("Hold"), QStringLiteral("--batch")});
        process_.waitForStarted(slowBuildMs(10000));
        QElapsedTimer clock;
        clock.start();
        bool ended = false;
        // The 20 ms wait is both the polling pause and the check for an early exit: a child that
        // starts but ends before `started` appears stops the loop without using up the time limit.
        while (!QFile::exists(QDir(folder).filePath(QStringLiteral("started"))) && !ended &&
               clock.elapsed() < slowBuildMs(30000))
            ended = process_.waitForFinished(20);
        holding_ = !ended && !process_.waitForFinished(0);
    }
    ~BatchRunHolder() {
        QFile release(QDir(folder_).filePath(QStringLiteral("release")));
        release.open(QIODevice::WriteOnly);
        release.close();
        // Killing is the last resort, as it cuts off the child's own shutdown; the wait after it
        // lets the child end before `process_` is destroyed.
        if (!process_.waitForFinished(slowBuildMs(30000)))
            process_.kill();
        process_.waitForFinished();
    }
    BatchRunHolder(const BatchRunHolder &) = delete;
    BatchRunHolder &operator=(const BatchRunHolder &) = delete;

    // Whether the run had the project open, waiting, when the constructor returned.
    bool holding() const { return holding_; }
    qint64 pid() const { return process_.processId(); }
    // Reading drains the buffer, so a second call returns only what arrived since the first; the
    // exit code means something only once the child has ended.
    QString output() {
        return QString::fromUtf8(process_.readAll()) +
               QStringLiteral(" [exit %1, %2]").arg(process_.exitCode()).arg(process_.errorString());
    }

private:
    QString folder_;
    QProcess process_;
    bool holding_ = false;
};

} // namespace kto::test
