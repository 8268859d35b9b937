#include "alteryx_test_support.h"
#include "model/codecs/cleanse_fields_config.h"
#include "model/codecs/find_replace_config.h"
#include "model/codecs/join_table_config.h"
#include "model/codecs/text_to_columns_config.h"

#include <gtest/gtest.h>

using namespace kto;
using test::inputOf;
using test::rowOf;
using test::taskOf;
using Outcome = AlteryxImportOutcome;

TEST(AlteryxToolMappings, RowToolsBecomeTheirTasks) {
    const AlteryxToKtoResult result = test::convertFixture("row_tools.yxmd");
    const struct {
        const char *task, *type, *inputData;
        Outcome outcome;
    } expected[] = {
        {"Task002", "Extract Data", "", Outcome::mappedDirect},
        {"Task003", "Sort Data", "Order_Date DESC EMPTYLOW,Sales ASC EMPTYLOW", Outcome::mappedDirect},
        {"Task004", "Unique", "Region,Cust_ID|unique|input", Outcome::mappedDirect},
        {"Task005", "Summarize", "Region|Sales,Qty,Sales:avg||1", Outcome::mappedDirect},
        {"Task006", "Append", "Alteryx Union (ByName): Combine months", Outcome::needsAttention},
        {"Task008", "Sort Data", "Imported from Alteryx Sort — configure fields in KTO.", Outcome::needsAttention},
    };
    for (const auto &row : expected) {
        const Json task = taskOf(result, row.task);
        EXPECT_EQ(jsonString(task, "type"), row.type) << row.task;
        EXPECT_EQ(jsonString(task, "inputData"), row.inputData) << row.task;
        EXPECT_EQ(rowOf(result, QString(row.task).right(1))->outcome, row.outcome) << row.task;
    }
    EXPECT_EQ(jsonString(taskOf(result, "Task002"), "filter"), "Sales > 100 AND Region != 'West'");
    // The False output gives the other rows, from a task of its own.
    EXPECT_EQ(jsonString(taskOf(result, "Task002_False"), "filter"), "(Sales > 100 AND Region != 'West') IS NOT TRUE");
    EXPECT_EQ(rowOf(result, "2")->note,
              "Its False output is Task002_False: the rows for which the condition is not true, an empty value "
              "included.");
    // Unique and Summarize add a column of their own, which a selection after them leaves out.
    EXPECT_EQ(rowOf(result, "4")->note, "Unique → Unique (Unique Only) from Alteryx Unique port. Task004_Fields keeps "
                                        "the tool's columns (Region, Sales), without the UniqueStatus column KTO adds.")
        << rowOf(result, "4")->note.toStdString();
    // Summarize names its columns after their fields (Sales twice: after field and method); a rename after it
    // gives them the workflow's names.
    EXPECT_EQ(rowOf(result, "5")->note, "The workflow's output names are given by Task005_Names (Sales_sum as "
                                        "Sum_Sales, Qty as Sum_Qty, Sales_avg as Avg_Sales). Task005_Names_Fields "
                                        "keeps the tool's columns (Region, Sum_Sales, Sum_Qty, Avg_Sales), without "
                                        "the record count column KTO adds.")
        << rowOf(result, "5")->note.toStdString();
    EXPECT_EQ(jsonString(taskOf(result, "Task005_Names"), "type"), "Cleanse Fields");
    // Split to Rows gives rows no task gives, and 50 columns are more than a task gives: the step stops the run,
    // naming both settings as the file writes them, and the comma of the tool's own element where the task
    // would split at the tab of the other.
    const QString settings = "`<Delimeters value=\",\">`, `<NumFields>50</NumFields>`, `<SplitToRows value=\"True\">`";
    EXPECT_EQ(jsonString(taskOf(result, "Task007"), "type"), "Comments");
    EXPECT_TRUE(inputOf(result, "Task007").endsWith("its settings " + settings + " are not converted"))
        << inputOf(result, "Task007").toStdString();
    EXPECT_EQ(rowOf(result, "7")->outcome, Outcome::needsAttention);
    EXPECT_EQ(rowOf(result, "7")->note,
              "Not converted: " + settings + " — a run stops at Task007 until the step is rebuilt in KTO.");
    // The True output into the Sort and the False output into the Union each bring their own rows.
    EXPECT_EQ(test::connectionsOf(result).count("Task002>Task003"), 1);
    EXPECT_EQ(test::connectionsOf(result).count("Task002_False>Task006"), 1);
    EXPECT_EQ(test::connectionsOf(result).count("Task002_False>Task003"), 0);
}

// Two connections into an input that takes one: the tool's task stops the run, naming the tool and the input;
// a Union's input takes both.
TEST(AlteryxToolMappings, AnInputReachedByTwoConnectionsStopsItsToolButNotAUnion) {
    const AlteryxToKtoResult result = test::convertFixture("input_fed_twice.yxmd");
    EXPECT_EQ(jsonString(taskOf(result, "Task003"), "type"), "Comments");
    EXPECT_TRUE(inputOf(result, "Task003")
                    .endsWith("its input Input, which takes one connection and is reached by 2 "
                              "(from tool 1, tool 2): which rows it reads cannot be told"))
        << inputOf(result, "Task003").toStdString();
    EXPECT_EQ(rowOf(result, "3")->outcome, Outcome::needsAttention);
    EXPECT_EQ(jsonString(taskOf(result, "Task004"), "type"), "Append");
    EXPECT_FALSE(rowOf(result, "4")->note.contains("reached by")) << rowOf(result, "4")->note.toStdString();
    // A Unique fed twice stops at its own task, not at the selection of its columns after it.
    const AlteryxToKtoResult unique = AlteryxToKtoWorkflowConverter::convertXml(
        test::alteryxFixture("input_fed_twice.yxmd")
            .replace("AlteryxBasePluginsGui.Sort.Sort", "AlteryxBasePluginsGui.Unique.Unique")
            .replace("</SortInfo></Configuration>", "</SortInfo></Configuration><MetaInfo connection=\"Unique\">"
                                                    "<RecordInfo><Field name=\"Name\" type=\"V_String\"/>"
                                                    "</RecordInfo></MetaInfo>"),
        "Fixture");
    EXPECT_EQ(jsonString(taskOf(unique, "Task003"), "type"), "Comments");
    EXPECT_EQ(jsonString(taskOf(unique, "Task003_Fields"), "type"), "Extract Data");
}

