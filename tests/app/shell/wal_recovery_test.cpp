/*
 * Checks what happens when a project is opened beside a write-ahead log that cannot be replayed or
 * belongs to another database, and when it lies on a read-only mount. Real projects are created in
 * a temporary folder through one service, the files around them are altered, and then either the
 * recovery dialog or the window's open runs. Results are read from the dialog, from the notices in
 * the window and from the files left in the folder. The service remembers what it has already
 * reported between opens, so the order of opens matters in the later tests.
 */
#include "engine/database.h"
#include "project/duckdb_manager.h"
#include "shell/duckdb_project_file_service.h"
#include "shell/wal_recovery_dialog.h"
#include "support/temp_app_support.h"
#include "widgets/notice.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace kto;

namespace {

class WalRecoveryTest : public test::TempAppSupport {
protected:
    // Declared first and so destroyed last: the folder is deleted only after the service and the
    // manager that work on its files are gone. The manager likewise has to exist before the
    // service that is built from it.
    QTemporaryDir projects;
    DuckDbManager manager;
    DuckDbProjectFileService service{manager};

    // The notices a window shows after its open of the project.
    QStringList noticesOfTheWindowsOpen(const QString &path) {
        // A fresh window for each call, so the notices collected belong to this open alone. Their
        // texts are copied out before the window is destroyed together with its labels.
        QWidget window;
        window.resize(900, 600);
        window.show();
        EXPECT_TRUE(verifyProjectOpenable(service, path, &window));
        QStringList notices;
        for (QLabel *label : window.findChildren<QLabel *>(Notice::objectName()))
            notices << label->text();
        return notices;
    }
};

TEST_F(WalRecoveryTest, BacksTheLogUpRemovesItAndOpensAgain) {
    const QString path = service.createProject(projects.path(), "broken");
    QFile wal(path + ".wal");
    ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
    wal.write(QByteArray(4096, '\x7f'));
    wal.close();
    QFile journal(path + ".cmdlog"); // the entries of the session that left the log
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write("entries of the session\n");
    journal.close();

    // The failure text is handed in by the test, so no engine error has to be provoked first; the
    // log itself is only filler bytes.
    KtoWalRecoveryDialog dialog(service, path, "IO Error: Failure while replaying WAL");
    EXPECT_EQ(dialog.findChild<QLabel *>("walIntro")->text(),
              "Could not open \"broken.kto\" because Korvel Zivavador could not replay the write-ahead log (.wal).");
    // Called directly, without exec(), so no modal loop runs and the result can be read on the
    // next line.
    dialog.recover();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.statusMessage(), "WAL backed up. Retrying open…");
    ASSERT_TRUE(dialog.backupPath());
    // The time part is written like T09-15-00, with dashes because Windows file names cannot hold
    // colons. The pattern is tied to the end only, since the folder in front differs from run to
    // run.
    EXPECT_TRUE(QRegularExpression(R"(broken\.kto\.wal\.recovery_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.bak$)")
                    .match(*dialog.backupPath())
                    .hasMatch())
        << dialog.backupPath()->toStdString();
    EXPECT_TRUE(QFile::exists(*dialog.backupPath()));
    EXPECT_FALSE(QFile::exists(path + ".wal"));
    EXPECT_FALSE(QFile::exists(path + ".cmdlog")) << "its entries are not put back as done";
    EXPECT_EQ(QDir(projects.path()).entryList({"broken.kto.cmdlog.recovery_*.bak"}).size(), 1);
    EXPECT_FALSE(service.isOpen()) << "the retry leaves the file closed";
}

TEST_F(WalRecoveryTest, WithoutALogItRetriesAndAFailureStaysInTheDialog) {
    const QString path = service.createProject(projects.path(), "fine");
    KtoWalRecoveryDialog ok(service, path, "Replaying WAL failed");
    // With no log beside the project there is nothing to move, so backupPath() stays empty and the
    // retry alone decides the result.
    ok.recover();
    EXPECT_EQ(ok.result(), QDialog::Accepted);
    EXPECT_FALSE(ok.backupPath());
    EXPECT_EQ(ok.statusMessage(), "No WAL file found. Retrying open…");

    const QString notADatabase = projects.filePath("text.kto");
    QFile f(notADatabase);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Plain text that the engine cannot open. No log lies beside it either, so the failure comes
    // from the retry and not from the backup.
    f.write("this is not a database file at all, not even close to one");
    f.close();
    KtoWalRecoveryDialog failing(service, notADatabase, "Replaying WAL failed");
    failing.recover();
    EXPECT_NE(failing.result(), QDialog::Accepted);
    EXPECT_TRUE(failing.statusMessage().startsWith("Recovery failed: ")) << failing.statusMessage().toStdString();
    EXPECT_TRUE(failing.statusMessage().endsWith("contact support with the startup log."));
}

