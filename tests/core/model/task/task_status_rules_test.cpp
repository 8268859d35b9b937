#include "model/task/raruzaziz_task.h"
#include "text/json.h"
#include "core/model/task_fixtures.h"

#include <gtest/gtest.h>

using namespace kto;
using kto::test::field;
using kto::test::makeTask;

namespace {

const char *const kAllTypes[] = {"Open Table",
                                 "Do SCRIPT",
                                 "Do Flow",
                                 "External Script",
                                 "Import Data",
                                 "Extract Data",
                                 "Append",
                                 "Sort Data",
                                 "Python",
                                 "Macro",
                                 "Input",
                                 "Output",
                                 "Join Table",
                                 "Find and Replace",
                                 "Export Data",
                                 "Export to Excel",
                                 "Export to Delimited",
                                 "Export to PNG",
                                 "Visualization",
                                 "Count",
                                 "Total",
                                 "Statistics",
                                 "Benford Analysis",
                                 "Duplicates",
                                 "Summarize",
                                 "Sequence",
                                 "Crosstab",
                                 "Cross Tab",
                                 "Sample",
                                 "Running Totals",
                                 "Define Field",
                                 "Cleanse Fields",
                                 "Set Variable",
                                 "Comments",
                                 "Flatten File",
                                 "Unpivot",
                                 "Unique",
                                 "Text to Columns",
                                 "Something Else"};

TEST(SettingsStatus, NewTaskIsIncorrectExceptForTheAlwaysCorrectTypes) {
    for (const char *type : kAllTypes) {
        const QString t = QString::fromLatin1(type);
        const bool always = t == "Do SCRIPT" || t == "Append" || t == "Cleanse Fields";
        EXPECT_EQ(makeTask("1", t).determineSettingsStatus(), always ? "Correct" : "Incorrect") << type;
    }
}

struct SettingsCase {
    const char *label;
    const char *type;
    const char *inputData;
    bool correct;
};

// One row per configuration text; each decides one rule or one edge of a configuration reader.
const SettingsCase kSettingsCases[] = {
    {"open table", "Open Table", "Customers", true},
    {"blank counts as non-empty", "Sort Data", " ", true},
    {"external script blank", "External Script", "  ", false},
    {"external script", "External Script", "run.sh", true},
    {"input blank", "Input", " \t", false},
    {"png", "Export to PNG", "chart", true},
    {"crosstab", "Crosstab", "a|b|c", true},
    {"cross tab spelling", "Cross Tab", "a|b|c", true},
    {"other type", "Something Else", "x", true},
    {"export by text", "Export Data", "excel|out.xlsx", true},
    {"export blank text", "Export to Delimited", "   ", false},
    // Import Data
    {"csv import", "Import Data", "CSV|/data/a.csv", true},
    {"excel without json", "Import Data", "EXCEL", false},
    // Do Flow
    {"flow by plain name", "Do Flow", "Monthly close", true},
    {"flow json with name", "Do Flow", R"({"flow_id":"","flow_name":"Close"})", true},
    {"flow json id as number", "Do Flow", R"({"flowId":7})", true},
    {"flow json empty members", "Do Flow", R"({"flow_id":"  ","flow_name":""})", false},
    {"flow empty object", "Do Flow", "{}", false},
    {"flow bad json is a name", "Do Flow", "{not json", true},
    // Python
    {"python plain plugin key", "Python", "outliers", true},
    {"python no plugin", "Python", R"({"requiredInputs":[]})", false},
    {"python pluginKey fallback", "Python", R"({"pluginKey":"p"})", true},
    {"python required unmapped", "Python", R"({"plugin":"p","required_inputs":["x"]})", false},
    {"python required mapped", "Python", R"({"plugin":"p","required_inputs":["x"],"field_mappings":{"x":["A"]}})",
     true},
    {"python mapping of blanks", "Python", R"({"plugin":"p","requiredInputs":["x"],"mappings":{"x":[" ",""]}})", false},
    {"python number mapping", "Python", R"({"plugin":"p","requiredInputs":["x"],"fieldMappings":{"x":5}})", true},
    {"python null plugin falls back", "Python", R"({"plugin":null,"pluginKey":"k"})", true},
    // Join Table
    {"join keys only", "Join Table", "A|B|INNER|t1|t2||", true},
    {"join fuzzy only", "Join Table",
     R"(|||t1|t2|||JC1|{"mode":"advanced","conditions":[{"left":"N","op":"Fuzzy","right":"M"}]})", false},
    {"join fuzzy and equality", "Join Table",
     R"(|||t1|t2|||JC1|{"mode":"advanced","conditions":[{"left":"N","op":"fuzzy","right":"M"},{"left":"I","op":"=","right":"J"}]})",
     true},
    {"join fuzzy with empty side is dropped", "Join Table",
     R"(|||t1|t2|||JC1|{"conditions":[{"left":" ","op":"Fuzzy","right":"M"}]})", true},
    {"join unreadable condition drops all", "Join Table",
     R"(|||t1|t2|||JC1|{"conditions":[{"left":"N","op":"Fuzzy","right":"M","fuzzy":{"ignoreCase":"yes"}}]})", true},
    {"join marker too early is no marker", "Join Table",
     R"(JC1|{"conditions":[{"left":"N","op":"Fuzzy","right":"M"}]})", true},
    {"join not a join text", "Join Table", "garbage", true},
    // Find and Replace
    {"find replace complete", "Find and Replace",
     R"({"findTaskId":"1","replaceTaskId":"2","findWithinField":"A","findValueField":"B","replaceWithField":"C"})",
     true},
    {"find replace ids as numbers", "Find and Replace",
     R"({"findTaskId":1,"replaceTaskId":2,"findWithinField":"A","findValueField":"B","replaceWithField":"C"})", true},
    {"find replace no replace field", "Find and Replace",
     R"({"findTaskId":"1","replaceTaskId":"2","findWithinField":"A","findValueField":"B"})", false},
    {"find replace append without fields", "Find and Replace",
     R"({"findTaskId":"1","replaceTaskId":"2","findWithinField":"A","findValueField":"B","replaceMode":"append","replaceWithField":"C","appendFields":[" ",null]})",
     false},
    {"find replace append", "Find and Replace",
     R"({"findTaskId":"1","replaceTaskId":"2","findWithinField":"A","findValueField":"B","replaceMode":" APPEND ","appendFields":["X"]})",
     true},
    {"find replace not json", "Find and Replace", "1|2|A|B", false},
    // Unpivot, Unique, Text to Columns
    {"unpivot complete", "Unpivot", "A,B|Q1,Q2|Quarter|Amount", true},
    {"unpivot same names", "Unpivot", "A|Q1|Amount|Amount", false},
    {"unpivot no detail", "Unpivot", " , |Q1|Quarter|Amount", false},
    {"unique keys", "Unique", "Customer,Region|duplicates", true},
    {"unique no keys", "Unique", "|unique", false},
    {"text to columns", "Text to Columns", "Address|_|comma|3||", true},
    {"text to columns count 25", "Text to Columns", "Address|_|comma|25||", false},
    {"text to columns count abc", "Text to Columns", "Address|_|comma|abc||", false},
    {"text to columns placeholder", "Text to Columns", "Address|_|comma|{{vCols}}||", true},
    {"text to columns missing count", "Text to Columns", "Address", true},
    {"text to columns custom empty", "Text to Columns", "Address|_|custom|3||", false},
    {"text to columns custom blank", "Text to Columns", "Address|_|Custom|3|| ", true},
    {"text to columns no source", "Text to Columns", " |_|comma|3||", false},
    // Visualization
    {"viz named", "Visualization", R"({"visualizationName": "Sales"})", true},
    {"viz key any case", "Visualization", R"({"VisualizationNAME":"Sales"})", true},
    {"viz empty name", "Visualization", R"({"visualizationName":"  "})", false},
    {"viz no key", "Visualization", R"({"name":"Sales"})", false},
    // Macro
    {"macro id only", "Macro", R"({"macroCall":{"macroId":"m1"}})", true},
    {"macro blank id", "Macro", R"({"macroCall":{"macroId":"  "}})", false},
    {"macro not an object", "Macro", R"({"macroCall":5})", false},
    {"macro required field unmapped", "Macro",
     R"({"macroCall":{"macroId":"m1","inputFields":[{"displayName":"Customer ID"}]}})", false},
    {"macro required field mapped by suggested name", "Macro",
     R"({"macroCall":{"macroId":"m1","inputFields":[{"displayName":"customer ID"}],"fieldMappings":{"m_CustomerId":"Cust"}}})",
     true},
    {"macro required as text is still required", "Macro",
     R"({"macroCall":{"macroId":"m1","inputFields":[{"internalName":"f","required":"false"}]}})", false},
    {"macro optional field", "Macro",
     R"({"macroCall":{"macroId":"m1","inputFields":[{"internalName":"f","required":false}]}})", true},
    {"macro fixed value satisfies field", "Macro",
     R"({"macroCall":{"macroId":"m1","inputFields":[{"internalName":"f"}],"fieldValues":{"f":"x"}}})", true},
    {"macro spoiled by a numeric display name", "Macro",
     R"({"macroCall":{"macroId":"m1","inputFields":[{"displayName":5,"required":false}]}})", false},
    {"macro parameter default 0 binds", "Macro",
     R"({"macroCall":{"macroId":"m1","inputParameters":[{"internalName":"p","defaultValue":"0"}]}})", true},
    {"macro parameter blank default", "Macro",
     R"({"macroCall":{"macroId":"m1","inputParameters":[{"internalName":"p","defaultValue":"  "}]}})", false},
    {"macro manual value of two quotes is empty", "Macro",
     R"({"macroCall":{"macroId":"m1","inputParameters":[{"internalName":"p"}],"parameters":{"p":{"source":"manual","value":"''"}}}})",
     false},
    {"macro manual value", "Macro",
     R"({"macroCall":{"macroId":"m1","inputParameters":[{"internalName":"p"}],"parameters":{"p":{"value":"'It''s'"}}}})",
     true},
    {"macro variable binding", "Macro",
     R"({"macroCall":{"macroId":"m1","inputParameters":[{"internalName":"p"}],"parameters":{"p":{"source":"VARIABLE","variableName":"vX"}}}})",
     true},
    {"macro source not text spoils", "Macro", R"({"macroCall":{"macroId":"m1","parameters":{"p":{"source":1}}}})",
     false},
    {"macro loop without driver table", "Macro", R"({"macroCall":{"macroId":"m1","loop":{"mode":"everyRow"}}})", false},
    {"macro loop with fixed values skips validation", "Macro",
     R"({"macroCall":{"macroId":"m1","loop":{"mode":"everyRow"},"fieldValues":{"f":"1"}}})", true},
    {"macro loop valid", "Macro",
     R"({"macroCall":{"macroId":"m1","inputFields":[{"internalName":"f"}],"fieldMappings":{"f":"Col"},"loop":{"mode":"EVERY","driverTable":"D","targetInputField":" f ","sourceColumn":"Col"}}})",
     true},
    {"macro loop column not upstream", "Macro",
     R"({"macroCall":{"macroId":"m1","inputFields":[{"internalName":"f"}],"fieldMappings":{"f":"Col"},"loop":{"mode":"distinct","driverTable":"D","targetInputField":"f","sourceColumn":"Other"}}})",
     false},
    {"macro mode with a blank is none", "Macro", R"({"macroCall":{"macroId":"m1","loop":{"mode":"every row"}}})", true},
};

TEST(SettingsStatus, RulesByTypeAndConfiguration) {
    for (const SettingsCase &c : kSettingsCases) {
        RaruzazizTask task = makeTask("1", c.type, {}, QString::fromUtf8(c.inputData));
        EXPECT_EQ(task.determineSettingsStatus(), c.correct ? "Correct" : "Incorrect") << c.label;
        task.updateSettingsStatus();
        EXPECT_EQ(task.settingsStatus, c.correct ? "Correct" : "Incorrect") << c.label;
    }
}

TEST(SettingsStatus, RulesThatReadOtherFields) {
    RaruzazizTask extract = makeTask("1", "Extract Data");
    extract.filter = "Amount > 0";
    EXPECT_EQ(extract.determineSettingsStatus(), "Correct");

    RaruzazizTask exportTask = makeTask("2", "Export to Excel");
    exportTask.exportFilename = "out.xlsx";
    EXPECT_EQ(exportTask.determineSettingsStatus(), "Correct");

    RaruzazizTask other = makeTask("3", "Something Else");
    other.exportFilename = "x";
    EXPECT_EQ(other.determineSettingsStatus(), "Correct");

    RaruzazizTask output = makeTask("4", "Output");
    EXPECT_EQ(output.determineSettingsStatus(), "Incorrect");
    output.inputConnections = {"9"};
    EXPECT_EQ(output.determineSettingsStatus(), "Correct");
    output.inputConnections.clear();
    output.setOutputFields({field("X", "Ignore")});
    EXPECT_EQ(output.determineSettingsStatus(), "Correct");

    struct Import {
        const char *kind;
        std::optional<QString> RaruzazizTask::*json;
    };
    const Import imports[] = {{"PRINT_REPORT", &RaruzazizTask::printReportJson},
                              {"EXCEL", &RaruzazizTask::excelImportJson},
                              {"REST_API", &RaruzazizTask::restApiImportJson},
                              {"JSON", &RaruzazizTask::jsonImportJson},
                              {"GOOGLE_SHEETS", &RaruzazizTask::googleSheetsImportJson}};
    for (const Import &import : imports) {
        RaruzazizTask task = makeTask("5", "Import Data", {}, import.kind);
        task.*import.json = QStringLiteral("  ");
        EXPECT_EQ(task.determineSettingsStatus(), "Incorrect") << import.kind;
        task.*import.json = QStringLiteral("{\"tableName\":\"t\"}");
        EXPECT_EQ(task.determineSettingsStatus(), "Correct") << import.kind;
    }
}

TEST(FieldPropagationStatus, RulesByType) {
    // Each type with: no fields at all, input fields only, input and output fields.
    struct Case {
        const char *type;
        bool bare, withInput, withBoth;
    };
    const Case cases[] = {
        {"Extract Data", false, true, true},    {"Cross Tab", false, true, true},
        {"Crosstab", false, true, true},        {"Python", false, true, true},
        {"Do SCRIPT", true, true, true},        {"Do Flow", true, true, true},
        {"External Script", true, true, true},  {"Import Data", false, false, true},
        {"Input", false, false, true},          {"Output", false, false, true},
        {"Something Else", false, false, true}, {"Join Table", true, true, true},
        {"Find and Replace", true, true, true}, {"Open Table", false, false, false},
        {"Export to PNG", false, false, false}, {"Set Variable", true, true, true},
        {"Macro", false, false, false},
    };
    for (const Case &c : cases) {
        RaruzazizTask task = makeTask("1", c.type);
        EXPECT_EQ(task.determineFieldPropagationStatus() == "Complete", c.bare) << c.type << " bare";
        task.addInputFieldList({field("A")});
        EXPECT_EQ(task.determineFieldPropagationStatus() == "Complete", c.withInput) << c.type << " input";
        task.setOutputFields({field("A")});
        EXPECT_EQ(task.determineFieldPropagationStatus() == "Complete", c.withBoth) << c.type << " both";
    }
}

TEST(FieldPropagationStatus, RulesThatReadConnectionsConfigurationAndPendingChanges) {
    RaruzazizTask setVariable = makeTask("1", "Set Variable");
    setVariable.inputConnections = {"0"};
    EXPECT_EQ(setVariable.determineFieldPropagationStatus(), "Needs attention");
    setVariable.addInputFieldList({field("A")});
    EXPECT_EQ(setVariable.determineFieldPropagationStatus(), "Complete");

    // An Export to PNG needs its input and a path that names its folder, as the exports of data do.
    RaruzazizTask png = makeTask("2", "Export to PNG");
    png.inputConnections = {"0"};
    EXPECT_EQ(png.determineFieldPropagationStatus(), "Needs attention");
    png.inputData = "chart.png||datetime|";
    EXPECT_EQ(png.determineFieldPropagationStatus(), "Needs attention");
    png.inputData = "/reports/chart.png||datetime|";
    EXPECT_EQ(png.determineFieldPropagationStatus(), "Complete");

    RaruzazizTask open = makeTask("3", "Open Table", {}, "Customers");
    EXPECT_EQ(open.determineFieldPropagationStatus(), "Complete");

    RaruzazizTask join = makeTask("4", "Join Table");
    join.incomingComparisonFields.insert("0", {field("New")});
    join.addInputFieldList({field("A")});
    join.setOutputFields({field("A")});
    EXPECT_EQ(join.determineFieldPropagationStatus(), "Needs attention");

    // A macro needs only its id for the field flow, not a runnable configuration.
    RaruzazizTask macro = makeTask("5", "Macro", {}, R"({"macroCall":{"macroId":" m1 ","loop":{"mode":"every"}}})");
    EXPECT_EQ(macro.determineFieldPropagationStatus(), "Complete");
    EXPECT_EQ(macro.determineSettingsStatus(), "Incorrect");
}

TEST(TaskConfiguration, BaseEntriesAndTheTypesDecodedHere) {
    RaruzazizTask extract = makeTask("1", "Extract Data", {}, "A, ,B ,");
    extract.filter = "x > 1";
    extract.outputTableName = "Task001";
    EXPECT_EQ(extract.getTaskConfiguration(),
              Json::parse(R"({"inputData":"A, ,B ,","filter":"x > 1","exportFilename":"","outputTableName":"Task001",
                              "selectedFields":["A","B "],"selectSpecificFields":true})"));
    EXPECT_EQ(makeTask("1", "Extract Data").getTaskConfiguration()["selectSpecificFields"], false);

    EXPECT_EQ(makeTask("1", "Duplicates", {}, "A,B|C").getTaskConfiguration()["duplicateDetectionFields"],
              Json::parse(R"(["A","B"])"));
    EXPECT_EQ(makeTask("1", "Duplicates", {}, "A,B|C").getTaskConfiguration()["additionalFields"],
              Json::parse(R"(["C"])"));
    EXPECT_FALSE(makeTask("1", "Duplicates", {}, "A,B").getTaskConfiguration().contains("duplicateDetectionFields"));
    EXPECT_EQ(makeTask("1", "Total", {}, " A , ,B").getTaskConfiguration()["totalFields"], Json::parse(R"(["A","B"])"));
    EXPECT_EQ(makeTask("1", "Total").getTaskConfiguration()["totalFields"], Json::array());
    EXPECT_EQ(makeTask("1", "Statistics", {}, "  Amount ").getTaskConfiguration()["statisticsField"], "Amount");
    EXPECT_EQ(makeTask("1", "Input", {}, "x").getTaskConfiguration().size(), 4u);
}

} // namespace
