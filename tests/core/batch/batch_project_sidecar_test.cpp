// The files a run writes beside the project and where it was told to: a link or a folder in their place
// refuses the run, a write-ahead log is applied only when it is the project's own and its copy is kept when
// the replay drops work, and a workbook or run log goes to the path as given, never through a link.
#include "project/duckdb_manager.h"
#include "project/project_file_lock.h"
#include "project/quindle_schema_initializer.h"
#include "support/korvel_process.h"
#include "support/test_paths.h"
#include "xlsx/xlsx_workbook_writer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kto {
namespace {

using test::KorvelProcess;

QByteArray bytesOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

class BatchProjectSidecar : public ::testing::Test {
protected:
    QTemporaryDir dir;
    const QByteArray outsideText = QByteArray(320, 'o');

    // A project holding the script "Load", closed whole.
    QString makeProject(const QString &name, const QString &script = "CREATE TABLE loaded AS SELECT 42 AS answer;") {
        QString project = dir.filePath(name + ".kto");
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s1', 'Load', ?)", {script});
        manager.closeProject();
        return project;
    }

    // A writer of ours killed after its statement 1 returned: its log holds the tables s0 and s1.
    void killWriterAfterItsSecondTable(const QString &project) {
        QProcess writer;
        writer.start(test::toolsDir() + "/project-writer/kto_project_writer", {project, "script", "after:1"});
        ASSERT_TRUE(writer.waitForFinished(60000));
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << writer.readAllStandardError().toStdString();
        ASSERT_TRUE(QFileInfo(project + ".wal").size() > 0);
    }

    QStringList tablesOf(const QString &project) {
        DuckDbManager manager;
        manager.openProject(project);
        QStringList names;
        for (const ResultRow &row : manager.query("SELECT table_name FROM duckdb_tables() WHERE schema_name = 'main' "
                                                  "ORDER BY table_name"))
            names << row.value("table_name").toString();
        manager.closeProject();
        return names;
    }

    QString outside() {
        QString path = dir.filePath("elsewhere/notes.txt");
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeBytes(path, outsideText);
        return path;
    }
};

TEST_F(BatchProjectSidecar, ALinkOrFolderInPlaceOfAFileBesideTheProjectRefusesTheRun) {
    enum class Kind { symlink, hardLink, folder };
    struct Case {
        std::string name;
        std::function<QString(const QString &project)> file;
        QString what;
        Kind kind;
        bool afterKill = false; // a killed writer left its log and the lock file naming it
    };
    const auto wal = [](const QString &p) { return p + ".wal"; };
    const auto lock = [](const QString &p) { return ProjectFileLock::lockFilePath(p); };
    const QList<Case> cases = {
        {"log link", wal, "write-ahead log", Kind::symlink},
        {"journal link", [](const QString &p) { return p + ".cmdlog"; }, "command-log journal", Kind::symlink},
        {"lock file link", lock, "lock file", Kind::symlink},
        {"log folder", wal, "write-ahead log", Kind::folder},
        {"log hard link with the lock file there", wal, "write-ahead log", Kind::hardLink, true},
        {"lock file hard link", lock, "lock file", Kind::hardLink},
        {"journal hard link", [](const QString &p) { return p + ".cmdlog"; }, "command-log journal", Kind::hardLink},
    };
    int n = 0;
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const QString project = makeProject(QString("P%1").arg(++n));
        if (each.afterKill) {
            killWriterAfterItsSecondTable(project);
            ASSERT_TRUE(QFileInfo::exists(ProjectFileLock::lockFilePath(project)));
        }
        const QString target = outside();
        const QString file = each.file(project);
        QFile::remove(file);
        switch (each.kind) {
        case Kind::symlink: ASSERT_TRUE(QFile::link(target, file)); break;
        case Kind::folder: ASSERT_TRUE(QDir().mkdir(file)); break;
        case Kind::hardLink:
            ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(file).constData()), 0);
            break;
        }
        KorvelProcess run(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", "Load", "--batch"});
        EXPECT_EQ(run.finish(), 1) << run.output().toStdString();
        const QString kind = each.kind == Kind::folder    ? QString("a folder")
                             : each.kind == Kind::symlink ? "a symbolic link to " + target
                                                          : QString("a file with 2 hard links");
        EXPECT_TRUE(run.output().contains("ERROR: Batch run failed: The project's " + each.what + " " + file + " is " +
                                          kind))
            << run.output().toStdString();
        EXPECT_TRUE(run.output().contains("not a file of the project's own")) << run.output().toStdString();
        EXPECT_EQ(bytesOf(target), outsideText);
        EXPECT_EQ(each.kind == Kind::folder ? QFileInfo(file).isDir() : QFileInfo(file).isSymLink(),
                  each.kind != Kind::hardLink);
        QDir(file).removeRecursively();
        QFile::remove(file);
        if (!each.afterKill)
            EXPECT_EQ(tablesOf(project), QStringList()) << "nothing ran";
    }
}

