/*
 * Checks the SQL text produced for Do Script, Do Flow and Set Variable tasks, and that this text
 * does its work once parsed or executed. Tables of cases compare generated text exactly, and names
 * are passed through the generators and back through the interpreter's parsers. The fixture-based
 * tests go further: they fill a project database through the inherited manager, run the generated
 * script on the stack interpreter and read the resulting tables or variables back. Small helpers
 * build the task configuration, so that each case states only its input and its expected text.
 */
#include "interpreter/do_commands.h"
#include "interpreter/stack_interpreter.h"
#include "runner/flow_script.h"
#include "sqlgen/do_command_generators.h"
#include "sqlgen/set_variable_generator.h"
#include "sqlgen/sql_generator.h"

#include "../project/project_fixture.h"
#include "core/sqlgen/sqlgen_fixtures.h"
#include "text/json.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using test::genTask;
using test::GenTask;
using test::stepSql;

// At this level the expected texts start with a "-- Task:" header line; at "medium" the same
// statement comes without it.
const QString high = QStringLiteral("high");

// The input is trimmed before it is quoted, so " Monthly close " becomes 'Monthly close', and a
// single quote inside a name is doubled. A blank name yields only a comment line, which leaves
// nothing to execute. A flow target may be a JSON object, whose flow_name is used, or plain text
// such as Q1 Sales, which is taken as the name itself.
TEST(DoCommandGenerators, WriteTheTargetAsOneLiteralOrSayWhatIsMissing) {
    struct Case {
        TaskType type;
        QString inputData;
        QString level;
        QString expected;
    };
    const Case cases[] = {
        {TaskType::doScript, " Monthly close ", high, "-- Task: T - Do SCRIPT\nDO SCRIPT 'Monthly close'\n"},
        {TaskType::doScript, "", "medium", "-- DO SCRIPT (no script selected)\n"},
        {TaskType::doScript, "  ", high, "-- Task: T - Do SCRIPT\n-- DO SCRIPT (no script selected)\n"},
        {TaskType::doFlow, R"({"flow_id":"f1","flow_name":"Bob's flow"})", "medium", "DO FLOW 'Bob''s flow'\n"},
        {TaskType::doFlow, R"({"flow_id":"f1","flow_name":""})", "medium", "-- DO FLOW (no flow selected)\n"},
        {TaskType::doFlow, "Q1 Sales", high, "-- Task: T - Do Flow\nDO FLOW 'Q1 Sales'\n"},
    };
    for (const Case &c : cases) {
        const QList<GenTask> tasks{genTask({.id = "t", .type = c.type, .inputData = c.inputData, .name = "T"})};
        // Every type other than doScript falls through to the flow generator, so a case of a third
        // type needs this choice extended. The same pointer is then compared with the generatorFor
        // lookup, which ties the task type to this exact function.
        const TaskSqlGenerator generator = c.type == TaskType::doScript ? generateDoScriptSql : generateDoFlowSql;
        EXPECT_EQ(stepSql(generator, tasks, "t", {}, c.level), c.expected) << c.inputData.toStdString();
        EXPECT_EQ(SqlGenerator::generatorFor(c.type), generator);
    }
}

// Each name holds something that could break a statement if quoting failed: a quote, a doubled
// quote, a semicolon or a comment marker. Getting the identical name back proves that generator
// and parser agree on the escaping.
TEST(DoCommandGenerators, EveryNameReadsBackFromTheStatement) {
    for (const QString name : {"Bob's flow", "a''b", "say \"hi\"", "semi;colon", "Q1 Sales", "--not a comment"}) {
        // The flow's JSON is put together by hand, so double quotes in the name get a backslash:
        // say "hi" is written as say \"hi\". Backslashes themselves are not escaped, so a name
        // containing one would need more here. The replacement works on a copy because it changes
        // the string in place, and the original is compared later.
        const QList<GenTask> tasks{
            genTask({.id = "s", .type = TaskType::doScript, .inputData = name}),
            genTask({.id = "f",
                     .type = TaskType::doFlow,
                     .inputData = R"({"flow_id":"x","flow_name":")" + QString(name).replace("\"", "\\\"") + "\"}"})};
        // The text is generated at the high level, so the parser also has to get past the header
        // comment in front of the statement.
        const auto script =
            DoScriptCommand::tryParseDoScriptOnlyStatement(stepSql(generateDoScriptSql, tasks, "s", {}, high));
        const auto flow = DoFlowCommand::tryParseDoFlowOnlyStatement(stepSql(generateDoFlowSql, tasks, "f", {}, high));
        // An assertion rather than an expectation, because the lines below dereference both
        // results.
        ASSERT_TRUE(script && flow) << name.toStdString();
        EXPECT_EQ(script->scriptName, name);
        EXPECT_EQ(flow->flowName, name);
    }
}

