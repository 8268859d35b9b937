// A Korvel project on a read-only mount, in the window: Run and Save are greyed and say why, and a save or
// a run asked for all the same (Ctrl+S, the sidebar's Run) is refused in the user's words before anything
// reaches the engine, which would refuse it in its own.

#include "../acl/pointer_gestures.h"
#include "builder/builder_page.h"
#include "builder/menu_bar_widget.h"
#include "editors/sql_script_editor_inline.h"
#include "project/duckdb_manager.h"
#include "shell/duckdb_project_file_service.h"
#include "support/temp_app_support.h"

#include <QAbstractButton>
#include <QDir>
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

class ReadOnlyProjectWindowTest : public test::TempAppSupport {
protected:
    QTemporaryDir projects;
    DuckDbManager manager;
    std::shared_ptr<DuckDbProjectFileService> service = std::make_shared<DuckDbProjectFileService>(manager);
    std::unique_ptr<BuilderPage> page;

    QStringList notices() const {
        QStringList texts;
        for (QLabel *label : page->findChildren<QLabel *>("kto_notice"))
            texts << label->text();
        return texts;
    }
    QAbstractButton *menuButton(const char *name) const {
        return page->menuBar()->findChild<QAbstractButton *>(QString::fromLatin1(name));
    }
};

TEST_F(ReadOnlyProjectWindowTest, RunsAndSavesAreOffAndSayWhy) {
    const QString path = service->createProject(projects.path(), "Ledger");
    manager.openProject(path);
    manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s1', 'Totals', 'SELECT 1;')");
    manager.closeProject();
    const QString mounted = projects.filePath("mounted");
    QDir().mkpath(mounted);
    if (QProcess::execute("mount", {"--bind", projects.path(), mounted}) != 0)
        GTEST_SKIP() << "this machine does not let the test bind a folder (a read-only mount needs it)";
    // The page lets go of the file before the mount goes.
    const auto unmount = qScopeGuard([&] {
        page.reset();
        manager.closeProject();
        QProcess::execute("umount", {mounted});
    });
    ASSERT_EQ(QProcess::execute("mount", {"-o", "remount,ro,bind", mounted}), 0);
    const QString readOnly = QDir(mounted).filePath("Ledger.kto");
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
    ASSERT_TRUE(waitFor([&] { return (editor = page->sqlScriptEditor()) && !editor->state().isLoading(); }));
    editor->textField()->setFocus();
    QTest::keyClicks(editor->textField(), " -- more");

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
    for (const QString &notice : notices())
        EXPECT_FALSE(notice.contains("Error") || notice.contains("read-only mode")) << notice.toStdString();
    EXPECT_FALSE(page->controller().runState().isRunning());

    page.reset();
    manager.closeProject();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << "the project file was written";
}

} // namespace
