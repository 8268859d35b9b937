#include "batch/kto_cli_args.h"
#include "model/codecs/cleanse_fields_config.h"
#include "model/task/do_flow_config.h"
#include "model/flow/flow_document.h"
#include "engine/database.h"
#include "project/duckdb_manager.h"
#include "project/objects/ai_script_review_store.h"
#include "project/project_file_lock.h"
#include "project/quindle_schema_initializer.h"
#include "project_transfer/attached_project.h"
#include "support/batch_run_holder.h"
#include "support/older_format_database.h"
#include "support/test_paths.h"
#include "text/count_text.h"
#include "text/json.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace kto;

namespace {

struct BatchOutcome {
    int code = -1;
    QString out;
};

// The real binary, with no display at all and its per-user folders inside the test's folder.
BatchOutcome runKorvel(const QTemporaryDir &home, const QStringList &arguments, const QProcessEnvironment &extra = {},
                       const std::function<void()> &inChild = {}) {
    QProcess process;
    if (inChild)
        process.setChildProcessModifier(inChild);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(extra);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(kto::test::korvelBinary(), arguments);
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

RaruzazizTask canvasTask(const QString &id, const QString &type, const QString &name, const QString &inputData,
                         const QString &output, const QString &filter = {}) {
    return RaruzazizTask({.id = id,
                          .type = type,
                          .name = name,
                          .icon = {},
                          .position = QPointF(0, 0),
                          .inputData = inputData,
                          .filter = filter,
                          .outputTableName = output});
}

QString flowJson(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections) {
    return dumpJson(FlowDocument::build({.tasks = tasks, .connections = connections}, FlowSaveMode::quindle));
}

// A project file with saved scripts and flows, closed again so the binary can open it.
class KtoBatchBinaryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString project;

    void SetUp() override {
        project = dir.filePath(QStringLiteral("Sales Project.kto"));
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("CREATE TABLE Sales AS SELECT * FROM (VALUES (1, 5), (2, 30), (3, 20)) v(Id, Amount)");
        const QList<std::tuple<QString, QString, QString, QString>> scripts = {
            {"s1", "Load", "CREATE OR REPLACE TABLE loaded AS SELECT 42 AS answer;", "2024-01-01"},
            {"s2", "Broken", "CREATE TABLE before_error AS SELECT 1;\nSELECT * FROM no_such_table;", "2024-01-01"},
            {"dup-1", "Dup", "CREATE OR REPLACE TABLE dup_ran AS SELECT 1 AS which;", "2024-01-01"},
            {"dup-2", "Dup", "CREATE OR REPLACE TABLE dup_ran AS SELECT 2 AS which;", "2024-02-01"},
            // An older file holding one name in two spellings.
            {"twin-1", "Twin", "SELECT 1;", "2024-01-01"},
            {"twin-2", "TWIN", "SELECT 2;", "2024-01-01"},
            {"ai-1", "From AI", "DROP TABLE Sales;", "2024-01-01"},
            {"drop-1", "Drops", "CREATE TABLE gone AS SELECT 1 AS x;\nDROP TABLE gone;", "2024-01-01"},
            // A BEGIN left open: the close at the process's end rolls its work back. The committed one keeps it.
            {"open-1", "Unfinished", "CREATE TABLE tallied AS SELECT 1 AS n;\nBEGIN;\nINSERT INTO tallied VALUES (2);",
             "2024-01-01"},
            {"commit-1", "Finished", "BEGIN;\nCREATE TABLE counted AS SELECT 1 AS n;\nCOMMIT;", "2024-01-01"},
            {"exit-1", "Exits",
             "RUN EXTERNAL SCRIPT\nPATH = '" + exitingScript() + "'\nSTATUS_TASK = 'Job';\nSELECT 1;", "2024-01-01"},
        };
        for (const auto &[id, name, body, updated] : scripts)
            manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body, updated_at) VALUES (?, ?, ?, ?)",
                            {id, name, body, updated});
        AiScriptReviewStore::markFromAnswer(manager, "ai-1", "DROP TABLE Sales;");
        RaruzazizTask open = canvasTask("o", "Open Table", "Sales", "Sales", "Sales");
        RaruzazizTask sort = canvasTask("s", "Sort Data", "By amount", "Amount DESC", "Sorted");
        RaruzazizTask skipped = canvasTask("x", "Extract Data", "Skipped", "Id", "Skipped");
        skipped.isDisabled = true;
        RaruzazizTask failing = canvasTask("f", "Extract Data", "Bad filter", "Id", "Never", "NoSuchColumn > 1");
        RaruzazizTask web = canvasTask("w", "Import Data", "Web rows", "REST_API", "WebRows");
        web.restApiImportJson = R"({"url":"http://127.0.0.1:9/rows","columnNames":["id"],"columnTypes":["string"]})";
        // A JSON import whose "y" holds nothing, then Cleanse Fields dropping all-empty columns.
        QFile feed(dir.filePath("feed.json"));
        feed.open(QIODevice::WriteOnly);
        feed.write(R"([{"x": " a ", "y": null}, {"x": "b", "y": null}])");
        feed.close();
        RaruzazizTask fed = canvasTask("j", "Import Data", "Feed", "JSON", "Feed");
        fed.jsonImportJson = dumpJson(Json{{"filePath", toStd(dir.filePath("feed.json"))},
                                           {"tableName", "Feed"},
                                           {"columnNames", Json::array({"x", "y"})},
                                           {"columnTypes", Json::array({"string", "string"})}});
        fed.outputFieldList = {AclField("x", "Character", 1, 5), AclField("y", "Character", 2, 5)};
        const CleanseFieldAction trim("trim", true, Json::object());
        RaruzazizTask clean = canvasTask(
            "c", "Cleanse Fields", "Clean",
            CleanseFieldsConfig(2,
                                {CleanseFieldConfig("x", "x", "VARCHAR", std::nullopt, std::nullopt, {trim}),
                                 CleanseFieldConfig("y", "y", "VARCHAR", std::nullopt, std::nullopt, {trim})},
                                false, true)
                .serialize(),
            "Clean");
        RaruzazizTask other = canvasTask("o2", "Open Table", "Sales again", "Sales", "Sales");
        RaruzazizTask crossJoin =
            canvasTask("jn", "Join Table", "Joined", "Id|Id|CROSS|o|o2|Id,Amount|Amount", "Joined");
        RaruzazizTask blankSort = canvasTask("s", "Sort Data", "By amount", "Amount DESC", "   ");
        RaruzazizTask oddSeed = canvasTask("sm", "Sample", "Picked", "Random Rows|2|abc", "Picked");
        // Steps connected but never configured: each stops the run at itself instead of reading as a success.
        RaruzazizTask unsetJoin = canvasTask("uj", "Join Table", "Unset join", "", "Task004");
        RaruzazizTask unsetReplace = canvasTask("ur", "Find and Replace", "Unset replace", "", "Task005");
        RaruzazizTask afterReplace = canvasTask("ar", "Sort Data", "After replace", "Amount DESC", "AfterReplace");
        // The same at a flow's end, where no step after it would stop on the table it did not write.
        RaruzazizTask unsetChart = canvasTask("v", "Visualization", "Chart",
                                              R"({"visualizationName":"Chart","config":{"chartType":"bar"}})", "");
        RaruzazizTask unsetField = canvasTask("df", "Define Field", "New field", "", "");
        const QList<std::pair<QString, QString>> flows = {
            {"Nightly", flowJson({open, sort, skipped}, {{.sourceTaskId = "o", .targetTaskId = "s"},
                                                         {.sourceTaskId = "o", .targetTaskId = "x"}})},
            {"Failing", flowJson({open, failing}, {{.sourceTaskId = "o", .targetTaskId = "f"}})},
            {"Empty", R"({"tasks": []})"},
            {"Blank", ""},
            {"Web", flowJson({web}, {})},
            {"Fed", flowJson({fed, clean}, {{.sourceTaskId = "j", .targetTaskId = "c"}})},
            {"Calls", flowJson({canvasTask("d", "Do Flow", "Run failing",
                                           DoFlowConfig{.flowId = "flow-1", .flowName = "Failing"}.encode(), "")},
                               {})},
            {"Odd join", flowJson({open, other, crossJoin}, {{.sourceTaskId = "o", .targetTaskId = "jn"},
                                                             {.sourceTaskId = "o2", .targetTaskId = "jn"}})},
            {"Blank name", flowJson({open, blankSort}, {{.sourceTaskId = "o", .targetTaskId = "s"}})},
            {"Odd seed", flowJson({open, oddSeed}, {{.sourceTaskId = "o", .targetTaskId = "sm"}})},
            {"Unset join", flowJson({open, other, unsetJoin}, {{.sourceTaskId = "o", .targetTaskId = "uj"},
                                                               {.sourceTaskId = "o2", .targetTaskId = "uj"}})},
            {"Unset replace",
             flowJson({open, other, unsetReplace, afterReplace}, {{.sourceTaskId = "o", .targetTaskId = "ur"},
                                                                  {.sourceTaskId = "o2", .targetTaskId = "ur"},
                                                                  {.sourceTaskId = "ur", .targetTaskId = "ar"}})},
            {"Chart flow", flowJson({open, unsetChart}, {{.sourceTaskId = "o", .targetTaskId = "v"}})},
            {"Field flow", flowJson({open, unsetField}, {{.sourceTaskId = "o", .targetTaskId = "df"}})},
            {"Calls chart",
             flowJson({canvasTask("dc", "Do Flow", "Run chart",
                                  DoFlowConfig{.flowId = "flow-12", .flowName = "Chart flow"}.encode(), "")},
                      {})},
        };
        for (qsizetype i = 0; i < flows.size(); ++i)
            manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES (?, ?, ?)",
                            {QStringLiteral("flow-%1").arg(i), flows[i].first, flows[i].second});
        manager.closeProject();
    }

    // A script that ends with exit code 3.
    QString exitingScript() {
        QString path = dir.filePath("exits.sh");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("exit 3\n");
        return path;
    }

    QVariant valueInProject(const QString &sql) {
        DuckDbManager manager;
        manager.openProject(project);
        const ResultRows rows = manager.query(sql);
        manager.closeProject();
        return rows.isEmpty() ? QVariant() : rows.first().values().first();
    }
};

