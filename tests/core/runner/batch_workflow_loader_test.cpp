/*
 * Checks how a saved flow is turned into connected tasks with fields, and that running the flow
 * produces what was predicted. A flow document goes through the batch loader, which reads table
 * columns from the open project and passes fields along the connections. Smaller tests cover the
 * type mapping, table lookup and stored loop groups that this depends on. The last two tests run
 * flows for real, through DO FLOW and through the batch runner, and then look at the tables in
 * DuckDB.
 */
#include "../project/project_fixture.h"
#include "runner/batch_workflow_loader.h"
#include "batch/kto_batch_runner.h"
#include "model/codecs/benford_task_config.h"
#include "model/codecs/field_definition.h"
#include "model/flow/flow_document.h"
#include "model/flow/flow_group_json.h"
#include "project/duckdb_table_fields_loader.h"
#include "project/duckdb_type_inference.h"
#include "propagation/field_propagation_engine.h"
#include "propagation/field_propagation_rules.h"
#include "runner/script_run.h"
#include "shell/startup_logger.h"

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

// The id doubles as the task's name, which matters where no output name is given: the batch test
// finds the Benford result in table "b". The entry is written by the same code that saves flows,
// so tests load the real stored form.
Json taskEntry(const QString &id, const QString &type, const QString &inputData = {}, const QString &output = {}) {
    RaruzazizTask task({.id = id,
                        .type = type,
                        .name = id,
                        .icon = {},
                        .position = QPointF(0, 0),
                        .inputData = inputData,
                        .outputTableName = output});
    return FlowDocument::taskEntry(task, FlowSaveMode::quindle);
}

class BatchWorkflowLoaderTest : public ProjectFixture {
protected:
    // Uses the fixture's open project, so tables a test creates through the manager beforehand are
    // visible to the loader.
    BatchWorkflowLoadResult load(const Json &document) {
        return BatchWorkflowLoader::loadFromFlowJson(manager, path, document);
    }
    // The id must exist, since the search result is dereferenced unchecked. The reference points
    // into the given result, which has to outlive it.
    const RaruzazizTask &taskOf(const BatchWorkflowLoadResult &result, const QString &id) {
        return *std::find_if(result.tasks.begin(), result.tasks.end(), [&](const auto &t) { return t.id == id; });
    }
};

TEST_F(BatchWorkflowLoaderTest, ConnectionsByEveryKeyFormAndOnlyBetweenKnownTasks) {
    // Two of the four connections survive: "sourceTaskId/targetTaskId" and "from/to" both name
    // known tasks. The one to "ghost" and the one without a target are dropped without an error.
    const Json document = {{"tasks", {taskEntry("a", "Sort Data"), taskEntry("b", "Sort Data")}},
                           {"connections",
                            {{{"sourceTaskId", "a"}, {"targetTaskId", "b"}},
                             {{"from", "a"}, {"to", "b"}},
                             {{"fromTaskId", "a"}, {"toTaskId", "ghost"}},
                             {{"sourceTaskId", "a"}}}}};
    const BatchWorkflowLoadResult result = load(document);
    ASSERT_EQ(result.connections.size(), 2);
    EXPECT_EQ(result.connections.last().sourceTaskId, "a");
    EXPECT_EQ(result.connections.last().targetTaskId, "b");
    // A connection takes its colour from the task it starts at.
    EXPECT_EQ(result.connections.first().color, taskOf(result, "a").color);
    // The two surviving connections join the same pair, and duplicates are kept, so the neighbour
    // is listed twice on both sides.
    EXPECT_EQ(taskOf(result, "a").outputConnections, (QStringList{"b", "b"}));
    EXPECT_EQ(taskOf(result, "b").inputConnections, (QStringList{"a", "a"}));

    // A document with no "tasks" key loads as an empty flow, whereas malformed content throws: a
    // task without a position, "tasks" that is not an array, or a document that is not an object.
    EXPECT_TRUE(load(Json{{"workflowName", "x"}}).tasks.isEmpty());
    Json noPosition = taskEntry("c", "Sort Data");
    noPosition.erase("position");
    EXPECT_THROW(load(Json{{"tasks", {noPosition}}}), std::exception);
    EXPECT_THROW(load(Json{{"tasks", "none"}}), std::exception);
    EXPECT_THROW(load(Json::array()), std::exception);
}

