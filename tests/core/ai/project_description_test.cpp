#include "../project/project_fixture.h"
#include "ai/project_description.h"
#include "platform/credential_redaction.h"
#include "ai_test_support.h"
#include "support/test_paths.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

// The blocks of a description by their opening tags, in order.
QStringList tagsOf(const QString &text) {
    static const QRegularExpression opening("^<([a-z_]+)>$", QRegularExpression::MultilineOption);
    QStringList tags;
    for (auto it = opening.globalMatch(text); it.hasNext();)
        tags << it.next().captured(1);
    return tags;
}

class ProjectDescriptionTest : public ProjectFixture {
protected:
    ProjectDescriptionSources sources;

    void SetUp() override {
        ProjectFixture::SetUp();
        manager.execute("CREATE TABLE Orders (id INTEGER NOT NULL, amount DOUBLE)");
        manager.execute("CREATE TABLE \"Odd \"\"One\" (v VARCHAR)");
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, description, body) VALUES "
                        "('s1', 'Totals', 'Sums it up', 'SELECT sum(amount) FROM Orders'), ('s2', 'Blank', ' ', '  ')");
        manager.execute("INSERT INTO kto_meta.flows (flow_id, name, description, flow_json) VALUES "
                        "('f1', 'Monthly', 'Month end', '{}'), ('f2', 'Adhoc', NULL, '{}')");
        sources.appMode = AppMode::Quindle;
        sources.quindleProjectPath = path;
        sources.availableTables = {"Orders", "Odd \"One"};
        sources.availableScripts = {"Totals", "", "Blank"};
        RaruzazizTask open(RaruzazizTaskArgs{"t1", "Open Table", "Open Orders", {}, 0, QPointF(100, 120), "Orders"});
        RaruzazizTask sort(RaruzazizTaskArgs{"t2", "Sort Data", "Sort", {}, 0, QPointF(280.5, 120), "amount, , id"});
        sort.isDisabled = true;
        sources.canvasTasks = {open, sort};
        sources.canvasConnections = {{"t1", "t2"}};
        sources.workflowName = "Month";
        DefaultKtoRules::setAssetRoot(QFileInfo(kto::test::testPath("korvel")).absolutePath());
        DefaultKtoRules::clearCache();
    }
    void TearDown() override {
        DefaultKtoRules::setAssetRoot({});
        DefaultKtoRules::clearCache();
        SecretValueRegistry::clear();
    }
};

TEST_F(ProjectDescriptionTest, BlocksFollowTheRequestType) {
    const QString discussion = buildProjectDescription(AIResponseType::discussion, sources, manager);
    EXPECT_EQ(tagsOf(discussion), (QStringList{"quindle_tables", "quindle_scripts", "quindle_flows", "kto_flow"}));
    EXPECT_TRUE(
        discussion.contains("Table: Orders\nSchema:\n  - id: INTEGER\n  - amount: DOUBLE (nullable)\n\n---\n\n"));
    EXPECT_TRUE(discussion.contains("Table: Odd \"One\nSchema:\n  - v: VARCHAR (nullable)\n"));
    EXPECT_TRUE(discussion.contains("<quindle_scripts>\nKorvel SQL Scripts (names only):\n\nScript: Blank\n\n"
                                    "Script: Totals\nDescription: Sums it up\n\n</quindle_scripts>\n"));
    EXPECT_FALSE(discussion.contains("Content:"));
    EXPECT_TRUE(discussion.contains("Flow: Adhoc\n\nFlow: Monthly\nDescription: Month end\n\n</quindle_flows>"));
    EXPECT_TRUE(discussion.contains("</quindle_tables>\n\n<quindle_scripts>"));
    EXPECT_TRUE(discussion.contains("</quindle_scripts>\n\n\n<quindle_flows>")) << "parts apart by two empty lines";

    const QString sql = buildProjectDescription(AIResponseType::sql, sources, manager);
    EXPECT_TRUE(sql.contains("Korvel SQL Scripts:\n\nScript: Blank\nContent:\n(empty)\n\nScript: Totals\n"
                             "Description: Sums it up\nContent:\nSELECT sum(amount) FROM Orders\n\n"))
        << sql.toStdString();
    const QString flow = buildProjectDescription(AIResponseType::flow, sources, manager);
    EXPECT_EQ(tagsOf(flow).last().toStdString(), "kto_rules") << flow.toStdString();
    EXPECT_TRUE(flow.contains("<kto_rules>\nKorvel Rules and Guidelines:\n\nRules for a Korvel flow"))
        << "the shipped rules";
    EXPECT_TRUE(manager.isOpen());
}