TEST_F(KtoBatchBinaryTest, ExitCodesAndLinesOfScriptAndFlowRuns) {
    struct Case {
        QStringList arguments;
        int code;
        QString line;
    };
    const QList<Case> cases = {
        {{"--run-script", "Load"}, 0, "Script \"Load\" completed successfully."},
        {{"/s", "  Load  "}, 0, "Script \"Load\" completed successfully."},    // the name is trimmed
        {{"--run-script=Load"}, 0, "Script \"Load\" completed successfully."}, // the "=" form
        {{"--run-flow=Nightly"}, 0, "Flow \"Nightly\" completed successfully."},
        {{"/s", "Broken"}, 5, "ERROR: Script \"Broken\" failed at global statement #2"},
        {{"/s", "load"}, 0, "Script \"Load\" completed successfully."}, // one match ignoring case
        {{"/s", "Twin"}, 0, "Script \"Twin\" completed successfully."}, // an exact match wins
        {{"/s", "twin"}, 4, "ERROR: Multiple SQL scripts named \"twin\" (2). Rename duplicates or use --script-id."},
        {{"/f", "nightly"}, 0, "Flow \"Nightly\" completed successfully."},
        {{"/s", "Dup"}, 4, "ERROR: Multiple SQL scripts named \"Dup\" (2). Rename duplicates or use --script-id."},
        {{"--script-id", "dup-1"}, 0, "Script \"Dup\" completed successfully."},
        // A script from an AI answer runs first in the editor, where its changes are confirmed.
        {{"/s", "From AI"}, 4, "ERROR: " + AiScriptReviewStore::notReviewedText("From AI")},
        {{"--run-flow", "Nightly"}, 0, "Flow \"Nightly\" completed successfully."},
        // A flow's failure names the task it stopped at, as the builder does, before the engine's message.
        {{"/f", "Failing"},
         5,
         "ERROR: SQL execution stopped at task \"Bad filter\" due to an error. Downstream tasks were not run.\n"
         "ERROR: Flow \"Failing\" failed at global statement #2"}, // after the Open Table's check
        // A failure inside a called flow is the calling task's.
        {{"/f", "Calls"}, 5, "ERROR: SQL execution stopped at task \"Run failing\" due to an error."},
        {{"/f", "Empty"}, 5, "ERROR: Flow \"Empty\" contains no tasks."},
        {{"/f", "Blank"}, 1, "ERROR: Batch run failed: The saved flow is not a JSON object"},
        // Nothing listens on the discard port: the import fails before any SQL runs.
        {{"/f", "Web"}, 1, "ERROR: Batch run failed: REST API request failed: Connection refused"},
        {{"/f", "Unset join"},
         5,
         "ERROR: SQL execution stopped at task \"Unset join\" due to an error. Downstream tasks were not run.\n"
         "ERROR: Flow \"Unset join\" failed at global statement #3"},
        {{"/f", "Unset replace"},
         5,
         "ERROR: SQL execution stopped at task \"Unset replace\" due to an error. Downstream tasks were not run."},
        {{"/f", "Chart flow"}, 5, "ERROR: SQL execution stopped at task \"Chart\" due to an error."},
        {{"/f", "Field flow"}, 5, "ERROR: SQL execution stopped at task \"New field\" due to an error."},
        {{"/f", "Calls chart"}, 5, "ERROR: SQL execution stopped at task \"Run chart\" due to an error."},
        {{"/f", "Missing"}, 4, "ERROR: Flow not found: \"Missing\""},
        {{"--flow-id", "nope"}, 4, "ERROR: Flow ID not found: nope"},
        {{"/s", "Unfinished"},
         5,
         "ERROR: The run left a transaction open (BEGIN without COMMIT), so its changes since the BEGIN were rolled "
         "back and are not in the project."},
        {{"/s", "Finished"}, 0, "Script \"Finished\" completed successfully."},
        // A script's non-zero exit does not stop the run, which names it before its end.
        {{"/s", "Exits"},
         0,
         "WARNING: External Script \"" + exitingScript() +
             "\" ended with exit code 3 (vScriptStatus.Job).\nScript \"Exits\" completed successfully."},
    };
    for (const Case &c : cases) {
        const BatchOutcome outcome = runKorvel(dir, QStringList{project} + c.arguments + QStringList{"--batch"});
        const QString context = c.arguments.join(' ') + "\n" + outcome.out;
        EXPECT_EQ(outcome.code, c.code) << context.toStdString();
        EXPECT_TRUE(outcome.out.contains("=== KTO BATCH RUN ===\nProject: " + project + "\n")) << context.toStdString();
        EXPECT_TRUE(outcome.out.contains("\n" + c.line)) << context.toStdString();
    }
    // The tables the runs left in the project, checkpointed before each process ended.
    EXPECT_EQ(valueInProject("SELECT answer FROM loaded").toInt(), 42);
    EXPECT_EQ(valueInProject("SELECT count(*) FROM Sales").toInt(), 3);
    EXPECT_EQ(valueInProject("SELECT which FROM dup_ran").toInt(), 1);
    EXPECT_EQ(valueInProject("SELECT string_agg(n::VARCHAR, ',') FROM tallied").toString(), "1");
    EXPECT_EQ(valueInProject("SELECT count(*) FROM counted").toInt(), 1);
    EXPECT_EQ(valueInProject("SELECT string_agg(CAST(Amount AS VARCHAR), ',') FROM Sorted").toString(), "30,20,5");
    EXPECT_EQ(valueInProject("SELECT count(*) FROM duckdb_tables() WHERE table_name IN ('Skipped', 'Never', "
                             "'WebRows')")
                  .toInt(),
              0);
    EXPECT_EQ(valueInProject("SELECT count(*) FROM kto_meta.command_log WHERE flow_id = 'flow-0' AND "
                             "source = 'Visual Flow' AND status = 'success'")
                      .toInt() > 0,
              true);
    // What an unconfigured step stands in for is never logged as work done.
    EXPECT_EQ(valueInProject("SELECT count(*) FROM kto_meta.command_log WHERE status = 'success' AND "
                             "(command_text LIKE '%1 WHERE 1 = 0%' OR command_text LIKE '%Missing field name%')")
                  .toInt(),
              0);
    EXPECT_EQ(valueInProject("SELECT count(*) FROM kto_meta.command_log WHERE flow_id IN ('flow-12', 'flow-13') "
                             "AND status = 'error'")
                  .toInt(),
              2);
}

