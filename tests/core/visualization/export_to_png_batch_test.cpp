/*
 * Saves a project whose flow opens a table, defines a chart and exports it, then runs that flow in
 * the real program as a separate process. The test and the program meet only through files: the
 * project goes in, the picture comes out. The checks therefore read the exit code and the PNG with
 * its metadata.
 */
#include "model/flow/flow_document.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/batch_environment.h"
#include "support/test_paths.h"
#include "visualization/visualization_record.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kto {
namespace {

// The output table name is optional, since only the first of the three tasks produces a table.
RaruzazizTask task(const QString &id, const QString &type, const QString &name, const QString &inputData,
                   const QString &output = {}) {
    return RaruzazizTask({.id = id,
                          .type = type,
                          .name = name,
                          .icon = {},
                          .position = QPointF(0, 0),
                          .inputData = inputData,
                          .filter = {},
                          .outputTableName = output});
}

// A flow's Export to PNG task draws its chart in a batch run too: no display, no window.
TEST(ExportToPngBatch, AFlowRunWithoutADisplayWritesTheChartPicture) {
    QTemporaryDir dir;
    const QString project = dir.filePath("charts.kto");
    // The folder does not exist and the file name has spaces, so the run must make the one and
    // cope with the other.
    const QString picture = dir.filePath("pictures/sales by region.png");
    {
        DuckDbManager manager;
        manager.openProject(project);
        // Creates the tables that hold the flows, so it must come before the insert below.
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute(
            "CREATE TABLE Sales AS SELECT * FROM (VALUES ('North', 5), ('South', 30), ('East', 20)) v(Region, Amount)");
        const QString chart = R"({"version":1,"visualizationId":"501","visualizationName":"Sales by region",)"
                              R"("config":{"chartType":"column","categoryField":"Region","valueField":"Amount"}})";
        // The connections lead from table to chart to export. The export task's input is the path,
        // a separator of three bars and the option that asks for the footer.
        const Json flow = FlowDocument::build(
            {.tasks = {task("o", "Open Table", "Sales", "Sales", "Sales"), task("v", "Visualization", "Chart", chart),
                       task("p", "Export to PNG", "Picture", picture + "|||footer")},
             .connections = {{.sourceTaskId = "o", .targetTaskId = "v"}, {.sourceTaskId = "v", .targetTaskId = "p"}}},
            FlowSaveMode::quindle);
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f1', 'Picture', ?)",
                        {dumpJson(flow)});
        // The project must be closed before the process starts, because DuckDB does not let a
        // second process open a file that is held for writing.
        manager.closeProject();
    }
    QProcess process;
    process.setProcessEnvironment(test::batchEnvironment(dir.path()));
    // Errors and normal output land in one text, which the failure messages below print.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(test::korvelBinary(), {project, "/f", "Picture", "--batch"});
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString out = QString::fromUtf8(process.readAll());
    EXPECT_EQ(process.exitCode(), 0) << out.toStdString();
    const QImage image(picture);
    ASSERT_FALSE(image.isNull()) << out.toStdString();
    EXPECT_EQ(image.size(), QSize(1920, 1680));
    const Json metadata = Json::parse(toStd(image.text("KTO_Metadata")));
    EXPECT_EQ(metadata["visualizationName"], "Sales by region");
    EXPECT_EQ(metadata["recordCount"], 3);
    // The source is the task that defines the chart, not the export task named Picture.
    EXPECT_EQ(metadata["sourceFlow"]["taskName"], "Chart");
}

} // namespace
} // namespace kto