// A Filter or Unique with one output used keeps its one task, set to that output's rows; with both used, the
// second output gets a task of its own, fed by the same input. Each Unique output keeps the input's fields
// alone, without the task's UniqueStatus, and stops the run where they are not known.
TEST(AlteryxToolMappings, EachUsedOutputOfAFilterOrUniqueGivesItsOwnRows) {
    const QString filter = "AlteryxBasePluginsGui.Filter.Filter";
    const QString unique = "AlteryxBasePluginsGui.Unique.Unique";
    const QString keyAndAmount = "<Configuration><Fields><Field name=\"Key\"/><Field name=\"Amount\"/></Fields>"
                                 "<Data><r><c>a</c><c>1</c></r></Data></Configuration>";
    const struct {
        QString plugin;
        QString configuration;
        QStringList outputs;                      // into tools 3 and 4
        QList<std::pair<QString, QString>> tasks; // id and its filter (Filter) or configuration (Unique)
        QStringList connections;
    } cases[] = {
        {filter,
         "<Expression>[Age] &gt; 25</Expression>",
         {"True"},
         {{"Task002", "Age > 25"}},
         {"Task001>Task002", "Task002>Task003"}},
        {filter,
         "<Expression>[Age] &gt; 25</Expression>",
         {"F"},
         {{"Task002", "(Age > 25) IS NOT TRUE"}},
         {"Task001>Task002", "Task002>Task003"}},
        {filter,
         "<Expression>[Age] &gt; 25</Expression>",
         {"True", "False"},
         {{"Task002", "Age > 25"}, {"Task002_False", "(Age > 25) IS NOT TRUE"}},
         {"Task001>Task002", "Task001>Task002_False", "Task002>Task003", "Task002_False>Task004"}},
        {unique,
         "<UniqueFields><Field field=\"Key\"/></UniqueFields>",
         {"Duplicates"},
         {{"Task002", "Key|duplicates|input"}, {"Task002_Fields", "Key,Amount"}},
         {"Task001>Task002", "Task002_Fields>Task003", "Task002>Task002_Fields"}},
        {unique,
         "<UniqueFields><Field field=\"Key\"/></UniqueFields>",
         {"U", "D"},
         {{"Task002", "Key|unique|input"},
          {"Task002_Duplicates", "Key|duplicates|input"},
          {"Task002_Fields", "Key,Amount"},
          {"Task002_Duplicates_Fields", "Key,Amount"}},
         {"Task001>Task002", "Task001>Task002_Duplicates", "Task002_Fields>Task003",
          "Task002_Duplicates_Fields>Task004", "Task002>Task002_Fields",
          "Task002_Duplicates>Task002_Duplicates_Fields"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.outputs.join(',').toStdString());
        QString connections = test::connection("1", "2");
        for (qsizetype i = 0; i < c.outputs.size(); ++i)
            connections += test::connection("2", QString::number(3 + i), c.outputs[i]);
        const AlteryxToKtoResult result = AlteryxToKtoWorkflowConverter::convertXml(
            test::workflow(test::tool("1", "AlteryxBasePluginsGui.TextInput.TextInput", keyAndAmount) +
                               test::tool("2", c.plugin, "<Configuration>" + c.configuration + "</Configuration>") +
                               test::tool("3", "AlteryxBasePluginsGui.Sort.Sort") +
                               test::tool("4", "AlteryxBasePluginsGui.Sort.Sort"),
                           connections),
            "O");
        EXPECT_EQ(result.flowJson["tasks"].size(), 3 + c.tasks.size());
        for (const auto &[id, setting] : c.tasks)
            EXPECT_EQ(jsonString(taskOf(result, id), c.plugin == filter ? "filter" : "inputData"), setting)
                << id.toStdString();
        EXPECT_EQ(test::connectionsOf(result), c.connections);
    }
    // An input whose fields nothing lists: the step cannot leave out the task's own column, and says so.
    const AlteryxToKtoResult unlisted = AlteryxToKtoWorkflowConverter::convertXml(
        test::workflow(test::tool("1", "AlteryxBasePluginsGui.TextInput.TextInput") +
                           test::tool("2", unique,
                                      "<Configuration><UniqueFields><Field field=\"Key\"/></UniqueFields>"
                                      "</Configuration>") +
                           test::tool("3", "AlteryxBasePluginsGui.Sort.Sort"),
                       test::connection("1", "2") + test::connection("2", "3", "Unique")),
        "O");
    EXPECT_EQ(jsonString(taskOf(unlisted, "Task002"), "type"), "Unique");
    EXPECT_EQ(rowOf(unlisted, "2")->outcome, Outcome::needsAttention);
    EXPECT_TRUE(rowOf(unlisted, "2")
                    ->note.endsWith("Its output's fields are not listed, so the UniqueStatus column "
                                    "KTO adds stays in the rows of Task002 — leave it out with an "
                                    "Extract of the other fields before an output writes it."))
        << rowOf(unlisted, "2")->note.toStdString();
}

// A Join's Left output keeps the fields its left input has, a formula's field among them.
TEST(AlteryxToolMappings, AnUnjoinedOutputKeepsItsSidesFieldsThroughAFormula) {
    const QString fields = "<Configuration><Fields><Field name=\"ID\"/><Field name=\"Name\"/></Fields>"
                           "<Data><r><c>1</c><c>Ann</c></r></Data></Configuration>";
    const AlteryxToKtoResult result = AlteryxToKtoWorkflowConverter::convertXml(
        test::workflow(test::tool("1", "AlteryxBasePluginsGui.TextInput.TextInput", fields) +
                           test::tool("2", "AlteryxBasePluginsGui.Formula.Formula",
                                      "<Configuration><FormulaFields><FormulaField field=\"Extra\" "
                                      "expression=\"[ID] * 2\"/></FormulaFields></Configuration>") +
                           test::tool("3", "AlteryxBasePluginsGui.TextInput.TextInput", fields) +
                           test::tool("4", "AlteryxBasePluginsGui.Join.Join",
                                      "<Configuration><JoinInfo connection=\"Left\"><Field field=\"ID\"/></JoinInfo>"
                                      "<JoinInfo connection=\"Right\"><Field field=\"ID\"/></JoinInfo>"
                                      "</Configuration>") +
                           test::tool("5", "AlteryxBasePluginsGui.Sort.Sort"),
                       test::connection("1", "2") + test::connection("2", "4", "Output", "Left") +
                           test::connection("3", "4", "Output", "Right") + test::connection("4", "5", "Left")),
        "F");
    EXPECT_EQ(inputOf(result, "Task004_Left"), "ID,Name,Extra");
    EXPECT_EQ(jsonString(taskOf(result, "Task004_Left"), "filter"), "\"ID2\" IS NULL");
    EXPECT_EQ(JoinTableConfig::parse(inputOf(result, "Task004_Left_Match"))->primaryTaskId(), "Task002");
}

// Every action Summarize has an equal for is mapped with its method; an action without one makes the step a
// stand-in that stops the run, naming it. A grand total without a group field is one of them.
TEST(AlteryxToolMappings, SummarizeMapsEveryActionItHasAnEqualForAndStopsAtTheRest) {
    const struct {
        const char *fields;
        const char *inputData; // of the Summarize task, or empty when the step is a stand-in
        Outcome outcome;
        const char *note;
    } cases[] = {
        {"<SummarizeField action=\"GroupBy\" field=\"Region\"/><SummarizeField field=\"Amount\" action=\"Avg\"/>"
         "<SummarizeField field=\"Amount\" action=\"Max\"/><SummarizeField field=\"Id\" action=\"CountNonNull\"/>"
         "<SummarizeField field=\"Id\" action=\"Count\"/><SummarizeField field=\"Id\" action=\"CountDistinct\"/>",
         "Region|Amount:avg,Amount:max,Id:count,Id:countall,Id:countdistinct||1", Outcome::mappedDirect,
         "Task001_Fields keeps the tool's columns (Region, Amount_avg, Amount_max, Id_count, Id_countall, "
         "Id_countdistinct), without the record count column KTO adds."},
        {"<SummarizeField field=\"Amount\" action=\"Sum\"/>", "|Amount||0", Outcome::mappedDirect, "Nothing to do."},
        // A separator or a percentage keeps its token apart.
        {"<SummarizeField field=\"Name\" action=\"Concat\"><Separator>, </Separator></SummarizeField>"
         "<SummarizeField field=\"Amount\" action=\"Percentile\"><Percentile>90</Percentile></SummarizeField>",
         "|Name:concat:%2C%20;Amount:percentile:90||0", Outcome::mappedDirect, "Nothing to do."},
        {"<SummarizeField field=\"Amount\" action=\"Percentile\"/>", "", Outcome::needsAttention,
         "Not computed: Percentile of Amount without a percentage between 0 and 100 — Summarize has no equal, so a run "
         "stops at Task001 until the step is rebuilt in KTO."},
        {"<SummarizeField field=\"Name\" action=\"Concat\"><Concat_Start>[</Concat_Start></SummarizeField>"
         "<SummarizeField field=\"Shape\" action=\"SpatialObjCombine\"/>",
         "", Outcome::needsAttention,
         "Not computed: Concat of Name with a text before or after the values, SpatialObjCombine of Shape which KTO "
         "does not compute — Summarize has no equal, so a run stops at Task001 until the step is rebuilt in KTO."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fields);
        const AlteryxToKtoResult result = AlteryxToKtoWorkflowConverter::convertXml(
            test::workflow(test::tool(
                "1", "AlteryxSpatialPluginsGui.Summarize.Summarize",
                QString("<Configuration><SummarizeFields>%1</SummarizeFields></Configuration>").arg(c.fields))),
            "S");
        EXPECT_EQ(jsonString(taskOf(result, "Task001"), "type"), *c.inputData ? "Summarize" : "Comments");
        if (*c.inputData)
            EXPECT_EQ(inputOf(result, "Task001"), c.inputData);
        EXPECT_EQ(rowOf(result, "1")->outcome, c.outcome);
        EXPECT_EQ(rowOf(result, "1")->note, c.note) << rowOf(result, "1")->note.toStdString();
    }
}

// Keys come from JoinInfo blocks or from left and right field pairs; a Join whose keys are not found is
// not reviewed as imported.
TEST(AlteryxToolMappings, JoinKeysComeFromEitherFormOrTheJoinNeedsAttention) {
    const struct {
        const char *configuration;
        const char *leftKeys;
        const char *rightKeys;
        const char *note;
    } cases[] = {
        {"<JoinField LeftField=\"Cust ID\" RightField=\"ID\"/><JoinField RightField=\"Day\" LeftField=\"Date\"/>",
         "Cust_ID,Date", "ID,Day", "Join keys/fields imported"},
        {"<JoinInfo connection=\"Left\"><Field field=\"A\"/></JoinInfo>", "A", "", "Join keys not found"},
        {"", "", "", "Join keys not found in the workflow — set the key fields of both sides in KTO Join"},
    };
    const QString fields = "<Configuration><Fields><Field name=\"A\"/></Fields></Configuration>";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.configuration);
        const AlteryxToKtoResult result = AlteryxToKtoWorkflowConverter::convertXml(
            test::workflow(test::tool("1", "AlteryxBasePluginsGui.TextInput.TextInput", fields) +
                               test::tool("2", "AlteryxBasePluginsGui.TextInput.TextInput", fields) +
                               test::tool("3", "AlteryxBasePluginsGui.Join.Join",
                                          QString("<Configuration>%1</Configuration>").arg(c.configuration)),
                           test::connection("1", "3", "Output", "Left") +
                               test::connection("2", "3", "Output", "Right")),
            "J");
        const auto join = JoinTableConfig::parse(inputOf(result, "Task003"));
        ASSERT_TRUE(join.has_value());
        EXPECT_EQ(join->primaryKeys(), c.leftKeys);
        EXPECT_EQ(join->secondaryKeys(), c.rightKeys);
        EXPECT_TRUE(rowOf(result, "3")->note.startsWith(c.note)) << rowOf(result, "3")->note.toStdString();
        EXPECT_EQ(rowOf(result, "3")->outcome,
                  QString(c.note).startsWith("Join keys/") ? Outcome::mappedDirect : Outcome::needsAttention);
    }
}