// A batch script's sheet import of a workbook as openpyxl writes it (formulas with an empty stored value) loads the
// table and warns of the totals it could not import, naming the first cell, instead of reporting plain success.
TEST_F(KtoBatchBinaryTest, AScriptsSheetImportWarnsOfFormulasWithoutAStoredResult) {
    const QString book = kto::test::fixturesDir() + "/import/excel/openpyxl_formulas_and_times.xlsx";
    {
        DuckDbManager manager;
        manager.openProject(project);
        manager.execute(
            "INSERT INTO kto_meta.sql_scripts (script_id, name, body, updated_at) VALUES (?, ?, ?, ?)",
            {"book-1", "Book", "IMPORT EXCEL INTO \"Sales\" FROM '" + book + "' SHEET 'Sales';", "2024-01-01"});
    }
    const BatchOutcome outcome = runKorvel(dir, {project, "/s", "Book", "--batch"});
    EXPECT_EQ(outcome.code, 0) << outcome.out.toStdString();
    EXPECT_TRUE(outcome.out.contains("\nWARNING: IMPORT EXCEL INTO \"Sales\": 3 formula cells with no stored result "
                                     "were imported empty (first: D2).\n"))
        << outcome.out.toStdString();
    EXPECT_EQ(valueInProject("SELECT count(*) FROM Sales WHERE total IS NULL").toInt(), 3);
}