class DoFlowRun : public testing::ProjectFixture {};

// The called flow is found by the name the generated statement carries, and its steps run.
TEST_F(DoFlowRun, TheGeneratedStatementRunsTheSavedFlow) {
    // The amounts are stored as 3, 1, 2, so a flow that never sorted them could not pass for one
    // that did.
    manager.execute("CREATE TABLE Sales AS SELECT * FROM (VALUES (3), (1), (2)) t(Amount)");
    const QString flowJson = R"({"tasks":[
        {"id":"a","type":"Open Table","name":"Task001","inputData":"Sales","position":{"x":0,"y":0}},
        {"id":"b","type":"Sort Data","name":"Task002","inputData":"Amount","outputTableName":"Sorted",
         "position":{"x":0,"y":100}}],
        "connections":[{"sourceTaskId":"a","targetTaskId":"b"}]})";
    manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES ('f1', 'Bob''s flow', ?)",
                    {flowJson});

    // The flow_id differs from the stored f1, so only the name can lead to the saved flow.
    const QList<GenTask> tasks{
        genTask({.id = "d", .type = TaskType::doFlow, .inputData = R"({"flow_id":"other","flow_name":"Bob's flow"})"})};
    ProjectFlowScriptSource flows;
    ScriptRunRequest request;
    request.script = stepSql(generateDoFlowSql, tasks, "d", {}, high);
    request.source = "SQL Script";
    request.rootName = "Root";
    const ScriptRunResult result = executeSqlWithStackInterpreter(manager, request, {nullptr, nullptr, &flows});
    EXPECT_FALSE(result.hasError) << result.firstError.value_or("").toStdString();
    // Reading by rowid gives the rows in stored order, so 1, 2, 3 shows that the flow's sort step
    // ordered them and not this query.
    QStringList amounts;
    for (const ResultRow &row : manager.query("SELECT Amount FROM Sorted ORDER BY rowid"))
        amounts << row.value("Amount").toString();
    EXPECT_EQ(amounts, (QStringList{"1", "2", "3"}));
}

// Lookup is case-sensitive: "sorted" fails although "Sorted" is saved. A name shared by two rows
// is rejected with their count instead of one being picked.
TEST_F(DoFlowRun, CalledFlowsAreFoundByOneExactNameAndGetTheCallersNamespace) {
    // The sort step names no output table here, so its result is called after the task, Task002,
    // and that is the name the namespace prefix is applied to.
    const QString sorted = R"({"tasks":[
        {"id":"a","type":"Open Table","name":"Task001","inputData":"Sales","position":{"x":0,"y":0}},
        {"id":"b","type":"Sort Data","name":"Task002","inputData":"Amount","position":{"x":0,"y":100}}],
        "connections":[{"sourceTaskId":"a","targetTaskId":"b"}]})";
    const std::tuple<const char *, const char *, QString> rows[] = {
        {"f1", "Twice", sorted}, {"f2", "Twice", sorted}, {"f3", "Empty", R"({"tasks":[]})"}, {"f4", "Sorted", sorted}};
    for (const auto &[id, name, json] : rows)
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, flow_json) VALUES (?, ?, ?)", {id, name, json});
    ProjectFlowScriptSource flows;
    const std::pair<QString, QString> failures[] = {
        {" ", "DO FLOW requires a flow name."},
        {"sorted", "DO FLOW flow not found: \"sorted\""},
        {"Twice", "Multiple flows named \"Twice\" (2). Rename duplicates or re-save the Do Flow task."},
        {"Empty", "DO FLOW \"Empty\" contains no tasks."},
    };
    // The failure line after findFlow is reached only when no exception was thrown, so a lookup
    // that wrongly succeeds is reported too.
    for (const auto &[name, message] : failures) {
        try {
            flows.findFlow(manager, name, path);
            ADD_FAILURE() << name.toStdString();
        } catch (const DoFlowLoadFailure &failure) {
            EXPECT_EQ(failure.message(), message);
        }
    }
    // A caller named Task005 turns Task002 into Task005_Task002, which keeps the called flow's
    // tables apart from the caller's. An empty caller name or "Main" adds no prefix.
    const CalledFlow flow = flows.findFlow(manager, "Sorted", path);
    EXPECT_EQ(flow.flowId, "f4");
    EXPECT_TRUE(
        flows.generateScript(manager, flow, "Task005", path).contains("CREATE OR REPLACE TABLE \"Task005_Task002\""));
    for (const QString outer : {"", "Main"})
        EXPECT_TRUE(flows.generateScript(manager, flow, outer, path).contains("CREATE OR REPLACE TABLE \"Task002\""));
}

