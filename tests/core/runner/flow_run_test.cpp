#include "../project/project_fixture.h"
#include "recording_statuses.h"
#include "model/codecs/cleanse_fields_config.h"
#include "runner/flow_runner.h"
#include "text/json.h"
#include "support/recording_notices.h"

#include <QFile>
#include <mutex>

using namespace kto;
using kto::testing::ProjectFixture;
using kto::testing::RecordingStatuses;

namespace {

// The dialogs a run asks for, in order.
class RecordingFeedback : public ScriptRunFeedback {
public:
    QStringList calls;
    std::optional<ScriptFailureReport> failure;
    bool mounted() const override { return true; }
    void showProgress(const std::function<void()> &) override { calls.append("progress"); }
    void closeProgress() override { calls.append("close"); }
    void showStopped() override { calls.append("stopped"); }
    void showFailure(const ScriptFailureReport &report) override {
        calls.append("failure");
        failure = report;
    }
};

using kto::test::RecordingNotices;

RaruzazizTask task(const QString &id, const QString &type, const QString &name, double y, const QString &inputData,
                   const QString &filter = {}, const QString &outputTable = {}) {
    return RaruzazizTask({.id = id,
                          .type = type,
                          .name = name,
                          .icon = {},
                          .position = QPointF(0, y),
                          .inputData = inputData,
                          .filter = filter,
                          .outputTableName = outputTable});
}

// Open Table Sales -> Extract (Amount > 10) -> Join with Open Table Customers.
class FlowRunTest : public ProjectFixture {
protected:
    RecordingStatuses statuses;
    RecordingNotices notices;
    QList<RaruzazizTask> tasks{
        task("o1", "Open Table", "Sales", 0, "Sales", {}, "Sales"),
        task("e", "Extract Data", "Big sales", 1, "CustomerID,Amount", "Amount > 10", "Big"),
        task("o2", "Open Table", "Customers", 2, "Customers", {}, "Customers"),
        task("j", "Join Table", "Joined", 3, "CustomerID|CustomerID|INNER|e|o2||City"),
    };
    QList<TaskConnection> connections{{.sourceTaskId = "o1", .targetTaskId = "e"},
                                      {.sourceTaskId = "e", .targetTaskId = "j"},
                                      {.sourceTaskId = "o2", .targetTaskId = "j"}};

    void SetUp() override {
        ProjectFixture::SetUp();
        manager.execute(
            "CREATE TABLE Sales AS SELECT * FROM (VALUES (1, 5), (1, 20), (2, 30), (3, 40)) v(CustomerID, Amount)");
        manager.execute(
            "CREATE TABLE Customers AS SELECT * FROM (VALUES (1, 'Oslo'), (2, 'Rome')) v(CustomerID, City)");
    }