// A killed writer of ours leaves its log and the lock file naming it; the next run applies that log. A log
// damaged since, or one that no session of this project left, is said so, and kept as it was.
TEST_F(BatchProjectSidecar, AWriteAheadLogIsAppliedOnlyWhenItIsTheProjectsOwnAndKeptWhenItLosesWork) {
    struct Case {
        std::string name;
        std::function<QByteArray(const QByteArray &)> damage; // none: the log as the writer left it
        QString warning;
        QStringList tables;
        QString kept;
    };
    const QStringList written = {"loaded", "s0", "s1"};
    const QList<Case> cases = {
        {"as left", {}, {}, written, {}},
        {"cut in half",
         [](const QByteArray &log) { return log.left(log.size() / 2); },
         "WARNING: The write-ahead log beside the project ends in the middle of a change: the changes in its first ",
         {},
         "before-replay"},
        {"zeroed",
         [](const QByteArray &log) { return QByteArray(log.size(), '\0'); },
         "WARNING: The write-ahead log beside the project (",
         {"loaded"},
         "before-replay"},
        {"emptied",
         [](const QByteArray &) { return QByteArray(); },
         "WARNING: The write-ahead log beside the project was empty",
         {"loaded"},
         "before-replay"},
    };
    int n = 0;
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const QString project = makeProject(QString("W%1").arg(++n));
        killWriterAfterItsSecondTable(project);
        const QByteArray log = each.damage ? each.damage(bytesOf(project + ".wal")) : bytesOf(project + ".wal");
        writeBytes(project + ".wal", log);
        KorvelProcess run(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", "Load", "--batch"});
        EXPECT_EQ(run.finish(), 0) << run.output().toStdString();
        if (each.warning.isEmpty())
            EXPECT_FALSE(run.output().contains("WARNING")) << run.output().toStdString();
        else
            EXPECT_TRUE(run.output().contains(each.warning)) << run.output().toStdString();
        const QStringList kept = QDir(dir.path()).entryList({QFileInfo(project).fileName() + ".wal.*.bak"});
        if (each.kept.isEmpty()) {
            EXPECT_EQ(kept, QStringList());
            EXPECT_EQ(tablesOf(project), each.tables);
        } else {
            ASSERT_EQ(kept.size(), 1) << run.output().toStdString();
            EXPECT_TRUE(kept.first().contains(each.kept)) << kept.first().toStdString();
            EXPECT_EQ(bytesOf(dir.filePath(kept.first())), log);
            EXPECT_TRUE(run.output().contains("The log as it was is kept as " + kept.first()))
                << run.output().toStdString();
            if (!each.tables.isEmpty())
                EXPECT_EQ(tablesOf(project), each.tables);
        }
    }

    // A read-only look at the project meanwhile (the scheduler listing its scripts) leaves the record of the
    // writer that did not close it.
    const QString looked = makeProject("Looked");
    killWriterAfterItsSecondTable(looked);
    ProjectFileLock::acquire(looked, ProjectFileLock::Access::read).reset();
    KorvelProcess afterLook(dir.path(), KorvelProcess::Kind::batch, {looked, "--run-script", "Load", "--batch"});
    EXPECT_EQ(afterLook.finish(), 0) << afterLook.output().toStdString();
    EXPECT_FALSE(afterLook.output().contains("WARNING")) << afterLook.output().toStdString();
    EXPECT_EQ(tablesOf(looked), written);

    // Another project's log put beside a project that closed whole is not applied.
    const QString other = makeProject("Other");
    killWriterAfterItsSecondTable(other);
    const QString project = makeProject("Mine", "CREATE TABLE mine AS SELECT 1 AS x;");
    const QByteArray foreign = bytesOf(other + ".wal");
    writeBytes(project + ".wal", foreign);
    KorvelProcess run(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", "Load", "--batch"});
    EXPECT_EQ(run.finish(), 0) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains("WARNING: The write-ahead log beside the project (Mine.kto.wal) was not left by "
                                      "this project's last session, which closed the project whole, so it is not "
                                      "this project's: it was not applied, and is kept as Mine.kto.wal.not-applied_"))
        << run.output().toStdString();
    EXPECT_EQ(tablesOf(project), QStringList{"mine"});
    const QStringList kept = QDir(dir.path()).entryList({"Mine.kto.wal.not-applied_*.bak"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(bytesOf(dir.filePath(kept.first())), foreign);
}

TEST_F(BatchProjectSidecar, AWorkbookOrRunLogGoesToThePathAsGivenNeverThroughALink) {
    const QString workbook = dir.filePath("elsewhere/Budget.xlsx");
    QDir().mkpath(QFileInfo(workbook).absolutePath());
    writeBytes(workbook, writeXlsxSheet(std::nullopt, "Budget", XlsxSheetData{.header = {"a"}, .rows = {{1}}}).bytes);
    const QByteArray before = bytesOf(workbook);
    QDir().mkpath(dir.filePath("out"));
    ASSERT_TRUE(QFile::link(workbook, dir.filePath("out/Report.xlsx")));
    const QString project = makeProject("Export", "CREATE TABLE loaded AS SELECT 42 AS answer;\nEXPORT TO EXCEL\n"
                                                  "FROM loaded\nOUTPUT:\n  FOLDER = '" +
                                                      dir.filePath("out") + "'\n  FILE_NAME = 'Report'\n;");
    KorvelProcess run(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", "Load", "--batch"});
    EXPECT_EQ(run.finish(), 5) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains("Cannot write " + dir.filePath("out/Report.xlsx") +
                                      ": it is a symbolic link (to " + workbook + ")"))
        << run.output().toStdString();
    EXPECT_EQ(bytesOf(workbook), before);
    EXPECT_TRUE(QFileInfo(dir.filePath("out/Report.xlsx")).isSymLink());

    const QString notes = outside();
    ASSERT_TRUE(QFile::link(notes, dir.filePath("run.log")));
    KorvelProcess logged(dir.path(), KorvelProcess::Kind::batch,
                         {project, "--run-script", "Load", "--batch", "--log", dir.filePath("run.log")});
    EXPECT_EQ(logged.finish(), 2) << logged.output().toStdString();
    EXPECT_TRUE(logged.output().contains("Cannot write the log file \"" + dir.filePath("run.log") +
                                         "\": it is a symbolic link (to " + notes + ")"))
        << logged.output().toStdString();
    EXPECT_EQ(bytesOf(notes), outsideText);
}

} // namespace
} // namespace kto