TEST_F(BatchWorkflowLoaderTest, OpenTableFieldsComeFromTheProjectTableAndFlowDownstream) {
    manager.execute("CREATE TABLE Sales (Id INTEGER, Amount DECIMAL(18,3), Region VARCHAR, Booked DATE)");
    const Json document = {
        {"tasks",
         {taskEntry("o", "Open Table", "Sales", "Sales"), taskEntry("s", "Sort Data", "Amount"),
          taskEntry("gone", "Open Table", "NoSuchTable"), taskEntry("x", "Export to Excel", "out.xlsx")}},
        {"connections", {{{"sourceTaskId", "o"}, {"targetTaskId", "s"}}}}};
    const BatchWorkflowLoadResult result = load(document);
    const FieldList fields = taskOf(result, "o").getOutputFields();
    // Stops the test on a wrong count, because the next checks index into the list.
    ASSERT_EQ(fields.size(), 4);
    // Precision and scale of DECIMAL(18,3) become length 18 and 3 decimals.
    EXPECT_EQ(fields[1], AclField("Amount", "Numeric", 1, 18, 3));
    EXPECT_EQ(fields[3], AclField("Booked", "Date", 1, 8));
    // Sort Data has no table of its own; its four input fields arrive over the connection from
    // Open Table.
    EXPECT_EQ(taskOf(result, "s").getPrimaryInputFields().size(), 4);
    // A table missing from the project leaves the task without fields and does not make the load
    // fail.
    EXPECT_TRUE(taskOf(result, "gone").getOutputFields().isEmpty());
    EXPECT_EQ(taskOf(result, "x").type, "Export Data"); // an older export task migrates
    EXPECT_TRUE(manager.isOpen());                      // the run's project stays open
}

TEST(DuckDbTableFieldsLoader, TypeMap) {
    struct Case {
        const char *type;
        const char *category;
        qint64 length;
        std::optional<int> decimals;
    };
    // Nested types must be recognised before their element types: INTEGER[] and DECIMAL(18,3)[]
    // contain numeric names but map to Character 255. A precision too large to read, as in the
    // NUMERIC row, gives length 10. A bare "decimal" gets 18 and 2, and also shows that case does
    // not matter.
    const Case cases[] = {
        {"DECIMAL(18,3)", "Numeric", 18, 3},
        {"DECIMAL(18, 3)", "Numeric", 18, 2},
        {"decimal", "Numeric", 18, 2},
        {"NUMERIC(99999999999999999999,2)", "Numeric", 10, 2},
        {"INTEGER", "Numeric", 10, {}},
        {"UINTEGER", "Numeric", 10, {}},
        {"INTEGER[]", "Character", 255, {}},
        {"BIGINT", "Numeric", 18, {}},
        {"TINYINT", "Numeric", 10, {}},
        {"SMALLINT", "Numeric", 10, {}},
        {"UTINYINT", "Numeric", 10, {}},
        {"USMALLINT", "Numeric", 10, {}},
        {"UBIGINT", "Numeric", 20, {}},
        {"HUGEINT", "Numeric", 39, {}},
        {"UHUGEINT", "Numeric", 39, {}},
        {"FLOAT", "Numeric", 18, 4},
        {"VARCHAR[]", "Character", 255, {}},
        {"DOUBLE[3]", "Character", 255, {}},
        {"STRUCT(a INTEGER, b VARCHAR)", "Character", 255, {}},
        {"MAP(VARCHAR, INTEGER)", "Character", 255, {}},
        {"UNION(n INTEGER, s VARCHAR)", "Character", 255, {}},
        {"DECIMAL(18,3)[]", "Character", 255, {}},
        {"DOUBLE", "Numeric", 18, 4},
        {"BOOLEAN", "Logical", 1, {}},
        {"DATE", "Date", 8, {}},
        {"TIMESTAMP WITH TIME ZONE", "Datetime", 20, {}},
        {"TIMESTAMP_NS", "Datetime", 20, {}},
        {"VARCHAR", "Character", 255, {}},
        {"VARCHAR(40)", "Character", 40, {}},
        {"TIME", "Character", 255, {}},
        {"UUID", "Character", 255, {}},
        {"BLOB", "Character", 255, {}},
    };
    // Start is 1 for a converted column whatever its type, so the rows leave it out.
    for (const Case &c : cases)
        EXPECT_EQ(DuckDbTableFieldsLoader::convertDuckDbTypeToAclField("f", c.type),
                  AclField("f", c.category, 1, c.length, c.decimals))
            << c.type;
}

