// A converted workflow of a dozen tools run as a flow on a real project file.
#include "../project/project_fixture.h"
#include "alteryx/alteryx_import_plan.h"
#include "alteryx/alteryx_text_input_loader.h"
#include "alteryx_test_support.h"
#include "runner/batch_workflow_loader.h"
#include "runner/flow_script.h"
#include "runner/script_run.h"

#include <QFile>

using namespace kto;
using kto::testing::ProjectFixture;
using Outcome = AlteryxImportOutcome;

namespace {

class AlteryxEndToEnd : public ProjectFixture {
protected:
    QStringList rows(const QString &sql) {
        QStringList out;
        for (const ResultRow &row : manager.query(sql)) {
            QStringList cells;
            for (const QVariant &value : row.values())
                cells << (value.isNull() ? QString("NULL") : value.toString());
            out << cells.join('|');
        }
        return out;
    }
};

Json *taskIn(Json &flow, const QString &id) {
    for (Json &task : flow["tasks"])
        if (jsonString(task, "id") == id)
            return &task;
    return nullptr;
}

} // namespace

TEST_F(AlteryxEndToEnd, ADozenToolWorkflowRunsAndGivesThePromisedRows) {
    const AlteryxToKtoResult result = test::convertFixture("whole_workflow.yxmd");
    ASSERT_EQ(result.mappingRows.size(), 11); // the container is no tool of its own
    // The Summarize's rename to Sum_Total is a task of its own, and so are the selections of the tools' columns
    // and the Join's names and order of its fields.
    EXPECT_EQ(result.mappedTaskCount, 14);
    EXPECT_EQ(result.commentStubCount, 0);
    EXPECT_EQ(alteryxRowsToReview(result.mappingRows), 6); // 2 Text Inputs, Select, Output, Browse, Text Box

    AlteryxImportPlan plan = planAlteryxImport(result, "  Sales Review ");
    ASSERT_TRUE(plan.errors.isEmpty()) << plan.errors.join(' ').toStdString();
    EXPECT_EQ(plan.flow["workflowName"], "Sales Review");
    ASSERT_EQ(plan.textInputStatements.size(), 2);
    EXPECT_EQ(plan.textInputStatements[0].tableName, "Sales"); // the tool's own name
    EXPECT_EQ(plan.textInputStatements[1].tableName, "Task002_Sales_Review");
    for (const AlteryxTextInputStatement &statement : plan.textInputStatements)
        manager.execute(statement.sql);

    // The marked Output Data task is fixed as a user would: its destination set to a real folder.
    const QString target = dir.filePath("region_totals.csv");
    Json *output = taskIn(plan.flow, "Task009");
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(jsonString(*output, "inputData"), "csv|C:\\Reports\\region_totals");
    (*output)["inputData"] = toStd("csv|" + dir.filePath("region_totals"));
    (*output)["exportFilename"] = toStd(target);

    const FlowScript script = generateFlowScript(BatchWorkflowLoader::scriptRequest(manager, path, plan.flow));
    UnifiedRunOptions options;
    options.source = "Visual Flow";
    options.stepIdsOfMarkers = script.stepIds();
    const ScriptRunResult run = executeSqlCodeUnified(manager, script.text, options);
    ASSERT_FALSE(run.hasError) << run.firstError.value_or("").toStdString() << "\n" << script.text.toStdString();

    // North 2 x 5.5 and 10 x 3, South 3 x 10; South 1 x 4 is too small and the West is filtered out.
    // Each step writes under its id and the flow's name, so another converted flow's Task007 is left alone.
    EXPECT_EQ(jsonString(*taskIn(plan.flow, "Task007"), "name"), "Task007_Sales_Review");
    EXPECT_EQ(rows("SELECT Region, Total, Manager FROM \"Task007_Sales_Review\""),
              QStringList({"North|30|Max", "South|30|Sue", "North|11|Max"}));
    EXPECT_EQ(rows("SELECT * FROM \"Task008_Sales_Review\" ORDER BY 1"), QStringList({"North|41|2", "South|30|1"}));
    QFile csv(target);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(csv.readAll());
    EXPECT_EQ(written.count('\n'), 3);
    EXPECT_EQ(written.section('\n', 0, 0), "Region,Sum_Total") << written.toStdString();
}

// One Text Input table the engine refuses does not keep the import from creating the ones after it.
TEST_F(AlteryxEndToEnd, EveryTextInputTableIsCreatedPastOneThatFails) {
    AlteryxTextInputTable table;
    table.columns = {"Qty"};
    table.types = {"Int32"};
    table.rows = {{"1,234"}, {"7"}, {""}};
    const QList<AlteryxTextInputStatement> statements = {
        {"CREATE TABLE \"Broken\" AS SELECT error('refused')", "Broken", "Task001", {}},
        {table.buildCreateTableSql("Counts"), "Counts", "Task002", table.typedColumns()},
    };
    const AlteryxTextInputLoad load = createAlteryxTextInputTables(manager, statements);
    EXPECT_EQ(load.created, 1);
    ASSERT_EQ(load.failures.size(), 1);
    EXPECT_TRUE(load.failures[0].startsWith("Broken: ")) << load.failures[0].toStdString();
    EXPECT_TRUE(load.failures[0].contains("refused")) << load.failures[0].toStdString();
    EXPECT_EQ(rows("SELECT Qty FROM Counts ORDER BY rowid"), QStringList({"NULL", "7", "NULL"}));
    EXPECT_EQ(load.warnings, QStringList({"Counts: 1 value of Qty did not read as Int32 and is empty (NULL)"}));
}
