// Runs of the real program on a project it may not write: one on a read-only mount (which refuses root too) and
// one in a folder the user running it may not write. The project opens read-only, says so, and a run, which
// writes its command log into the project, is refused before any statement of it starts.
#include "engine/database.h"
#include "project/duckdb_manager.h"
#include "project/quindle_metadata_loader.h"
#include "project/quindle_schema_initializer.h"
#include "secrets/secrets_repository.h"
#include "visualization/visualization_record.h"
#include "support/batch_environment.h"
#include "support/test_paths.h"
#include "text/sql_text.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kto {
namespace {

struct Outcome {
    int code = -1;
    QString out;
};

class ReadOnlyProjectTest : public ::testing::Test {
protected:
    QString root; // readable by every user: the user without write rights must reach the project
    QString project;

    void SetUp() override {
        QByteArray name = QDir::temp().filePath("kto-read-only-XXXXXX").toLocal8Bit();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        root = QString::fromLocal8Bit(name);
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        QDir(root).mkpath("projects");
        QDir(root).mkpath("home");
        // The run's own per-user folders are its user's to write.
        QFile::setPermissions(QDir(root).filePath("home"), QFileDevice::Permissions(0x7777));
        project = QDir(root).filePath("projects/P.kto");
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("CREATE TABLE Sales AS SELECT * FROM (VALUES (1, 5), (2, 30)) v(Id, Amount)");
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s1', 'Read', ?)",
                        {"SELECT * FROM Sales;"});
        manager.execute("INSERT INTO kto_meta.macros (macro_id, name, flow_json) VALUES ('m1', 'Tidy', '{}')");
        // A secret whose value is gone: the check on open counts it as needing re-entry.
        manager.execute("INSERT INTO kto_meta.secrets (secret_id, secret_name, secret_type, encrypted_secret) "
                        "VALUES ('sec_1', 'Ledger', 'Password', '')");
        manager.closeProject();
    }
    void TearDown() override {
        QProcess::execute("umount", {QDir(root).filePath("mounted")});
        QDir(root).removeRecursively();
    }

    // The batch run of the script "Read", through `wrapper` (a program that runs the rest of its arguments).
    Outcome run(const QString &path, const QStringList &wrapper = {}) {
        QProcess process;
        process.setProcessEnvironment(test::batchEnvironment(QDir(root).filePath("home")));
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList arguments{path, "--run-script", "Read", "--batch"};
        if (wrapper.isEmpty())
            process.start(test::korvelBinary(), arguments);
        else
            process.start(wrapper.first(), wrapper.mid(1) + QStringList{test::korvelBinary()} + arguments);
        if (!process.waitForFinished(60000))
            return {};
        return {process.exitCode(), QString::fromUtf8(process.readAll())};
    }