TEST_F(BatchWorkflowLoaderTest, TableLookupByNameCase) {
    manager.execute("CREATE TABLE lower_t (a INTEGER)");
    manager.execute("CREATE TABLE \"Mixed\" (a INTEGER, b VARCHAR)");
    // The column counts differ, 1 for lower_t and 2 for Mixed, so the size tells which table was
    // found. A name in another case still finds its table.
    EXPECT_EQ(DuckDbTableFieldsLoader::loadTableFieldsFromDuckDb(manager, "LOWER_T", path).size(), 1);
    EXPECT_EQ(DuckDbTableFieldsLoader::loadTableFieldsFromDuckDb(manager, "Mixed", path).size(), 2);
    EXPECT_EQ(DuckDbTableFieldsLoader::loadTableFieldsFromDuckDb(manager, "mixed", path).size(), 2);
    // The application's own tables are never a user's table, by any spelling.
    EXPECT_TRUE(DuckDbTableFieldsLoader::loadTableFieldsFromDuckDb(manager, "flows", path).isEmpty());
    EXPECT_TRUE(DuckDbTableFieldsLoader::loadTableFieldsFromDuckDb(manager, "kto_meta.flows", path).isEmpty());
    EXPECT_TRUE(
        DuckDbTableFieldsLoader::loadTableFieldsFromDuckDb(manager, "x'; DROP TABLE lower_t; --", path).isEmpty());
    // Without a project path nothing is loaded, although the manager has the project open and the
    // table exists.
    EXPECT_TRUE(DuckDbTableFieldsLoader::loadTableFieldsFromDuckDb(manager, "lower_t", std::nullopt).isEmpty());
    // Finding lower_t again with its one column shows that the DROP inside the earlier name was
    // treated as part of a name and not run.
    EXPECT_EQ(DuckDbTableFieldsLoader::loadTableFieldsFromDuckDb(manager, "lower_t", path).size(), 1);
}

TEST(FlowGroupJson, ReadsStoredAndOlderForms) {
    // The groups mix the nested "loop" object with the flat older keys. In grp_2 "loop" is not an
    // object, so the flat keys are read; in grp_3 a null "memberTaskIds" gives way to "members".
    const Json groups = Json::parse(R"([
        {"id": "grp_1", "name": "L", "memberTaskIds": ["a", " b ", "", 7], "clearAppendTables": ["Out"],
         "loop": {"mode": " EveryRow ", "driverTable": "D ", "sourceColumn": "k", "targetVariable": "vGroupField"}},
        {"id": "grp_2", "members": ["c"], "loopMode": "distinct", "driverTable": "D2", "sourceColumn": "k2",
         "loop": "not an object"},
        {"id": "grp_3", "name": null, "memberTaskIds": null, "members": ["d"], "loop": {"mode": "sometimes"}},
        {"id": "  ", "memberTaskIds": ["e"]},
        {"id": "grp_5", "memberTaskIds": []},
        "not an object"
    ])");
    const QList<FlowGroupConfig> read = flowGroupListFromJson(groups);
    // Three of the six entries remain. The blank id, the empty member list and the entry that is
    // not an object are skipped, and the rest are still read.
    ASSERT_EQ(read.size(), 3);
    // Members are trimmed, blank ones dropped and numbers turned into text, so 7 becomes "7".
    EXPECT_EQ(read[0].memberTaskIds, (QStringList{"a", "b", "7"}));
    EXPECT_EQ(read[0].clearAppendTables, QStringList{"Out"});
    // The mode is trimmed and compared without case, unlike the driver table, whose trailing space
    // is kept.
    EXPECT_EQ(read[0].loopMode, MacroLoopMode::everyRow);
    EXPECT_EQ(read[0].driverTable, "D "); // read untrimmed
    EXPECT_EQ(read[1].name, "Loop");
    EXPECT_EQ(read[1].memberTaskIds, QStringList{"c"});
    EXPECT_EQ(read[1].loopMode, MacroLoopMode::distinctRow);
    EXPECT_EQ(read[1].sourceColumn, "k2");
    EXPECT_EQ(read[2].name, "Loop");
    EXPECT_EQ(read[2].memberTaskIds, QStringList{"d"});
    // An unknown mode turns looping off but keeps the group and its members.
    EXPECT_EQ(read[2].loopMode, MacroLoopMode::none);
    EXPECT_TRUE(flowGroupListFromJson(Json::object()).isEmpty());
}

