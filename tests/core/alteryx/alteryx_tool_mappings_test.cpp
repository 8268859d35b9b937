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
        {"Task002", "Extract Data", "", Outcome::needsAttention},
        {"Task003", "Sort Data", "Order_Date DESC,Sales ASC", Outcome::mappedDirect},
        {"Task004", "Unique", "Region,Cust_ID|unique", Outcome::mappedDirect},
        {"Task005", "Summarize", "Region|Sales,Qty,Sales:avg||0", Outcome::mappedDirect},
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
    // The False branch cannot be carried by Extract Data: the row says so.
    EXPECT_TRUE(rowOf(result, "2")->note.contains("False output is connected"))
        << rowOf(result, "2")->note.toStdString();
    EXPECT_EQ(rowOf(result, "4")->note, "Unique → Unique (Unique Only) from Alteryx Unique port.");
    // Summarize names its columns after their fields (Sales twice: after field and method); a rename after it
    // gives them the workflow's names.
    EXPECT_EQ(rowOf(result, "5")->note, "The workflow's output names are given by Task005_Names (Sales_sum as "
                                        "Sum_Sales, Qty as Sum_Qty, Sales_avg as Avg_Sales).");
    EXPECT_EQ(jsonString(taskOf(result, "Task005_Names"), "type"), "Cleanse Fields");
    // Tab delimiter, 50 columns limited to 20, the root after the source field as suffix; split to rows flagged.
    EXPECT_EQ(jsonString(taskOf(result, "Task007"), "type"), "Text to Columns");
    EXPECT_EQ(inputOf(result, "Task007"),
              TextToColumnsConfig("Address", "_Part", TextToColumnsDelimiterPreset::tab, "", "20", "").encode());
    EXPECT_EQ(rowOf(result, "7")->outcome, Outcome::needsAttention);
    EXPECT_TRUE(rowOf(result, "7")->note.startsWith("Alteryx Split to Rows is not supported"));
    // The True and False outputs into the same tool make one connection.
    EXPECT_EQ(test::connectionsOf(result).count("Task002>Task003"), 1);
}

