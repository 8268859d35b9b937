#include "core/model/task_fixtures.h"
#include "model/flow/flow_document.h"
#include "project/duckdb_manager.h"
#include "project/quindle_schema_initializer.h"
#include "support/batch_environment.h"
#include "support/test_paths.h"
#include "xlsx/xlsx_workbook_reader.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kto {
namespace {

RaruzazizTask task(const QString &id, const QString &type, const QString &name, const QString &inputData) {
    RaruzazizTask made = test::makeTask(id, type, {}, inputData);
    made.name = name;
    return made;
}

QStringList filesUnder(const QString &folder) {
    QStringList files;
    const QDir root(folder);
    for (const QString &file : root.entryList(QDir::Files | QDir::NoDotAndDotDot))
        files << file;
    for (const QString &sub : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString &file : filesUnder(root.filePath(sub)))
            files << sub + QLatin1Char('/') + file;
    return files;
}

// A workbook, a delimited file and a chart picture whose paths are relative to the project's folder and end in
// their extension: a batch run started in another folder writes each into the project's folder, under the name
// its task gives it and nothing more.
TEST(ExportPathsBatch, RelativeExportsLandInTheProjectsFolderUnderTheirOwnNames) {
    QTemporaryDir dir;
    QTemporaryDir startedIn;
    const QString folder = dir.filePath("q1");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString project = folder + "/Sales.kto";
    {
        DuckDbManager manager;
        manager.openProject(project);
        QuindleSchemaInitializer::createQuindleSchema(manager);
        manager.execute("CREATE TABLE Sales AS SELECT * FROM (VALUES ('North', 5), ('South', 30)) v(Region, Amount)");
        const QString chart = R"({"version":1,"visualizationId":"501","visualizationName":"By region",)"
                              R"("config":{"chartType":"column","categoryField":"Region","valueField":"Amount"}})";
        const Json flow =
            FlowDocument::build({.tasks = {task("o", "Open Table", "Sales", "Sales"),
                                           task("x", "Export Data", "Book", "excel|out/Sales.xlsx"),
                                           task("c", "Export Data", "Text", "csv|out/sales.csv"),
                                           task("v", "Visualization", "Chart", chart),
                                           task("p", "Export to PNG", "Picture", "pictures/by region.PNG")},
                                 .connections = {{.sourceTaskId = "o", .targetTaskId = "x"},
                                                 {.sourceTaskId = "o", .targetTaskId = "c"},
                                                 {.sourceTaskId = "o", .targetTaskId = "v"},
                                                 {.sourceTaskId = "v", .targetTaskId = "p"}}},
                                FlowSaveMode::quindle);
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f1', 'Exports', ?)",
                        {dumpJson(flow)});
        manager.closeProject();
    }
    QProcess process;
    process.setProcessEnvironment(test::batchEnvironment(dir.filePath("home")));
    process.setWorkingDirectory(startedIn.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(test::korvelBinary(), {project, "--run-flow", "Exports", "--batch"});
    ASSERT_TRUE(process.waitForFinished(120000));
    const QString out = QString::fromUtf8(process.readAll());
    EXPECT_EQ(process.exitCode(), 0) << out.toStdString();

    QStringList written = filesUnder(folder);
    written.removeIf([](const QString &file) { return file.startsWith("Sales.kto"); });
    written.sort();
    EXPECT_EQ(written, (QStringList{"out/Sales.xlsx", "out/sales.csv", "pictures/by region.png"})) << out.toStdString();
    EXPECT_TRUE(filesUnder(startedIn.path()).isEmpty()) << filesUnder(startedIn.path()).join(", ").toStdString();
    QFile book(folder + "/out/Sales.xlsx");
    ASSERT_TRUE(book.open(QIODevice::ReadOnly));
    EXPECT_EQ(XlsxWorkbookReader(book.readAll()).rows("Sales"),
              (QList<QVariantList>{{"Region", "Amount"}, {"North", 5.0}, {"South", 30.0}}));
    EXPECT_FALSE(QImage(folder + "/pictures/by region.png").isNull());
}

} // namespace
} // namespace kto
