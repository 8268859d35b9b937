#include "alteryx/alteryx_yxmd_parser.h"
#include "alteryx_test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

QString errorOf(const QString &text) {
    try {
        AlteryxYxmdParser::parse(text);
    } catch (const AlteryxFormatError &error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(AlteryxYxmdParser, FlattensContainersAndReadsToolsAndConnections) {
    const AlteryxDocumentModel model = AlteryxYxmdParser::parse(test::alteryxFixture("reader_layout.yxmd"));
    EXPECT_EQ(model.yxmdVersion, QString("2020.1 "));

    // The containers (2, 4) are not recorded; the blank-id Node drops its nested 6 with it.
    QStringList ids;
    for (const AlteryxToolNode &tool : model.tools)
        ids << tool.toolId;
    ASSERT_EQ(ids, QStringList({"1", "3", "5", "7", "8"}));

    const AlteryxToolNode &filter = model.tools[0];
    EXPECT_EQ(filter.plugin, "AlteryxBasePluginsGui.Filter.Filter");
    EXPECT_EQ(filter.shortPlugin(), "Filter");
    EXPECT_EQ(filter.annotation, "Step 1 — Filter rows");
    // The configuration keeps attribute order, CDATA and escaping, the node-level engine settings last.
    EXPECT_EQ(filter.configXml, QString("<Configuration><Expression><![CDATA[[Age] > 30]]></Expression>"
                                        "<Mode b=\"2\" a=\"1\">Custom &amp; more</Mode></Configuration>\n"
                                        "<EngineSettings EngineDll=\"AlteryxBasePluginsEngine.dll\"/>"));

    const struct {
        int index;
        double x, y;
        const char *annotation;
    } placed[] = {{1, 110, 220, "Same"}, {2, 101, 202, "Only the default"}, {3, 50, 60, ""}, {4, 50, 60, ""}};
    for (const auto &row : placed) {
        const AlteryxToolNode &tool = model.tools[row.index];
        EXPECT_DOUBLE_EQ(tool.x, row.x) << tool.toolId.toStdString();
        EXPECT_DOUBLE_EQ(tool.y, row.y) << tool.toolId.toStdString();
        EXPECT_EQ(tool.annotation, row.annotation);
    }
    // No Properties and no node-level engine settings: no configuration at all, and no GuiSettings.
    EXPECT_FALSE(model.tools[3].configXml.has_value());
    EXPECT_EQ(model.tools[4].plugin, "Unknown");

    ASSERT_EQ(model.connections.size(), 3);
    EXPECT_EQ(model.connections[0].originPort, "Output");
    EXPECT_EQ(model.connections[0].destinationPort, "");
    EXPECT_EQ(model.connections[1].originToolId, "3");
    EXPECT_EQ(model.connections[1].destinationPort, "Input");
    // A connection to a tool that does not exist stays; the converter drops it.
    EXPECT_EQ(model.connections[2].originToolId, "99");
    EXPECT_EQ(model.connections[2].destinationPort, "Left");
}

TEST(AlteryxYxmdParser, RefusesWhatIsNoWorkflow) {
    EXPECT_EQ(errorOf("{\"nodes\": []}"), "Not Alteryx workflow XML (expected <AlteryxDocument>…)");
    EXPECT_EQ(errorOf("  \n"), "Not Alteryx workflow XML (expected <AlteryxDocument>…)");
    EXPECT_EQ(errorOf("<?xml version=\"1.0\"?><Workflow/>"), "Root element is <Workflow>, expected <AlteryxDocument>");
    EXPECT_TRUE(errorOf("<AlteryxDocument><Nodes></AlteryxDocument>").contains("line 1")) << "the XML reader's error";
}

TEST(AlteryxYxmdParser, RefusesDocumentTypeDeclarationsWithoutReadingEntities) {
    QTemporaryDir dir;
    const QString secretPath = dir.filePath("secret.txt");
    kto::testing::writeBytes(secretPath, "TOP-SECRET-CONTENT");
    QString external = test::alteryxFixture("entity_attack.yxmd");
    external.replace("@SECRET_PATH@", secretPath);

    for (const QString &text : {external, test::alteryxFixture("billion_laughs.yxmd")}) {
        const QString error = errorOf(text);
        EXPECT_TRUE(error.contains("document type declaration")) << error.toStdString();
        EXPECT_FALSE(error.contains("TOP-SECRET")) << error.toStdString();
    }
    // An entity without a declaration is an error of its own, never an empty text.
    const QString undeclared =
        errorOf(test::workflow(test::tool("1", "Filter", "<Annotation><Name>&x;</Name></Annotation>")));
    EXPECT_NE(undeclared, "<no error>");
}