// The application-side import runs before the script is generated, so Cleanse Fields finds the
// imported table and drops its empty column on the first run.
TEST_F(KtoBatchBinaryTest, AFlowsImportRunsBeforeItsScriptIsGenerated) {
    const BatchOutcome outcome = runKorvel(dir, {project, "--run-flow", "Fed", "--batch"});
    ASSERT_EQ(outcome.code, 0) << outcome.out.toStdString();
    EXPECT_TRUE(outcome.out.contains("Importing JSON for task: Feed")) << outcome.out.toStdString();
    EXPECT_EQ(valueInProject("SELECT string_agg(column_name, ',' ORDER BY column_index) FROM duckdb_columns() "
                             "WHERE table_name = 'Clean'")
                  .toString(),
              "x");
}

TEST_F(KtoBatchBinaryTest, LogFileGetsEveryLineWithATimestamp) {
    const QString log = dir.filePath("logs/etl.log");
    QDir(dir.path()).mkpath("logs");
    ASSERT_EQ(runKorvel(dir, {project, "--run-flow", "Nightly", "--batch", "--exit-on-complete", "--log", log}).code,
              0);
    ASSERT_EQ(runKorvel(dir, {project, "/s", "Dup", "--batch", "--log", log}).code, 4);
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    const QStringList expected = {
        "=== KTO BATCH RUN ===",
        "Project: " + project,
        "Running flow: Nightly",
        "Flow \"Nightly\" completed successfully.",
        "=== KTO BATCH RUN ===",
        "Project: " + project,
        "ERROR: Multiple SQL scripts named \"Dup\" (2). Rename duplicates or use --script-id."};
    ASSERT_EQ(lines.size(), expected.size()) << lines.join('\n').toStdString();
    static const QRegularExpression stamp(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?\] )");
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(stamp.match(lines[i]).hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(lines[i].mid(lines[i].indexOf("] ") + 2), expected[i]);
    }
}

