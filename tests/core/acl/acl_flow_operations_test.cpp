#include "acl/acl_flow_operations.h"
#include "acl/acl_project_parser.h"
#include "acl_test_support.h"

namespace kto {
namespace {

class AclFlowOperationsTest : public testing::AclProjectFixture {};

TEST_F(AclFlowOperationsTest, RenameDuplicateDeleteAndLoad) {
    writeProject(
        "@ACL1800\n"
        "^FLOW     Audit\n[PARENT_FOLDER_ID] 12\n\\n{\"version\":\"1.0\",\"tasks\":[{},{}],\"taskCounter\":2}\n"
        "^FLOW     Audit_2\n\\n{}\n"
        "^FLOW     Audit_3\n\\n{}\n"
        "^BATCH s\nx\n");
    const QStringList names = AclProjectParser::getFlowNames(project);
    EXPECT_EQ(AclFlowOperations::proposeDuplicateName("Audit", names), "Audit_4");
    EXPECT_EQ(AclFlowOperations::flowNameError("  ", names, std::nullopt), "Flow name cannot be empty");
    EXPECT_EQ(AclFlowOperations::flowNameError("Audit_2", names, std::nullopt), "Flow name already exists");
    EXPECT_EQ(AclFlowOperations::flowNameError("Audit", names, QString("Audit")), std::nullopt);
    EXPECT_EQ(AclFlowOperations::flowNameError("audit", names, std::nullopt), std::nullopt); // exact comparison
    EXPECT_TRUE(AclFlowOperations::flowNameError("^BATCH x", names, std::nullopt));

    const AclFlowNotice renamed = AclFlowOperations::renameFlow(project, "Audit", "  Review ");
    EXPECT_EQ(renamed, (AclFlowNotice{"Flow renamed to \"Review\"", AclNoticeColour::green}));
    EXPECT_EQ(AclProjectParser::getFlowNames(project), (QStringList{"Audit_2", "Audit_3", "Review"}));
    // the section moved to the end with folder 0 and the same document
    EXPECT_TRUE(projectText().trimmed().endsWith("^FLOW     Review\n[PARENT_FOLDER_ID] 0\n"
                                                 "\\n{\"version\":\"1.0\",\"tasks\":[{},{}],\"taskCounter\":2}"))
        << projectText().toStdString();
    EXPECT_EQ(AclFlowOperations::renameFlow(project, "Review", "Audit_2").text, "Flow name already exists");
    EXPECT_EQ(AclFlowOperations::renameFlow(project, "Missing", "New").text, "Error: Flow not found");

    EXPECT_EQ(AclFlowOperations::duplicateFlow(project, "Review", "Review_2"),
              (AclFlowNotice{"Flow duplicated as \"Review_2\"", AclNoticeColour::green}));
    EXPECT_EQ(AclProjectParser::getFlowJson(project, "Review_2"), AclProjectParser::getFlowJson(project, "Review"));
    EXPECT_EQ(AclFlowOperations::duplicateFlow(project, "Review", "Review").text, "Flow name already exists");

    const AclFlowLoad load = AclFlowOperations::loadFlow(project, "Review_2");
    ASSERT_TRUE(load.document);
    EXPECT_EQ(AclFlowOperations::flowPropertiesText("Review_2", *load.document),
              "Flow Name: Review_2\nVersion: 1.0\nCreated: N/A\nNumber of Tasks: 2\nNumber of Connections: 0\n"
              "Task Counter: 2\n");
    EXPECT_THROW(AclFlowOperations::flowPropertiesText("x", Json::parse("{\"tasks\":3}")), std::runtime_error);
    EXPECT_EQ(AclFlowOperations::loadFlow(project, "Gone").notice.text, "Error loading workflow from ACL file");
    EXPECT_EQ(AclFlowOperations::loadFlow("", "x").notice.text,
              "No ACL project is open. Please link to an ACL project first.");

    EXPECT_EQ(AclFlowOperations::deleteFlow(project, "Review_2").text, "Flow \"Review_2\" deleted");
    EXPECT_EQ(AclFlowOperations::deleteFlow(project, "Review_2").colour, AclNoticeColour::red);
    EXPECT_EQ(AclFlowOperations::duplicateFlow("", "x", "y"),
              (AclFlowNotice{"No ACL project is open", AclNoticeColour::orange}));

    // with ACL Zivavador holding unsaved changes nothing is written and the flow stays where it was
    testing::writeBytes(workingCopy(), projectText());
    EXPECT_EQ(AclFlowOperations::renameFlow(project, "Review", "Other").text, "Failed to rename flow");
    EXPECT_EQ(AclProjectParser::getFlowNames(project), (QStringList{"Audit_2", "Audit_3", "Review"}));
}

} // namespace
} // namespace kto
