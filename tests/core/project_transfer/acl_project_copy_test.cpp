#include "../acl/acl_test_support.h"
#include "acl/acl_project_parser.h"
#include "project_transfer/acl_project_copy.h"

namespace kto {
namespace {

using testing::readBytes;
using testing::writeBytes;

class AclProjectCopyTest : public ::testing::Test {
protected:
    QTemporaryDir sourceDir, targetDir;
    QString source, target;

    void SetUp() override {
        source = testing::writeItemsTable(sourceDir, 3);
        QByteArray text = readBytes(source);
        // Items_2's format names a file that is gone; its data lies in a subfolder under its own name.
        text.replace("^LAYOUT   Items", "^LAYOUT   Items_2   20 D.T,\nCODE   ASCII   1 4\n"
                                        "^FORMAT Items_2 Items_2 \"\" \"gone.fil\" 0 ASCII\n^LAYOUT   Items");
        text += "^BATCH Clean\nOPEN Items\n";
        writeBytes(source, text);
        writeBytes(sourceDir.filePath("sub/ITEMS_2.FIL"), "C001C002");
        target = targetDir.filePath("Target.ACL");
        writeBytes(target, "@ACL1800\n^LAYOUT   Items   4 D.T,\nX ASCII 1 4\n^FORMAT Items Items \"\" \"Items.fil\" 0 "
                           "ASCII\n");
    }
};

TEST_F(AclProjectCopyTest, CopiesTablesWithTheirDataFilesUnderFreeNames) {
    // The target given as ".ac" while only the ".ACL" file exists.
    const AclProjectCopy::Result copied =
        AclProjectCopy::run(source, targetDir.filePath("Target.ac"), {"Items", "Items_2", "Nope"}, {"Clean"}, {});
    EXPECT_EQ(copied.tables, 2);
    EXPECT_EQ(copied.scripts, 1);
    EXPECT_EQ(copied.errors, QStringList{"Failed to import table \"Nope\""});
    EXPECT_EQ(AclProjectParser::getTableNames(target), (QStringList{"Items", "Items_2", "Items_2_2"}));
    EXPECT_EQ(readBytes(targetDir.filePath("Items_2.fil")).size(), 60); // three records of Items
    EXPECT_EQ(readBytes(targetDir.filePath("Items_2_2.fil")), "C001C002");
    EXPECT_EQ(AclProjectParser::getScriptContent(target, "Clean").value_or("").trimmed(), "OPEN Items");
}

TEST_F(AclProjectCopyTest, RefusesAMissingTargetAndNamesThatLeaveTheFolder) {
    EXPECT_THROW(AclProjectCopy::run(source, targetDir.filePath("None.ACL"), {"Items"}, {}, {}), std::runtime_error);
    EXPECT_FALSE(AclProjectCopy::importTable(source, target, "Items", "../escape"));
    EXPECT_FALSE(QFileInfo::exists(targetDir.filePath("../escape.fil")));
}

} // namespace
} // namespace kto
