#include "alteryx_test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;
using test::connection;
using test::rowOf;
using test::taskOf;
using test::tool;
using Outcome = AlteryxImportOutcome;

namespace {

AlteryxToKtoResult convert(const QString &nodes, const QString &connections = {}, const QString &name = "Flow") {
    return AlteryxToKtoWorkflowConverter::convertXml(test::workflow(nodes, connections), name);
}

const QString kUnknown = "AlteryxBasePluginsGui.RegEx.RegEx";

} // namespace

TEST(AlteryxToKtoWorkflow, TaskIdsAndTaskCounter) {
    const std::pair<const char *, const char *> ids[] = {{"7", "Task007"},     {" 7 ", "Task007"},
                                                         {"007", "Task007"},   {"42", "Task042"},
                                                         {"1234", "Task1234"}, {"Filter A", "Task_Filter_A"},
                                                         {"-3", "Task_f_3"}};
    for (const auto &[toolId, taskId] : ids)
        EXPECT_EQ(AlteryxToKtoWorkflowConverter::taskIdFromToolId(toolId), taskId) << toolId;
    const Json tasks = Json::parse(R"([{"id":"Task012"},{"id":"Task005_Import"},{"id":"x","name":"Task002"},{}])");
    EXPECT_EQ(AlteryxToKtoWorkflowConverter::suggestTaskCounter(tasks), 13);
    EXPECT_EQ(AlteryxToKtoWorkflowConverter::suggestTaskCounter(Json::array()), 1);
}

TEST(AlteryxToKtoWorkflow, EquivalentToolIdsGetDistinctTasks) {
    const AlteryxToKtoResult result =
        convert(tool("7", "Sort", "", 0, 0) + tool("007", "Sort", "", 100, 0) + tool("8", "Sort", "", 200, 0),
                connection("7", "8") + connection("007", "8"));
    EXPECT_EQ(jsonString(taskOf(result, "Task007"), "type"), "Sort Data");
    EXPECT_EQ(jsonString(taskOf(result, "Task007_2"), "type"), "Sort Data");
    EXPECT_EQ(rowOf(result, "007")->taskId, QString("Task007_2"));
    EXPECT_EQ(test::connectionsOf(result), QStringList({"Task007>Task008", "Task007_2>Task008"}));
    EXPECT_EQ(result.flowJson["taskCounter"], 9);
}

TEST(AlteryxToKtoWorkflow, ToolsWithoutEquivalentBecomeStubsOnlyWhenConnected) {
    const QString longConfig = "<Configuration><Text>" + QString(1300, 'x') + "</Text></Configuration>";
    const AlteryxToKtoResult result = convert(
        tool("1", kUnknown, longConfig) + tool("2", kUnknown) + tool("3", kUnknown) +
            tool("4", kUnknown, "<Configuration><Password>hunter2</Password></Configuration>") +
            tool("5", "AlteryxBasePluginsGui.BrowseV2.BrowseV2") + tool("6", "AlteryxGuiToolkit.TextBox.TextBox"),
        connection("1", "2") + connection("4", "5"));
    EXPECT_EQ(test::connectionsOf(result), QStringList({"Task001>Task002"}));
    EXPECT_EQ(result.commentStubCount, 3);
    EXPECT_EQ(result.mappedTaskCount, 0);
    EXPECT_EQ(rowOf(result, "1")->outcome, Outcome::cannotMap);
    EXPECT_EQ(rowOf(result, "3")->placedAs, "— (not placed)");
    EXPECT_EQ(rowOf(result, "3")->taskId, std::nullopt);
    EXPECT_EQ(rowOf(result, "5")->outcome, Outcome::ignored);
    EXPECT_EQ(rowOf(result, "6")->note, "Canvas TextBox — ignored.");

    const QString stub = jsonString(taskOf(result, "Task001"), "inputData");
    EXPECT_TRUE(stub.startsWith("Imported from Alteryx (no direct KTO task).\nToolID: 1\nPlugin: " + kUnknown +
                                "\nConfiguration:\n<Configuration>"));
    EXPECT_TRUE(stub.endsWith("x…"));
    EXPECT_EQ(stub.size(), QString("Imported from Alteryx (no direct KTO task).\nToolID: 1\nPlugin: " + kUnknown +
                                   "\nConfiguration:\n")
                                   .size() +
                               1201);
    // A credential in a tool's settings is not copied into the project.
    const QString secretStub = jsonString(taskOf(result, "Task004"), "inputData");
    EXPECT_FALSE(secretStub.contains("hunter2")) << secretStub.toStdString();
}

// A Text Input without the file's field types arrives as text, and its review row says which columns.
TEST(AlteryxToKtoWorkflow, AnUntypedTextInputsReviewListsItsTextColumns) {
    const QString fields = "<Fields><Field name=\"Region\"/><Field name=\"Target\"/></Fields>"
                           "<Data><r><c>North</c><c>10</c></r></Data>";
    const QString record = "<MetaInfo connection=\"Output\"><RecordInfo><Field name=\"Region\" type=\"V_String\"/>"
                           "<Field name=\"Target\" type=\"Int32\"/></RecordInfo></MetaInfo>";
    const QString plugin = "AlteryxBasePluginsGui.TextInput.TextInput";
    const AlteryxToKtoResult result =
        convert(tool("1", plugin, "<Configuration>" + fields + "</Configuration>") +
                tool("2", plugin, "<Configuration>" + fields + "</Configuration>" + record));
    const QString confirm = "Text Input → Open Table (DuckDB). Confirm table contents after import.";
    EXPECT_EQ(rowOf(result, "1")->note,
              confirm + " The file gives no field types, so every column arrives as text: Region, Target.");
    EXPECT_EQ(rowOf(result, "2")->note, confirm);
}

