#include "project/project_file_lock.h"
#include "project/project_lock_holder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;
using Access = ProjectFileLock::Access;

namespace {

// The refusal, or "" when the lock was had.
QString refusal(const QString &project, Access access, std::unique_ptr<ProjectFileLock> *kept = nullptr) {
    try {
        auto lock = ProjectFileLock::acquire(project, access);
        if (kept)
            *kept = std::move(lock);
        return {};
    } catch (const ProjectInUseException &error) {
        return error.message();
    }
}

} // namespace

// The lock belongs to the descriptor that took it, not to the process: a second take in this very
// process is refused as another process's would be, which is what keeps two engines off one file.
TEST(ProjectFileLock, AWriterExcludesEveryoneAndReadersOnlyWriters) {
    QTemporaryDir dir;
    const QString project = dir.filePath("Sales.kto");
    QFile(project).open(QIODevice::WriteOnly);
    const QString held = "The project is in use by another program, " +
                         QFileInfo(QCoreApplication::applicationFilePath()).fileName() + " (process " +
                         QString::number(QCoreApplication::applicationPid()) + "): " + project +
                         ". Close it there, and try again.";
    const QString heldByReader = "The project is in use by another process: " + project +
                                 ". Close it there, or wait for its run to finish, and try again.";
    for (const Access first : {Access::write, Access::read})
        for (const Access second : {Access::write, Access::read}) {
            SCOPED_TRACE(int(first) * 2 + int(second));
            std::unique_ptr<ProjectFileLock> holder;
            ASSERT_EQ(refusal(project, first, &holder), "");
            ASSERT_TRUE(holder);
            const bool refused = first == Access::write || second == Access::write;
            EXPECT_EQ(refusal(project, second), !refused ? QString() : first == Access::write ? held : heldByReader);
        }
    // The last holder's file goes with it; one a killed writer left behind names a process that holds nothing.
    EXPECT_FALSE(QFileInfo::exists(ProjectFileLock::lockFilePath(project)));
    QFile stale(ProjectFileLock::lockFilePath(project));
    stale.open(QIODevice::WriteOnly);
    stale.write("2147483646\n");
    stale.close();
    EXPECT_EQ(refusal(project, Access::write), "");

    // A new project named relative to the working folder: its lock is let go where it was taken.
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    auto fresh = ProjectFileLock::acquire("New.kto", Access::write);
    QDir::setCurrent(before);
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(".New.kto.lock")));
    fresh.reset();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(".New.kto.lock")));
}
