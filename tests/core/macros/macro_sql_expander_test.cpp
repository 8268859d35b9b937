/*
 * Checks the pieces from which a macro call is expanded into SQL: literals, variable bindings, the
 * table bound to the macro's input, filter rewriting, the public result columns, and the names and
 * order of the inner tasks. Most tests start from the same call and add mappings or fixed values
 * to steer it into one branch. Parameters travel as SQL variables and input fields as table
 * columns, so the two have separate literal rules. Inner names get a namespace prefix, which sets
 * apart the tables of different calls. Expected SQL is compared as exact text, spaces and line
 * breaks included.
 */
#include "macros/macro_sql_expander.h"
#include "sqlgen/small_step_generators.h"
#include "sqlgen/task_sql_context.h"

#include <gtest/gtest.h>

using namespace kto;
using GenTask = generator::RaruzazizTask;

namespace {

// Its four parameters cover four outcomes: a manual value, a default without a binding, a
// variable, and a variable with a blank name that counts as unbound. No field is mapped, so each
// test adds the mappings it needs.
MacroCallingConfig regionCall() {
    MacroCallingConfig config;
    config.macroId = "m1";
    config.inputFields = {MacroInputFieldDef{.displayName = "Region", .internalName = "m_Region"},
                          MacroInputFieldDef{.displayName = "Amount", .dataType = "Number", .internalName = "m_Amount"},
                          MacroInputFieldDef{.displayName = "Code", .internalName = "m_Code"}};
    config.inputParameters = {
        MacroParameterDef{.displayName = "Min", .dataType = "Number", .internalName = "m_Min"},
        MacroParameterDef{.displayName = "Flag", .dataType = "Boolean", .defaultValue = "0", .internalName = "m_Flag"},
        MacroParameterDef{.displayName = "From var", .internalName = "m_Var"},
        MacroParameterDef{.displayName = "Unbound", .internalName = "m_None"}};
    config.parameters.insert("m_Min", {MacroParamValueSource::manual, "'12.5'", std::nullopt});
    config.parameters.insert("m_Var", {MacroParamValueSource::variable, "", " v'X "});
    config.parameters.insert("m_None", {MacroParamValueSource::variable, "", "  "});
    return config;
}

} // namespace

TEST(MacroSqlExpander, LiteralsForParametersAndFields) {
    struct Case {
        QString value, type, parameter, field;
    };
    // The two literal rules differ on purpose-made values. A parameter sheds typed quotes, so
    // '12.5' becomes the number 12.5, while a field keeps them as data and doubles them. Blank
    // text is an empty string for a parameter and NULL for a field. "1,5" is no number and stays
    // quoted in both.
    for (const Case &c : {Case{"'12.5'", "Number", "12.5", "'''12.5'''"}, Case{"1,5", "Number", "'1,5'", "'1,5'"},
                          Case{"Yes", "Boolean", "'Yes'", "'Yes'"}, Case{"0", "Boolean", "FALSE", "FALSE"},
                          Case{"7", "Boolean", "7", "'7'"}, Case{" ", "Text", "''", "NULL"},
                          Case{"it's", "Text", "'it''s'", "'it''s'"}, Case{"-3", "integer", "-3", "-3"}}) {
        EXPECT_EQ(MacroSqlExpander::_sqlLiteral(c.value, c.type), c.parameter) << c.value.toStdString();
        EXPECT_EQ(MacroSqlExpander::_sqlLiteralForField(c.value, c.type), c.field) << c.value.toStdString();
    }
}