// The window's open tells the user, and keeps telling until dismissed, that a log it found beside the project
// was not applied; the project opens as it was last closed.
TEST_F(WalRecoveryTest, ALogNotLeftByTheProjectIsPutAsideAndTheWindowSaysSo) {
    const QString path = service.createProject(projects.path(), "closed");
    const QString other = service.createProject(projects.path(), "other");
    {
        Database engine(other); // a session that left its log
        Connection conn(engine);
        conn.execute("CREATE TABLE alien AS SELECT 7 AS z");
        // DuckDB normally checkpoints when a database closes and then drops the log. With that
        // turned off, the log holding the new table is still on disk when the scope ends.
        conn.execute("PRAGMA disable_checkpoint_on_shutdown");
    }
    // Unlike the filler bytes of the first test this is a well-formed log, but one written for a
    // different database file.
    ASSERT_TRUE(QFile::copy(other + ".wal", path + ".wal"));
    const QStringList notices = noticesOfTheWindowsOpen(path);
    // Asserted rather than expected, because first() must not be called on an empty list.
    ASSERT_EQ(notices.size(), 1) << notices.join("\n").toStdString();
    EXPECT_TRUE(notices.first().startsWith("The write-ahead log beside the project (closed.kto.wal) is not this "
                                           "project's: the engine found that it belongs to another database file. "
                                           "It was not applied, and is kept as closed.kto.wal.not-applied_"))
        << notices.first().toStdString();
    EXPECT_FALSE(QFile::exists(path + ".wal"));
    EXPECT_EQ(QDir(projects.path()).entryList({"closed.kto.wal.not-applied_*.bak"}).size(), 1);
    EXPECT_TRUE(service.takeOpenWarnings().isEmpty()) << "said once";
}

// A project on a read-only mount opens read-only, and the window's open says so until dismissed.
TEST_F(WalRecoveryTest, AProjectOnAReadOnlyMountOpensAndTheWindowSaysItIsReadOnly) {
    const QString path = service.createProject(projects.path(), "audit");
    const QString mounted = projects.filePath("mounted");
    QDir().mkpath(mounted);
    // execute() gives -2 when mount cannot be started and mount's own nonzero code when it is
    // refused; both lead to the skip.
    if (QProcess::execute("mount", {"--bind", projects.path(), mounted}) != 0)
        GTEST_SKIP() << "this machine does not let the test bind a folder (a read-only mount needs it)";
    // Set up only once the bind has worked, and run on every way out of the test, a failed
    // assertion included. The mount is therefore gone before the fixture deletes the folder that
    // contains it.
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {mounted}); });
    // Linux does not apply the read-only flag in the call that makes a bind mount, so a remount
    // sets it. Only the view under mounted becomes read-only; the same folder stays writable
    // through projects.path(), which the later createProject relies on.
    ASSERT_EQ(QProcess::execute("mount", {"-o", "remount,ro,bind", mounted}), 0);
    const QString readOnly = QDir(mounted).filePath("audit.kto");
    const QStringList notices = noticesOfTheWindowsOpen(readOnly);
    ASSERT_EQ(notices.size(), 1) << notices.join("\n").toStdString();
    EXPECT_EQ(notices.first(), "The project " + readOnly +
                                   " was opened read-only: it is on a read-only file system. Its tables can be looked "
                                   "at, but nothing can be run or changed in it, since every run is written into the "
                                   "project's command log.");
    EXPECT_EQ(noticesOfTheWindowsOpen(readOnly), QStringList()) << "said once";
    // Moves the service on to another project, after which the read-only notice is due again.
    service.createProject(projects.path(), "other");
    EXPECT_EQ(noticesOfTheWindowsOpen(readOnly).size(), 1) << "said again after another project was opened";
}

} // namespace