TEST(AlteryxToolMappings, JoinAndFindReplaceNameTheirInputsInOrder) {
    const AlteryxToKtoResult result = test::convertFixture("join_find_replace.yxmd");
    const auto join = JoinTableConfig::parse(inputOf(result, "Task004"));
    ASSERT_TRUE(join.has_value());
    EXPECT_EQ(join->primaryTaskId(), "Task003");
    EXPECT_EQ(join->secondaryTaskId(), "Task001");
    EXPECT_EQ(join->primaryKeys(), "ID");
    EXPECT_EQ(join->secondaryKeys(), "ID");
    EXPECT_EQ(join->joinType(), "INNER");
    EXPECT_EQ(join->primaryFields(), "ID,Customer_Name");
    EXPECT_EQ(join->secondaryFields(), "Amount");
    // The unjoined L output is used downstream: it gets a task of its own, fed by a join that keeps the
    // left rows without a match.
    EXPECT_EQ(rowOf(result, "4")->outcome, Outcome::mappedDirect);
    EXPECT_TRUE(
        rowOf(result, "4")
            ->note.endsWith("Its Left output is Task004_Left: the left rows that found no match on the other side."))
        << rowOf(result, "4")->note.toStdString();
    const auto unmatched = JoinTableConfig::parse(inputOf(result, "Task004_Left_Match"));
    ASSERT_TRUE(unmatched.has_value());
    EXPECT_EQ(unmatched->joinType(), "LEFT");
    EXPECT_EQ(unmatched->primaryTaskId(), "Task003");
    EXPECT_EQ(unmatched->primaryFields(), "ID,Customer_Name");
    EXPECT_EQ(unmatched->secondaryFields(), "ID");
    EXPECT_EQ(jsonString(taskOf(result, "Task004_Left"), "filter"), "\"ID2\" IS NULL");
    EXPECT_EQ(inputOf(result, "Task004_Left"), "ID,Customer_Name");

    // F takes one connection, and the J and L outputs both reach it: the step stops, naming the input.
    EXPECT_EQ(jsonString(taskOf(result, "Task005"), "type"), "Comments");
    EXPECT_TRUE(inputOf(result, "Task005")
                    .contains("its input F, which takes one connection and is reached by 2 "
                              "(from tool 4 (Join), tool 4 (Left))"))
        << inputOf(result, "Task005").toStdString();
    // With the L output alone into F, F reads the L output's own task.
    const AlteryxToKtoResult leftOnly = AlteryxToKtoWorkflowConverter::convertXml(
        test::alteryxFixture("join_find_replace.yxmd")
            .remove("<Connection><Origin ToolID=\"4\" Connection=\"Join\"/><Destination ToolID=\"5\" "
                    "Connection=\"F\"/></Connection>"),
        "Fixture");
    const FindReplaceConfig fr = FindReplaceConfig::parse(inputOf(leftOnly, "Task005"));
    EXPECT_EQ(fr.findTaskId(), "Task004_Left");
    EXPECT_EQ(fr.replaceTaskId(), "Task006");
    EXPECT_EQ(fr.findWithinField(), "Customer_Name");
    EXPECT_EQ(fr.findValueField(), "Short");
    EXPECT_EQ(fr.findMode(), FindReplaceFindMode::entire);
    EXPECT_TRUE(fr.caseInsensitive());
    EXPECT_EQ(fr.replaceMode(), FindReplaceReplaceMode::append);
    EXPECT_EQ(fr.appendFields(), QStringList({"Long_Name"}));
    EXPECT_EQ(fr.replaceWithField(), "Field");

    // Left before Right into the joins, F before R into the find-replace; the J and L outputs each connect.
    // The J output's rows leave from the tasks that give them the tool's names and order.
    EXPECT_EQ(
        test::connectionsOf(result),
        QStringList({"Task004>Task004_Names", "Task004_Names>Task004_Fields", "Task004_Left_Match>Task004_Left",
                     "Task003>Task004", "Task001>Task004", "Task003>Task004_Left_Match", "Task001>Task004_Left_Match",
                     "Task004_Left>Task005", "Task006>Task005", "Task004_Fields>Task005"}));
}