TEST(MacroSqlExpander, BindsParametersLoopValueAndInput) {
    MacroCallingConfig config = regionCall();
    // m_Flag takes its default "0", which a Boolean turns into FALSE. The variable name is trimmed
    // and its quote doubled. m_None gets no statement, since its variable name is blank.
    EXPECT_EQ(MacroSqlExpander::_parameterBindSql(config), "-- Macro parameter bindings\n"
                                                           "SET VARIABLE \"m_Min\" = 12.5;\n"
                                                           "SET VARIABLE \"m_Flag\" = FALSE;\n"
                                                           "SET VARIABLE \"m_Var\" = getvariable('v''X');\n");
    EXPECT_EQ(MacroSqlExpander::_loopVariableBindSql(config), "");
    // m_Other is not among the declared fields, so it has no numeric type and its value 7 is
    // written as text.
    config.loopValueField = "m_Other";
    config.fieldValues.insert("m_Other", "7");
    EXPECT_EQ(
        MacroSqlExpander::_loopVariableBindSql(config),
        "-- Macro loop: SET VARIABLE vMacroLoopValue from Input m_Other\nSET VARIABLE \"vMacroLoopValue\" = '7';\n");

    // One source column feeds two fields, m_Code stays unmapped and "extra" is not declared. The
    // result holds all of them: the unmapped field as NULL and the undeclared one after the
    // declared ones. Mapped source columns leave the star, with "Region" excluded once although it
    // is used twice.
    MacroCallingConfig mapped = regionCall();
    mapped.fieldMappings.insert("m_Region", "Region");
    mapped.fieldMappings.insert("m_Amount", "Region");
    mapped.fieldMappings.insert("extra", "Note");
    EXPECT_EQ(
        MacroSqlExpander::_bindInputFromParentTable(mapped, "In", "Sales"),
        "-- Macro Input bind → In (all rows from Sales)\nCREATE OR REPLACE TABLE \"In\" AS\n"
        "SELECT \"Region\" AS \"m_Region\", \"Region\" AS \"m_Amount\", NULL AS \"m_Code\", \"Note\" AS \"extra\", "
        "* EXCLUDE (\"Region\", \"Note\") FROM \"Sales\";\n");
    // When each field maps to a column of the same name there is nothing to rename, and the
    // statement shrinks to a plain copy. The section() call cuts off the leading comment line.
    MacroCallingConfig same;
    same.inputFields = {MacroInputFieldDef{.internalName = "A"}};
    same.fieldMappings.insert("A", "A");
    EXPECT_EQ(MacroSqlExpander::_bindInputFromParentTable(same, "In", "Sales").section('\n', 1),
              "CREATE OR REPLACE TABLE \"In\" AS SELECT * FROM \"Sales\";\n");

    // With neither a parent table nor fixed values, the condition 1=0 produces a table that has
    // the columns but no rows, so inner tasks can still refer to them.
    EXPECT_EQ(
        MacroSqlExpander::_inputBindSql(regionCall(), "NS_Task001", QString()),
        "-- Macro Input bind → NS_Task001\nCREATE OR REPLACE TABLE \"NS_Task001\" AS SELECT NULL AS \"m_Region\", "
        "NULL AS \"m_Amount\", NULL AS \"m_Code\" WHERE 1=0;\n");
    // Fixed values give one row instead of none. A mapped field appears a second time under its
    // source name, so 5 is found as both "m_Amount" and "Amt". The undeclared "loose" is added as
    // text.
    MacroCallingConfig fixed = regionCall();
    fixed.fieldValues.insert("m_Amount", "5");
    fixed.fieldValues.insert("loose", "x");
    fixed.fieldMappings.insert("m_Amount", "Amt");
    EXPECT_EQ(
        MacroSqlExpander::_inputBindSql(fixed, "NS_Task001", QString()).section('\n', 1),
        "CREATE OR REPLACE TABLE \"NS_Task001\" AS\nSELECT NULL AS \"m_Region\", 5 AS \"m_Amount\", 5 AS \"Amt\", "
        "NULL AS \"m_Code\", 'x' AS \"loose\";\n");
}

TEST(MacroSqlExpander, FilterRewriteAndPublicResultColumns) {
    MacroCallingConfig config = regionCall();
    config.inputParameters.append(MacroParameterDef{.displayName = "Region name", .internalName = "m_RegionName"});
    // Quotes and spaces come off before the value is compared with the filter, which leaves West.
    config.parameters.insert("m_RegionName", {MacroParamValueSource::manual, " 'West' ", std::nullopt});
    // Three rewrites meet here. A literal equal to a parameter's value becomes that parameter's
    // variable, so 'West' turns into m_RegionName. Placeholders are found by internal or by
    // display name, and one bound to a variable reads that variable directly. The unbound
    // {{m_None}} stays as written.
    EXPECT_EQ(
        MacroSqlExpander::_rewriteMacroInnerFilter(
            "Region = 'West' OR Region = {{m_RegionName}} OR Amount > {{Min}} OR v = {{From var}} OR x = {{m_None}} "
            "OR k = {{vMacroLoopValue}}",
            config),
        "Region = getvariable('m_RegionName') OR Region = getvariable('m_RegionName') OR Amount > getvariable('m_Min') "
        "OR v = getvariable('v''X') OR x = {{m_None}} OR k = getvariable('vMacroLoopValue')");

    MacroCallingConfig mapped = regionCall();
    mapped.fieldMappings.insert("m_Region", "Region");
    // This key differs from the previous one only in case, so it adds no second column.
    mapped.fieldMappings.insert("M_REGION", "Dup");
    // All input fields are removed from the star, and the mapped one returns under the column name
    // the caller knows.
    EXPECT_EQ(MacroSqlExpander::_publicResultSelectList(mapped),
              "* EXCLUDE (\"m_Region\", \"m_Amount\", \"m_Code\"), \"m_Region\" AS \"Region\"");
    EXPECT_EQ(MacroSqlExpander::_publicResultSelectList(MacroCallingConfig{}), "*");

    // No output name is given, so "Total" is derived from "m_Total" and the internal column is
    // excluded from the star.
    const GenTask output({.id = "o",
                          .inputData = R"({"macroOutput": {"fields": [{"sourceField": "m_Total"}]}})",
                          .name = "Out",
                          .type = TaskType::macroOutput});
    const GenTask source({.id = "s", .name = "Src", .type = TaskType::extractData});
    const QList<GenTask> tasks{source, output};
    EXPECT_TRUE(generateMacroOutputSqlStub({output, &source, tasks, "none", ""})
                    .contains("SELECT * EXCLUDE (\"m_Total\"), \"m_Total\" AS \"Total\" FROM \"Src\";"));
}

