/*
 * Derives project paths and names from typed text, then creates a project file on disk and reads
 * it back through AclProjectParser, which must find no tables in it.
 */
#include "acl/acl_project_creation.h"
#include "acl/acl_project_parser.h"
#include "acl_test_support.h"

namespace kto {
namespace {

TEST(AclProjectCreationTest, NewFilesAndNames) {
    // The extension is added only where it is missing, in whatever case: Audit gains .ACL, while
    // audit.acl stays as typed.
    EXPECT_EQ(AclProjectCreation::newProjectPath("C:\\Work\\Audit"), "C:\\Work\\Audit.ACL");
    EXPECT_EQ(AclProjectCreation::newProjectPath("C:\\Work\\audit.acl"), "C:\\Work\\audit.acl");
    EXPECT_EQ(AclProjectCreation::projectNameFromFileName("Q1.backup.acl"), "Q1.backup");
    EXPECT_EQ(AclProjectCreation::projectNameFromFileName("Q1.backup.ACL2"), "Q1.backup");
    EXPECT_EQ(AclProjectCreation::projectNameFromFileName("plain"), "plain");
    EXPECT_EQ(AclProjectCreation::projectNameFromPath("C:\\P\\Vendors.ACL"), "Vendors");
    EXPECT_EQ(AclProjectCreation::formatProjectName("D:/Data/Sales.Acl"), "Sales");
    EXPECT_EQ(AclProjectCreation::formatProjectName("Sales"), "Sales");

    QTemporaryDir dir;
    // The file exists beforehand, so this also shows that creation replaces old content whole.
    const QString path = testing::writeBytes(dir.filePath("New.ACL"), "old content that goes");
    ASSERT_TRUE(AclProjectCreation::createProjectFile(path));
    EXPECT_EQ(testing::readBytes(path), "@ACL1800\n");
    EXPECT_EQ(AclProjectParser::getTableNames(path), QStringList{});
    QString error;
    // Parent folders are not made: the call fails and fills error.
    EXPECT_FALSE(AclProjectCreation::createProjectFile(dir.filePath("missing/folder/x.ACL"), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace kto
