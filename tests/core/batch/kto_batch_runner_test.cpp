#include "runner/batch_workflow_loader.h"
#include "batch/kto_batch_runner.h"
#include "model/task/do_flow_config.h"
#include "model/codecs/field_definition.h"
#include "model/flow/flow_document.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "project/table_metadata_registry.h"
#include "runner/flow_runner.h"
#include "shell/startup_logger.h"
#include "text/json.h"
#include "variables/set_variable_config.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

RaruzazizTask flowTask(const QString &id, const QString &type, const QString &name, double y,
                       const QString &inputData = {}, const QString &output = {}) {
    return RaruzazizTask({.id = id,
                          .type = type,
                          .name = name,
                          .icon = {},
                          .position = QPointF(0, y),
                          .inputData = inputData,
                          .outputTableName = output});
}

QString flowJson(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections) {
    return dumpJson(FlowDocument::build({.tasks = tasks, .connections = connections}, FlowSaveMode::quindle));
}

// A flow "Called" whose Extract writes Task002, and a flow "Main" that calls it by DO FLOW from its
// task Task056 and sets vFirst from Sales' first row by the shorthand, which a Define Field then reads.
// The project also holds another flow's Task002 (5 rows, 4 columns) that no run may touch.
void fillProject(DuckDbManager &manager) {
    manager.execute("CREATE TABLE Sales AS SELECT * FROM (VALUES ('North', 2.5), ('South', 1.0), ('East', 4.0)) "
                    "v(Region, Amount)");
    manager.execute("CREATE TABLE Task002 AS SELECT range AS a, range * 2 AS b, 'x' AS c, true AS d FROM range(5)");
    const QString called = flowJson({flowTask("c1", "Open Table", "Task001", 0, "Sales", "Sales"),
                                     flowTask("c2", "Extract Data", "Task002", 1, "Region")},
                                    {{.sourceTaskId = "c1", .targetTaskId = "c2"}});
    const QString main = flowJson(
        {flowTask("m1", "Do Flow", "Task056", 0, DoFlowConfig{.flowId = "called", .flowName = "Called"}.encode()),
         flowTask("m2", "Open Table", "Task007", 1, "Sales", "Sales"),
         flowTask("m3", "Set Variable", "Task008", 2,
                  serializeSetVariableConfig({{.name = "vFirst", .value = "Region"}})),
         flowTask("m4", "Extract Data", "Task009", 3, "Region,Amount", "Picked"),
         flowTask("m5", "Define Field", "Task010", 4,
                  FieldDefinition("Got", "CAST(getvariable('vFirst.Task008') AS VARCHAR)").toString())},
        {{.sourceTaskId = "m2", .targetTaskId = "m3"},
         {.sourceTaskId = "m3", .targetTaskId = "m4"},
         {.sourceTaskId = "m4", .targetTaskId = "m5"}});
    manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('called', 'Called', ?), "
                    "('main', 'Main', ?)",
                    {called, main});
}

// Every user table with its columns and its rows, sorted, as text.
QStringList catalogue(DuckDbManager &manager) {
    QStringList out;
    for (const ResultRow &table : manager.query("SELECT table_name FROM duckdb_tables() WHERE schema_name = 'main' "
                                                "AND NOT temporary ORDER BY table_name")) {
        const QString name = table.value("table_name").toString();
        QStringList columns;
        for (const ResultRow &column : manager.query("SELECT column_name FROM duckdb_columns() WHERE schema_name = "
                                                     "'main' AND table_name = ? ORDER BY column_index",
                                                     {name}))
            columns.append(column.value("column_name").toString());
        out.append(name + ": " + columns.join(", "));
        for (const ResultRow &row : manager.query("SELECT * FROM \"" + name + "\" ORDER BY ALL")) {
            QStringList values;
            for (const QVariant &value : row.values())
                values.append(value.isNull() ? QStringLiteral("NULL") : value.toString());
            out.append("  " + values.join("|"));
        }
    }
    return out;
}

void openFilledProject(DuckDbManager &manager, const QString &path) {
    manager.openProject(path);
    QuindleSchemaInitializer::createQuindleSchema(manager);
    fillProject(manager);
}

enum class Way { page, pageInAnotherView, batch };

// Runs "Main" one way on a fresh project and returns the project's tables afterwards.
QStringList runMain(Way way) {
    QTemporaryDir dir;
    const QString path = dir.filePath("project.kto");
    DuckDbManager manager;
    openFilledProject(manager, path);
    if (way == Way::batch) {
        manager.closeProject();
        StartupLogger logger(dir.path());
        const KtoCliArgs args = KtoCliArgs::parse({path, "--run-flow", "Main", "--batch"});
        EXPECT_EQ(KtoBatchRunner::run(args, logger, manager), 0);
        manager.ensureOpen(path);
    } else {
        const ResultRows saved = manager.query("SELECT flow_json FROM kto_meta.flows WHERE flow_id = 'main'");
        FlowRunRequest request;
        request.flow =
            BatchWorkflowLoader::scriptRequest(manager, path, parseJson(saved.first().value("flow_json").toString()));
        request.projectPath = path;
        request.flowId = QStringLiteral("main");
        request.tracked = way == Way::page;
        FlowRunHooks hooks;
        hooks.watchInterval = std::chrono::milliseconds(20);
        const std::optional<TrackedRunResult> result = runFlow(manager, request, hooks);
        EXPECT_TRUE(result && result->run.errorCount == 0)
            << (result ? result->run.firstError.value_or("") : "no run").toStdString();
    }
    QStringList tables = catalogue(manager);
    manager.closeProject();
    return tables;
}

