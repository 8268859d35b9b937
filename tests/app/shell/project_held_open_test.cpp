#include "project/duckdb_manager.h"
#include "project/project_file_lock.h"
#include "project/quindle_schema_initializer.h"
#include "../acl/pointer_gestures.h"
#include "builder/builder_page.h"
#include "shell/main_window.h"
#include "shell/termination_signal_watch.h"
#include "support/batch_environment.h"
#include "support/korvel_process.h"
#include "support/test_paths.h"
#include "wizards/csv_import_screen.h"
#include "modal_helper.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>

using namespace kto;
using test::KorvelProcess;

namespace {

bool waitFor(const std::function<bool()> &condition, int ms = test::slowBuildMs(20000)) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

class ProjectHeldOpen : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString project;

    void SetUp() override {
        project = dir.filePath("Sales.kto");
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES "
                        "('s1', 'Load', 'CREATE OR REPLACE TABLE loaded AS SELECT 42 AS answer;')");
        manager.closeProject();
    }

    // What refuses another process while this test's process holds the project.
    QString heldHere() const {
        return "The project is in use by another program, " +
               QFileInfo(QCoreApplication::applicationFilePath()).fileName() + " (process " +
               QString::number(QCoreApplication::applicationPid()) + "): " + project +
               ". Close it there, and try again.";
    }
};

} // namespace

// A file dialog on the project's folder reads the project file to tell its type and closes it again,
// which ends the engine's own lock on it; neither a batch run nor a second window may get in after that.
TEST_F(ProjectHeldOpen, AFileDialogOnItsFolderLetsNoBatchRunOrSecondWindowIn) {
    DuckDbManager manager;
    manager.openProject(project);
    manager.execute("CREATE TABLE kept AS SELECT 1 AS x"); // the project has its write-ahead log too

    QFileDialog dialog(nullptr, "Save as PNG", dir.path(), "All files (*)");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    auto *model = dialog.findChild<QFileSystemModel *>();
    ASSERT_TRUE(model);
    // The type column is filled once the dialog's file information thread has looked into the file.
    ASSERT_TRUE(waitFor([&] {
        const QModelIndex file = model->index(project);
        return file.isValid() && !model->type(file).isEmpty() && model->type(file) != "File";
    })) << model->type(model->index(project)).toStdString();
    waitFor([] { return false; }, 300);

    KorvelProcess batch(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", "Load", "--batch"});
    EXPECT_EQ(batch.finish(), 3) << batch.output().toStdString();
    EXPECT_TRUE(batch.output().contains("ERROR: Batch run failed: " + heldHere())) << batch.output().toStdString();

    KorvelProcess window(dir.path(), KorvelProcess::Kind::window, {project});
    EXPECT_TRUE(window.waitForOutput({"ERROR opening Korvel project", "KTO_OPEN: phase: open_ok"}))
        << window.output().toStdString();
    EXPECT_TRUE(window.output().contains("ERROR opening Korvel project: " + heldHere()))
        << window.output().toStdString();
    dialog.reject();

    EXPECT_FALSE(manager.query("SELECT name FROM kto_meta.sql_scripts").isEmpty());
    const QString tables = manager
                               .query("SELECT string_agg(table_name, ',' ORDER BY table_name) AS t FROM "
                                      "duckdb_tables() WHERE schema_name = 'main'")
                               .first()
                               .value("t")
                               .toString();
    EXPECT_EQ(tables, "kept");
}

// The engine's own lock is all that keeps an outside program on the engine's library (its shell, a script) out
// of the project: the window's file choosers tell a file's kind by its name alone, so a chooser browsed in the
// project's folder leaves that lock in place.
TEST_F(ProjectHeldOpen, AFileChooserBrowsedInItsFolderKeepsOutsideProgramsOut) {
    DuckDbManager manager;
    manager.openProject(project);
    manager.execute("CREATE TABLE kept AS SELECT 1 AS x"); // the project has its write-ahead log too
    CsvImportScreen page(manager, CsvImportScreenOptions{});
    page.show();
    QToolButton *folder = nullptr;
    for (QToolButton *button : page.findChildren<QToolButton *>())
        if (button->property("onAppBar").toBool())
            folder = button;
    ASSERT_NE(folder, nullptr);

    QString outsider;
    int outsiderCode = -2;
    bool listed = false;
    test::whenModal<QFileDialog>([&](QFileDialog *dialog) {
        // As a user goes there: the folder typed into the name field, then Enter.
        auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
        auto *model = dialog->findChild<QFileSystemModel *>();
        if (name && model) {
            QTest::keyClicks(name, dir.path());
            QTest::keyClick(name, Qt::Key_Return);
            // What the view shows of each entry of the folder, the project file among them: its icon and kind.
            listed =
                waitFor([&] { return model->index(project).isValid() && model->index(project + ".wal").isValid(); });
            waitFor([] { return false; }, 300);
            for (const QString &entry : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
                const QModelIndex index = model->index(dir.filePath(entry));
                model->data(index, Qt::DecorationRole);
                model->type(index);
            }
            waitFor([] { return false; }, 300);
            QProcess outside;
            outside.setProcessChannelMode(QProcess::MergedChannels);
            outside.start(test::toolsDir() + "/engine-open/kto_engine_open", {project});
            outside.waitForFinished(test::slowBuildMs(30000));
            outsider = QString::fromUtf8(outside.readAll());
            outsiderCode = outside.exitStatus() == QProcess::NormalExit ? outside.exitCode() : -1;
        }
        dialog->reject();
    });
    QTest::mouseClick(folder, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return outsiderCode != -2; }));

    EXPECT_TRUE(listed);
    EXPECT_EQ(outsiderCode, 1) << outsider.toStdString();
    EXPECT_TRUE(outsider.contains("Could not set lock on file")) << outsider.toStdString();
    const QString tables = manager
                               .query("SELECT string_agg(table_name, ',' ORDER BY table_name) AS t FROM "
                                      "duckdb_tables() WHERE schema_name = 'main'")
                               .first()
                               .value("t")
                               .toString();
    EXPECT_EQ(tables, "kept");
}