// A flow called by DO FLOW keeps its saved loop: the member runs once per driver row.
TEST_F(BatchWorkflowLoaderTest, DoFlowRunsTheCalledFlowsLoopGroups) {
    // Three driver rows, so the loop has to run its member three times.
    manager.execute("CREATE TABLE Drivers AS SELECT * FROM (VALUES (1), (2), (3)) v(k)");
    RaruzazizTask open({.id = "o",
                        .type = "Open Table",
                        .name = "Drivers",
                        .icon = {},
                        .position = QPointF(0, 0),
                        .inputData = "Drivers",
                        .outputTableName = "Drivers"});
    RaruzazizTask extract({.id = "e",
                           .type = "Extract Data",
                           .name = "Each",
                           .icon = {},
                           .position = QPointF(0, 1),
                           .inputData = "k",
                           .outputTableName = "Out"});
    FlowDocumentContent content{.tasks = {open, extract}, .connections = {{.sourceTaskId = "o", .targetTaskId = "e"}}};
    // Only the extract is a member. Open Table stays outside the group and supplies the driver
    // table that the loop walks through.
    content.groups = Json::parse(R"([{"id": "grp_1", "name": "Per row", "memberTaskIds": ["e"],
        "loop": {"mode": "everyRow", "driverTable": "Drivers", "sourceColumn": "k", "targetVariable": "vGroupField"}}])");
    // DO FLOW finds the flow by its stored name, so it has to be saved in the project's own table
    // before the script runs.
    manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f1', 'Looped', ?)",
                    {dumpJson(FlowDocument::build(content, FlowSaveMode::quindle))});
    UnifiedRunOptions options;
    options.source = "SQL Script";
    const ScriptRunResult result = executeSqlCodeUnified(manager, "DO FLOW 'Looped';", options);
    // The first error is printed on failure; the row checks below mean little if the script did
    // not complete.
    EXPECT_FALSE(result.hasError) << result.firstError.value_or("").toStdString();
    // Each iteration rebuilds Out from its own driver row, so only the last row is left.
    EXPECT_EQ(scalar("SELECT count(*) FROM Out").toLongLong(), 1);
    EXPECT_EQ(scalar("SELECT k FROM Out").toLongLong(), 3);
}

