// The files a run writes beside the project and where it was told to: a link or a folder in their place
// refuses the run, a write-ahead log is applied only when it is the project's own and its copy is kept when
// the replay drops work, and a workbook or run log goes to the path as given, never through a link.
#include "engine/database.h"
#include "project/duckdb_manager.h"
#include "project/project_format_upgrade.h"
#include "project/project_file_lock.h"
#include "project/quindle_schema_initializer.h"
#include "project/write_ahead_log_guard.h"
#include "support/korvel_process.h"
#include "support/test_paths.h"
#include "text/sql_text.h"
#include "xlsx/xlsx_workbook_writer.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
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
    void killWriterAfterItsSecondTable(const QString &project, const QString &moment = "after:1") {
        QProcess writer;
        writer.start(test::toolsDir() + "/project-writer/kto_project_writer", {project, "script", moment});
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

    // A project as the engine's older storage format holds it, with the table "kept", closed whole.
    QString makeLegacyProject(const QString &name,
                              const QString &script = "CREATE TABLE loaded AS SELECT 42 AS answer;") {
        const QString made = makeProject(name + "_new", script);
        {
            DuckDbManager manager;
            manager.openProject(made);
            manager.execute("CREATE TABLE kept AS SELECT 41 AS answer");
            manager.closeProject();
        }
        QString project = dir.filePath(name + ".kto");
        Database memory;
        Connection conn(memory);
        conn.execute("ATTACH " + duckDbSqlStringLiteral(made) + " AS made (READ_ONLY)");
        conn.execute("ATTACH " + duckDbSqlStringLiteral(project) + " AS legacy (STORAGE_VERSION 'v1.2.0')");
        conn.execute("COPY FROM DATABASE made TO legacy");
        conn.execute("DETACH legacy");
        return project;
    }

    // An older-format project with a second name, which keeps it in its format, opened by this program once.
    QString makeLegacyKeptInItsFormat(const QString &name) {
        QString project = makeLegacyProject(name);
        EXPECT_EQ(::link(QFile::encodeName(project).constData(),
                         QFile::encodeName(dir.filePath(name + " second name.kto")).constData()),
                  0);
        tablesOf(project);
        EXPECT_EQ(projectStorageFormat(project), 65u);
        return project;
    }

    // The run said why the log beside the project `name` is not the project's, and kept it, as it was, aside.
    void expectPutAside(const QString &output, const QString &name, const QString &why, const QStringList &kept,
                        const QByteArray &log) {
        EXPECT_TRUE(output.contains("WARNING: The write-ahead log beside the project (" + name +
                                    ".wal) is not this project's: " + why))
            << output.toStdString();
        EXPECT_TRUE(output.contains(" It was not applied, and is kept as " + name + ".wal.not-applied_"))
            << output.toStdString();
        ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
        EXPECT_TRUE(kept.first().contains("not-applied")) << kept.first().toStdString();
        EXPECT_EQ(bytesOf(dir.filePath(kept.first())), log);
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
        EXPECT_TRUE(
            run.output().contains("ERROR: Batch run failed: The project's " + each.what + " " + file + " is " + kind))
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
}

// A log whose entry no longer matches its checksum fails every run alike, in words saying what to do, and is
// left in place with one copy of it; set aside as told, the project runs as it was last saved whole.
TEST_F(BatchProjectSidecar, AWriteAheadLogFailingItsChecksumIsSaidPlainlyAndKept) {
    const QString project = makeProject("Damaged");
    killWriterAfterItsSecondTable(project);
    QByteArray log = bytesOf(project + ".wal");
    log[log.size() - 1] = char(log.at(log.size() - 1) ^ 0x01); // the last entry's end, its checksum now wrong
    writeBytes(project + ".wal", log);
    const QString name = QFileInfo(project).fileName();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        KorvelProcess run(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", "Load", "--batch"});
        EXPECT_NE(run.finish(), 0) << run.output().toStdString();
        const QStringList copies = QDir(dir.path()).entryList({name + ".wal.before-replay_*.bak"});
        ASSERT_EQ(copies.size(), 1) << run.output().toStdString();
        EXPECT_TRUE(run.output().contains(
            "ERROR: Batch run failed: The write-ahead log beside the project, " + project +
            ".wal, is damaged: one of its entries does not match the checksum stored with it, so the engine "
            "applied none of it, and the project was not opened; nothing was changed. A copy of the write-ahead log "
            "as it was is kept as " +
            dir.filePath(copies.first()) + ". To open the project as it was last saved whole"))
            << run.output().toStdString();
        EXPECT_FALSE(run.output().contains("computed checksum")) << "no engine text: " << run.output().toStdString();
        EXPECT_EQ(bytesOf(project + ".wal"), log);
        EXPECT_EQ(bytesOf(dir.filePath(copies.first())), log);
    }
    ASSERT_TRUE(QFile::rename(project + ".wal", dir.filePath("Damaged.wal.aside")));
    KorvelProcess run(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", "Load", "--batch"});
    EXPECT_EQ(run.finish(), 0) << run.output().toStdString();
    EXPECT_EQ(tablesOf(project), QStringList{"loaded"});
}

// A log is judged by what it is, never by the lock file beside it: the project's own log is applied whether
// or not the lock file of the session that left it is still there, and a log of another database file, of
// an older copy of this project or of another format is put aside whether or not a crash's lock file is there.
TEST_F(BatchProjectSidecar, AWriteAheadLogIsJudgedByItsIdentityNotByTheLockFile) {
    const QString other = makeProject("Other");
    killWriterAfterItsSecondTable(other);
    QByteArray foreign = bytesOf(other + ".wal");
    const QString legacy = makeLegacyProject("Legacy");
    {
        Database engine(legacy);
        Connection conn(engine);
        conn.execute("CREATE TABLE alien AS SELECT 7 AS z");
        conn.execute("PRAGMA disable_checkpoint_on_shutdown");
    }
    QByteArray legacyLog = bytesOf(legacy + ".wal");
    ASSERT_FALSE(legacyLog.isEmpty());

    struct Case {
        std::string name;
        bool killed;                                    // a writer of ours was killed after its tables s0 and s1
        bool lockFile;                                  // the lock file is there when the run starts
        std::function<QByteArray(const QString &)> log; // the log put beside the project; none: as left
        QString notOurs;                                // why the log is not the project's; empty: it is
    };
    const QList<Case> cases = {
        {"own log, lock file removed", true, false, {}, {}},
        {"own log, lock file there", true, true, {}, {}},
        {"another project's log, crash's lock file there", true, true, [&](const QString &) { return foreign; },
         "the engine found that it belongs to another database file"},
        {"another project's log, closed whole", false, false, [&](const QString &) { return foreign; },
         "the engine found that it belongs to another database file"},
        {"a log of an older-format file", true, true, [&](const QString &) { return legacyLog; },
         "it names no database file, as every log of this project's format does"},
        {"an older copy of the project's own log", false, false,
         [&](const QString &project) {
             killWriterAfterItsSecondTable(project);
             QByteArray old = bytesOf(project + ".wal");
             tablesOf(project); // replayed and checkpointed
             return old;
         },
         "the engine found that it was written for an older copy of this project"},
    };
    int n = 0;
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const QString project = makeProject(QString("I%1").arg(++n), "CREATE TABLE mine AS SELECT 1 AS x;");
        if (each.killed)
            killWriterAfterItsSecondTable(project);
        const QByteArray log = each.log ? each.log(project) : bytesOf(project + ".wal");
        writeBytes(project + ".wal", log);
        if (!each.lockFile)
            QFile::remove(ProjectFileLock::lockFilePath(project));
        ASSERT_EQ(QFileInfo::exists(ProjectFileLock::lockFilePath(project)), each.lockFile);
        KorvelProcess run(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", "Load", "--batch"});
        EXPECT_EQ(run.finish(), 0) << run.output().toStdString();
        const QString name = QFileInfo(project).fileName();
        const QStringList kept = QDir(dir.path()).entryList({name + ".wal.*.bak"}, QDir::Files | QDir::Hidden);
        QStringList expected{"mine"};
        if (each.notOurs.isEmpty()) {
            EXPECT_FALSE(run.output().contains("WARNING")) << run.output().toStdString();
            EXPECT_EQ(kept, QStringList());
            expected = QStringList{"mine", "s0", "s1"};
            DuckDbManager manager;
            manager.openProject(project);
            EXPECT_EQ(manager
                          .query("SELECT * FROM kto_meta.command_log WHERE status = 'success' AND "
                                 "(command_text LIKE 'CREATE TABLE s0 %' OR command_text LIKE 'CREATE TABLE s1 %')")
                          .size(),
                      2);
            manager.closeProject();
        } else {
            expectPutAside(run.output(), name, each.notOurs, kept, log);
            if (each.name == "an older copy of the project's own log")
                expected = QStringList{"mine", "s0", "s1"}; // the log's own replay, before the copy came back
        }
        EXPECT_EQ(tablesOf(project), expected);
        EXPECT_FALSE(QFileInfo::exists(project + ".wal"));
    }
}

// A plain copy of a project shares its identity with the original, so the engine would replay the copy's log over
// the original: the mark of the session that wrote it tells them apart, whether or not the original was opened
// since the copy was taken, or was itself left by a killed session.
TEST_F(BatchProjectSidecar, APlainCopysLogPutBesideTheOriginalIsNotApplied) {
    struct Case {
        std::string name;
        bool originalKilled; // a session of the original's was killed too, after the copy was taken
    };
    const QList<Case> cases = {
        {"the original untouched since the copy", false},
        {"the original's own session killed as well", true},
    };
    int n = 0;
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const QString original = makeProject(QString("P%1").arg(++n), "CREATE TABLE mine AS SELECT 1 AS x;");
        const QString copy = dir.filePath(QString("C%1.kto").arg(n));
        ASSERT_TRUE(QFile::copy(original, copy));
        if (each.originalKilled)
            killWriterAfterItsSecondTable(original);
        killWriterAfterItsSecondTable(copy);
        const QByteArray log = bytesOf(copy + ".wal");
        QFile::remove(original + ".wal");
        ASSERT_TRUE(QFile::rename(copy + ".wal", original + ".wal"));
        KorvelProcess run(dir.path(), KorvelProcess::Kind::batch, {original, "--run-script", "Load", "--batch"});
        EXPECT_EQ(run.finish(), 0) << run.output().toStdString();
        const QString name = QFileInfo(original).fileName();
        EXPECT_TRUE(run.output().contains("WARNING: The write-ahead log beside the project (" + name + ".wal)"))
            << run.output().toStdString();
        EXPECT_TRUE(run.output().contains("It was not applied, and is kept as " + name + ".wal.not-applied_"))
            << run.output().toStdString();
        const QStringList kept = QDir(dir.path()).entryList({name + ".wal.*.bak"}, QDir::Files | QDir::Hidden);
        ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
        EXPECT_EQ(bytesOf(dir.filePath(kept.first())), log);
        EXPECT_EQ(tablesOf(original).join(" ").toStdString(), "mine") << "the run's own table alone";
    }
}

// A backup put back over the project, with the log of a later session still beside it: the log continues changes
// the file does not hold, and is put aside saying what it holds; the command-log entries of that session go aside
// with it, so that the project's command log shows none of its work as done.
TEST_F(BatchProjectSidecar, ALogNewerThanARestoredBackupIsPutAsideWithWhatItHoldsAndItsCommandLogEntries) {
    const QString project = makeProject("Restored", "CREATE TABLE mine AS SELECT 1 AS x;");
    const QString backup = dir.filePath("Restored backup.kto");
    ASSERT_TRUE(QFile::copy(project, backup));
    {
        DuckDbManager manager; // a session after the backup, closed whole
        manager.openProject(project);
        manager.execute("CREATE TABLE later AS SELECT 2 AS y");
        manager.closeProject();
    }
    killWriterAfterItsSecondTable(project, "postcommit:1"); // the end of s1's entry not yet in the database
    const QString journal = project + ".cmdlog";
    ASSERT_GT(QFileInfo(journal).size(), 0) << "the killed session's entries wait in the journal";
    const QByteArray log = bytesOf(project + ".wal");
    const QByteArray entries = bytesOf(journal);
    ASSERT_TRUE(QFile::remove(project));
    ASSERT_TRUE(QFile::copy(backup, project));

    KorvelProcess run(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", "Load", "--batch"});
    EXPECT_EQ(run.finish(), 0) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(
        "WARNING: The write-ahead log beside the project (Restored.kto.wal) is this project's or a copy's of it, but "
        "it continues changes that the project file does not hold: the file is an older copy than the one the log was "
        "written for (a backup put back, a copy taken before the session that wrote the log, or the file a copy was "
        "taken from). The log holds the new tables "
        "s0, s1, changes to the tables kto_meta.command_log, kto_meta.table_metadata. None of it is in the project. It "
        "was not applied, and is "
        "kept as Restored.kto.wal.not-applied_"))
        << run.output().toStdString();
    EXPECT_FALSE(run.output().contains("older copy of this project, before changes")) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains("; the command-log entries of the session that wrote it are kept with it as "
                                      "Restored.kto.cmdlog.not-applied_"))
        << run.output().toStdString();
    const QStringList keptLog = QDir(dir.path()).entryList({"Restored.kto.wal.not-applied_*.bak"});
    const QStringList keptEntries = QDir(dir.path()).entryList({"Restored.kto.cmdlog.not-applied_*.bak"});
    ASSERT_EQ(keptLog.size(), 1);
    ASSERT_EQ(keptEntries.size(), 1);
    EXPECT_EQ(bytesOf(dir.filePath(keptLog.first())), log);
    EXPECT_EQ(bytesOf(dir.filePath(keptEntries.first())), entries);
    EXPECT_EQ(tablesOf(project), QStringList{"mine"});
    DuckDbManager manager;
    manager.openProject(project);
    EXPECT_EQ(manager
                  .query("SELECT * FROM kto_meta.command_log WHERE command_text LIKE 'CREATE TABLE s0 %' OR "
                         "command_text LIKE 'CREATE TABLE s1 %'")
                  .size(),
              0);
    manager.closeProject();
}