    void run(std::optional<QSet<QString>> only = std::nullopt, bool tracked = true,
             ScriptRunFeedback *feedback = nullptr) {
        FlowRunRequest request;
        request.tracked = tracked;
        request.flow.tasks = tasks;
        request.flow.connections = connections;
        request.projectPath = path;
        request.flowId = "F1";
        request.onlyTaskIds = std::move(only);
        FlowRunHooks hooks;
        hooks.statuses = &statuses;
        hooks.notices = &notices;
        hooks.feedback = feedback;
        hooks.watchInterval = std::chrono::milliseconds(20);
        runFlow(manager, request, hooks);
    }
    QStringList rows(const QString &sql) {
        QStringList out;
        for (const ResultRow &row : manager.query(sql)) {
            QStringList values;
            for (const QVariant &value : row.values())
                values.append(value.toString());
            out.append(values.join('|'));
        }
        return out;
    }
    bool tableExists(const QString &name) {
        return scalar("SELECT count(*) FROM duckdb_tables() WHERE table_name = ?", {name}).toLongLong() > 0;
    }
};

TEST_F(FlowRunTest, GeneratedOpenExtractJoinRunsOnTheProjectFile) {
    run();
    EXPECT_EQ(notices.texts, QStringList{"SQL executed successfully! Database: " + path});
    EXPECT_EQ(rows("SELECT * FROM Big ORDER BY Amount"), (QStringList{"1|20", "2|30", "3|40"}));
    EXPECT_EQ(rows("SELECT CustomerID, Amount, City FROM Joined ORDER BY Amount"),
              (QStringList{"1|20|Oslo", "2|30|Rome"}));
    for (const QString id : {"o1", "e", "o2", "j"})
        EXPECT_EQ(statuses.last.value(id), TaskStatus::completed) << id.toStdString();
    // Each task's statements are logged under its own name and the run's flow id, the Open Tables' checks
    // that their tables are there among them.
    EXPECT_EQ(rows("SELECT DISTINCT step_id FROM kto_meta.command_log WHERE flow_id = 'F1' AND step_id IS NOT NULL "
                   "ORDER BY 1"),
              (QStringList{"Big sales", "Customers", "Joined", "Sales"}));
}

// A script's non-zero exit does not stop the flow, and the run's end says so instead of a plain success.
TEST_F(FlowRunTest, AScriptsNonZeroExitIsReportedWhenTheRunEnds) {
    const QString script = dir.filePath("check.sh");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/bash\na=(x y)\n[[ ${a[1]} == y ]] && exit 3\nexit 1\n"); // bash's syntax, not sh's
    file.close();
    tasks = {task("x", "External Script", "Check", 0, script),
             task("o1", "Open Table", "Sales", 1, "Sales", {}, "Sales")};
    connections.clear();
    for (const bool tracked : {true, false}) {
        notices.texts.clear();
        run(std::nullopt, tracked);
        EXPECT_EQ(notices.texts,
                  QStringList{"The run went to its end, but not everything succeeded:\nExternal Script \"" + script +
                              "\" ended with exit code 3 (vScriptStatus.Check)."})
            << tracked;
        EXPECT_EQ(scalar("SELECT getvariable('vScriptStatus.Check')").toInt(), 3);
    }
    EXPECT_EQ(statuses.last.value("o1"), TaskStatus::completed);
}

TEST_F(FlowRunTest, FailingMiddleTaskStopsBeforeItsDownstreamTask) {
    tasks[1].filter = "NoSuchColumn > 10";
    run();
    EXPECT_EQ(
        notices.texts,
        QStringList{"SQL execution stopped at task \"Big sales\" due to an error. Downstream tasks were not run."});
    EXPECT_EQ(statuses.last.value("o1"), TaskStatus::completed);
    EXPECT_EQ(statuses.last.value("e"), TaskStatus::failed);
    EXPECT_NE(statuses.last.value("j"), TaskStatus::completed);
    EXPECT_FALSE(tableExists("Joined"));
}

TEST_F(FlowRunTest, PlainFlowRunShowsProgressAndOffersTheLogOnFailure) {
    tasks[1].filter = "NoSuchColumn > 10";
    RecordingFeedback flow;
    run(std::nullopt, false, &flow);
    EXPECT_EQ(flow.calls, (QStringList{"progress", "close", "failure"}));
    ASSERT_TRUE(flow.failure);
    EXPECT_TRUE(flow.failure->offerViewLog);
    EXPECT_TRUE(flow.failure->formattedError.contains("NoSuchColumn"));

    // A script run reports the same failure without the log button.
    RecordingFeedback script;
    UnifiedRunOptions options;
    options.source = "SQL Script";
    options.showProgress = true;
    options.feedback = &script;
    executeSqlCodeUnified(manager, "SELECT 1;\nSELECT nope;", options);
    EXPECT_EQ(script.calls, (QStringList{"progress", "close", "failure"}));
    EXPECT_FALSE(script.failure->offerViewLog);
    EXPECT_EQ(script.failure->failedStatementNumber, 2);
}

TEST_F(FlowRunTest, DisabledTaskAndWhatItBlocksAreLeftOut) {
    tasks[1].isDisabled = true;
    run();
    EXPECT_EQ(notices.texts, QStringList{"SQL executed successfully! Database: " + path});
    EXPECT_FALSE(tableExists("Big"));
    EXPECT_FALSE(tableExists("Joined"));
    EXPECT_FALSE(statuses.changedIds.contains("e"));
    EXPECT_FALSE(statuses.changedIds.contains("j"));
    EXPECT_EQ(statuses.last.value("o2"), TaskStatus::completed);

    for (RaruzazizTask &each : tasks)
        each.isDisabled = each.type == "Open Table";
    notices.texts.clear();
    run();
    EXPECT_EQ(notices.texts,
              QStringList{"Error running SQL code: Exception: No runnable tasks — all tasks are disabled or blocked"});
}

TEST_F(FlowRunTest, RunFromHereRunsTheTaskAndItsDownstreamOnly) {
    // An application-side import that this build cannot carry out fails a full run before any SQL.
    RaruzazizTask import = task("i", "Import Data", "Web rows", 4, "REST_API");
    import.restApiImportJson = R"({"url":"http://127.0.0.1:9/rows"})";
    tasks.append(import);
    run();
    ASSERT_EQ(notices.texts.size(), 1);
    EXPECT_TRUE(notices.texts.first().startsWith("Error running SQL code: Exception: Korvel error: "))
        << notices.texts.first().toStdString();
    EXPECT_FALSE(tableExists("Big"));

    tasks.removeLast();
    run();
    manager.execute("INSERT INTO Sales VALUES (2, 50)");
    statuses.changedIds.clear();
    notices.texts.clear();
    tasks.append(import); // outside the chosen tasks: not imported
    run(QSet<QString>{"e", "j"});
    EXPECT_EQ(notices.texts, QStringList{"SQL executed successfully! Database: " + path});
    EXPECT_EQ(QSet<QString>(statuses.changedIds.begin(), statuses.changedIds.end()), (QSet<QString>{"e", "j"}));
    EXPECT_EQ(rows("SELECT Amount FROM Joined ORDER BY Amount"), (QStringList{"20", "30", "50"}));
}

} // namespace

