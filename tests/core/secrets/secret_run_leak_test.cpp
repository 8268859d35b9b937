// A flow and a batch run that resolve a secret, then every place a clear value could reach is searched.

#include "model/flow/flow_document.h"
#include "platform/user_folders.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "runner/flow_runner.h"
#include "platform/credential_redaction.h"
#include "secrets/dpapi_secret_encryption.h"
#include "secrets/secrets_repository.h"
#include "support/test_paths.h"
#include "support/recording_notices.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// Braces and "{{" in the value: substitution must insert it as it is, or the script is not found.
const QString kValue = QStringLiteral("kz-Pa55{w0rd}{{vRegion}}");

using kto::test::RecordingNotices;

// Gives each test a temporary home shared by this process and the child binary. This process
// reaches the support folder through the override, the child through XDG_DATA_HOME, so a secret
// encrypted here can be decrypted there.
class SecretRunLeakTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    QString support;
    QString project;

    void SetUp() override {
        // The binary's per-user folder, so it finds the same key the secret was encrypted with.
        support = home.filePath("data/Korvel Zivavador");
        ASSERT_TRUE(QDir().mkpath(support));
        UserFolders::setAppSupportOverride(support);
        project = home.filePath("Leak.kto");
    }
    void TearDown() override {
        UserFolders::setAppSupportOverride({});
        SecretValueRegistry::clear();
    }

    // Runs the binary to its end and returns its exit code, with standard output and error merged
    // into out. After 60 seconds without an end it returns -1 and leaves out unchanged; the
    // QProcess destructor then kills the child.
    int runBinary(const QStringList &arguments, QString *out) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these variables the child cannot pick up the desktop session or Qt platform of
        // whoever runs the test.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        // All three point below the temporary home, so what the child writes to its user folders
        // lands in the tree searched at the end.
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(test::korvelBinary(), arguments);
        if (!process.waitForFinished(60000))
            return -1;
        *out = QString::fromUtf8(process.readAll());
        return process.exitCode();
    }
};

// Looks for the whole value, its form with doubled SQL quotes, and its plain start, so that a
// value cut off at the first brace is still found.
bool holdsValue(const QString &text) {
    QString sql = kValue;
    sql.replace("'", "''");
    return text.contains(kValue) || text.contains(sql) || text.contains("kz-Pa55");
}

