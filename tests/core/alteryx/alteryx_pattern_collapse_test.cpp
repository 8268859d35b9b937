#include "alteryx/alteryx_pattern_collapse.h"
#include "alteryx_test_support.h"

#include <gtest/gtest.h>

using namespace kto;
using test::connection;
using test::rowOf;
using test::tool;

namespace {

const QString kDownload = "AlteryxConnectorGui.Download.Download";
const QString kJson = "AlteryxBasePluginsGui.JSONParse.JSONParse";
const QString kFormula = "AlteryxBasePluginsGui.Formula.Formula";
const QString kSelect = "AlteryxBasePluginsGui.AlteryxSelect.AlteryxSelect";

QList<AlteryxCollapsedGroup> groupsOf(const QString &nodes, const QString &connections) {
    const AlteryxDocumentModel model = AlteryxYxmdParser::parse(test::workflow(nodes, connections));
    return AlteryxPatternCollapser::find(model.connections, model.tools);
}

} // namespace

TEST(AlteryxPatternCollapse, ADownloadChainBecomesOneRestImport) {
    const AlteryxToKtoResult result = test::convertFixture("download_chain.yxmd");
    const Json rest = test::taskOf(result, "Task003");
    EXPECT_EQ(jsonString(rest, "type"), "Import Data");
    EXPECT_EQ(jsonString(rest, "inputData"), "REST_API");
    EXPECT_EQ(jsonString(rest, "outputTableName"), "api_example_com_import");
    const Json config = parseJson(jsonString(rest, "restApiImportJson"));
    // The URL-named field wins, its [Id] filled from the Text Input; credentials in the query are masked.
    EXPECT_EQ(config["url"], "https://api.example.com/v1/items/42?page=2&api_key=<SECRET>&token=<SECRET>");
    EXPECT_EQ(config["authMode"], "none");
    for (const char *absorbed : {"1", "2", "4", "5"}) {
        EXPECT_TRUE(test::taskOf(result, QString("Task00") + absorbed).is_null()) << absorbed;
        EXPECT_EQ(rowOf(result, absorbed)->note, "Absorbed into Task003 Import Data — not placed as a Comment.");
    }
    EXPECT_EQ(rowOf(result, "3")->outcome, AlteryxImportOutcome::needsAttention);
    EXPECT_EQ(result.mappingRows.first().toolId, "3");
    EXPECT_EQ(test::connectionsOf(result), QStringList({"Task003>Task007"}));
    EXPECT_EQ(result.mappedTaskCount, 2);
}

TEST(AlteryxPatternCollapse, WalksStopWhereTheChainEnds) {
    // No JSON Parse after the download: no group.
    EXPECT_TRUE(groupsOf(tool("1", kDownload) + tool("2", kFormula) + tool("3", kSelect),
                         connection("1", "2") + connection("2", "3"))
                    .isEmpty());
    // A Formula after the parse is not absorbed.
    auto groups = groupsOf(tool("1", kDownload) + tool("2", kJson) + tool("3", kFormula),
                           connection("1", "2") + connection("2", "3"));
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].toolIds, QStringList({"1", "2"}));
    EXPECT_EQ(groups[0].suggestedUrl, std::nullopt);
    // Two absorbable tools after the parse end the walk at the parse.
    groups = groupsOf(tool("1", kDownload) + tool("2", kJson) + tool("3", kSelect) + tool("4", kSelect),
                      connection("1", "2") + connection("2", "3") + connection("2", "4"));
    EXPECT_EQ(groups[0].toolIds, QStringList({"1", "2"}));
    // A Text Input feeding three tools is not absorbed, but its values still reach the address.
    const QString textInput =
        tool("0", "AlteryxBasePluginsGui.TextInput.TextInput",
             "<Configuration><Fields><Field name=\"Url\"/></Fields><Data><r><c>https://a.b.c/q?key=k1&amp;x=1</c></r>"
             "</Data></Configuration>");
    const QString formula = tool("f", kFormula,
                                 "<Configuration><FormulaField field=\"Target\" expression=\"[url]\"/>"
                                 "</Configuration>");
    groups = groupsOf(textInput + formula + tool("1", kDownload) + tool("2", kJson) + tool("8", kSelect) +
                          tool("9", kSelect),
                      connection("0", "f") + connection("f", "1") + connection("1", "2") + connection("0", "8") +
                          connection("0", "9"));
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].toolIds, QStringList({"f", "1", "2"}));
    EXPECT_EQ(groups[0].suggestedUrl, QString("https://a.b.c/q?key=<SECRET>&x=1"));
}

TEST(AlteryxPatternCollapse, RedactsOnlyCredentialParameters) {
    EXPECT_EQ(AlteryxPatternCollapser::redactUrlSecrets("https://h/p?token=abc&page=2&mykey=z&ACCESS_TOKEN=q"),
              "https://h/p?token=<SECRET>&page=2&mykey=z&ACCESS_TOKEN=<SECRET>");
}