TEST(AlteryxToolMappings, FormulasBecomeOneDefineFieldEntry) {
    const AlteryxToKtoResult result = test::convertFixture("formulas.yxmd");
    const std::pair<const char *, const char *> entries[] = {
        // Its text cut to the declared size of 4.
        {"Task001", "Band|LEFT(CAST(('Low') AS VARCHAR), 4)|1|Amount > 100|LEFT(CAST(('High') AS VARCHAR), 4)"},
        // A running sum of the tool's own field: Fetch would read a field that does not exist yet.
        {"Task003",
         "RunningSum|TRY_CAST((SUM(Amount) OVER (ORDER BY rowid ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT "
         "ROW)) AS DOUBLE)|DFTYPE|Numeric"},
        {"Task004", "Net|''"},
        {"Task006", "Amount|0"},
    };
    for (const auto &[task, entry] : entries) {
        EXPECT_EQ(jsonString(taskOf(result, task), "type"), "Define Field") << task;
        EXPECT_EQ(inputOf(result, task), entry) << task;
    }
    // The declared type, with a stop for the values it cannot read (run in the builder's tests).
    EXPECT_TRUE(inputOf(result, "Task002").startsWith("Total|CASE WHEN count(*) FILTER"))
        << inputOf(result, "Task002").toStdString();
    EXPECT_TRUE(inputOf(result, "Task002").endsWith(" ELSE TRY_CAST((Qty * Price) AS DOUBLE) END|DFTYPE|Numeric"));
    EXPECT_EQ(rowOf(result, "1")->outcome, Outcome::mappedDirect);
    // Each further field is a Define Field after the one before it, which it reads.
    EXPECT_TRUE(inputOf(result, "Task002_2").startsWith("Double_Total|CASE WHEN count(*) FILTER"));
    EXPECT_TRUE(inputOf(result, "Task002_2").endsWith(" ELSE TRY_CAST((Total * 2) AS DOUBLE) END|DFTYPE|Numeric"));
    EXPECT_TRUE(test::connectionsOf(result).contains("Task002>Task002_2"));
    EXPECT_TRUE(test::connectionsOf(result).contains("Task002_2>Task003"));
    EXPECT_EQ(rowOf(result, "2")->outcome, Outcome::mappedDirect);
    EXPECT_EQ(rowOf(result, "2")->note, "Its 2 formula fields are computed in order by 2 Define Field tasks, each "
                                        "reading the fields before it.");
    EXPECT_EQ(rowOf(result, "3")->outcome, Outcome::mappedDirect);
    EXPECT_EQ(rowOf(result, "3")->note, "Running sum mapped to SUM(...) OVER (ORDER BY rowid).");
    // A translation the engine does not read as one expression is kept for the user and marked.
    EXPECT_EQ(rowOf(result, "5")->outcome, Outcome::needsAttention);
    EXPECT_TRUE(rowOf(result, "5")->note.contains("did not translate into one SQL expression"));
}

// A Formula that overwrites a field keeps it in its place through an Extract after its Define Fields; where
// neither its input's fields nor its own output list are known, the order cannot be given and the step stops.
TEST(AlteryxToolMappings, AFormulaThatOverwritesAFieldWhoseOrderIsNotKnownStops) {
    const QString formula = test::tool("1", "AlteryxBasePluginsGui.Formula.Formula",
                                       "<Configuration><FormulaFields><FormulaField expression=\"1\" field=\"X\"/>"
                                       "<FormulaField expression=\"[X] + 1\" field=\"X\"/></FormulaFields>"
                                       "</Configuration>%1");
    const AlteryxToKtoResult unknown = AlteryxToKtoWorkflowConverter::convertXml(test::workflow(formula.arg("")), "F");
    EXPECT_EQ(jsonString(taskOf(unknown, "Task001"), "type"), "Comments");
    EXPECT_TRUE(inputOf(unknown, "Task001")
                    .contains("its fields' order, which the workflow does not give where it "
                              "overwrites a field of its input"))
        << inputOf(unknown, "Task001").toStdString();
    EXPECT_EQ(rowOf(unknown, "1")->outcome, Outcome::needsAttention);
    // Its own output list gives the order.
    const AlteryxToKtoResult listed = AlteryxToKtoWorkflowConverter::convertXml(
        test::workflow(formula.arg("<MetaInfo connection=\"Output\"><RecordInfo><Field name=\"X\" type=\"Int32\"/>"
                                   "</RecordInfo></MetaInfo>")),
        "F");
    EXPECT_EQ(jsonString(taskOf(listed, "Task001_Order"), "type"), "Extract Data");
    EXPECT_EQ(inputOf(listed, "Task001_Order"), "X");
    EXPECT_TRUE(test::connectionsOf(listed).contains("Task001_2>Task001_Order"));
}

// Define Field holds several conditions: each IF and ELSEIF of a chain is one, the ELSE the value otherwise.
TEST(AlteryxToolMappings, AnIfChainGivesOneConditionPerBranch) {
    const struct {
        const char *expression;
        const char *entry;
        Outcome outcome;
    } cases[] = {
        {"IF [A] &gt; 1 THEN 'x' ELSEIF [A] &gt; 0 THEN 'y' ElseIf [A] = 0 THEN 'n' ELSE 'z' ENDIF",
         "F|'z'|1|A > 1|'x'|A > 0|'y'|A = 0|'n'", Outcome::mappedDirect},
        {"IF [A] = 'ELSEIF' THEN 'x' ELSE 'z' ENDIF", "F|'z'|1|A = 'ELSEIF'|'x'", Outcome::mappedDirect},
        {"IF [A] &gt; 1 THEN 'x' ELSE 'z'", "F|'z'|1|A > 1|'x'", Outcome::mappedDirect},
        // An IF inside a value belongs to it (and is no single SQL expression there); no ELSE is no chain.
        {"IF [A] &gt; 1 THEN IF [B] THEN 'p' ELSE 'q' ENDIF ELSE 'z' ENDIF",
         "F|'z'|1|A > 1|IF B THEN 'p' ELSE 'q' ENDIF", Outcome::needsAttention},
        {"IF [A] &gt; 1 THEN 'x' ENDIF", "F|IF A > 1 THEN 'x' ENDIF", Outcome::needsAttention},
        // A translated function's CASE is no branch of the chain.
        {"IF IIF([A] &gt; 1, 1, 0) = 1 THEN Switch([B], 'n', 'x', 'y') ELSE 'z' ENDIF",
         "F|'z'|1|CASE WHEN A > 1 THEN 1 ELSE 0 END = 1|CASE B WHEN 'x' THEN 'y' ELSE 'n' END", Outcome::mappedDirect},
    };
    for (const auto &c : cases) {
        const AlteryxToKtoResult result = AlteryxToKtoWorkflowConverter::convertXml(
            test::workflow(
                test::tool("1", "AlteryxBasePluginsGui.Formula.Formula",
                           QString("<Configuration><FormulaFields><FormulaField field=\"F\" expression=\"%1\"/>"
                                   "</FormulaFields></Configuration>")
                               .arg(c.expression))),
            "F");
        EXPECT_EQ(inputOf(result, "Task001"), c.entry) << c.expression;
        EXPECT_EQ(rowOf(result, "1")->outcome, c.outcome) << c.expression;
    }
}

