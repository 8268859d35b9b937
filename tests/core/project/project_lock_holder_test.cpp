#include "project/project_lock_holder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kto;

// The program decides on a window or a batch run by its own arguments; the holder is named only as
// far as those arguments say for certain.
TEST(ProjectLockHolder, KindFollowsTheHoldersProgramAndArguments) {
    using Kind = ProjectLockHolder::Kind;
    struct Case {
        QString program;
        QStringList arguments;
        Kind kind;
        QString message;
    };
    const QList<Case> cases = {
        {"korvel",
         {"/opt/k/korvel", "/p/a.kto", "--run-flow", "N", "--batch"},
         Kind::batchRun,
         "The project is in use by a batch run of Korvel Zivavador (process 42): /p/a.kto. Wait for the run to "
         "finish, and try again."},
        {"korvel",
         {"korvel", "/p/a.kto"},
         Kind::window,
         "The project is open in another Korvel Zivavador window (process 42): /p/a.kto. Close it there, and try "
         "again."},
        {"korvel", {"korvel"}, Kind::window, {}},
        // A run target without --batch: the program's own parsing decides, so no kind is claimed.
        {"korvel",
         {"korvel", "/p/a.kto", "--run-flow"},
         Kind::korvelProcess,
         "The project is in use by another Korvel Zivavador process (process 42): /p/a.kto. Close it there, or "
         "wait for its run to finish, and try again."},
        {"duckdb",
         {"duckdb", "/p/a.kto"},
         Kind::otherProgram,
         "The project is in use by another program, duckdb (process 42): /p/a.kto. Close it there, and try again."},
        {"",
         {},
         Kind::unknown,
         "The project is in use by another process: /p/a.kto. Close it there, or wait for its run to finish, and "
         "try again."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProjectLockHolder holder = ProjectLockHolder::classify(42, c.program, c.arguments);
        EXPECT_EQ(holder.kind, c.kind);
        if (!c.message.isEmpty())
            EXPECT_EQ(holder.inUseMessage("/p/a.kto"), c.message);
    }
}

// The engine's lock error names the holder's process id; that process is looked up in the process table.
TEST(ProjectLockHolder, TheEnginesProcessIdIsLookedUp) {
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const ProjectLockHolder self = ProjectLockHolder::fromEngineError(
        "IO Error: Could not set lock on file \"/p/a.kto\": Conflicting lock is held in /x/kto_core_tests (PID " + pid +
        ") by user me. See also https://duckdb.org/docs/stable/connect/concurrency");
    EXPECT_EQ(self.kind, ProjectLockHolder::Kind::otherProgram);
    EXPECT_EQ(self.programName, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_EQ(QString::number(self.pid), pid);
    EXPECT_EQ(ProjectLockHolder::fromEngineError("Could not set lock on file \"/p/a.kto\"").kind,
              ProjectLockHolder::Kind::unknown);
    // A process that is gone by the time it is looked up.
    EXPECT_EQ(ProjectLockHolder::fromEngineError("held in x (PID 2147483646) by user me").kind,
              ProjectLockHolder::Kind::unknown);
}