TEST_F(SecretRunLeakTest, NoResolvedValueReachesTablesLogsOrOutput) {
    const QString scripts = home.filePath("scripts");
    // The secret is a folder name. The script is found only if the placeholder is replaced by the
    // exact value, braces included.
    ASSERT_TRUE(QDir().mkpath(scripts + "/" + kValue));
    QFile script(scripts + "/" + kValue + "/run.sh");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Printing the working directory sends the value into the command's output on purpose, so
    // there is something to mask.
    script.write("#!/bin/sh\necho \"running in $(pwd)\"\n");
    script.close();

    // The task holds the placeholder, not the value, so the flow stored as JSON below must not
    // contain the value either.
    RaruzazizTask external({.id = "x",
                            .type = "External Script",
                            .name = "Nightly job",
                            .icon = {},
                            .position = QPointF(0, 0),
                            .inputData = scripts + "/{{SECRET.ScriptDir.Password}}/run.sh",
                            .outputTableName = {}});
    RaruzazizTask marker({.id = "m",
                          .type = "Open Table",
                          .name = "Sales",
                          .icon = {},
                          .position = QPointF(0, 1),
                          .inputData = "Sales",
                          .outputTableName = "Sales"});
    const QList<RaruzazizTask> tasks{external, marker};
    {
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("CREATE TABLE Sales AS SELECT 1 AS id");
        // Uses the shared encryption, which takes its key from the folder set in SetUp, the same
        // one the child will use.
        SecretsRepository(DpapiSecretEncryption::instance())
            .addSecret(manager, "ScriptDir", KtoSecretType::password, kValue, "svc", {});
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('F1', 'Leaky', ?)",
                        {dumpJson(FlowDocument::build({.tasks = tasks, .connections = {}}, FlowSaveMode::quindle))});

        RecordingNotices notices;
        FlowRunRequest request;
        request.flow.tasks = tasks;
        request.projectPath = project;
        request.flowId = "F1";
        FlowRunHooks hooks;
        hooks.notices = &notices;
        hooks.watchInterval = std::chrono::milliseconds(20);
        ::testing::internal::CaptureStdout();
        runFlow(manager, request, hooks);
        const QString out = QString::fromStdString(::testing::internal::GetCapturedStdout());
        // The run must have succeeded before a search for leaks means anything, hence an assertion
        // that stops the test.
        ASSERT_EQ(notices.texts, QStringList{"SQL executed successfully! Database: " + project}) << out.toStdString();
        // Shows that the path was printed and masked. Without this, empty output would pass the
        // next check as well.
        EXPECT_TRUE(out.contains("running in " + scripts + "/[REDACTED]")) << out.toStdString();
        EXPECT_FALSE(holdsValue(out)) << out.toStdString();
        // The project file has to be closed before the child opens it, since DuckDB does not let
        // two processes share a file that one of them has open for writing.
        manager.closeProject();
    }
    SecretValueRegistry::clear(); // the batch process knows nothing of this one's values

    const QString batchLog = home.filePath("batch.log");
    QString batchOut;
    // Runs the stored flow by its name in a separate process, which has to resolve and register
    // the value by itself.
    ASSERT_EQ(runBinary({project, "--run-flow", "Leaky", "--batch", "--log", batchLog}, &batchOut), 0)
        << batchOut.toStdString();
    EXPECT_TRUE(batchOut.contains("Flow \"Leaky\" completed successfully.")) << batchOut.toStdString();
    // Only the folder name is masked; the rest of the script path stays readable.
    EXPECT_TRUE(batchOut.contains("/[REDACTED]/run.sh")) << batchOut.toStdString();
    EXPECT_FALSE(holdsValue(batchOut)) << batchOut.toStdString();

    // Every table of the project file, kto_meta included.
    DuckDbManager manager;
    manager.openProject(project);
    int tables = 0;
    int redactedLogRows = 0;
    // duckdb_tables() covers all schemas, so a table added later is searched without changing this
    // test. Names are quoted because they are pasted into the query.
    for (const ResultRow &table : manager.query("SELECT schema_name, table_name FROM duckdb_tables()")) {
        ++tables;
        const QString name =
            "\"" + table.value("schema_name").toString() + "\".\"" + table.value("table_name").toString() + "\"";
        for (const ResultRow &row : manager.query("SELECT * FROM " + name))
            for (const QVariant &cell : row.values())
                EXPECT_FALSE(holdsValue(cell.toString()))
                    << name.toStdString() << ": " << cell.toString().toStdString();
    }
    // coalesce turns a missing summary into empty text, which simply does not count as a masked
    // row.
    for (const ResultRow &row : manager.query("SELECT coalesce(result_summary, '') AS s FROM kto_meta.command_log"))
        redactedLogRows += row.value("s").toString().contains("[REDACTED]") ? 1 : 0;
    manager.closeProject();
    // Guards against a listing that finds almost nothing, in which case the loop above would pass
    // without having searched.
    EXPECT_GE(tables, 5);
    EXPECT_EQ(redactedLogRows, 2); // the command's report was logged by both runs, masked

    // The batch log, the start-up logs and whatever else the runs wrote under the user's folders.
    QStringList searched;
    for (QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        // The scripts folder holds the value in a path by design, so it is left out.
        if (file.startsWith(scripts))
            continue;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Reads raw bytes, so the closed project file is searched too, including text that no
        // table query would return.
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.contains(kValue.toUtf8()) || bytes.contains("kz-Pa55")) << file.toStdString();
        searched << QFileInfo(file).fileName();
    }
    // The collected names prove that the logs existed and were really searched: the batch log here
    // and at least one start-up log below.
    EXPECT_TRUE(searched.contains("batch.log")) << searched.join(", ").toStdString();
    EXPECT_TRUE(std::any_of(searched.begin(), searched.end(), [](const QString &f) {
        return f.startsWith("startup_");
    })) << searched.join(", ").toStdString();
}

} // namespace