TEST_F(ProjectDescriptionTest, TheCanvasFlowIsOneIndentedDocument) {
    sources.workflowName.reset();
    const QString text = generateKtoBaggage(sources.canvasTasks, sources.canvasConnections, std::nullopt, "Acl");
    ASSERT_TRUE(text.startsWith("<kto_flow>\nCurrent Korvel Workflow:\n\n{\n  \"version\": \"1.0.0\""));
    ASSERT_TRUE(text.endsWith("}\n</kto_flow>\n"));
    const qsizetype open = text.indexOf('{'), close = text.lastIndexOf('}');
    const Json document = Json::parse(text.mid(open, close - open + 1).toStdString());
    EXPECT_EQ(document["workflowName"], "Current Workflow");
    EXPECT_EQ(document["aclProjectName"], "Acl");
    EXPECT_EQ(document["tasks"].size(), 2u); // disabled tasks too
    const Json &sort = document["tasks"][1];
    EXPECT_EQ(
        kto::testing::keysOf(sort),
        (std::vector<std::string>{"id", "type", "name", "inputData", "filter", "exportFilename", "outputTableName",
                                  "position", "selectedFields", "fieldPropagationStatus", "settingsStatus"}));
    EXPECT_EQ(sort["selectedFields"], Json::parse(R"(["amount"," id"])"));
    EXPECT_DOUBLE_EQ(sort["position"]["x"].get<double>(), 280.5);
    EXPECT_EQ(document["connections"], Json::parse(R"([{"sourceTaskId":"t1","targetTaskId":"t2"}])"));

    const QString empty = generateKtoBaggage({}, {}, std::nullopt, std::nullopt);
    EXPECT_TRUE(empty.contains("\"tasks\": []") && empty.contains("\"connections\": []"));
    EXPECT_TRUE(empty.contains("\"aclProjectName\": null"));
}

TEST_F(ProjectDescriptionTest, AMissingTableShowsTheErrorFormsAndClosesWhatItOpened) {
    sources.availableTables = {"Orders", "Gone", "Odd \"One"};
    manager.closeProject();
    const QString text = buildProjectDescription(AIResponseType::sql, sources, manager);
    EXPECT_FALSE(manager.isOpen());
    const qsizetype error = text.indexOf("<quindle_tables>\nError loading Korvel table details: ");
    ASSERT_GT(error, 0);
    EXPECT_TRUE(text.left(error).contains("Table: Orders\nSchema:")) << "schemas written before the failure stay";
    EXPECT_TRUE(text.contains("- Orders\n- Gone\n- Odd \"One\n</quindle_tables>\n"));
    EXPECT_TRUE(text.contains("\n<quindle_scripts>\nError loading Korvel SQL script bodies: "));
    EXPECT_TRUE(text.contains("Script names from sidebar (SQL not loaded):\n- Totals\n- Blank\n\n</quindle_scripts>"));
    EXPECT_TRUE(text.contains("<quindle_flows>\nKorvel flows in this project")) << "the flows block opens on its own";
    manager.openProject(path);
}

TEST_F(ProjectDescriptionTest, WithoutAProjectPathOnlyScriptNamesAppear) {
    sources.quindleProjectPath.reset();
    const QString text = buildProjectDescription(AIResponseType::discussion, sources, manager);
    EXPECT_EQ(tagsOf(text), (QStringList{"quindle_scripts", "kto_flow"}));
    EXPECT_TRUE(text.contains("(names only \u2014 open a Korvel Zivavador project path to attach full SQL):\n\n"
                              "- Totals\n- Blank\n\n</quindle_scripts>"));
}

