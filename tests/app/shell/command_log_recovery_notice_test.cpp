// A project whose last writer was killed in the middle of a statement: the window that opens it says, in a notice
// that stays until dismissed, that the command log marked that statement interrupted, names it, and says that the table
// it was making was not made.

#include "project/duckdb_manager.h"
#include "shell/duckdb_project_file_service.h"
#include "shell/wal_recovery_dialog.h"
#include "support/temp_app_support.h"
#include "support/test_paths.h"
#include "widgets/notice.h"

#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

using namespace kto;

namespace {

class CommandLogRecoveryNoticeTest : public test::TempAppSupport {
protected:
    QTemporaryDir projects;
    DuckDbManager manager;
    DuckDbProjectFileService service{manager};
};

TEST_F(CommandLogRecoveryNoticeTest, TheWindowNamesTheStatementACrashInterrupted) {
    const QString path = projects.filePath("crashed.kto");
    QProcess writer; // commits one table, then starts a long write that only a kill ends
    writer.start(test::toolsDir() + "/project-writer/kto_project_writer", {path, "1"});
    ASSERT_TRUE(writer.waitForStarted());
    QByteArray seen;
    while (!seen.contains("writing\n")) {
        ASSERT_TRUE(writer.waitForReadyRead(30000)) << seen.toStdString();
        seen += writer.readAllStandardOutput();
    }
    QThread::msleep(300);
    writer.kill();
    ASSERT_TRUE(writer.waitForFinished());

    QWidget window;
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(verifyProjectOpenable(service, path, &window));
    QStringList notices;
    for (QLabel *label : window.findChildren<QLabel *>(Notice::objectName()))
        notices << label->text();
    EXPECT_TRUE(std::any_of(notices.cbegin(), notices.cend(), [](const QString &text) {
        return text.startsWith("Command log recovered after an unfinished session: 1 marked interrupted, since the "
                               "application ended before the statement \"CREATE TABLE unfinished AS SELECT") &&
               text.endsWith("finished. It did not finish, so none of it was kept: no table \"unfinished\" was made.");
    })) << notices.join("\n").toStdString();
    EXPECT_TRUE(service.takeOpenWarnings().isEmpty()) << "said once";
}

} // namespace