// Paths given relative to the folder the run is started in name the same files once the run has made the
// project's folder its current one: the project opens, its flow runs and the log lands where it was named.
TEST_F(KtoBatchBinaryTest, RelativeProjectAndLogPathsAreTakenFromTheStartingFolder) {
    const QDir start = QFileInfo(dir.path()).dir();
    const QByteArray startPath = QFile::encodeName(start.path());
    const QString relativeProject = start.relativeFilePath(project);
    const QString relativeLog = start.relativeFilePath(dir.filePath("relative.log"));
    const BatchOutcome outcome =
        runKorvel(dir, {relativeProject, "--run-flow", "Nightly", "--batch", "--log", relativeLog}, {},
                  [&startPath] { (void)::chdir(startPath.constData()); });
    EXPECT_EQ(outcome.code, 0) << outcome.out.toStdString();
    EXPECT_TRUE(outcome.out.contains("\nFlow \"Nightly\" completed successfully.")) << outcome.out.toStdString();
    QFile log(dir.filePath("relative.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "the log was written elsewhere";
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("] Flow \"Nightly\" completed successfully.\n"));
}

// A run without a display starts nothing of the guided tour: the video player's library is never loaded
// (the dynamic loader's own account says which files it opened) and no sample copy is prepared.
TEST_F(KtoBatchBinaryTest, NothingOfTheTourOrItsVideoPlayerIsLoaded) {
    QProcessEnvironment loaderTrace;
    loaderTrace.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    const BatchOutcome outcome = runKorvel(dir, {project, "--run-flow", "Nightly", "--batch"}, loaderTrace);
    ASSERT_EQ(outcome.code, 0) << outcome.out.toStdString();
    if (!outcome.out.contains("file=libduckdb"))
        GTEST_SKIP() << "the dynamic loader gives no account of its files here";
    EXPECT_FALSE(outcome.out.contains("libmpv"));
    EXPECT_TRUE(QDir(dir.filePath("data")).entryList({"ftx"}, QDir::Dirs, QDir::NoSort).isEmpty());
    EXPECT_FALSE(QDirIterator(dir.filePath("data"), {"Sample_Employees.csv"}, QDir::Files, QDirIterator::Subdirectories)
                     .hasNext());
}

// The output holds the run's lines only: the progress of the command log and of field propagation is
// for the debug log.
TEST_F(KtoBatchBinaryTest, BatchOutputCarriesNoDebuggingLines) {
    const BatchOutcome outcome = runKorvel(dir, {project, "--run-flow", "Nightly", "--batch"});
    ASSERT_EQ(outcome.code, 0) << outcome.out.toStdString();
    for (const char *noise : {"Successfully updated log entry", "Updated field propagation status",
                              "Field propagation reconcile completed"})
        EXPECT_FALSE(outcome.out.contains(noise)) << noise << "\n" << outcome.out.toStdString();
}

// Whoever holds the project's lock is named by its kind, with the exit code of a held project, which a scheduler can
// tell from an unexpected failure: another batch run, or a program that is not this one (this test itself), never the
// engine's words.
TEST_F(KtoBatchBinaryTest, AProjectHeldElsewhereNamesWhatHoldsIt) {
    {
        test::BatchRunHolder holder(project, dir.path());
        ASSERT_TRUE(holder.holding()) << holder.output().toStdString();
        const BatchOutcome outcome = runKorvel(dir, {project, "--run-flow", "Nightly", "--batch"});
        EXPECT_EQ(outcome.code, 3) << outcome.out.toStdString();
        EXPECT_TRUE(outcome.out.contains("\nERROR: Batch run failed: The project is in use by a batch run of Korvel "
                                         "Zivavador (process " +
                                         QString::number(holder.pid()) + "): " + project +
                                         ". Wait for the run to finish, and try again."))
            << outcome.out.toStdString();
        EXPECT_FALSE(outcome.out.contains("window")) << outcome.out.toStdString();
        // Another project's import attaches it read-only: refused just the same while the run writes it.
        DuckDbManager other;
        other.openProject(dir.filePath("Other.kto"));
        try {
            AttachedProject attached(other, project, "src_kto");
            ADD_FAILURE() << "attached a project that a batch run holds";
        } catch (const ProjectInUseException &error) {
            EXPECT_EQ(error.message(), "The project is in use by a batch run of Korvel Zivavador (process " +
                                           QString::number(holder.pid()) + "): " + project +
                                           ". Wait for the run to finish, and try again.");
        }
    }
    DuckDbManager application;
    application.openProject(project);
    const BatchOutcome outcome = runKorvel(dir, {project, "--run-flow", "Nightly", "--batch"});
    application.closeProject();
    EXPECT_EQ(outcome.code, 3) << outcome.out.toStdString();
    EXPECT_TRUE(outcome.out.contains("\nERROR: Batch run failed: The project is in use by another program, " +
                                     QFileInfo(QCoreApplication::applicationFilePath()).fileName() + " (process " +
                                     QString::number(QCoreApplication::applicationPid()) + "): " + project))
        << outcome.out.toStdString();
    EXPECT_FALSE(outcome.out.contains("Could not set lock")) << outcome.out.toStdString();
}

// The engine's own lock goes as soon as anything in the holding process closes a descriptor of the
// project file; the project stays held whatever the process reads of it.
TEST_F(KtoBatchBinaryTest, AProjectStaysHeldWhateverItsHolderReadsOfIt) {
    DuckDbManager application;
    application.openProject(project);
    const QList<std::pair<std::string, std::function<void()>>> reads = {
        {"its first bytes, as a file-kind probe reads them",
         [&] {
             QFile file(project);
             file.open(QIODevice::ReadOnly);
             file.read(16);
         }},
        {"a copy of it", [&] { QFile::copy(project, dir.filePath("copy.kto")); }},
        {"its lock file",
         [&] {
             QFile file(ProjectFileLock::lockFilePath(project));
             file.open(QIODevice::ReadOnly);
             file.readAll();
         }},
    };
    const QString held = "\nERROR: Batch run failed: The project is in use by another program, " +
                         QFileInfo(QCoreApplication::applicationFilePath()).fileName() + " (process " +
                         QString::number(QCoreApplication::applicationPid()) + "): " + project;
    for (const auto &[name, read] : reads) {
        read();
        const BatchOutcome outcome = runKorvel(dir, {project, "--run-script", "Load", "--batch"});
        EXPECT_EQ(outcome.code, 3) << name << outcome.out.toStdString();
        EXPECT_TRUE(outcome.out.contains(held)) << name << outcome.out.toStdString();
    }
    application.closeProject();
    EXPECT_FALSE(QFileInfo::exists(ProjectFileLock::lockFilePath(project)));
    EXPECT_EQ(runKorvel(dir, {project, "--run-script", "Load", "--batch"}).code, 0);
}

TEST_F(KtoBatchBinaryTest, UsageRunTargetsWithoutBatchAndAnUnwritableLog) {
    struct Case {
        QStringList arguments;
        int code;
        QString text;
    };
    const QString unwritable = dir.filePath("no/such/folder/etl.log");
    const qint64 projectSize = QFileInfo(project).size();
    const QList<Case> cases = {
        {{"--help"}, 0, KtoCliArgs::usageText()},
        {{project, "-h"}, 0, KtoCliArgs::usageText()},
        // Without "--batch" no window opens for a scheduler to wait on.
        {{project, "--run-flow", "Nightly"},
         2,
         "ERROR: Scheduled runs require --batch (e.g. --run-script \"Name\" --batch --exit-on-complete).\n\n" +
             KtoCliArgs::usageText()},
        {{project, "--run-flow", "Nightly", "--batch", "--log", unwritable},
         2,
         "ERROR: Cannot write the log file \"" + unwritable + "\""},
        // A device that opens but takes no byte (a full disk) loses the record as surely as a missing folder.
        {{project, "--run-flow", "Nightly", "--batch", "--log", "/dev/full"},
         2,
         "ERROR: Cannot write the log file \"/dev/full\": "},
        // Log text appended to the project file, or to its write-ahead log, would damage the project.
        {{project, "--run-flow", "Nightly", "--batch", "--log", project},
         2,
         "ERROR: The log file cannot be the project file or its write-ahead log: " + project + "\n\n" +
             KtoCliArgs::usageText()},
        {{project, "--run-flow", "Nightly", "--batch", "--log", dir.filePath("./Sales Project.kto.wal")},
         2,
         "ERROR: The log file cannot be the project file or its write-ahead log: "},
        // A mistyped option would otherwise change what runs without a word.
        {{project, "--run-flow", "Nightly", "--batch", "--dry-run"}, 2, "ERROR: Unknown option: --dry-run\n"},
        {{project, "--run-flow", "Nightly", "--batch", "--log", "-x", "--BATCH"},
         2,
         "ERROR: Unknown options: -x, --BATCH\n"},
        // Without "--batch" too: no window opens as if the option were not there.
        {{"--bogus"}, 2, "ERROR: Unknown option: --bogus\n"},
        // The path that is no project is quoted as it was typed, not made absolute.
        {{"reports/p.csv", "--run-flow", "Nightly", "--batch"},
         2,
         "ERROR: Project path must be a .kto file: reports/p.csv\n\n" + KtoCliArgs::usageText()},
        {{project, "--bogus"}, 2, "ERROR: Unknown option: --bogus\n"},
        // A log asked for without its path is refused rather than the run going unlogged.
        {{project, "--run-flow", "Nightly", "--batch", "--log"},
         2,
         "ERROR: The option --log needs a value (--log <value> or --log=<value>).\n"},
        {{project, "--log", "--run-flow", "Nightly", "--batch"}, 2, "ERROR: The option --log needs a value"},
        {{project, "--run-flow", "Nightly", "--batch", "--log="}, 2, "ERROR: The option --log needs a value"},
        {{project, "--log"}, 2, "ERROR: The option --log needs a value"},
    };
    for (const Case &c : cases) {
        const BatchOutcome outcome = runKorvel(dir, c.arguments);
        EXPECT_EQ(outcome.code, c.code) << c.arguments.join(' ').toStdString() << "\n" << outcome.out.toStdString();
        EXPECT_TRUE(outcome.out.contains(c.text)) << c.arguments.join(' ').toStdString() << "\n"
                                                  << outcome.out.toStdString();
        EXPECT_FALSE(outcome.out.contains("=== KTO BATCH RUN ===")) << "nothing ran";
        EXPECT_FALSE(outcome.out.contains("seek")) << outcome.out.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(unwritable));
    EXPECT_EQ(QFileInfo(project).size(), projectSize) << "text was appended to the project";
    EXPECT_EQ(valueInProject("SELECT count(*) FROM kto_meta.flows").toInt() > 0, true) << "the project still opens";
}

// What a run says is what the step did: an odd step is refused naming what is odd, and a plain statement is
// not reported as something unknown.
TEST_F(KtoBatchBinaryTest, OddStepsAreRefusedByTheirOwnReason) {
    const struct {
        QStringList arguments;
        int code;
        QString said;
        QString unsaid;
    } cases[] = {
        {{"--run-flow", "Odd join"}, 5, "Unknown join type \"CROSS\"", "completed successfully"},
        {{"--run-flow", "Blank name"}, 5, "output table name of this step is only blanks", "completed successfully"},
        {{"--run-flow", "Odd seed"},
         5,
         "Random Rows: seed must be empty, a valid integer, or a {{variable}}",
         "Comment placeholders not resolved"},
        {{"--run-script", "Drops"}, 0, "completed successfully", "a kind of statement Korvel does not look into"},
    };
    for (const auto &c : cases) {
        const BatchOutcome outcome = runKorvel(dir, QStringList{project} + c.arguments + QStringList{"--batch"});
        const std::string label = c.arguments.join(' ').toStdString() + "\n" + outcome.out.toStdString();
        EXPECT_EQ(outcome.code, c.code) << label;
        EXPECT_TRUE(outcome.out.contains(c.said)) << label;
        EXPECT_FALSE(outcome.out.contains(c.unsaid)) << label;
    }
    EXPECT_EQ(valueInProject("SELECT count(*) FROM duckdb_tables() WHERE trim(table_name) = ''").toInt(), 0);
}

// A project file cut short (a partial copy) is refused before anything is written to it, whatever the run, with what
// to do; the file is left exactly as it was.
TEST_F(KtoBatchBinaryTest, ATruncatedProjectIsRefusedAsDamaged) {
    {
        DuckDbManager manager;
        manager.openProject(project);
        manager.execute("CREATE TABLE big AS SELECT range AS id, 'row ' || range AS label FROM range(600000)");
        manager.closeProject();
    }
    QFile original(project);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray whole = original.readAll();
    original.close();
    for (const double kept : {0.75, 0.9}) {
        SCOPED_TRACE(kept);
        const QString cut = dir.filePath(QStringLiteral("cut %1.kto").arg(int(kept * 100)));
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray part = whole.left(qsizetype(double(whole.size()) * kept));
        file.write(part);
        file.close();
        const BatchOutcome outcome = runKorvel(dir, {cut, "--run-script", "Load", "--batch"});
        EXPECT_EQ(outcome.code, 1) << outcome.out.toStdString();
        EXPECT_TRUE(outcome.out.contains("\nERROR: Batch run failed: The project file is damaged: it holds " +
                                         groupedCount(part.size()) + " bytes and ends before the end of its data"))
            << outcome.out.toStdString();
        EXPECT_TRUE(outcome.out.contains("Open a backup copy of the project")) << outcome.out.toStdString();
        EXPECT_FALSE(outcome.out.contains("completed successfully")) << outcome.out.toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == part) << "the damaged file was written to";
        EXPECT_FALSE(QFileInfo::exists(cut + ".wal"));
    }
}

