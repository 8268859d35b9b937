#include "acl/acl_data_file_loader.h"
#include "acl/acl_project_parser.h"
#include "acl_test_support.h"

namespace kto {
namespace {

using testing::AclProjectFixture;
using testing::writeBytes;

class AclDataFilePathsTest : public AclProjectFixture {};

TEST_F(AclDataFilePathsTest, ReadsEveryFormatLineForm) {
    writeProject("^LAYOUT A 1 D.T,\n"
                 "^FORMAT   A   A  \"\"  \"A.fil\" 0 ASCII\n"
                 "^FORMAT B B \"C:\\Data\" \"B.FIL\" 0 ASCII\n"
                 "^FORMAT C C \"/srv/data/\" \"c.fil\"\n"
                 "^FORMAT D D \"C:\\Data\" \"E:\\elsewhere\\d.fil\"\n"
                 "^FORMAT E E x \"\"  \"e one.Fil\"\n"
                 "^FORMAT F F junk \"quoted.fil\" tail\n"
                 "^FORMAT G G unquoted\\g.fil.bak 0\n"
                 "^FORMAT H H unquoted.FIL 0\n"
                 "^FORMAT A A \"\" \"A2.fil\"\n");
    const AclDataFileMap expected = {
        {"A", "A2.fil"},    {"B", "C:\\Data\\B.FIL"}, {"C", "/srv/data/c.fil"}, {"D", "E:\\elsewhere\\d.fil"},
        {"E", "e one.Fil"}, {"F", "quoted.fil"},      {"G", "unquoted\\g.fil"}};
    EXPECT_EQ(AclProjectParser::getDataFilePaths(project), expected);
    EXPECT_EQ(AclProjectParser::getDataFilePaths(dir.filePath("Nothing.ACL")), AclDataFileMap{});
}

TEST_F(AclDataFilePathsTest, WithoutFormatLinesMatchesDataFilesByName) {
    writeProject("^LAYOUT Orders 10 D.T,\n^LAYOUT Vendors 10 D.T,\n^LAYOUT ACLPRE_x 10 D.T,\n");
    writeBytes(dir.filePath("ORDERS.FIL"), "x");
    writeBytes(dir.filePath("aclpre_x.fil"), "x");
    writeBytes(dir.filePath("stray.fil"), "x");
    EXPECT_EQ(AclProjectParser::getDataFilePaths(project), (AclDataFileMap{{"Orders", dir.filePath("ORDERS.FIL")}}));
}

TEST_F(AclDataFilePathsTest, RelinksATableToAnotherFile) {
    writeProject("^LAYOUT Orders 10 D.T,\r\n^FORMAT Orders OldLayout \"\" \"Orders.fil\" 0 ASCII\r\n^BATCH s\r\nx\r\n");
    ASSERT_TRUE(AclProjectParser::updateTableDataFile(project, "Orders", dir.filePath("New.fil")));
    const QString pad(54, ' ');
    EXPECT_EQ(projectText(), ("^LAYOUT Orders 10 D.T,\n^FORMAT   Orders" + pad + " Orders" + pad +
                              " \"\" \"New.fil\" 0 ASCII\n^BATCH s\nx")
                                 .toUtf8());
    ASSERT_TRUE(AclProjectParser::updateTableDataFile(project, "Orders", "/elsewhere/Other.fil"));
    EXPECT_TRUE(projectText().contains("\"/elsewhere\" \"Other.fil\" 0 ASCII"));
    EXPECT_EQ(AclProjectParser::getDataFilePaths(project), (AclDataFileMap{{"Orders", "/elsewhere/Other.fil"}}));
    EXPECT_FALSE(AclProjectParser::updateTableDataFile(project, "orders", "/x/y.fil")); // exact name only
    EXPECT_FALSE(AclProjectParser::updateTableDataFile(project, "Orders", "/x/bad\".fil"));
    const QString line = AclProjectParser::buildFormatLine("T", "", "T.fil");
    EXPECT_EQ(line.mid(70, 2), " T");     // the layout name starts in column 72
    EXPECT_EQ(line.mid(131, 3), " \"\""); // the directory in column 133
}

TEST_F(AclDataFilePathsTest, ResolvesWindowsPathsAgainstTheProjectFolder) {
    const QString inFolder = writeBytes(dir.filePath("Orders.FIL"), "x");
    const QString sub = writeBytes(dir.filePath("Data/Sub/Items.fil"), "x");
    const QString beside = writeBytes(dir.filePath("Audit.ACL/Named.fil"), "x");
    Q_UNUSED(beside);
    struct Case {
        QString stored;
        std::optional<QString> resolved;
    } cases[] = {
        {"Orders.fil", inFolder},                   // relative, any letter case
        {"C:\\Audits\\2024\\orders.fil", inFolder}, // written on Windows: its name in the project folder
        {"data\\sub\\ITEMS.FIL", sub},              // backslashes and letter case inside the project folder
        {inFolder, inFolder},                       // absolute and present
        {"/nowhere/Orders.fil", inFolder},
        {"Named.fil", dir.filePath("Audit.ACL/Named.fil")}, // the folder named like the project file
        {"Missing.fil", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveAclDataFilePath(project, c.stored), c.resolved) << c.stored.toStdString();
    EXPECT_TRUE(isAbsoluteAclPath("c:relative-looking"));
    EXPECT_FALSE(isAbsoluteAclPath("data\\x.fil"));
    EXPECT_EQ(aclPathFileName("C:\\a/b\\c.fil"), "c.fil");
}

} // namespace
} // namespace kto