// The actions Summarize computes alike are mapped with their method; the others are named as lost.
TEST(AlteryxToolMappings, SummarizeMapsTheActionsItComputesAlikeAndNamesTheRest) {
    const AlteryxToKtoResult result = AlteryxToKtoWorkflowConverter::convertXml(
        test::workflow(test::tool("1", "AlteryxSpatialPluginsGui.Summarize.Summarize",
                                  "<Configuration><SummarizeFields>"
                                  "<SummarizeField action=\"GroupBy\" field=\"Region\"/>"
                                  "<SummarizeField field=\"Amount\" action=\"Avg\"/>"
                                  "<SummarizeField field=\"Amount\" action=\"Max\"/>"
                                  "<SummarizeField field=\"Id\" action=\"CountNonNull\"/>"
                                  "<SummarizeField field=\"Id\" action=\"Count\"/>"
                                  "<SummarizeField field=\"Id\" action=\"CountDistinct\"/>"
                                  "</SummarizeFields></Configuration>")),
        "S");
    EXPECT_EQ(inputOf(result, "Task001"), "Region|Amount:avg,Amount:max,Id:count||0");
    EXPECT_EQ(rowOf(result, "1")->outcome, Outcome::needsAttention);
    EXPECT_EQ(rowOf(result, "1")->note, "Not mapped: Id (Count), Id (CountDistinct) — add them in KTO.");

    // A grand total: Summarize without a group field would pass the rows through instead.
    const AlteryxToKtoResult total = AlteryxToKtoWorkflowConverter::convertXml(
        test::workflow(test::tool("1", "AlteryxSpatialPluginsGui.Summarize.Summarize",
                                  "<Configuration><SummarizeFields><SummarizeField field=\"Amount\" action=\"Sum\"/>"
                                  "</SummarizeFields></Configuration>")),
        "T");
    EXPECT_EQ(rowOf(total, "1")->outcome, Outcome::needsAttention);
    EXPECT_TRUE(rowOf(total, "1")->note.contains("totals the whole input without a Group By field"))
        << rowOf(total, "1")->note.toStdString();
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
    for (const auto &c : cases) {
        SCOPED_TRACE(c.configuration);
        const AlteryxToKtoResult result = AlteryxToKtoWorkflowConverter::convertXml(
            test::workflow(test::tool("1", "AlteryxBasePluginsGui.TextInput.TextInput") +
                               test::tool("2", "AlteryxBasePluginsGui.TextInput.TextInput") +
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
    // The unjoined L output is used downstream: marked, although the join itself maps directly.
    EXPECT_EQ(rowOf(result, "4")->outcome, Outcome::needsAttention);
    EXPECT_TRUE(rowOf(result, "4")->note.contains("unjoined"));

    const FindReplaceConfig fr = FindReplaceConfig::parse(inputOf(result, "Task005"));
    EXPECT_EQ(fr.findTaskId(), "Task004");
    EXPECT_EQ(fr.replaceTaskId(), "Task006");
    EXPECT_EQ(fr.findWithinField(), "Customer_Name");
    EXPECT_EQ(fr.findValueField(), "Short");
    EXPECT_EQ(fr.findMode(), FindReplaceFindMode::entire);
    EXPECT_TRUE(fr.caseInsensitive());
    EXPECT_EQ(fr.replaceMode(), FindReplaceReplaceMode::append);
    EXPECT_EQ(fr.appendFields(), QStringList({"Long_Name"}));
    EXPECT_EQ(fr.replaceWithField(), "Field");

    // Left before Right into the join, F before R into the find-replace; the J and L outputs give one connection.
    EXPECT_EQ(test::connectionsOf(result),
              QStringList({"Task003>Task004", "Task001>Task004", "Task004>Task005", "Task006>Task005"}));
}

TEST(AlteryxToolMappings, FormulasBecomeOneDefineFieldEntry) {
    const AlteryxToKtoResult result = test::convertFixture("formulas.yxmd");
    const std::pair<const char *, const char *> entries[] = {
        {"Task001", "Band|'Low'|1|Amount > 100|'High'"},
        // A running sum of the tool's own field: Fetch would read a field that does not exist yet.
        {"Task003", "RunningSum|SUM(Amount) OVER (ORDER BY rowid ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)"},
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
    EXPECT_TRUE(inputOf(result, "Task002").endsWith(" ELSE TRY_CAST((Qty * Price) AS DOUBLE) END"));
    EXPECT_EQ(rowOf(result, "1")->outcome, Outcome::mappedDirect);
    EXPECT_EQ(rowOf(result, "2")->note, "Only first FormulaField mapped — add Define Field tasks for the rest.");
    EXPECT_EQ(rowOf(result, "3")->outcome, Outcome::mappedDirect);
    EXPECT_EQ(rowOf(result, "3")->note, "Running sum mapped to SUM(...) OVER (ORDER BY rowid).");
    // A translation the engine does not read as one expression is kept for the user and marked.
    EXPECT_EQ(rowOf(result, "5")->outcome, Outcome::needsAttention);
    EXPECT_TRUE(rowOf(result, "5")->note.contains("did not translate into one SQL expression"));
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
        // The input's fields are not known here, but a function the engine lacks is found all the same.
        {"IF ToNumber([A]) &gt; 1 THEN 'x' ELSE 'z' ENDIF", "F|'z'|1|ToNumber(A) > 1|'x'", Outcome::needsAttention},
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
        {"[Row-1:Total] * 2", "", "Fetch(Total, -1) * 2", Outcome::needsAttention},
        {"[Row-1:Qty] + [Qty]", "", "Fetch(Qty, -1) + Qty", Outcome::mappedDirect},
        {"[Row-1:Qty] + [Qty]", "<Field field=\"Store\"/>", "Fetch(Qty, -1) + Qty", Outcome::needsAttention},
    };
    for (const auto &c : cases) {
        const AlteryxToKtoResult result = AlteryxToKtoWorkflowConverter::convertXml(
            test::workflow(test::tool("1", "AlteryxBasePluginsGui.MultiRowFormula.MultiRowFormula",
                                      QString("<Configuration><UpdateField value=\"False\"/><CreateField_Name>Total"
                                              "</CreateField_Name><Expression>%1</Expression><GroupByFields>%2"
                                              "</GroupByFields></Configuration>")
                                          .arg(QString(c.expression).toHtmlEscaped(), c.groups))),
            "M");
        EXPECT_EQ(inputOf(result, "Task001"), "Total|" + c.formula) << c.expression;
        EXPECT_EQ(rowOf(result, "1")->outcome, c.outcome)
            << c.expression << " " << rowOf(result, "1")->note.toStdString();
    }
}

TEST(AlteryxToolMappings, SelectAndCleanseMacroBecomeCleanseFields) {
    const AlteryxToKtoResult result = test::convertFixture("select_cleanse.yxmd");
    const CleanseFieldsConfig select = CleanseFieldsConfig::parse(inputOf(result, "Task001"));
    ASSERT_EQ(select.fields().size(), 4); // Id passes through unlisted, Notes is only deselected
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
              "Select → Cleanse Fields; unlisted fields pass through. Casts: Cust Name→V_WString, Amount→Double, "
              "Price→FixedDecimal, Due→Date. Deselected in Alteryx (not dropped by Cleanse): Notes.");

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
    EXPECT_EQ(inputOf(result, "Task002"), "Region|Quarter|Rep_Name:concat:%3B");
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
        {"odbc:DSN=Sales;UID=ann;PWD=pw1|||SELECT Region FROM [dbo].[Orders] WHERE Amount &gt; 0", "Orders"},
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