TEST(KtoBatchBinary, ArgumentErrorAndMissingProject) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("batch.log"));
    const QList<std::pair<QStringList, int>> cases = {
        {{QStringLiteral("--batch"), QStringLiteral("/f"), QStringLiteral("F"), QStringLiteral("--log"), log}, 2},
        {{dir.filePath(QStringLiteral("none.kto")), QStringLiteral("--batch"), QStringLiteral("/f"),
          QStringLiteral("F")},
         4},
    };
    for (const auto &[arguments, code] : cases)
        EXPECT_EQ(runKorvel(dir, arguments).code, code);
    // "--batch" with nothing to run is an argument error too, with or without a project.
    for (const QStringList &arguments : {QStringList{"--batch"}, QStringList{dir.filePath("p.kto"), "--batch"},
                                         QStringList{dir.filePath("p.kto"), "--batch", "--run-flow", "  "}}) {
        const BatchOutcome outcome = runKorvel(dir, arguments);
        EXPECT_EQ(outcome.code, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(outcome.out.contains("ERROR: --batch needs something to run: --run-script, --run-flow, "
                                         "--script-id, or --flow-id.\n\n" +
                                         KtoCliArgs::usageText()))
            << outcome.out.toStdString();
    }
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("] ERROR: A .kto project path is required")));
    EXPECT_TRUE(text.contains(QStringLiteral("] \n[")));
    EXPECT_TRUE(text.contains(QStringLiteral("] ") + KtoCliArgs::usageText()));
}

} // namespace

