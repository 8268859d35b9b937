#include "project/duckdb_manager.h"
#include "project/project_file_lock.h"
#include "project/quindle_schema_initializer.h"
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