    QByteArray bytesOf(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void expectRefusedAndUntouched(const Outcome &outcome, const QString &path, const QString &reason,
                                   const QByteArray &before) {
        EXPECT_EQ(outcome.code, 1) << outcome.out.toStdString();
        EXPECT_TRUE(outcome.out.contains("WARNING: The project " + path + " was opened read-only: " + reason +
                                         ". Its tables can be looked at, but nothing can be run or changed in it"))
            << outcome.out.toStdString();
        EXPECT_TRUE(outcome.out.contains("ERROR: Batch run failed: The project " + path +
                                         " is open read-only: " + reason +
                                         ". Nothing was run, since every run is written into the "
                                         "project's command log."))
            << outcome.out.toStdString();
        EXPECT_FALSE(outcome.out.contains("completed successfully")) << outcome.out.toStdString();
        EXPECT_FALSE(outcome.out.contains("Failed to log")) << outcome.out.toStdString();
        EXPECT_EQ(bytesOf(project), before) << "the project file is as it was";
        EXPECT_EQ(QDir(QFileInfo(project).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"P.kto"})
            << "nothing was written beside it";
        // Looked at read-only: a session that may write the project marks its log in it.
        Database engine(project, true);
        EXPECT_EQ(Connection(engine).query("SELECT count(*) FROM kto_meta.command_log").value(0, 0).toLongLong(), 0)
            << "nothing ran";
    }
};

TEST_F(ReadOnlyProjectTest, OnAReadOnlyMountTheProjectOpensReadOnlyAndARunIsRefusedBeforeItStarts) {
    const QString mounted = QDir(root).filePath("mounted");
    QDir().mkpath(mounted);
    if (QProcess::execute("mount", {"--bind", QDir(root).filePath("projects"), mounted}) != 0)
        GTEST_SKIP() << "this machine does not let the test bind a folder (a read-only mount needs it)";
    ASSERT_EQ(QProcess::execute("mount", {"-o", "remount,ro,bind", mounted}), 0);
    const QByteArray before = bytesOf(project);
    const QString path = QDir(mounted).filePath("P.kto");
    expectRefusedAndUntouched(run(path), path, "it is on a read-only file system", before);

    // The window's and every other opener's manager reads the tables, and refuses a logged command.
    DuckDbManager manager;
    manager.openProject(path);
    EXPECT_EQ(manager.readOnlyReason(), QString("it is on a read-only file system"));
    EXPECT_EQ(manager.takeOpenWarnings().size(), 1);
    EXPECT_EQ(manager.query("SELECT count(*) AS n FROM Sales").first().value("n").toLongLong(), 2);
    EXPECT_THROW(manager.runLoggedCommand("SQL Script", "SELECT * FROM Sales"), DuckDbException);
    // What the window reads on opening it (the sidebar's lists, the secrets check) is read, not written.
    std::optional<QuindleObjectLists> lists;
    QuindleMetadataLoader::loadQuindleMetadata(manager,
                                               {[] { ADD_FAILURE() << "the lists were cleared"; }, [](bool) {},
                                                [&](const QuindleObjectLists &loaded) { lists = loaded; }},
                                               path);
    ASSERT_TRUE(lists);
    ASSERT_EQ(lists->macros.size(), 1);
    EXPECT_EQ(lists->macros.first().value("name").toString(), "Tidy");
    EXPECT_EQ(VisualizationRepository::listSummaries(manager).size(), 0);
    QStringList said;
    EXPECT_EQ(SecretsImportValidator::validateOnProjectOpen(manager, path, [&](const QString &text) { said << text; }),
              1);
    EXPECT_EQ(said, QStringList{"One secret could not be decrypted with this user's key and requires re-entry. "
                                "Open Tools > Secrets Manager."});
    manager.closeProject();
    EXPECT_EQ(bytesOf(project), before);

    // A log of another format beside it, which the engine would apply to what it shows, cannot be put aside
    // there: the project is not opened.
    const QString other = QDir(root).filePath("other.kto");
    {
        Database memory;
        Connection conn(memory);
        conn.execute("ATTACH " + duckDbSqlStringLiteral(other) + " AS other (STORAGE_VERSION 'v1.2.0')");
        conn.execute("DETACH other");
        Database engine(other);
        Connection write(engine);
        write.execute("CREATE TABLE alien AS SELECT 7 AS z");
        write.execute("PRAGMA disable_checkpoint_on_shutdown");
    }
    ASSERT_TRUE(QFile::copy(other + ".wal", project + ".wal"));
    const Outcome misfit = run(path);
    EXPECT_EQ(misfit.code, 1) << misfit.out.toStdString();
    EXPECT_TRUE(misfit.out.contains("ERROR: Batch run failed: The write-ahead log beside the project, " + path +
                                    ".wal, is not this project's: it names no database file, as every log of this "
                                    "project's format does. The project can only be opened read-only (it is on a "
                                    "read-only file system), so the log cannot be put aside, and the project was not "
                                    "opened."))
        << misfit.out.toStdString();
    EXPECT_EQ(bytesOf(project), before);
}

TEST_F(ReadOnlyProjectTest, InAFolderTheUserMayNotWriteTheProjectOpensReadOnlyAndARunIsRefused) {
    const QString folder = QFileInfo(project).absolutePath();
    // Root writes whatever the permission bits say: the run is then made as a user without rights.
    QStringList wrapper;
    if (::geteuid() == 0) {
        wrapper = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        if (QProcess::execute("setpriv", wrapper.mid(1) + QStringList{"test", "-x", test::korvelBinary()}) != 0)
            GTEST_SKIP() << "the test runs as root and cannot run the program as a user without rights";
    }
    const struct {
        const char *name;
        QFileDevice::Permissions file;
        QString reason;
    } cases[] = {
        {"file writable, folder not", QFileDevice::Permissions(0x6666),
         "this user may not write in its folder, where the engine keeps the project's write-ahead log"},
        {"neither", QFileDevice::Permissions(0x4444), "this user may not write the project file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QFile::setPermissions(project, c.file));
        ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::Permissions(0x5555)));
        const QByteArray before = bytesOf(project);
        const Outcome outcome = run(project, wrapper);
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7755));
        expectRefusedAndUntouched(outcome, project, c.reason, before);
    }
}

} // namespace
} // namespace kto