namespace {

// Stands in for a REST import: makes the task's table, with a column that holds nothing.
class TableMakingImports : public FlowImportRunner {
public:
    QStringList kinds;
    QStringList sources;
    qint64 runImport(DuckDbManager &manager, const RaruzazizTask &task, const QString &kind, const QString &,
                     const std::optional<QString> &, const QString &source) override {
        kinds.append(kind);
        sources.append(source);
        manager.execute("CREATE OR REPLACE TABLE \"" + task.outputTableName +
                        "\" AS SELECT * FROM (VALUES (' a ', NULL::VARCHAR), ('b', NULL)) t(x, y)");
        return 0;
    }
};

} // namespace

// Generators that read the database see what the application-side imports made: Cleanse Fields drops
// the column the fresh REST table holds nothing in, already on the flow's first run.
TEST(FlowRunImports, ApplicationSideImportsRunBeforeTheScriptIsGenerated) {
    QTemporaryDir dir;
    DuckDbManager &manager = DuckDbManager::instance(); // the generators' probe reads the process's project
    const QString path = dir.filePath("project.kto");
    manager.openProject(path);
    QuindleSchemaInitializer::createQuindleSchema(manager);
    RaruzazizTask rest = task("i", "Import Data", "Orders feed", 0, "REST_API", {}, "Feed");
    rest.restApiImportJson = "{\"url\":\"http://127.0.0.1:1/orders\"}";
    rest.outputFieldList = {AclField("x", "Character", 1, 5), AclField("y", "Character", 2, 5)};
    const QList<CleanseFieldConfig> trims = {CleanseFieldConfig("x", "x", "VARCHAR", std::nullopt, std::nullopt,
                                                                {CleanseFieldAction("trim", true, Json::object())}),
                                             CleanseFieldConfig("y", "y", "VARCHAR", std::nullopt, std::nullopt,
                                                                {CleanseFieldAction("trim", true, Json::object())})};
    RaruzazizTask clean =
        task("c", "Cleanse Fields", "Clean", 1, CleanseFieldsConfig(2, trims, false, true).serialize(), {}, "Clean");
    FlowRunRequest request;
    request.flow.tasks = {rest, clean};
    request.flow.connections = {{.sourceTaskId = "i", .targetTaskId = "c"}};
    request.projectPath = path;
    request.flowId = "F1";
    TableMakingImports imports;
    RecordingNotices notices;
    FlowRunHooks hooks;
    hooks.imports = &imports;
    hooks.notices = &notices;
    runFlow(manager, request, hooks);
    EXPECT_EQ(imports.kinds, QStringList{"REST_API"});
    EXPECT_EQ(imports.sources, QStringList{"Visual Flow"}) << "the flow's table metadata keeps its flow by it";
    EXPECT_EQ(notices.texts, QStringList{"SQL executed successfully! Database: " + path});
    QStringList columns;
    for (const ResultRow &row : manager.query("SELECT column_name FROM duckdb_columns() WHERE table_name = 'Clean' "
                                              "ORDER BY column_index"))
        columns.append(row.value("column_name").toString());
    EXPECT_EQ(columns, QStringList{"x"});
    manager.closeProject();
}