// A stop signal to the window (a logout, `kill`) closes the project as File > Exit does: its log folded into the
// file, its lock let go, so the next run finds it closed whole.
TEST_F(ProjectHeldOpen, AStopSignalClosesTheProjectAsFileExitDoes) {
    KorvelProcess window(dir.path(), KorvelProcess::Kind::window, {project});
    ASSERT_TRUE(window.waitForOutput({"KTO_OPEN: phase: open_ok"})) << window.output().toStdString();
    const QString lock = ProjectFileLock::lockFilePath(project);
    // The session's lock, and its own log, which its open marks, are there while the project is open.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(lock); })) << window.output().toStdString();
    ASSERT_EQ(::kill(pid_t(window.pid()), SIGTERM), 0);
    EXPECT_EQ(window.finish(), 0) << window.output().toStdString();
    EXPECT_TRUE(window.output().contains("DuckDB database closed: " + project)) << window.output().toStdString();
    EXPECT_FALSE(QFileInfo::exists(project + ".wal"));
    EXPECT_FALSE(QFileInfo::exists(lock));

    KorvelProcess batch(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", "Load", "--batch"});
    EXPECT_EQ(batch.finish(), 0) << batch.output().toStdString();
    EXPECT_FALSE(batch.output().contains("WARNING")) << batch.output().toStdString();
}

namespace {

// Set in the window process the test below starts: the project it opens.
const char *const kWindowProject = "KTO_STOP_SIGNAL_WINDOW_PROJECT";

bool processAlive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype state = text.lastIndexOf(')') + 2;
    return state < text.size() && text.at(state) != 'Z' && text.at(state) != 'X';
}

} // namespace

// The window in a process of its own, as the program's entry sets it up, on the project the parent test names: it
// runs the saved script "Wait" from the sidebar and goes on until a stop signal has closed it.
TEST(DISABLED_WindowUnderStopSignal, RunsTheScriptUntilStopped) {
    const QString project = qEnvironmentVariable(kWindowProject);
    ASSERT_FALSE(project.isEmpty());
    MainWindow window(StartupOptions::forPath(project));
    const TerminationSignalWatch termination(&window);
    window.show();
    const auto listed = [&] {
        if (!window.builderPage() || !window.builderPage()->isVisible())
            return false;
        for (QWidget *item : window.builderPage()->findChildren<QWidget *>("sidebarItem"))
            if (item->property("itemName").toString() == "Wait")
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor(listed, 60000));
    // The run may go on inside the menu's click, and the signal be handled there.
    kto::testing::sidebarEntryMenu(window.builderPage(), "Wait", "Run");
    ASSERT_TRUE(waitFor([&] { return !window.isVisible(); }, 120000));
}

// A stop signal to the window while a script runs stops the run as its Stop does, what the script started with it,
// and then closes the project as File > Exit does: nobody is there to answer whether to stop it.
TEST_F(ProjectHeldOpen, AStopSignalDuringARunStopsItAndClosesTheProject) {
    const QString job = dir.filePath("wait.sh");
    {
        QFile file(job);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("cd '" + dir.path().toUtf8() + "'\necho $$ > job.pid\ntouch started\nsleep 120\n");
    }
    {
        DuckDbManager manager;
        manager.openProject(project);
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('w', 'Wait', ?)",
                        {"RUN EXTERNAL SCRIPT\nPATH = '" + job + "'\nSTATUS_TASK = 'Wait';"});
        manager.closeProject();
    }
    QProcess window;
    QProcessEnvironment env = test::batchEnvironment(dir.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert(kWindowProject, project);
    window.setProcessEnvironment(env);
    window.setProcessChannelMode(QProcess::MergedChannels);
    window.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_WindowUnderStopSignal.*"});
    ASSERT_TRUE(window.waitForStarted());
    const auto output = [&] { return window.readAll().toStdString(); };
    ASSERT_TRUE(
        waitFor([&] { return QFileInfo::exists(dir.filePath("started")) || window.state() != QProcess::Running; },
                test::slowBuildMs(60000)))
        << output();
    ASSERT_EQ(window.state(), QProcess::Running) << output();
    QFile pidFile(dir.filePath("job.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const qint64 jobPid = pidFile.readAll().trimmed().toLongLong();
    ASSERT_EQ(::kill(pid_t(window.processId()), SIGTERM), 0);
    const bool ended = waitFor([&] { return window.state() == QProcess::NotRunning; }, test::slowBuildMs(20000));
    if (!ended) {
        window.kill();
        window.waitForFinished();
        ::kill(pid_t(jobPid), SIGKILL);
    }
    const QString out = QString::fromUtf8(window.readAll());
    ASSERT_TRUE(ended) << "the window waited: " << out.toStdString();
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("DuckDB database closed: " + project)) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(project + ".wal"));
    EXPECT_FALSE(QFileInfo::exists(ProjectFileLock::lockFilePath(project)));
    EXPECT_FALSE(processAlive(jobPid)) << "the script the run started goes on";

    DuckDbManager manager;
    manager.openProject(project);
    const ResultRows rows = manager.query("SELECT status, error_message FROM kto_meta.command_log WHERE command_text "
                                          "LIKE 'RUN EXTERNAL SCRIPT%'");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("status").toString(), "error");
    EXPECT_TRUE(rows.first().value("error_message").toString().contains("was stopped"))
        << rows.first().value("error_message").toString().toStdString();
}
