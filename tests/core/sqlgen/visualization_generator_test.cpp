/*
 * Tests a chart step that returns SQL and, during a run, also saves a chart record in the project
 * database. The fixture adds a small Sales table, and its helpers build a flow in which an opened
 * table feeds the chart step. What separates viewing from running is the store pointer: with null
 * the generator just returns text, while with a manager it creates or updates the record as the
 * text is generated. The tests therefore check both the returned SQL and the rows in
 * kto_meta.visualizations, including the text that replaces the query when a chart is incomplete
 * or cannot be saved.
 */
#include "model/flow/flow_document.h"
#include "runner/flow_script.h"
#include "sqlgen/sql_generator.h"
#include "sqlgen/visualization_generator.h"
#include "visualization/visualization_png_exporter.h"
#include "visualization/visualization_record.h"

#include "../project/project_fixture.h"
#include "core/sqlgen/sqlgen_fixtures.h"

#include <QThread>
#include <gtest/gtest.h>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;

// The tests load the chart by the id 171, and keeping that id is what makes a second run update
// the record instead of adding one.
const QString chartConfig = R"({"version":1,"visualizationId":"171","visualizationName":"Sales by region",)"
                            R"("config":{"chartType":"bar","categoryField":"Region","valueField":"Amount"}})";

class VisualizationGeneratorTest : public testing::ProjectFixture {
protected:
    void SetUp() override {
        ProjectFixture::SetUp();
        // Region N occurs twice so that the summing shows. The blank region has the largest
        // amount, 9, and would lead the chart if the query let it through.
        manager.execute(
            "CREATE TABLE Sales AS SELECT * FROM (VALUES ('N', 2), ('S', 5), ('N', 4), ('', 9)) t(Region, Amount)");
    }

    QList<GenTask> flow(const QString &config) {
        return {genTask({.id = "o", .type = TaskType::openTable, .inputData = "Sales", .targets = {"v"}}),
                genTask({.id = "v", .type = TaskType::visualization, .inputData = config, .name = "Task002"})};
    }
    // The step as a run writes it (the project is the store), or as it is generated for viewing.
    QString step(const QString &config, bool run, const QString &level = "medium", DuckDbManager *store = nullptr) {
        // The request takes the address of the first task, so the list has to be a local that
        // outlives the call.
        const QList<GenTask> tasks = flow(config);
        return generateVisualizationSql(
            {tasks[1], &tasks[0], tasks, level, path, false, run ? (store ? store : &manager) : nullptr});
    }
    // Counts the charts of the whole project, so a duplicate left by a second run would show as 2.
    int storedCharts() { return scalar("SELECT count(*) FROM kto_meta.visualizations").toInt(); }
};

// The region is the second sort key, which keeps the order fixed when two sums are equal.
const QString query = "SELECT\n    \"Region\" AS category,\n    SUM(\"Amount\") AS value\nFROM \"Sales\"\n"
                      "WHERE \"Region\" IS NOT NULL AND TRIM(CAST(\"Region\" AS VARCHAR)) <> ''\n"
                      "GROUP BY \"Region\"\nORDER BY value DESC, \"Region\" ASC;";
// Ends with a line break so that the query, or a note about saving, can follow directly.
const QString heading = "-- Visualization: Sales by region\n-- Source table: Sales\n-- Chart: Bar\n";

TEST_F(VisualizationGeneratorTest, GenerationForViewingSavesNothing) {
    EXPECT_EQ(step(chartConfig, false), heading + query);
    EXPECT_EQ(storedCharts(), 0);
    // Through a whole script generated to be shown.
    SqlScriptRequest generation;
    generation.tasks = flow(chartConfig);
    // The request names the project file but sets no store, and a path alone does not get the
    // chart saved.
    generation.databasePath = path;
    EXPECT_TRUE(SqlGenerator::generateSqlCode(generation).text.contains(query));
    EXPECT_EQ(storedCharts(), 0);
}

TEST_F(VisualizationGeneratorTest, ARunCreatesThenUpdatesTheChart) {
    // The note can say "Created" because the record is saved while this text is being generated,
    // before the query itself is run.
    EXPECT_EQ(step(chartConfig, true), heading + "-- Created visualization \"Sales by region\".\n" + query);
    const std::optional<VisualizationRecord> created = VisualizationRepository::loadById(manager, "171");
    ASSERT_TRUE(created && created->createdDate);
    EXPECT_EQ(created->sourceTableName, "Sales");
    EXPECT_EQ(created->creationSource.type, VisualizationCreationSourceType::flow);
    EXPECT_EQ(created->creationSource.taskName, "Task002");
    EXPECT_EQ(scalar("SELECT chart_type FROM kto_meta.visualizations").toString(), "bar");

    // Lets the clock move on, so that the strict comparison of the two modified dates does not
    // depend on both saves falling in different milliseconds by luck.
    QThread::msleep(5);
    // In the raw string \" is a JSON escape, so the decoded name is O'Neil's "chart". Both kinds
    // of quote must come through unchanged in the comment and in the record.
    const QString renamed = QString(chartConfig).replace("Sales by region", R"(O'Neil's \"chart\")");
    EXPECT_TRUE(step(renamed, true, "high").contains("-- Updated visualization \"O'Neil's \"chart\"\".\n"));
    const std::optional<VisualizationRecord> updated = VisualizationRepository::loadById(manager, "171");
    EXPECT_EQ(storedCharts(), 1);
    EXPECT_EQ(updated->name, "O'Neil's \"chart\"");
    // An update keeps the first creation date and moves the modified date forward.
    EXPECT_EQ(updated->createdDate, created->createdDate);
    EXPECT_GT(*updated->modifiedDate, *created->modifiedDate);

    // The step's query draws the chart from the fixture: blank categories left out, largest first.
    QStringList rows;
    for (const ResultRow &row : manager.query(query))
        rows << row.value("category").toString() + "=" + row.value("value").toString();
    // N adds up to 2 + 4 = 6 and comes before S with 5.
    EXPECT_EQ(rows, (QStringList{"N=6", "S=5"}));
}