TEST(MacroSqlExpander, InnerFlowNamesOrderAndNamespaces) {
    // The list is deliberately out of order: "late" comes first but must run before "ex". One
    // connection points to a task that does not exist, one task has an unknown type and no name,
    // and the Comments entry is no step at all, so five entries give four tasks.
    const QString flow = R"({"tasks": [
        {"id": "late", "type": "Sort Data", "name": "Task004", "position": {"x": 50, "y": 0}},
        {"id": "in", "type": "Input", "name": " Task001 ", "position": {"dx": 0, "dy": 0}},
        {"id": "ex", "type": "Extract Data", "name": "NS_Task002", "outputTableName": "Summary", "position": {"x": 0, "y": 10}},
        {"id": "ty", "type": "No such type", "outputFieldList": [{"name": 3}]},
        {"type": "Comments"}],
        "connections": [{"sourceTaskId": "in", "targetTaskId": "ex"}, {"sourceTaskId": "ex", "targetTaskId": "gone"},
                        {"sourceTaskId": "late", "targetTaskId": "ex"}]})";
    const QList<GenTask> tasks = MacroSqlExpander::_parseMacroFlow(flow, "NS");
    ASSERT_EQ(tasks.size(), 4);
    EXPECT_EQ(tasks[1].name, "NS_Task001");
    EXPECT_EQ(tasks[1].type, TaskType::macroInput);
    EXPECT_EQ(tasks[2].name, "NS_Task002");            // not prefixed twice
    EXPECT_EQ(tasks[2].outputTableName, "NS_Summary"); // custom names live in the namespace too
    // A task without a name gets the stem "Task", and an unknown type is read as an open table
    // step instead of failing the flow.
    EXPECT_EQ(tasks[3].name, "NS_Task");
    EXPECT_EQ(tasks[3].type, TaskType::openTable);
    QStringList order;
    for (const GenTask &task : MacroSqlExpander::_topoSort(tasks))
        order << task.id;
    EXPECT_EQ(order, QStringList({"in", "ty", "late", "ex"}));            // higher first, then left to right
    // Flow order means the order of the tasks, not of the connections: "late" is at index 0 and
    // "in" at index 1, so "in" wins although the connection from "late" is written last.
    EXPECT_EQ(MacroSqlExpander::_dependencyMap(tasks).value("ex"), "in"); // the last source in flow order
    // Broken flow text throws here, unlike the contract loader, which returns empty contracts for
    // it.
    EXPECT_THROW(MacroSqlExpander::_parseMacroFlow("{bad", "NS"), std::exception);

    const GenTask byDefault({.id = "t", .name = "Task007", .type = TaskType::macro});
    const GenTask named({.id = "t", .name = "Sales by region", .type = TaskType::macro});
    const GenTask blank(
        {.id = "", .inputData = R"({"macroCall": {"macroId": "x-1"}})", .name = " ", .type = TaskType::macro});
    // A default task name serves as the prefix unchanged. Other names get "M_" and underscores for
    // unsuitable characters, and with both name and id empty the macro id is used, "x-1" becoming
    // "x_1".
    EXPECT_EQ(MacroSqlExpander::namespacePrefix(byDefault, std::nullopt), "Task007");
    EXPECT_EQ(MacroSqlExpander::namespacePrefix(named, std::nullopt), "M_Sales_by_region");
    EXPECT_EQ(MacroSqlExpander::namespacePrefix(blank, std::nullopt), "M_x_1");
    // For a loop pass the number and the cleaned loop value are appended, and even a default name
    // now gets "M_". The value part is cut to 32 characters, as the 40 letters below show; the
    // number still separates passes whose values are cut to the same text.
    EXPECT_EQ(MacroSqlExpander::namespacePrefix(byDefault, "A/B", 2), "M_Task007_2_A_B");
    EXPECT_EQ(MacroSqlExpander::namespacePrefix(named, QString(40, 'z'), 3), "M_Sales_by_region_3_" + QString(32, 'z'));
}