// A saved flow run in batch mode makes the tables that propagation predicted for it: the Define Field
// columns as DuckDB types them, the Quindle Benford columns, the variables of the tasks upstream, even when
// an earlier caller left other collaborators installed.
TEST_F(BatchWorkflowLoaderTest, BatchRunMakesTheFieldsThatPropagationPredicts) {
    // The values are chosen so that the formulas below yield a date, a text and a logical value,
    // with Amount above and below 100.
    manager.execute("CREATE TABLE Orders AS SELECT * FROM (VALUES (1, 'Ann', 'Lee', DATE '2024-01-05', 250.0), "
                    "(2, 'Bo', 'Kim', DATE '2024-02-11', 40.0)) v(Id, First, Last, Booked, Amount)");
    // Installs settings that work against the expected result: the other Benford mode and a
    // variable refresh that does nothing. The run has to replace both, or the Benford columns and
    // vCount at the end would be wrong.
    setBenfordWorkflowIsAclMode(true);
    setVariableRefresh([](QList<RaruzazizTask> &, const QList<TaskConnection> &, bool) {});
    // Goes through the codec because "First || ' ' || Last" contains bars and cannot be written in
    // the bar-separated form by hand.
    const auto define = [](const QString &name, const QString &formula) {
        return FieldDefinition(name, formula).toString();
    };
    // One chain runs from Orders through Count and three Define Field tasks to Result; the Benford
    // task hangs directly on Orders. The Count task sits at the start so that its variable has to
    // travel the whole chain.
    const Json document = {
        {"tasks",
         {taskEntry("o", "Open Table", "Orders", "Orders"), taskEntry("c", "Count"),
          taskEntry("due", "Define Field", define("Due", "Booked + 30")),
          taskEntry("full", "Define Field", define("Full", "First || ' ' || Last")),
          taskEntry("big", "Define Field", define("Big", "Amount > 100")), taskEntry("e", "Extract Data", {}, "Result"),
          taskEntry("b", "Benford Analysis", "Amount|1")}},
        {"connections",
         {{{"sourceTaskId", "o"}, {"targetTaskId", "c"}},
          {{"sourceTaskId", "c"}, {"targetTaskId", "due"}},
          {{"sourceTaskId", "due"}, {"targetTaskId", "full"}},
          {{"sourceTaskId", "full"}, {"targetTaskId", "big"}},
          {{"sourceTaskId", "big"}, {"targetTaskId", "e"}},
          {{"sourceTaskId", "o"}, {"targetTaskId", "b"}}}}};
    manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f1', 'Predicted', ?)",
                    {dumpJson(document)});
    // Closes the project here because the runner gets it by path; it is opened again below, before
    // the prediction is loaded and the tables are queried.
    manager.closeProject();
    StartupLogger logger(dir.path());
    KtoCliArgs args = KtoCliArgs::parse({path, "--run-flow", "Predicted", "--batch"});
    // Exit code 0 is required before going on, since the comparison reads tables that this run
    // creates.
    ASSERT_EQ(KtoBatchRunner::run(args, logger, manager), 0);

    manager.ensureOpen(path);
    // Loads the same document that was stored for the run, so prediction and result come from one
    // source.
    const BatchWorkflowLoadResult predicted = load(document);
    // Clears the shared inference hook once the prediction is made, so that tests running later
    // start without it.
    setExpressionCategoryInference({});
    // Columns are read in table order, because the comparison goes by position. Their DuckDB types
    // are mapped to the categories that fields use, so both sides can be compared directly.
    const auto made = [&](const QString &table) {
        QList<std::pair<QString, QString>> columns;
        for (const ResultRow &row : manager.query("SELECT column_name, data_type FROM duckdb_columns() "
                                                  "WHERE table_name = ? ORDER BY column_index",
                                                  {table}))
            columns.append({row.value("column_name").toString(),
                            DuckDbTypeInference::duckTypeToAclCategory(row.value("data_type").toString())});
        return columns;
    };
    const QList<std::pair<QString, QString>> result = made("Result");
    const FieldList fields = taskOf(predicted, "e").getOutputFields();
    // Equal sizes are required first, as the loop uses one index for both lists.
    ASSERT_EQ(fields.size(), result.size());
    for (qsizetype i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].name(), result[i].first);
        // Positions 0 to 4 are Id, First, Last, Booked and Amount; Due, Full and Big follow at 5,
        // 6 and 7.
        if (i >= 5) // the Define Field columns; the table's own DATE column loads as "Date"
            EXPECT_EQ(fields[i].type(), result[i].second) << fields[i].name().toStdString();
    }
    EXPECT_EQ(fields[5].length(), 20); // Due: Datetime
    QStringList benfordColumns;
    // The Benford task has no output name, so its table bears the task's name, "b". Only names and
    // their order are compared here, not types.
    for (const auto &[name, type] : made("b"))
        benfordColumns.append(name);
    QStringList benfordFields;
    for (const AclField &field : taskOf(predicted, "b").getOutputFields())
        benfordFields.append(field.name());
    EXPECT_EQ(benfordFields, benfordColumns);
    // The variable must reach the extract across three Define Field tasks, not just the task next
    // to Count.
    bool seesCount = false;
    for (const TaskScalarVariable &variable : taskOf(predicted, "e").scalarVariables)
        seesCount = seesCount || variable.baseVariableName == QLatin1String("vCount");
    EXPECT_TRUE(seesCount);
}

} // namespace