// A flow run unattended or outside the canvas gives the same tables and variables as a run from the
// canvas: the called flow's tables under the calling task's name, the variables qualified by their task.
TEST(KtoBatchRunner, AFlowGivesTheSameTablesHowEverItIsRun) {
    const QStringList fromPage = runMain(Way::page);
    ASSERT_TRUE(fromPage.contains("Task002: a, b, c, d")) << fromPage.join("\n").toStdString();
    EXPECT_TRUE(fromPage.contains("Task056_Task002: Region")) << fromPage.join("\n").toStdString();
    EXPECT_TRUE(fromPage.contains("  East|4|North")) << fromPage.join("\n").toStdString();
    EXPECT_EQ(fromPage.filter(QRegularExpression("^  \\d\\|")).size(), 5); // the other flow's Task002 rows
    for (const Way way : {Way::pageInAnotherView, Way::batch}) {
        SCOPED_TRACE(way == Way::batch ? "batch" : "page in another view");
        EXPECT_EQ(runMain(way), fromPage);
    }
}

// Unattended, nobody is there to notice an imported table replaced by a flow's output of the same name:
// the run fails before anything is written and names the table, while a flow that replaces only its own
// tables runs again and again.
TEST(KtoBatchRunner, AFlowThatWouldReplaceAnImportedTableFailsAndNamesIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("project.kto");
    DuckDbManager manager;
    openFilledProject(manager, path);
    const QString imported = "CREATE TABLE x AS SELECT 'mine' AS note";
    manager.execute(imported);
    TableMetadataRegistry::recordCreation(manager, "x", "excel_import", imported);
    const QString overwrites = flowJson({flowTask("o1", "Open Table", "Task001", 0, "Sales", "Sales"),
                                         flowTask("o2", "Extract Data", "Task002", 1, "Region", "x")},
                                        {{.sourceTaskId = "o1", .targetTaskId = "o2"}});
    manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('over', 'Over', ?)", {overwrites});
    manager.closeProject();

    StartupLogger logger(dir.path());
    EXPECT_EQ(KtoBatchRunner::run(KtoCliArgs::parse({path, "--run-flow", "Over", "--batch"}), logger, manager), 1);
    // The start-up log keeps its lines until it has a file to write them to.
    QString logged = logger.pendingLines().join('\n');
    if (QFile log(logger.logFilePath().value_or(QString())); log.open(QIODevice::ReadOnly))
        logged += QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains("This flow would replace the table \"x\", which it did not make (it was made "
                                "by Excel Import Wizard)"))
        << logged.toStdString();
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(KtoBatchRunner::run(KtoCliArgs::parse({path, "--run-flow", "Main", "--batch"}), logger, manager), 0)
            << run;
    manager.ensureOpen(path);
    EXPECT_EQ(manager.query("SELECT note FROM x").first().value("note").toString(), "mine");
    manager.closeProject();
}

} // namespace

// Flows whose steps keep their default names share those working tables, as does the script saved from a
// flow's generated SQL: each may replace the others'. Only an import stays protected under such a name.
TEST(KtoBatchRunner, FlowsShareTheirStepsWorkingTablesButNotAnImportNamedLikeOne) {
    struct Case {
        const char *maker;
        const char *source;
        int code;
    };
    for (const Case &c : {Case{"another flow", "Visual Flow", 0}, Case{"a saved script", "SQL Script", 0},
                          Case{"an import", "excel_import", 1}}) {
        SCOPED_TRACE(c.maker);
        QTemporaryDir dir;
        const QString path = dir.filePath("project.kto");
        DuckDbManager manager;
        openFilledProject(manager, path);
        const QString made = "CREATE OR REPLACE TABLE Task002 AS SELECT 'earlier' AS note";
        manager.execute(made);
        const bool byFlow = QString(c.source) == "Visual Flow";
        TableMetadataRegistry::recordCreation(manager, "Task002", c.source, made,
                                              byFlow ? std::optional<QString>("other-flow") : std::nullopt);
        const QString flow = flowJson({flowTask("a1", "Open Table", "Task001", 0, "Sales", "Sales"),
                                       flowTask("a2", "Extract Data", "Task002", 1, "Region")},
                                      {{.sourceTaskId = "a1", .targetTaskId = "a2"}});
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('fa', 'FA', ?)", {flow});
        manager.closeProject();
        StartupLogger logger(dir.path());
        EXPECT_EQ(KtoBatchRunner::run(KtoCliArgs::parse({path, "--run-flow", "FA", "--batch"}), logger, manager),
                  c.code);
        manager.ensureOpen(path);
        // The earlier table keeps its column only where the run was refused.
        const bool kept = !manager
                               .query("SELECT 1 FROM information_schema.columns WHERE table_name = 'Task002' AND "
                                      "column_name = 'note'")
                               .isEmpty();
        EXPECT_EQ(kept, c.code != 0);
        manager.closeProject();
    }
}