TEST_F(ProjectDescriptionTest, SelectionRulesAndSecretsAreHandled) {
    SqlAiSelectionContext selection;
    selection.scriptName = "Totals";
    selection.scriptId = "s1";
    selection.startLine = 2;
    selection.endLine = 2;
    selection.selectedText = "SELECT 1\n";
    sources.sqlSelectionContext = selection;
    sources.ktoRules = "My own rules";
    const QString text = buildProjectDescription(AIResponseType::flow, sources, manager);
    EXPECT_TRUE(text.startsWith("<sql_selection_context>\nThe user highlighted specific lines in SQL script "
                                "\"Totals\" (lines 2-2) and is asking specifically about that code.\nScript id: s1\n\n"
                                "Highlighted SQL:\n```sql\nSELECT 1\n\n```\n"));
    EXPECT_EQ(sqlSelectionContextLabel(selection), "Totals (2)");
    selection.endLine = 4;
    EXPECT_EQ(sqlSelectionContextLabel(selection), "Totals (2-4)");
    EXPECT_TRUE(text.endsWith("<kto_rules>\nKorvel Rules and Guidelines:\n\nMy own rules\n</kto_rules>\n"));

    DefaultKtoRules::setAssetRoot(dir.path()); // no asset there
    DefaultKtoRules::clearCache();
    EXPECT_TRUE(generateKtoRulesBaggage(std::nullopt)
                    .contains("No Korvel Rules configured.\nConfigure Korvel Rules in Settings > AI Assistant Settings "
                              "> Configure Korvel Rules"));

    // A credential typed into a script body never leaves for the model.
    SecretValueRegistry::registerValue("hunter2-S3CRET");
    manager.execute("UPDATE kto_meta.sql_scripts SET body = 'SELECT ''hunter2-S3CRET''' WHERE script_id = 's1'");
    EXPECT_FALSE(buildProjectDescription(AIResponseType::sql, sources, manager).contains("hunter2-S3CRET"));
}

TEST_F(ProjectDescriptionTest, AclProjectsListTablesAndScriptsButNotFlowWorkingTables) {
    const QString acl = dir.filePath("audit.ACL");
    QFile file(acl);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("@ACL1800\n"
               "^LAYOUT   Vendors                      40 D.T,\n"
               "Name ASCII 1 20\n"
               "Amount PRINT 21 12 2\n"
               "^LAYOUT   Task001 10 D.T,\n"
               "X ASCII 1 10\n"
               "^LAYOUT   T_TEMP_TASK012 10 D.T,\n"
               "X ASCII 1 10\n"
               "^LAYOUT   Task01 10 D.T,\n"
               "X ASCII 1 10\n"
               "^BATCH   Month End\n"
               "OPEN Vendors\n"
               "TOTAL Amount\n");
    file.close();
    ProjectDescriptionSources aclSources;
    aclSources.appMode = AppMode::ACL_Raruzaziz;
    aclSources.aclProjectPath = acl;
    const QString text = buildProjectDescription(AIResponseType::discussion, aclSources, manager);
    EXPECT_EQ(tagsOf(text), (QStringList{"acl_tables", "acl_scripts", "kto_flow"}));
    EXPECT_TRUE(text.contains("Table: Vendors\nFields:\n  - Name ("));
    EXPECT_TRUE(text.contains("Table: Task01\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("Task001"));
    EXPECT_FALSE(text.contains("T_TEMP_TASK012"));
    EXPECT_TRUE(text.contains("</acl_tables>\n<acl_scripts>\nACL Project Scripts:\n\nScript: Month End\nContent:\n"
                              "OPEN Vendors\nTOTAL Amount\n\n</acl_scripts>\n"));
}

} // namespace