// The tool computes row by row: a running sum of its own field becomes a window sum in row order (per
// group); any other reference to its own field at another row cannot be read by Fetch and is marked.
TEST(AlteryxToolMappings, AMultiRowRunningSumBecomesAWindowSum) {
    const QString window = "SUM(Qty) OVER (%1ORDER BY rowid ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)";
    const struct {
        const char *expression;
        const char *groups;
        QString formula;
        Outcome outcome;
    } cases[] = {
        {"[Row-1:Total] + [Qty]", "", window.arg(""), Outcome::mappedDirect},
        {"[Qty]+[Row-1:Total]", "", window.arg(""), Outcome::mappedDirect},
        {"IF ISNULL([Row-1:Total]) THEN [Qty] ELSE [Row-1:Total] + [Qty] ENDIF", "<Field field=\"Store\"/>",
         window.arg("PARTITION BY Store "), Outcome::mappedDirect},
        {"[Row-1:Qty] + [Qty]", "", "Fetch(Qty, -1) + Qty", Outcome::mappedDirect},
        // Grouped: a row reference reads the rows of its own group only.
        {"[Row-1:Qty] + [Qty]", "<Field field=\"Store\"/>",
         "LEAD(\"Qty\", -1) OVER (PARTITION BY \"Store\" ORDER BY rowid) + Qty", Outcome::mappedDirect},
    };
    for (const auto &c : cases) {
        const AlteryxToKtoResult result = AlteryxToKtoWorkflowConverter::convertXml(
            test::workflow(test::tool("1", "AlteryxBasePluginsGui.MultiRowFormula.MultiRowFormula",
                                      QString("<Configuration><UpdateField value=\"False\"/><CreateField_Name>Total"
                                              "</CreateField_Name><CreateField_Type>Int32</"
                                              "CreateField_Type><Expression>%1</Expression><GroupByFields>%2"
                                              "</GroupByFields></Configuration>")
                                          .arg(QString(c.expression).toHtmlEscaped(), c.groups))),
            "M");
        // The field has the type the tool creates it with.
        EXPECT_TRUE(inputOf(result, "Task001").startsWith("Total|TRY_CAST((" + c.formula + ") AS INTEGER)"))
            << c.expression << " " << inputOf(result, "Task001").toStdString();
        EXPECT_EQ(rowOf(result, "1")->outcome, c.outcome)
            << c.expression << " " << rowOf(result, "1")->note.toStdString();
    }
}

// The setting for rows that don't exist where it cannot be given: the step stops, naming it.
TEST(AlteryxToolMappings, AMultiRowSettingForRowsThatDontExistStopsTheStepWhereItCannotBeGiven) {
    const struct {
        const char *otherRows;
        const char *expression;
        const char *reason;
    } cases[] = {
        {"Wrap", "[Row-1:Qty]", "its setting for rows that don't exist (OtherRows \"Wrap\"), which KTO does not know"},
        // 0 for a number, an empty text for a text: without the field's type neither can be chosen.
        {"Empty", "[Row-1:Qty]",
         "its setting for rows that don't exist (OtherRows \"Empty\") for Qty, whose type (a number or a text) the "
         "workflow does not list"},
        // The running sum reads its own field of the row before: before the first row that is no 0 here.
        {"Nearest", "[Row-1:Total] + [Qty]",
         "its setting for rows that don't exist (OtherRows \"Nearest\") for Total, which the tool computes row by "
         "row from its first row"},
        {"NULL", "[Row-1:Total] + [Qty]",
         "its setting for rows that don't exist (OtherRows \"NULL\") for Total, which the tool computes row by row "
         "from its first row"},
        // Its own field at another row is the value just computed there, which no running form gives.
        {"", "[Row-1:Total] * 2",
         "its expression [Row-1:Total] * 2, which reads Total of another row as the tool computes it row by row"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.otherRows);
        const AlteryxToKtoResult result = AlteryxToKtoWorkflowConverter::convertXml(
            test::workflow(test::tool("1", "AlteryxBasePluginsGui.MultiRowFormula.MultiRowFormula",
                                      QString("<Configuration><UpdateField value=\"False\"/><CreateField_Name>Total"
                                              "</CreateField_Name><CreateField_Type>Int32</"
                                              "CreateField_Type><OtherRows>%1</OtherRows><Expression>%2"
                                              "</Expression></Configuration>")
                                          .arg(c.otherRows, QString(c.expression).toHtmlEscaped()))),
            "M");
        EXPECT_EQ(jsonString(taskOf(result, "Task001"), "type"), "Comments");
        EXPECT_TRUE(inputOf(result, "Task001").endsWith(c.reason)) << inputOf(result, "Task001").toStdString();
        EXPECT_EQ(rowOf(result, "1")->outcome, Outcome::needsAttention);
        EXPECT_EQ(rowOf(result, "1")->note, QString("Not computed: %1 — a run stops at Task001 until the step is "
                                                    "rebuilt in KTO.")
                                                .arg(c.reason))
            << rowOf(result, "1")->note.toStdString();
    }
}

// The tool writes the settings of both of its modes; those of the mode it is not in change nothing and are
// no reason to stop the step.
TEST(AlteryxToolMappings, AMultiRowFormulaAsTheToolWritesItIsConvertedInEitherMode) {
    const struct {
        const char *update;
        const char *input;
    } cases[] = {
        {"True", "Qty|Fetch(Price, -1) + 1"},
        {"False", "Next|TRY_CAST((Fetch(Price, -1) + 1) AS INTEGER)|DFTYPE|Numeric"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.update);
        const AlteryxToKtoResult result = AlteryxToKtoWorkflowConverter::convertXml(
            test::workflow(
                test::tool("1", "AlteryxBasePluginsGui.MultiRowFormula.MultiRowFormula",
                           QString("<Configuration><UpdateField value=\"%1\"/><UpdateField_Name value=\"Qty\"/>"
                                   "<CreateField_Name value=\"Next\"/><CreateField_Type value=\"Int32\"/>"
                                   "<CreateField_Size value=\"4\"/><OtherRows value=\"NULL\"/><NumRows value=\"1\"/>"
                                   "<Expression>[Row-1:Price] + 1</Expression><GroupByFields/></Configuration>")
                               .arg(c.update))),
            "M");
        EXPECT_EQ(jsonString(taskOf(result, "Task001"), "type"), "Define Field");
        EXPECT_EQ(inputOf(result, "Task001"), c.input) << inputOf(result, "Task001").toStdString();
    }
}