// Builds the configuration as a JSON array, so order, blank names and duplicates all reach the
// generator as given. An empty list gives an empty array, which is not the same input as an empty
// string.
QString entries(const QList<std::pair<QString, QString>> &pairs) {
    Json list = Json::array();
    for (const auto &[name, value] : pairs)
        list.push_back({{"name", toStd(name)}, {"value", toStd(value)}});
    return dumpJson(list);
}

// Both tasks are in the list whether or not fed is set; fed decides only if the generator is
// handed the upstream task or null.
QString setVariableSql(const QString &config, bool fed, bool adhoc = false, const QString &level = "medium") {
    const QList<GenTask> tasks{
        genTask({.id = "o", .type = TaskType::openTable, .inputData = "T1", .targets = {"s"}}),
        genTask({.id = "s", .type = TaskType::setVariable, .inputData = config, .name = "Task004"}),
    };
    // The source pointer refers into the local list, which has to stay alive and unchanged until
    // the generator returns its text.
    return generateSetVariableSql({tasks[1], fed ? &tasks[0] : nullptr, tasks, level, QString(), adhoc});
}

// The form depends on both name and value. A v name with a plain field, bare or single-quoted,
// becomes a shorthand reading from a table, while other entries become SET VARIABLE. So 'Region'
// is a field for vLabel but text for label, and 'a' || 'b' stays an expression although it starts
// and ends with a quote. A value that is already a whole shorthand replaces the entry's own name
// and table: x disappears and Sales is read instead of T1.
TEST(SetVariableGenerator, OneStatementPerCompleteEntry) {
    struct Case {
        const char *what;
        QList<std::pair<QString, QString>> config;
        bool fed;
        bool adhoc;
        QString expected;
    };
    const Case cases[] = {
        {"flow names are qualified", {{"vLimit", "100"}}, true, false, "SET VARIABLE \"vLimit.Task004\" = 100;\n"},
        {"ad hoc names stay bare", {{"vLimit", "100"}}, true, true, "SET VARIABLE \"vLimit\" = 100;\n"},
        {"trailing semicolons go", {{" vLimit ", " 100 ;; "}}, true, false, "SET VARIABLE \"vLimit.Task004\" = 100;\n"},
        {"a field reads from the upstream table", {{"vTop", "Amount"}}, true, false, "vTop = Amount FROM \"T1\";\n"},
        {"no source task reads the task's own table",
         {{"vTop", "Amount"}},
         false,
         false,
         "vTop = Amount FROM \"Task004\";\n"},
        {"only v names are shorthands",
         {{"limit", "Amount"}},
         true,
         false,
         "SET VARIABLE \"limit.Task004\" = Amount;\n"},
        {"a single-quoted value names a field",
         {{"vLabel", "'Region'"}},
         true,
         false,
         "vLabel = Region FROM \"T1\";\n"},
        {"a single-quoted field with blanks",
         {{"vName", "'First Name'"}},
         true,
         false,
         "vName = \"First Name\" FROM \"T1\";\n"},
        {"a text value of another name stays a value",
         {{"label", "'Region'"}},
         true,
         false,
         "SET VARIABLE \"label.Task004\" = 'Region';\n"},
        {"a whole shorthand keeps its own name",
         {{"x", "vOther = \"Region Name\" FROM Sales"}},
         true,
         false,
         "vOther = \"Region Name\" FROM \"Sales\";\n"},
        {"qualified names are not qualified twice",
         {{"vX.Task002", "'a' || 'b'"}},
         true,
         false,
         "SET VARIABLE \"vX.Task002\" = 'a' || 'b';\n"},
        {"blank entries are left out",
         {{"", "1"}, {"vA", " "}, {"vB", "2"}},
         true,
         false,
         "SET VARIABLE \"vB.Task004\" = 2;\n"},
        {"no entry left",
         {{"", "1"}},
         true,
         false,
         "-- No variable configuration specified\n-- Please configure the variable name and value in the task "
         "settings\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(setVariableSql(entries(c.config), c.fed, c.adhoc), c.expected) << c.what;
    EXPECT_EQ(setVariableSql("", true, false, high),
              "-- Task: Task004 - Set variable\n-- Original source table: T1\n-- No variable configuration specified\n"
              "-- Please configure the variable name and value in the task settings\n");
    // Only the presence of LEAD( is checked, so the rest of the expansion of Fetch may change
    // without failing here.
    EXPECT_TRUE(setVariableSql(entries({{"vNext", "Fetch(Amount, 1, 0)"}}), true).contains("LEAD("));
    EXPECT_EQ(SqlGenerator::generatorFor(TaskType::setVariable), generateSetVariableSql);
}

// The count covers complete entries only: three are configured, one has no name, and the header
// says 2. The shorthand also gets a line of its own naming its source field and table.
TEST(SetVariableGenerator, HighLevelExplainsTheEntries) {
    const QString config = entries({{"vTop", "Amount"}, {"", "x"}, {"vLimit", "100"}});
    EXPECT_EQ(setVariableSql(config, true, false, high),
              "-- Task: Task004 - Set variable\n-- Original source table: T1\n"
              "-- Setting 2 flow variable(s) as name.Task004\n"
              "-- Read later with getvariable(...) in this session (DuckDB 1.1+)\n"
              "-- No output table; values live in session memory only\n"
              "-- Shorthand: vName = FieldName (first row by rowid / grid order)\n"
              "-- vTop \u2190 first \"Amount\" from T1\nvTop = Amount FROM \"T1\";\n"
              "SET VARIABLE \"vLimit.Task004\" = 100;\n");
    EXPECT_TRUE(
        setVariableSql(config, true, true, high).contains("-- Setting 2 session variable(s) (ad-hoc; bare names)\n"));
}

class SetVariableRun : public testing::ProjectFixture {};

// A tracked flow run runs the step under its task's key: the variables are qualified with it, and the
// shorthand takes the field of the table's first row.
TEST_F(SetVariableRun, TheScriptSetsTheVariables) {
    // The first row holds the larger amount and the later name, so 7 and b can come only from row
    // order, not from a minimum or a sort.
    manager.execute("CREATE TABLE T1 AS SELECT * FROM (VALUES (7, 'b'), (5, 'a')) t(Amount, Name)");
    SqlScriptRequest generation;
    // The entries have to run in list order, since vTwice reads the value vTop has just set: 7 * 2
    // gives 14.
    generation.tasks = {
        genTask({.id = "o", .type = TaskType::openTable, .inputData = "T1", .targets = {"s"}, .name = "Task001"}),
        genTask({.id = "s",
                 .type = TaskType::setVariable,
                 .inputData = entries(
                     {{"vTop", "Amount"}, {"vTwice", "getvariable('vTop.Task004') * 2;"}, {"vLabel", "'Name'"}}),
                 .position = {0, 100},
                 .name = "Task004"}),
    };
    generation.projectName = "P";
    ScriptRunRequest request;
    request.script = SqlGenerator::generateSqlCode(generation).text;
    request.source = "Visual Flow";
    request.rootName = "Visual Flow";
    // The shorthand text carries no task suffix, so the key given here is what makes vTop readable
    // as vTop.Task004.
    request.stepId = "Task004";
    const ScriptRunResult result = executeSqlWithStackInterpreter(manager, request);
    ASSERT_FALSE(result.hasError) << result.firstError.value_or("").toStdString();
    // DuckDB variables belong to a session, so they are read back through the same manager that
    // ran the script.
    const ResultRows rows =
        manager.query("SELECT getvariable('vTop.Task004') AS top, getvariable('vTwice.Task004') AS twice, "
                      "getvariable('vLabel.Task004') AS label");
    EXPECT_EQ(rows.first().value("top").toInt(), 7);
    EXPECT_EQ(rows.first().value("twice").toInt(), 14);
    EXPECT_EQ(rows.first().value("label").toString(), "b"); // the field Name of the first row
}

} // namespace
} // namespace kto