// A disk that fills while a run writes: a write of any file past the bound fails with an input/output error, as on a
// full disk. Where that hits the statement's command log entry or table metadata, the run fails naming it and never
// reads as completed; the bounds are the sizes the write-ahead log reaches around the statement and its record.
TEST_F(KtoBatchBinaryTest, AWriteErrorForTheLogOrTheMetadataFailsTheRun) {
    int recordsLost = 0;
    for (const rlim_t bound : {rlim_t(400), rlim_t(600), rlim_t(900), rlim_t(1500)}) {
        SCOPED_TRACE(bound);
        QTemporaryDir copy;
        const QString file = copy.filePath("p.kto");
        ASSERT_TRUE(QFile::copy(project, file));
        const BatchOutcome outcome = runKorvel(dir, {file, "--run-script", "Load", "--batch"}, {}, [bound] {
            std::signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the process
            const rlimit limit{bound, bound};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        if (!outcome.out.contains("Warning: Failed to"))
            continue;
        ++recordsLost;
        EXPECT_EQ(outcome.code, 5) << outcome.out.toStdString();
        EXPECT_FALSE(outcome.out.contains("completed successfully")) << outcome.out.toStdString();
        // A failed COMMIT of the statement with its entry says so; a write that failed before it names the file.
        EXPECT_TRUE(outcome.out.contains("could not be written to the project file") ||
                    outcome.out.contains("could not be committed together"))
            << outcome.out.toStdString();
    }
    EXPECT_GT(recordsLost, 0) << "no bound hit the statement's record";
}

// A CSV import of a file that is no UTF-8 text is refused by the file's start as a step of the run: the run
// fails, and its log keeps the refusal as written, with no NUL byte of the file in it. A line of NUL bytes
// past the start is refused naming it, before the engine reads the file.
// A plain engine file named ".kto" is said to be no project, where the run failed with the engine's "Table with name
// sql_scripts does not exist! Did you mean ...".
TEST_F(KtoBatchBinaryTest, APlainDatabaseFileIsSaidToBeNoProject) {
    // Refused untouched in either storage format: an older one is never rewritten in the current format first.
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "older format" : "current format");
        const QString plain = dir.filePath(older ? "older/plain.kto" : "current/plain.kto");
        QDir().mkpath(QFileInfo(plain).absolutePath());
        if (older) {
            kto::testing::writeOlderFormatDatabase(plain, {"CREATE TABLE t AS SELECT 1 AS x"});
        } else {
            Database database(plain);
            Connection(database).execute("CREATE TABLE t AS SELECT 1 AS x");
        }
        const kto::testing::FileState before = kto::testing::FileState::of(plain);
        for (const char *option : {"--run-script", "--run-flow"}) {
            const BatchOutcome outcome = runKorvel(dir, {plain, option, "Load", "--batch"});
            EXPECT_EQ(outcome.code, 4) << outcome.out.toStdString();
            EXPECT_TRUE(outcome.out.contains("ERROR: " + plain +
                                             " is not a Korvel project: the database file holds none of "
                                             "a project's saved scripts and flows"))
                << outcome.out.toStdString();
            EXPECT_FALSE(outcome.out.contains("does not exist")) << outcome.out.toStdString();
            EXPECT_TRUE(kto::testing::FileState::of(plain) == before)
                << kto::testing::FileState::of(plain).folder.join(' ').toStdString();
        }
    }
}