TEST(AlteryxToolMappings, SelectAndCleanseMacroBecomeCleanseFields) {
    // The Select drops Notes, but nothing lists the other fields of its input (it has none): which fields it
    // gives cannot be told, so the step stops. Keeping Notes and without the size that cuts Customer, which
    // would leave it last among fields not listed, it is converted.
    const AlteryxToKtoResult dropping = test::convertFixture("select_cleanse.yxmd");
    EXPECT_EQ(jsonString(taskOf(dropping, "Task001"), "type"), "Comments");
    EXPECT_TRUE(
        inputOf(dropping, "Task001").endsWith("it drops Notes, and the other fields its input has are not listed"))
        << inputOf(dropping, "Task001").toStdString();
    EXPECT_TRUE(rowOf(dropping, "1")
                    ->note.endsWith("It drops Notes, and the other fields of its input are not listed, "
                                    "so a run stops at Task001 — choose the fields in KTO."))
        << rowOf(dropping, "1")->note.toStdString();
    const AlteryxToKtoResult result = AlteryxToKtoWorkflowConverter::convertXml(
        test::alteryxFixture("select_cleanse.yxmd")
            .replace("field=\"Notes\" selected=\"False\"", "field=\"Notes\" selected=\"True\"")
            .replace("type=\"V_WString\" size=\"40\"", "type=\"V_WString\""),
        "Keeping");
    const CleanseFieldsConfig select = CleanseFieldsConfig::parse(inputOf(result, "Task001"));
    ASSERT_EQ(select.fields().size(), 4); // Id and Notes pass through unlisted
    const struct {
        const char *source, *output, *type;
        std::optional<int> precision;
        const char *mode;
    } fields[] = {{"Cust_Name", "Customer", "VARCHAR", {}, "tryCast"},
                  {"Amount", "Amount", "DOUBLE", {}, "tryCast"},
                  {"Price", "Price", "DECIMAL", 12, "tryCast"},
                  {"Due", "Due", "DATE", {}, "flexibleDate"}};
    for (int i = 0; i < 4; ++i) {
        const CleanseFieldConfig &field = select.fields()[i];
        EXPECT_EQ(field.sourceFieldName(), fields[i].source);
        EXPECT_EQ(field.outputFieldName(), fields[i].output);
        EXPECT_EQ(field.outputFieldType(), fields[i].type);
        EXPECT_EQ(field.decimalPrecision(), fields[i].precision);
        ASSERT_EQ(field.actions().size(), 1);
        EXPECT_EQ(field.actions()[0].actionType(), "convertType");
        EXPECT_EQ(jsonString(field.actions()[0].paramsWhenOn(), "conversionMode"), fields[i].mode);
    }
    EXPECT_EQ(rowOf(result, "1")->note,
              "Select → Cleanse Fields. Casts: Cust Name→V_WString, Amount→Double, Price→FixedDecimal, Due→Date. "
              "Its input's fields are not listed, so Task001_Fields passes them on in their input's order.")
        << rowOf(result, "1")->note.toStdString();

    const CleanseFieldsConfig macro = CleanseFieldsConfig::parse(inputOf(result, "Task002"));
    EXPECT_EQ(jsonString(taskOf(result, "Task002"), "type"), "Cleanse Fields");
    EXPECT_TRUE(macro.removeNullRows());
    EXPECT_FALSE(macro.removeNullColumns());
    ASSERT_EQ(macro.fields().size(), 3);
    const auto actionsOf = [](const CleanseFieldConfig &field) {
        QStringList names;
        for (const CleanseFieldAction &action : field.actions())
            names << action.actionType();
        return names;
    };
    EXPECT_EQ(actionsOf(macro.fields()[0]), QStringList({"replaceNull", "trim", "changeCase"}));
    EXPECT_EQ(actionsOf(macro.fields()[1]), QStringList({"trim", "changeCase"})); // numeric: no text-null replace
    EXPECT_EQ(actionsOf(macro.fields()[2]), QStringList({"replaceNull", "trim", "changeCase"})); // untyped
    EXPECT_EQ(macro.fields()[0].changeCaseMode(), QString("title"));
    EXPECT_EQ(rowOf(result, "2")->outcome, Outcome::mappedDirect);

    // Select Records is no Select: an unconnected tool without equivalent is only a row.
    EXPECT_TRUE(taskOf(result, "Task003").is_null());
    EXPECT_EQ(rowOf(result, "3")->outcome, Outcome::cannotMap);
}

TEST(AlteryxToolMappings, CrossTabBecomesCrosstabWithDeclaredFields) {
    const AlteryxToKtoResult result = test::convertFixture("crosstab.yxmd");
    EXPECT_EQ(inputOf(result, "Task001"), "Region,Year|Quarter|Sales:sum");
    EXPECT_EQ(inputOf(result, "Task002"), "Region|Quarter|Rep_Name:concat:%3B%20"); // "; " as written
    const Json fields = taskOf(result, "Task001")["outputFieldList"];
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[0]["type"], "Character");
    EXPECT_EQ(fields[2]["type"], "Numeric");
    EXPECT_EQ(fields[2]["startPosition"], 3);
    EXPECT_FALSE(taskOf(result, "Task002").contains("outputFieldList"));
    EXPECT_EQ(rowOf(result, "1")->outcome, Outcome::needsAttention);
}