TEST(AlteryxToKtoWorkflow, OnlyTextBoxesAndBrowsesGiveAnEmptyFlow) {
    const AlteryxToKtoResult result =
        convert(tool("1", "AlteryxGuiToolkit.TextBox.TextBox") + tool("2", "AlteryxBasePluginsGui.BrowseV2.BrowseV2"),
                {}, "   ");
    EXPECT_TRUE(result.flowJson["tasks"].empty());
    EXPECT_TRUE(result.flowJson["connections"].empty());
    EXPECT_EQ(result.flowJson["taskCounter"], 1);
    EXPECT_EQ(result.flowJson["workflowName"], "Imported Alteryx Flow");
    ASSERT_EQ(result.mappingRows.size(), 2);
    EXPECT_EQ(result.mappingRows[1].label, "Tool 2 BrowseV2");
}

TEST(AlteryxToKtoWorkflow, CanvasFitShrinksIntoTheCanvasArea) {
    const auto positions = [](const AlteryxToKtoResult &result) {
        QStringList out;
        for (const Json &task : result.flowJson["tasks"])
            out << QString("%1,%2").arg(task["position"]["x"].get<double>()).arg(task["position"]["y"].get<double>());
        return out;
    };
    EXPECT_EQ(positions(convert(tool("1", "Sort", "", 500, 900))), QStringList({"58,74"}));
    EXPECT_EQ(positions(convert(tool("1", "Sort", "", 0, 0) + tool("2", "Sort", "", 2000, 100))),
              QStringList({"58,74", "1018,114"}));
    EXPECT_EQ(positions(convert(tool("1", "Sort", "", 100, 100) + tool("2", "Sort", "", 400, 250) +
                                tool("3", "Sort", "", 700, 900))),
              QStringList({"58,74", "258,154", "458,594"}));
}

TEST(AlteryxToKtoWorkflow, ReviewLabelsMaskCredentials) {
    const AlteryxToKtoResult result = convert(tool(
        "1", "Sort", "<Annotation><Name>Load from ftp://bob:s3cret@host/x token=abc password=pw</Name></Annotation>"));
    const QString label = rowOf(result, "1")->label;
    for (const char *secret : {"s3cret", "abc", "=pw"})
        EXPECT_FALSE(label.contains(secret)) << label.toStdString();
    EXPECT_TRUE(label.contains("ftp://bob:[REDACTED]@host/x")) << label.toStdString();
}

TEST(AlteryxToKtoWorkflow, ConvertFileNamesTheFlowAfterTheFileAndPassesErrorsOn) {
    QTemporaryDir dir;
    const QString path =
        kto::testing::writeBytes(dir.filePath("Monthly Close.yxmd"), test::workflow(tool("1", "Sort")).toUtf8());
    EXPECT_EQ(AlteryxToKtoWorkflowConverter::convertFile(path).flowJson["workflowName"], "Monthly Close");
    EXPECT_THROW(AlteryxToKtoWorkflowConverter::convertFile(dir.filePath("missing.yxmd")), AlteryxFormatError);
}

// An annotation is a label, not a field list: a Sort without fields asks for them instead of sorting by it.
TEST(AlteryxToKtoWorkflow, ASortWithoutFieldsAsksForThemEvenWhenAnnotated) {
    const AlteryxToKtoResult result = convert(tool("1", "Sort", "<Annotation><Name>Sort</Name></Annotation>"));
    EXPECT_EQ(jsonString(taskOf(result, "Task001"), "inputData"),
              "Imported from Alteryx Sort — configure fields in KTO.");
    EXPECT_EQ(rowOf(result, "1")->outcome, Outcome::needsAttention);
}

// A tool one of whose tasks stands in is not counted as mapped, however many of its tasks do not stand in; a
// review line that meets many tasks names the first few and how many more.
TEST(AlteryxToKtoWorkflow, AStandInToolIsNotMappedAndAReviewLineNamesAFewOfManyTasks) {
    QString text = test::alteryxFixture("output_anchors.yxmd");
    text.replace("<Destination ToolID=\"6\" Connection=\"Left\"/>",
                 "<Destination ToolID=\"13\" Connection=\"Input\"/>");
    text.replace("</Connections>", connection("13", "6", "Output", "Left") + "</Connections>");
    text.replace("</Nodes>", tool("13", "AlteryxBasePluginsGui.RecordID.RecordID") + "</Nodes>");
    const AlteryxToKtoResult join = AlteryxToKtoWorkflowConverter::convertXml(text, "JoinSize");
    // The Join's fields are not known behind the stand-in before it: its Fields and Left outputs stand in, and
    // its five other tasks do none of its work without them. 20 tasks are no Comments, 15 of other tools.
    EXPECT_EQ(jsonString(taskOf(join, "Task006_Fields"), "type"), "Comments");
    EXPECT_EQ(jsonString(taskOf(join, "Task006"), "type"), "Join Table");
    EXPECT_EQ(join.commentStubCount, 3);
    EXPECT_EQ(join.mappedTaskCount, 15);

    QString nodes;
    QString connections;
    for (int i = 1; i <= 80; ++i) {
        nodes += tool(QString::number(i), kUnknown);
        connections += connection(QString::number(i), "100");
    }
    nodes += tool("100", "AlteryxBasePluginsGui.Union.Union", "<Configuration><Mode>ByName</Mode></Configuration>");
    const AlteryxToKtoResult wide = convert(nodes, connections);
    EXPECT_TRUE(
        rowOf(wide, "100")
            ->note.contains(
                "Its input comes through Task001, Task002, Task003, Task004, Task005 and 75 more, which stands in"))
        << rowOf(wide, "100")->note.toStdString();
    EXPECT_EQ(wide.mappedTaskCount, 1);
}
