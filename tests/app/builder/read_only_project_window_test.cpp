// A Korvel project on a read-only mount, in the window: Run and Save are greyed and say why, and a save or
// a run asked for all the same (Ctrl+S, the sidebar's Run) is refused in the user's words before anything
// reaches the engine, which would refuse it in its own.

#include "../acl/pointer_gestures.h"
#include "builder/builder_page.h"
#include "builder/menu_bar_widget.h"
#include "editors/sql_script_editor_inline.h"
#include "engine/database.h"
#include "project/duckdb_manager.h"
#include "shell/duckdb_project_file_service.h"
#include "support/temp_app_support.h"
#include "text/sql_text.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace kto;
using test::waitFor;

namespace {

// The service and the page work on the same manager. Members are destroyed in reverse order, so
// the page goes first, then the service, the manager and last the folder with the files.
class ReadOnlyProjectWindowTest : public test::TempAppSupport {
protected:
    QTemporaryDir projects;
    DuckDbManager manager;
    std::shared_ptr<DuckDbProjectFileService> service = std::make_shared<DuckDbProjectFileService>(manager);
    std::unique_ptr<BuilderPage> page;

    // Reads the text of each notice label under the page, shown or hidden, so a notice counts for
    // as long as its label exists.
    QStringList notices() const {
        QStringList texts;
        for (QLabel *label : page->findChildren<QLabel *>("kto_notice"))
            texts << label->text();
        return texts;
    }
    // Gives null while no button of that name exists, which lets a test call it inside waitFor
    // until the menu bar has it.
    QAbstractButton *menuButton(const char *name) const {
        return page->menuBar()->findChild<QAbstractButton *>(QString::fromLatin1(name));
    }
};

TEST_F(ReadOnlyProjectWindowTest, RunsAndSavesAreOffAndSayWhy) {
    const QString path = service->createProject(projects.path(), "Ledger");
    manager.openProject(path);
    // Written straight into the project's own table, so the sidebar has a script named Totals to
    // open and run.
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s1', 'Totals', 'SELECT 1;')");
    // The writing session has to end before the same file is opened through the read-only mount.
    manager.closeProject();
    const QString mounted = projects.filePath("mounted");
    QDir().mkpath(mounted);
    // Binding a folder usually needs privileges. The guard below is set only after this succeeds,
    // so a skipped test has nothing to unmount.
    if (QProcess::execute("mount", {"--bind", projects.path(), mounted}) != 0)
        GTEST_SKIP() << "this machine does not let the test bind a folder (a read-only mount needs it)";
    // The page lets go of the file before the mount goes.
    const auto unmount = qScopeGuard([&] {
        // The guard also runs when an ASSERT leaves the test early, and before the fixture removes
        // its temporary folder, which must not still hold a mount.
        page.reset();
        manager.closeProject();
        QProcess::execute("umount", {mounted});
    });
    // A bind mount is made read-only in a second step, by remounting it. Only this view of the
    // folder is read-only; the original path stays writable.
    ASSERT_EQ(QProcess::execute("mount", {"-o", "remount,ro,bind", mounted}), 0);
    const QString readOnly = QDir(mounted).filePath("Ledger.kto");
    // Read through the original path before the page opens the project, for the byte-by-byte
    // comparison at the end.
    const QByteArray before = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    page = std::make_unique<BuilderPage>(AppMode::Quindle, manager, service);
    page->resize(1200, 700);
    page->show();
    ASSERT_TRUE(page->controller().openProject(readOnly));
    ASSERT_TRUE(kto::testing::doubleClickSidebarEntry(page.get(), "Totals"));
    SqlScriptEditorInline *editor = nullptr;
    // The editor is fetched anew on each try, since it appears only some time after the double
    // click, and typing has to wait until its script is loaded.
    ASSERT_TRUE(waitFor([&] { return (editor = page->sqlScriptEditor()) && !editor->state().isLoading(); }));
    editor->textField()->setFocus();
    // Makes the script differ from the stored one, so that Save has something to save and is
    // greyed for the read-only project alone.
    QTest::keyClicks(editor->textField(), " -- more");

    // The same reason must appear in both tooltips and both notices.
    const QString why = "it is on a read-only file system";
    QAbstractButton *run = nullptr, *save = nullptr;
    ASSERT_TRUE(waitFor([&] { return (run = menuButton("pill_Run")) && (save = menuButton("quick_Save Script")); }));
    EXPECT_FALSE(run->isEnabled());
    EXPECT_EQ(run->toolTip(), "The project is open read-only (" + why +
                                  "): flows and scripts do not run, since every run is written into the project's "
                                  "command log.");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(save->toolTip(), "The project is open read-only (" + why + "): nothing can be saved into it.");

    // Ctrl+S and the sidebar's Run, which no greyed button stands in front of.
    QTest::keyClick(editor->textField(), Qt::Key_S, Qt::ControlModifier);
    const QString unsaved = "The project " + readOnly + " is open read-only: " + why + ". Nothing was saved.";
    EXPECT_TRUE(waitFor([&] { return notices().contains(unsaved); })) << notices().join("|").toStdString();
    ASSERT_TRUE(kto::testing::sidebarEntryMenu(page.get(), "Totals", "Run"));
    const QString unrun = "The project " + readOnly + " is open read-only: " + why +
                          ". Nothing was run, since every run is written into the project's command log.";
    EXPECT_TRUE(waitFor([&] { return notices().contains(unrun); })) << notices().join("|").toStdString();
    // Words such as these would mean that the request had reached the engine and its own refusal
    // was shown.
    for (const QString &notice : notices())
        EXPECT_FALSE(notice.contains("Error") || notice.contains("read-only mode")) << notice.toStdString();
    EXPECT_FALSE(page->controller().runState().isRunning());

    // Page and project are closed before the file is read again, so a write made on closing would
    // be caught too.
    page.reset();
    manager.closeProject();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << "the project file was written";
}

// An older-format project on a read-only mount with another program's log beside it: the engine would show that
// log's tables as the project's, and the log cannot be put aside there. The window shows the project as its file
// holds it, and says the log was not applied.
TEST_F(ReadOnlyProjectWindowTest, ALogBesideAnOlderFormatProjectIsNotShownAsItsWork) {
    const QString made = service->createProject(projects.path(), "Made");
    manager.openProject(made);
    manager.execute("CREATE TABLE Sales AS SELECT 1 AS id");
    manager.closeProject();
    QDir().mkpath(projects.filePath("ro"));
    // The project gets a folder of its own, so that only it and its log are mounted while the
    // helper files stay outside.
    const QString path = projects.filePath("ro/Ledger.kto");
    {
        Database memory;
        Connection conn(memory);
        conn.execute("ATTACH " + duckDbSqlStringLiteral(made) + " AS made (READ_ONLY)");
        // The storage version makes this a file of the older format; the tables are then copied
        // into it from the project made above.
        conn.execute("ATTACH " + duckDbSqlStringLiteral(path) + " AS legacy (STORAGE_VERSION 'v1.2.0')");
        conn.execute("COPY FROM DATABASE made TO legacy");
        // Finishes and releases the file, which is copied right after this block.
        conn.execute("DETACH legacy");
    }
    const QString other = projects.filePath("Other.kto");
    // The log is made on an exact copy, so it fits the project file while the project itself never
    // sees the table alien.
    ASSERT_TRUE(QFile::copy(path, other));
    {
        Database engine(other); // another program's session on a copy, ended without closing the file
        Connection conn(engine);
        conn.execute("CREATE TABLE alien AS SELECT 7 AS z");
        // Closing would otherwise write alien into Other.kto and remove the log, leaving nothing
        // to copy.
        conn.execute("PRAGMA disable_checkpoint_on_shutdown");
    }
    // The engine looks for a log under the database file's name plus ".wal", so the copy must be
    // named after Ledger.kto.
    ASSERT_TRUE(QFile::copy(other + ".wal", path + ".wal"));
    const QString mounted = projects.filePath("mounted");
    QDir().mkpath(mounted);
    if (QProcess::execute("mount", {"--bind", projects.filePath("ro"), mounted}) != 0)
        GTEST_SKIP() << "this machine does not let the test bind a folder (a read-only mount needs it)";
    const auto unmount = qScopeGuard([&] {
        page.reset();
        manager.closeProject();
        QProcess::execute("umount", {mounted});
    });
    ASSERT_EQ(QProcess::execute("mount", {"-o", "remount,ro,bind", mounted}), 0);
    const QString readOnly = QDir(mounted).filePath("Ledger.kto");

    page = std::make_unique<BuilderPage>(AppMode::Quindle, manager, service);
    page->resize(1200, 700);
    page->show();
    ASSERT_TRUE(page->controller().openProject(readOnly));
    // Collects the names afresh on each call, so waitFor sees entries that are added later.
    const auto sidebar = [&] {
        QStringList names;
        for (QWidget *item : page->findChildren<QWidget *>("sidebarItem"))
            names << item->property("itemName").toString();
        return names;
    };
    ASSERT_TRUE(waitFor([&] { return sidebar().contains("Sales"); })) << sidebar().join('|').toStdString();
    // Checked only once Sales is there: an empty sidebar would pass without proving anything.
    EXPECT_FALSE(sidebar().contains("alien")) << sidebar().join('|').toStdString();
    EXPECT_FALSE(manager.hasTable("main", "alien"));
    // The log's one change is the table made from SELECT 7, hence "alien (1 row)".
    const QString said = "The write-ahead log beside the project (Ledger.kto.wal) was not applied: nothing can tell "
                         "it to be this project's, since no session of this program that had the project open left "
                         "its mark in it. It would change the new table alien (1 row). The project is shown as its "
                         "file holds it; the log is left beside it as it is, since the project is read-only.";
    EXPECT_TRUE(waitFor([&] { return notices().contains(said); })) << notices().join("|").toStdString();
    EXPECT_TRUE(QFileInfo::exists(readOnly + ".wal"));
}

} // namespace