TEST(AlteryxToolMappings, InputsOutputsAndTextInputMarkEveryPathForAttention) {
    const AlteryxToKtoResult result = test::convertFixture("inputs_outputs.yxmd");
    // Workbook lineage: an Excel import above the Open Table, connected to it.
    const Json import = taskOf(result, "Task005_Import");
    EXPECT_EQ(jsonString(import, "type"), "Import Data");
    EXPECT_EQ(jsonString(import, "inputData"), "EXCEL");
    EXPECT_EQ(jsonString(import, "outputTableName"), "Sales_2024");
    const Json excel = parseJson(jsonString(import, "excelImportJson"));
    EXPECT_EQ(excel["filePath"], "C:\\Data\\Sales 2024.xlsx");
    EXPECT_EQ(excel["sheetName"], "Orders");
    EXPECT_EQ(excel["columnNames"], Json::array({"Order_ID", "Placed"}));
    EXPECT_EQ(excel["columnTypes"], Json::array({"numeric", "datetime"}));
    EXPECT_EQ(inputOf(result, "Task005"), "Sales_2024");
    EXPECT_EQ(rowOf(result, "5")->taskId, QString("Task005_Import"));
    EXPECT_EQ(result.mappedTaskCount, 7); // 2 + 1 inputs, 3 outputs, 1 text input

    EXPECT_EQ(inputOf(result, "Task006"), "sales.csv");
    EXPECT_EQ(jsonString(taskOf(result, "Task006"), "outputTableName"), "sales_csv");

    const std::pair<const char *, const char *> exports[] = {
        {"Task007", "parquet|C:\\out\\result"},
        {"Task008", "csv|Imported from Alteryx Output — set path in KTO."},
        {"Task009", "excel|C:\\out\\book.xlsx|||sheet1"},
    };
    for (const auto &[task, inputData] : exports)
        EXPECT_EQ(inputOf(result, task), inputData) << task;
    EXPECT_EQ(jsonString(taskOf(result, "Task008"), "exportFilename"), "");
    // Every file path read from the workflow waits for the user's look before it is used.
    for (const char *tool : {"5", "6", "7", "8", "9", "4"})
        EXPECT_EQ(rowOf(result, tool)->outcome, Outcome::needsAttention) << tool;
    EXPECT_TRUE(rowOf(result, "7")->note.contains("parquet"));

    const Json textInput = taskOf(result, "Task004");
    EXPECT_EQ(jsonString(textInput, "inputData"), "Task004_Flow");
    const Json table = parseJson(jsonString(textInput, "alteryxTextInputJson"));
    EXPECT_EQ(table["columns"], Json::array({"Region", "Unit_Price"}));
    EXPECT_EQ(table["rows"], Json::parse(R"([["North","10","extra"],["O'Hare & Co"]])"));
    EXPECT_EQ(table["annotation"], "Targets");
    EXPECT_EQ(test::connectionsOf(result), QStringList({"Task005_Import>Task005", "Task005>Task007"}));
}

// An Input Data tool reading through a database connection opens the table its query or table part names,
// never a name made of the connection string, which may hold a password; a file is still a file.
TEST(AlteryxToolMappings, ADatabaseInputOpensTheTableItReadsNotItsConnection) {
    const struct {
        const char *file;
        const char *table;
    } cases[] = {
        {"odbc:DSN=Sales;UID=ann;PWD=pw1|||SELECT Region FROM dbo.Orders WHERE Amount &gt; 0", "Orders"},
        {"aka:Warehouse|||\"dbo\".\"Customers\"", "Customers"},
        {"DSN=Sales;PWD=pw1|||Returns", "Returns"},
        {"Driver={SQL Server};Server=db1;Password=pw1", "Alteryx_Input"},
        {"oci:scott/pw1@orcl", "Alteryx_Input"},
        {"C:\\Data\\sales=2024.csv", "sales_2024_csv"},
    };
    const QString inAttribute = "<Configuration><Passwords/><File FilePath=\"odbc:DSN=Sales;PWD=pw1|||Orders\"/>"
                                "</Configuration>";
    const AlteryxToKtoResult attributed = AlteryxToKtoWorkflowConverter::convertXml(
        test::workflow(test::tool("1", "AlteryxBasePluginsGui.DbFileInput.DbFileInput", inAttribute)), "Fixture");
    EXPECT_EQ(jsonString(taskOf(attributed, "Task001"), "outputTableName"), "Orders");
    EXPECT_FALSE(dumpJson(attributed.flowJson).contains("pw1"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // The file text stands in an element or, in newer files, in a FilePath attribute.
        const QString config = QString("<Configuration><File>%1</File></Configuration>").arg(c.file);
        const AlteryxToKtoResult result = AlteryxToKtoWorkflowConverter::convertXml(
            test::workflow(test::tool("1", "AlteryxBasePluginsGui.DbFileInput.DbFileInput",
                                      config + "<Annotation><DefaultAnnotationText>" + QString(c.file) +
                                          "</DefaultAnnotationText></Annotation>")),
            "Fixture");
        EXPECT_EQ(jsonString(taskOf(result, "Task001"), "outputTableName"), c.table);
        EXPECT_FALSE(dumpJson(result.flowJson).contains("pw1")) << dumpJson(result.flowJson).toStdString();
    }
}

// A setting whose value is what the mapping does is carried; another value of it stops the step, naming the
// element and its value as the file writes them.
TEST(AlteryxToolMappings, AValueTheMappingFollowsIsCarriedAndAnyOtherStopsTheStepNamingIt) {
    const struct {
        const char *fixture, *from, *to, *task, *stop; // an empty stop: the step runs
    } cases[] = {
        {"union_by_name_all.yxmd", "", "", "Task003", ""},
        {"union_by_name_all.yxmd", ">All<", ">Subset<", "Task003",
         "its setting `<ByName_OutputMode>Subset</ByName_OutputMode>` is not converted"},
        {"text_to_columns_split.yxmd", "<Flags", "<ErrorHandling>Last</ErrorHandling><Flags", "Task002", ""},
        {"text_to_columns_split.yxmd", "<Flags", "<ErrorHandling>Error</ErrorHandling><Flags", "Task002",
         "its setting `<ErrorHandling>Error</ErrorHandling>` is not converted"},
        // The Text Input's own field list types Amount; without a type there the step cannot tell 0 from "".
        {"multirow_text_input_type.yxmd", "", "", "Task002", ""},
        {"multirow_text_input_type.yxmd", " type=\"Int32\"/>", "/>", "Task002",
         "for Amount, whose type (a number or a text) the workflow does not list"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.to);
        const AlteryxToKtoResult result =
            AlteryxToKtoWorkflowConverter::convertXml(test::alteryxFixture(c.fixture).replace(c.from, c.to), "Carried");
        const Json task = taskOf(result, c.task);
        if (!*c.stop) {
            EXPECT_NE(jsonString(task, "type"), "Comments") << jsonString(task, "inputData").toStdString();
            continue;
        }
        EXPECT_EQ(jsonString(task, "type"), "Comments");
        EXPECT_TRUE(jsonString(task, "inputData").contains(c.stop)) << jsonString(task, "inputData").toStdString();
    }
}

// An Input's record limit reads the first rows in the source's order; one that is no count of rows stops the
// step, naming it.
TEST(AlteryxToolMappings, AnInputsRecordLimitKeepsItsFirstRowsOrStopsTheStep) {
    const struct {
        const char *limit, *placedAs, *filter, *stop; // the filter of the task the tool's rows leave from
    } cases[] = {
        {"RecordLimit=\"2\"", "Task001 · Open Table + Task001_Limit · Extract Data", "FIRSTX:2", ""},
        {"RecordLimit=\"\"", "Task001 · Open Table", "", ""},
        {"RecordLimit=\"-1\"", "Task001 · Comments", "", "its setting `<File RecordLimit=\"-1\">` is not converted"},
        {"RecordLimit=\"ten\"", "Task001 · Comments", "", "its setting `<File RecordLimit=\"ten\">` is not converted"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.limit);
        const AlteryxToKtoResult result = AlteryxToKtoWorkflowConverter::convertXml(
            test::alteryxFixture("input_record_limit.yxmd").replace("RecordLimit=\"2\"", c.limit), "Limit");
        EXPECT_EQ(rowOf(result, "1")->placedAs, c.placedAs);
        if (*c.stop) {
            EXPECT_TRUE(inputOf(result, "Task001").endsWith(c.stop)) << inputOf(result, "Task001").toStdString();
            continue;
        }
        EXPECT_EQ(jsonString(taskOf(result, "Task001_Limit"), "filter"), c.filter);
        EXPECT_EQ(test::connectionsOf(result).contains("Task001_Limit>Task002"), !QString(c.filter).isEmpty());
    }
}

// A Join's own Select: the join takes each side's kept fields, the task after it gives them the tool's names
// (a name both inputs have takes Right_ on the right) and the one after that the tool's order.
TEST(AlteryxToolMappings, AJoinsOwnSelectDropsRenamesAndOrdersItsFields) {
    const struct {
        const char *from, *to;
        const char *left, *right, *order;
    } cases[] = {
        {"", "", "ID,Name", "Name,Amount,Code", "Customer,ID,Right_Name,Amount,Code_Letter"},
        // Not moved: the left input's fields, then the right's.
        {"<OrderChanged value=\"True\"/>", "<OrderChanged value=\"False\"/>", "ID,Name", "Name,Amount,Code",
         "ID,Customer,Right_Name,Amount,Code_Letter"},
        // The fields it does not list dropped.
        {"\"*Unknown\" selected=\"True\"", "\"*Unknown\" selected=\"False\"", "ID,Name", "Name,Code",
         "Customer,ID,Right_Name,Code_Letter"},
        // Without a Select of its own every field, the right's shared ones with the prefix.
        {"<SelectConfiguration>", "<Dropped>", "ID,Name,City", "ID,Name,Amount,Code",
         "ID,Name,City,Right_ID,Right_Name,Amount,Code"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.to);
        QString text = test::alteryxFixture("join_own_select.yxmd").replace(c.from, c.to);
        if (QString(c.to) == "<Dropped>")
            text.replace(QRegularExpression("<Dropped>[\\s\\S]*</SelectConfiguration>"), "");
        const AlteryxToKtoResult result = AlteryxToKtoWorkflowConverter::convertXml(text, "Own");
        const auto join = JoinTableConfig::parse(inputOf(result, "Task003"));
        ASSERT_TRUE(join.has_value());
        EXPECT_EQ(join->primaryFields(), c.left);
        EXPECT_EQ(join->secondaryFields(), c.right);
        EXPECT_EQ(inputOf(result, "Task003_Fields"), c.order);
        EXPECT_EQ(rowOf(result, "3")->outcome, Outcome::mappedDirect) << rowOf(result, "3")->note.toStdString();
    }
    // The right input's Name leaves the join as Name2 and takes the tool's name after it.
    const CleanseFieldsConfig names =
        CleanseFieldsConfig::parse(inputOf(test::convertFixture("join_own_select.yxmd"), "Task003_Names"));
    QStringList renames;
    for (const CleanseFieldConfig &field : names.fields())
        renames.append(field.sourceFieldName() + ">" + field.outputFieldName());
    EXPECT_EQ(renames, QStringList({"Name>Customer", "Name2>Right_Name", "Code>Code_Letter"}));
}

// A text of a declared size is cut to it: a Formula's in its own entry, a Select's and a delimited file's
// fields by a definition each; a file whose fields are not listed stops, naming the length.
TEST(AlteryxToolMappings, TextsAreCutToTheSizeTheWorkflowGivesThem) {
    const AlteryxToKtoResult sizes = test::convertFixture("text_sizes.yxmd");
    EXPECT_EQ(inputOf(sizes, "Task002"), "Short|LEFT(CAST((Word) AS VARCHAR), 3)");
    EXPECT_EQ(rowOf(sizes, "3")->placedAs,
              "Task003 · Cleanse Fields + Task003_Size_Word · Define Field + Task003_Fields · Extract Data");
    EXPECT_EQ(inputOf(sizes, "Task003_Size_Word"), "Word|LEFT(CAST((\"Word\") AS VARCHAR), 2)");
    EXPECT_EQ(inputOf(sizes, "Task003_Fields"), "Word,Short");

    const QString csv = test::alteryxFixture("input_record_limit.yxmd")
                            .replace("RecordLimit=\"2\"", "RecordLimit=\"\"")
                            .replace("<Delimeter>", "<FieldLen>2</FieldLen><Delimeter>");
    EXPECT_EQ(rowOf(AlteryxToKtoWorkflowConverter::convertXml(csv, "Cut"), "1")->placedAs,
              "Task001 · Open Table + Task001_Size_Region · Define Field + Task001_Size_Amount · Define Field + "
              "Task001_Size_Note · Define Field");
    const AlteryxToKtoResult unlisted = AlteryxToKtoWorkflowConverter::convertXml(
        QString(csv).replace(QRegularExpression("<MetaInfo[\\s\\S]*</MetaInfo>"), ""), "Cut");
    EXPECT_TRUE(inputOf(unlisted, "Task001")
                    .endsWith("its setting `<FieldLen>2</FieldLen>` is not converted, and the fields it reads are "
                              "not listed"))
        << inputOf(unlisted, "Task001").toStdString();
}

// The review says what a step lacks in the user's words: a custom Filter left empty names no condition (its
// label is none), an Input says what it reads, and a step that stops counts among the comments it stands as.
TEST(AlteryxToolMappings, TheReviewNamesWhatAStepReadsAndLacks) {
    const AlteryxToKtoResult filter = AlteryxToKtoWorkflowConverter::convertXml(
        test::alteryxFixture("filter_without_condition.yxmd")
            .replace("<Configuration><Mode>Custom</Mode></Configuration>",
                     "<Configuration><Expression></Expression><Mode>Custom</Mode></Configuration>"
                     "<Annotation DisplayMode=\"0\"><Name>Keep big</Name></Annotation>"),
        "Empty");
    EXPECT_TRUE(inputOf(filter, "Task002").endsWith("it names no condition"))
        << inputOf(filter, "Task002").toStdString();
    EXPECT_TRUE(rowOf(filter, "2")->note.startsWith("Filter condition missing"))
        << rowOf(filter, "2")->note.toStdString();

    const AlteryxToKtoResult table = AlteryxToKtoWorkflowConverter::convertXml(
        test::alteryxFixture("database_query.yxmd")
            .replace("SELECT Region, Amount FROM dbo.ledger WHERE Amount &gt; 0", "dbo.ledger"),
        "Table");
    EXPECT_EQ(rowOf(table, "1")->note, "The workflow reads the table \"ledger\" through a database connection, and "
                                       "the step opens the project's table \"ledger\" — load it or choose the table "
                                       "that holds it.");

    const AlteryxToKtoResult byPosition = test::convertFixture("union_by_position.yxmd");
    EXPECT_EQ(byPosition.mappedTaskCount, 2);
    EXPECT_EQ(byPosition.commentStubCount, 1);
}

// A function the translation knows whose unit or format is not written as a literal stops its step naming
// that argument, not the function as untranslated.
TEST(AlteryxToolMappings, AUnitThatIsNoLiteralStopsTheStepNamingIt) {
    const AlteryxToKtoResult result = AlteryxToKtoWorkflowConverter::convertXml(
        test::workflow(test::tool("1", "AlteryxBasePluginsGui.Formula.Formula",
                                  "<Configuration><FormulaFields><FormulaField expression=\"DateTimeAdd([D], 1, [U])\" "
                                  "field=\"Due\" type=\"DateTime\"/></FormulaFields></Configuration>")),
        "Units");
    EXPECT_TRUE(inputOf(result, "Task001")
                    .endsWith("its function DateTimeAdd, whose unit [U] is not written as a literal: which unit it "
                              "means KTO cannot tell before the run"))
        << inputOf(result, "Task001").toStdString();
}