TEST_F(KtoBatchBinaryTest, AJunkCsvImportIsRefusedByItsStartAndLogged) {
    const auto write = [this](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    const QString zeros = write("zeros.csv", QByteArray(8 << 20, '\0'));
    // "Id,Name\r\n1,Ann\r\n" as a spreadsheet saves "Unicode text": UTF-16 with its byte order mark.
    QByteArray utf16("\xFF\xFE", 2);
    for (const char c : QByteArray("Id,Name\r\n1,Ann\r\n"))
        utf16.append(c).append('\0');
    const QString wide = write("wide.csv", utf16);
    // "Café" as a Western Windows program saves it: refused as a step, as UTF-16 is, where the run ended with 1.
    const QString western = write("western.csv", "Id,Name\r\n1,Caf\xe9\r\n");
    // Past the lines the engine samples to find the file's dialect.
    const QByteArray lines = "a,b\n" + QByteArray("1,2\n").repeated(30000);
    const QString late = write("late.csv", lines + QByteArray(64 << 10, '\0'));
    // A run long enough for the engine to drop it without a word (a hole in the file, so the test writes no 33 MB).
    const QString tail = write("tail.csv", lines);
    ASSERT_TRUE(QFile::resize(tail, lines.size() + (33 << 20)));
    // Wider than a table can be read back.
    QStringList names;
    FieldList wideFields;
    for (int c = 0; c < 16001; ++c) {
        names.append(QStringLiteral("c%1").arg(c));
        wideFields.append(AclField(names.last(), "Character", c + 1, 5));
    }
    const QString wider =
        write("wider.csv", names.join(',').toUtf8() + "\n" + QByteArray("1,").repeated(16000) + "1\n");
    const auto nulLine = [&lines](const QString &path) {
        return "Line 30,002 of the CSV file \"" + path + "\" holds only NUL bytes (from byte " +
               groupedCount(lines.size() + 1) + " on): the file is damaged there, or its writing never ended.";
    };
    const struct {
        QString path;
        FieldList fields;
        QString refusal;
    } cases[] = {
        {zeros, {}, "The CSV file \"" + zeros + "\" begins with only NUL bytes: it is not a delimited text file."},
        {wide,
         {AclField("Id", "Character", 1, 5), AclField("Name", "Character", 2, 5)},
         "The CSV file \"" + wide + "\" is UTF-16 text; Korvel reads delimited files as UTF-8 only."},
        {western,
         {AclField("Id", "Character", 1, 5), AclField("Name", "Character", 2, 5)},
         "The CSV file \"" + western + "\" is Windows-1252 text; Korvel reads delimited files as UTF-8 only."},
        {western, {}, "The CSV file \"" + western + "\" is Windows-1252 text"},
        {late, {}, nulLine(late)},
        {tail, {AclField("a", "Character", 1, 5), AclField("b", "Character", 2, 5)}, nulLine(tail)},
        {wider, wideFields,
         "The table \"wider\" would have 16,001 columns, more than the 16,000 a table can hold here."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        RaruzazizTask import = canvasTask("i", "Import Data", "Junk", "CSV|" + c.path + "|,", "Junk");
        import.outputFieldList = c.fields;
        {
            DuckDbManager manager;
            manager.openProject(project);
            manager.execute("DELETE FROM kto_meta.command_log");
            manager.execute("INSERT OR REPLACE INTO kto_meta.flows (flow_id, name, flow_json) VALUES (?, ?, ?)",
                            {"flow-junk", "Junk", flowJson({import}, {})});
            manager.closeProject();
        }
        const BatchOutcome outcome = runKorvel(dir, {project, "--run-flow", "Junk", "--batch"});
        EXPECT_EQ(outcome.code, 5) << outcome.out.toStdString();
        EXPECT_TRUE(outcome.out.contains(c.refusal)) << outcome.out.toStdString();
        const QString logged = valueInProject("SELECT string_agg(error_message, '|') FROM kto_meta.command_log WHERE "
                                              "flow_id = 'flow-junk' AND status = 'error'")
                                   .toString();
        EXPECT_TRUE(logged.contains(c.refusal)) << logged.left(2000).toStdString();
        EXPECT_FALSE(logged.contains(QChar(0)));
        EXPECT_LT(logged.size(), 4000);
    }
}