TEST_F(VisualizationGeneratorTest, ARunOfTheFlowScriptSavesTheChart) {
    FlowScriptRequest request;
    Json visual = Json::parse(R"({"id":"v","type":"Visualization","name":"Task002","position":{"x":0,"y":100}})");
    // The configuration is itself JSON text and goes in as a string value; assigning it here
    // spares escaping its quotes inside the literal above.
    visual["inputData"] = toStd(chartConfig);
    request.tasks =
        flowTasksFromEntries(
            {Json::parse(
                 R"({"id":"o","type":"Open Table","name":"Task001","inputData":"Sales","position":{"x":0,"y":0}})"),
             visual})
            .tasks;
    request.connections = {{"o", "v"}};
    request.databasePath = path;
    // This first pass has no store, so it leaves no chart. The second pass, with the store and a
    // flow name set, saves one.
    generateFlowScript(request);
    EXPECT_EQ(storedCharts(), 0);
    request.visualizationStore = &manager;
    request.workflowName = "Claims review";
    generateFlowScript(request);
    EXPECT_EQ(storedCharts(), 1);
    // The chart knows the flow and the task that made it, and its picture's footer names them, not the
    // flow's working table.
    const std::optional<VisualizationRecord> saved = VisualizationRepository::loadById(manager, "171");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->creationSource.flowName, "Claims review");
    EXPECT_EQ(buildVisualizationPngFooterLines(VisualizationConfig{}, saved, QDateTime::currentDateTime(), "Task002",
                                               "Task002", std::nullopt)
                  .value(1),
              "Source: Claims review · Task002");
}

TEST_F(VisualizationGeneratorTest, IncompleteOrUnsavableStepsRunNothing) {
    // The statement stays valid SQL but gives no rows, so an incomplete step does not break the
    // script around it.
    const QString incomplete =
        "-- Visualization task \"Task002\" is not fully configured.\n"
        "-- Set Visualization Name and chart fields before running the flow.\nSELECT 1 WHERE 1 = 0;";
    // In turn: no text, JSON that is not an object, a name made of blanks, and a scatter chart
    // with an x field but no y field. A store is passed each time, so being incomplete is enough
    // to prevent saving.
    for (const QString config : {"", "[]", R"({"visualizationName":" ","categoryField":"R","valueField":"A"})",
                                 R"({"visualizationName":"x","chartType":"scatter","xAxisField":"X"})"})
        EXPECT_EQ(step(config, true), incomplete) << config.toStdString();

    const QList<GenTask> tasks = flow(chartConfig);
    // A path made of blanks counts as none. Although the chart is complete and a store is given,
    // the query is replaced by the one without rows.
    EXPECT_EQ(generateVisualizationSql({tasks[1], &tasks[0], tasks, "medium", " ", false, &manager}),
              heading + "-- No project database path; visualization was not saved.\nSELECT 1 WHERE 1 = 0;");

    // A store without the project schema cannot take the chart.
    DuckDbManager bare;
    bare.setOpenLog(&openLog);
    const QString barePath = dir.filePath("bare.duckdb");
    bare.openProject(barePath);
    // The level is none, yet the reason for the failure is still written as a comment.
    const QString failed = generateVisualizationSql({tasks[1], &tasks[0], tasks, "none", barePath, false, &bare});
    // The run stops at the chart it could not keep.
    EXPECT_TRUE(failed.startsWith("-- Visualization \"Task002\": failed to save visualization: DuckDbException: "))
        << failed.toStdString();
    // DuckDB's error function raises its message when the statement is executed, so generating the
    // text succeeds and the failure appears in the run.
    EXPECT_TRUE(failed.contains("\nSELECT error('Visualization \"Task002\": failed to save visualization: "));
    EXPECT_EQ(storedCharts(), 0);

    // A store open on another file keeps it open: nothing is closed under a running flow.
    const QString elsewhere = generateVisualizationSql({tasks[1], &tasks[0], tasks, "none", path, false, &bare});
    // The step asks for the fixture's project while bare has bare.duckdb open. The mismatch is
    // reported as a failed save instead of being settled by switching files.
    EXPECT_TRUE(elsewhere.startsWith("-- Visualization \"Task002\": failed to save visualization: the open project "
                                     "is not "))
        << elsewhere.toStdString();
    EXPECT_EQ(bare.projectPath(), barePath);
    EXPECT_EQ(storedCharts(), 0);
}

TEST_F(VisualizationGeneratorTest, LevelNoneStartsWithTheQuery) {
    // Even the note about the created chart is dropped at this level, but the chart is saved all
    // the same.
    EXPECT_EQ(step(chartConfig, true, "none"), query);
    EXPECT_EQ(storedCharts(), 1);
    const QString scatter = R"({"visualizationId":"9","visualizationName":"Pts","config":{"chartType":"scatter",)"
                            R"("xAxisField":"Amount","yAxisField":"Amount"}})";
    // TRY_CAST gives NULL for a value that is not a number, where a plain cast would stop the
    // query.
    EXPECT_TRUE(step(scatter, false, "none").startsWith("SELECT\n    TRY_CAST(\"Amount\" AS DOUBLE) AS x,"));
    // Ties the task type to the function called directly above, so that a whole script goes
    // through the same code.
    EXPECT_EQ(SqlGenerator::generatorFor(TaskType::visualization), generateVisualizationSql);
}

} // namespace
} // namespace kto