// A project made in an older storage format, whose logs name no file, is rewritten in the current one when
// it is opened closed whole, its tables, views and log intact. One with a log that no session of ours marked is
// not opened: the run says what the log would make and how to apply it; applied as the window does, the project
// is rewritten at its next open.
TEST_F(BatchProjectSidecar, AnOlderFormatProjectIsRewrittenInTheFormatWhoseLogsNameTheirFile) {
    const QString closed = makeLegacyProject("Closed");
    {
        Database engine(closed);
        Connection conn(engine);
        conn.execute("CREATE SEQUENCE numbers START 5");
        conn.execute("SELECT nextval('numbers')");
        conn.execute("CREATE VIEW answers AS SELECT * FROM kept");
    }
    const QString crashed = makeLegacyProject("Crashed");
    {
        Database engine(crashed);
        Connection conn(engine);
        conn.execute("CREATE TABLE w1 AS SELECT 42 AS y");
        conn.execute("PRAGMA disable_checkpoint_on_shutdown");
    }
    const QByteArray crashedLog = bytesOf(crashed + ".wal");
    const QByteArray crashedFile = bytesOf(crashed);
    ASSERT_FALSE(crashedLog.isEmpty());
    ASSERT_EQ(projectStorageFormat(closed), 65u);
    KorvelProcess run(dir.path(), KorvelProcess::Kind::batch, {closed, "--run-script", "Load", "--batch"});
    EXPECT_EQ(run.finish(), 0) << run.output().toStdString();
    EXPECT_TRUE(run.output().contains(
        "WARNING: The project file was rewritten in the engine's current storage format, in which its write-ahead "
        "log names the file it belongs to. Releases of this program, and other programs, built on an engine older "
        "than version 1.4 cannot open it any more."))
        << run.output().toStdString();
    EXPECT_EQ(projectStorageFormat(closed), kFormatWithLogIdentity);

    KorvelProcess refused(dir.path(), KorvelProcess::Kind::batch, {crashed, "--run-script", "Load", "--batch"});
    EXPECT_EQ(refused.finish(), 1) << refused.output().toStdString();
    EXPECT_TRUE(refused.output().contains(
        "ERROR: Batch run failed: The write-ahead log beside the project, " + crashed + ".wal (" +
        QString::number(crashedLog.size()) +
        " bytes), cannot be told to be this project's: the project is in the engine's older storage format, whose "
        "logs do not name the file they belong to, and no session of this program that had the project open left "
        "its mark in it (an older release of this program, or another program on the engine, leaves such a log).\n"
        "Applied, it would make the new table w1 (1 row). It was not applied, and the project was not opened; "
        "nothing was changed.\nTo apply it, open the project in the window, which asks whether the log is this "
        "project's. To open the project without it, as it was last saved whole, move the log out of the project's "
        "folder."))
        << refused.output().toStdString();
    EXPECT_EQ(bytesOf(crashed + ".wal"), crashedLog);
    EXPECT_EQ(bytesOf(crashed), crashedFile);

    WriteAheadLogReplay::applyAtNextOpen(crashed); // the window's "Apply the log"
    EXPECT_EQ(tablesOf(crashed), (QStringList{"kept", "w1"}));
    EXPECT_EQ(projectStorageFormat(crashed), 65u) << "its log was replayed into the file as it was";
    KorvelProcess afterApply(dir.path(), KorvelProcess::Kind::batch, {crashed, "--run-script", "Load", "--batch"});
    EXPECT_EQ(afterApply.finish(), 0) << afterApply.output().toStdString();
    EXPECT_EQ(projectStorageFormat(crashed), kFormatWithLogIdentity);
    EXPECT_EQ(tablesOf(crashed), (QStringList{"kept", "loaded", "w1"}));
    EXPECT_EQ(tablesOf(closed), (QStringList{"kept", "loaded"}));
    DuckDbManager manager;
    manager.openProject(closed);
    EXPECT_EQ(manager.query("SELECT nextval('numbers') AS n").first().value("n").toLongLong(), 6);
    EXPECT_EQ(manager.query("SELECT * FROM answers").first().value("answer").toLongLong(), 41);
    EXPECT_EQ(manager.query("SELECT * FROM kto_meta.sql_scripts WHERE name = 'Load'").size(), 1);
    EXPECT_EQ(manager.query("SELECT * FROM kto_meta.command_log WHERE status = 'success'").size(), 1);
    manager.closeProject();
    EXPECT_EQ(QDir(dir.path()).entryList({"*format_new*", "*format-rewrite*"}, QDir::Files | QDir::Hidden),
              QStringList());

    // Opened through a link, the file it names is rewritten and the link stays; a file with a second name
    // keeps its format, so that both names still share it.
    const QString linked = makeLegacyProject("Linked");
    const QString link = dir.filePath("Shortcut.kto");
    ASSERT_TRUE(QFile::link(linked, link));
    const QString shared = makeLegacyProject("Shared");
    ASSERT_EQ(
        ::link(QFile::encodeName(shared).constData(), QFile::encodeName(dir.filePath("Other name.kto")).constData()),
        0);
    for (const QString &project : {link, shared}) {
        KorvelProcess each(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", "Load", "--batch"});
        EXPECT_EQ(each.finish(), 0) << each.output().toStdString();
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(projectStorageFormat(linked), kFormatWithLogIdentity);
    EXPECT_EQ(projectStorageFormat(shared), 65u);
    EXPECT_EQ(tablesOf(linked), (QStringList{"kept", "loaded"}));
}

// A run stopped by SIGTERM while it rewrites an older-format project stops there: the original is as it was, its
// copy removed, and none of its statements runs. One killed then leaves its unfinished copy hidden, beside the
// project as the rename needs it; the next open removes it and says so, as it does the visible copy of earlier
// releases.
TEST_F(BatchProjectSidecar, ARewriteStoppedRunsNothingAndTheCopyOfOneKilledIsRemovedAtTheNextOpen) {
    const QString project = makeLegacyProject("Big");
    {
        Database engine(project);
        Connection conn(engine);
        conn.execute("CREATE TABLE ledger AS SELECT range AS id, md5(range::VARCHAR) AS digest FROM range(3000000)");
    }
    const QString hidden = dir.filePath(".Big.kto.format-rewrite");
    const QByteArray original = bytesOf(project);
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        KorvelProcess run(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", "Load", "--batch"});
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(hidden) && clock.elapsed() < test::slowBuildMs(60000))
            QThread::msleep(1);
        ASSERT_TRUE(QFileInfo::exists(hidden)) << "the rewrite's copy was seen";
        ASSERT_EQ(::kill(pid_t(run.pid()), signal), 0);
        const int code = run.finish();
        if (signal == SIGTERM) {
            EXPECT_EQ(code, 5) << run.output().toStdString();
            EXPECT_TRUE(run.output().contains(
                "ERROR: The run was stopped by SIGTERM before its first statement: nothing of it was run. The rewrite "
                "of the project file in the current storage format was stopped; the file is as it was."))
                << run.output().toStdString();
            EXPECT_FALSE(run.output().contains("Running SQL script")) << run.output().toStdString();
            EXPECT_EQ(bytesOf(project), original);
            EXPECT_FALSE(QFileInfo::exists(hidden)) << "the stopped rewrite's copy is removed";
        }
        EXPECT_EQ(projectStorageFormat(project), 65u) << "the original is as it was";
        EXPECT_EQ(QDir(dir.path()).entryList({"Big.kto*"}, QDir::Files), QStringList{"Big.kto"})
            << "nothing else in view";
    }

    KorvelProcess next(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", "Load", "--batch"});
    EXPECT_EQ(next.finish(), 0) << next.output().toStdString();
    EXPECT_TRUE(next.output().contains("WARNING: An earlier rewrite of the project file in the current storage format "
                                       "was cut short and left its unfinished copy (.Big.kto.format-rewrite"))
        << next.output().toStdString();
    EXPECT_TRUE(next.output().contains(" MB); it was removed. The project file itself was not touched by it."))
        << next.output().toStdString();
    EXPECT_FALSE(QFileInfo::exists(hidden));
    EXPECT_EQ(projectStorageFormat(project), kFormatWithLogIdentity);

    // The copy an earlier release left in view goes the same way.
    const QString legacy = makeLegacyProject("Earlier");
    writeBytes(legacy + ".format_new", QByteArray(2000000, 'x'));
    KorvelProcess earlier(dir.path(), KorvelProcess::Kind::batch, {legacy, "--run-script", "Load", "--batch"});
    EXPECT_EQ(earlier.finish(), 0) << earlier.output().toStdString();
    EXPECT_TRUE(earlier.output().contains("was cut short and left its unfinished copy (Earlier.kto.format_new, 2 MB); "
                                          "it was removed."))
        << earlier.output().toStdString();
    EXPECT_FALSE(QFileInfo::exists(legacy + ".format_new"));
}

// A rewrite that fails for want of room is said once: the next opens do not try it again until the disk has room
// for the copy, and then it is done.
TEST_F(BatchProjectSidecar, ARewriteThatFailsIsSaidOnceAndTriedAgainWhenTheDiskHasRoom) {
    const QString made = makeLegacyProject("Full", "CREATE OR REPLACE TABLE loaded AS SELECT 42 AS answer;");
    {
        Database engine(made);
        Connection conn(engine);
        conn.execute("CREATE TABLE ledger AS SELECT range AS id, md5(range::VARCHAR) AS digest FROM range(100000)");
    }
    const QString disk = dir.filePath("disk");
    QDir().mkpath(disk);
    const qint64 room = QFileInfo(made).size() * 26 / 10; // the session's writes fit, the copy and its log do not
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", QString("size=%1").arg(room), "tmpfs", disk}) != 0)
        GTEST_SKIP() << "this machine does not let the test mount a small disk";
    const auto unmount = qScopeGuard([&] { QProcess::execute("umount", {disk}); });
    const QString project = QDir(disk).filePath("Full.kto");
    ASSERT_TRUE(QFile::copy(made, project));
    const auto run = [&] {
        KorvelProcess each(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", "Load", "--batch"});
        EXPECT_EQ(each.finish(), 0) << each.output().toStdString();
        return each.output();
    };
    const QString first = run();
    EXPECT_TRUE(first.contains("WARNING: The project file stays in its storage format")) << first.toStdString();
    EXPECT_TRUE(first.contains("It is not tried again at each open: only once the disk has room for a copy of the "
                               "file ("))
        << first.toStdString();
    const QString second = run();
    EXPECT_FALSE(second.contains("storage format")) << second.toStdString();
    EXPECT_EQ(projectStorageFormat(project), 65u);
    ASSERT_EQ(QProcess::execute("mount", {"-o", "remount,size=64m", disk}), 0);
    const QString third = run();
    EXPECT_TRUE(third.contains("WARNING: The project file was rewritten in the engine's current storage format"))
        << third.toStdString();
    EXPECT_EQ(projectStorageFormat(project), kFormatWithLogIdentity);
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden), (QStringList{"Full.kto"}));
}

// A project kept in the older format (it has a second name) is judged by the mark each session of ours leaves in
// its log: its own killed session's log is applied, and the log of another such project's killed session, or an
// older log of its own, is put aside unapplied, saying what it would have made.
TEST_F(BatchProjectSidecar, AnOlderFormatProjectsLogIsAppliedOnlyWhenItCarriesItsOwnSessionsMark) {
    const QString other = makeLegacyKeptInItsFormat("OtherLegacy");
    killWriterAfterItsSecondTable(other);
    QByteArray foreign = bytesOf(other + ".wal");
    struct Case {
        std::string name;
        std::function<QByteArray(const QString &)> log; // none: as its own killed writer left it
        QString notOurs;                                // why it is not the project's; empty: it is
    };
    const QList<Case> cases = {
        {"its own killed session's log", {}, {}},
        {"another project's killed session's log", [&](const QString &) { return foreign; },
         "it was written by a session of this program that had another project open, a copy of this one, or an older "
         "copy of this one. "
         "Applied, it would have made changes to the table kto_meta.command_log (2 rows, 0 rows before), changes to "
         "the table kto_meta.table_metadata (2 rows, 0 rows before), the new table s0 (1,000 rows), the new table s1 "
         "(2,000 rows)."},
        {"an older log of its own",
         [&](const QString &project) {
             killWriterAfterItsSecondTable(project);
             QByteArray old = bytesOf(project + ".wal");
             tablesOf(project); // applied, and the project marked afresh
             return old;
         },
         "its changes do not fit this project's file, so it was written for another project, for a copy of this one, "
         "or for this one before changes its file already holds. It holds the new tables s0, s1, changes to the "
         "tables kto_meta.command_log, kto_meta.table_metadata. The engine's replay of it stopped at: Table with name "
         "\"s0\" already exists!"},
        {"another project's log over a file no session of this release marked",
         [&](const QString &project) {
             Database engine(project);
             Connection(engine).execute("DROP TABLE kto_meta.write_ahead_log_marks");
             return foreign;
         },
         "its changes do not fit this project's file, so it was written for another project, for a copy of this one, "
         "or for this one before changes its file already holds. It holds the new tables s0, s1, changes to the "
         "tables kto_meta.command_log, kto_meta.table_metadata. The engine's replay of it stopped at: Table with name "
         "write_ahead_log_marks does not exist!"},
    };
    int n = 0;
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const QString project = makeLegacyKeptInItsFormat(QString("L%1").arg(++n));
        if (!each.log)
            killWriterAfterItsSecondTable(project);
        const QByteArray log = each.log ? each.log(project) : bytesOf(project + ".wal");
        writeBytes(project + ".wal", log);
        KorvelProcess run(dir.path(), KorvelProcess::Kind::batch, {project, "--run-script", "Load", "--batch"});
        EXPECT_EQ(run.finish(), 0) << run.output().toStdString();
        const QString name = QFileInfo(project).fileName();
        const QStringList kept = QDir(dir.path()).entryList({name + ".wal.*.bak"}, QDir::Files | QDir::Hidden);
        DuckDbManager manager;
        manager.openProject(project);
        const qsizetype logged = manager
                                     .query("SELECT * FROM kto_meta.command_log WHERE status = 'success' AND "
                                            "(command_text LIKE 'CREATE TABLE s0 %' OR command_text LIKE "
                                            "'CREATE TABLE s1 %')")
                                     .size();
        manager.closeProject();
        if (each.notOurs.isEmpty()) {
            EXPECT_FALSE(run.output().contains("WARNING")) << run.output().toStdString();
            EXPECT_EQ(kept, QStringList());
            EXPECT_EQ(tablesOf(project), (QStringList{"kept", "loaded", "s0", "s1"}));
            EXPECT_EQ(logged, 2);
        } else {
            expectPutAside(run.output(), name, each.notOurs, kept, log);
            const bool ownEarlier = each.name == "an older log of its own"; // applied once, before it came back
            EXPECT_EQ(tablesOf(project),
                      (ownEarlier ? QStringList{"kept", "loaded", "s0", "s1"} : QStringList{"kept", "loaded"}));
            EXPECT_EQ(logged, ownEarlier ? 2 : 0);
        }
        EXPECT_FALSE(QFileInfo::exists(project + ".wal"));
        EXPECT_EQ(projectStorageFormat(project), 65u);
    }
}

// A session's own checkpoint folds the mark into the file; the log after it carries a fresh one, so a crash
// then still leaves a log the next open knows for the project's.
TEST_F(BatchProjectSidecar, AnOlderFormatProjectsLogAfterACheckpointOfItsSessionIsStillItsOwn) {
    const QString project = makeLegacyKeptInItsFormat("Checkpointed");
    QDir().mkpath(dir.filePath("crash"));
    const QString image = dir.filePath("crash/Checkpointed.kto");
    {
        DuckDbManager manager;
        manager.openProject(project);
        manager.execute("CREATE TABLE before_checkpoint AS SELECT 1 AS v");
        manager.execute("CHECKPOINT");
        manager.execute("CREATE TABLE after_checkpoint AS SELECT 2 AS v");
        // What a kill now leaves: the file and its log as they are.
        ASSERT_TRUE(QFile::copy(project, image));
        ASSERT_TRUE(QFile::copy(project + ".wal", image + ".wal"));
        manager.closeProject();
    }
    EXPECT_EQ(tablesOf(image), (QStringList{"after_checkpoint", "before_checkpoint", "kept"}));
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
