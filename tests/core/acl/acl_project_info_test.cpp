/*
 * Writes a small project, then checks the section counts, the properties of single tables and the
 * texts that present them. Table properties join the layout in the project with a data file looked
 * up on disk, so the record count depends on both.
 */
#include "acl/acl_project_info.h"
#include "acl_test_support.h"

namespace kto {
namespace {

class AclProjectInfoTest : public testing::AclProjectFixture {};

TEST_F(AclProjectInfoTest, CountsAndTableProperties) {
    writeProject("^LAYOUT Sales 10 D.T,\nAMOUNT PACKED 1 6 2\nCODE ASCII 7 4\nNET COMPUTED\n*N 2 8\nAMOUNT * 2\n"
                 "^LAYOUT task1 1 D.T,\n^LAYOUT Task12 1 D.T,\n^LAYOUT t_temp_task3 1 D.T,\n^LAYOUT taskforce 1 D.T,\n"
                 "^FORMAT Sales Sales \"C:\\Gone\" \"sales.fil\" 0 ASCII\n"
                 "^FORMAT taskforce taskforce \"\" \"missing.fil\" 0 ASCII\n"
                 "^BATCH a\n^FLOW f\n\\n{}\n");
    const std::optional<AclProjectCounts> counts = AclProjectInfo::countProject(project);
    ASSERT_TRUE(counts);
    // task1, Task12 and t_temp_task3 are left out as working tables; taskforce has no number after
    // "task" and counts.
    EXPECT_EQ(counts->tables, 2); // Sales and taskforce
    EXPECT_EQ(counts->scripts, 1);
    EXPECT_EQ(counts->flows, 1);
    EXPECT_FALSE(AclProjectInfo::countProject(dir.filePath("none.ACL")));

    // The format names sales.fil in a folder that is gone, yet SALES.FIL beside the project is
    // found, whatever its case. With the layout's record length of 10, 1500 bytes make 150
    // records.
    testing::writeBytes(dir.filePath("SALES.FIL"), QByteArray(1500, ' '));
    const AclTableProperties sales = AclProjectInfo::tableProperties(project, "Sales");
    EXPECT_EQ(sales.location, dir.filePath("SALES.FIL"));
    EXPECT_EQ(sales.sizeBytes, 1500);
    EXPECT_EQ(sales.recordCount, 150);
    ASSERT_EQ(sales.fields.size(), 3);
    EXPECT_EQ(AclProjectInfo::fieldDescription(sales.fields.at(0)), "PACKED (position: 1, length: 6, 2 decimals)");
    EXPECT_EQ(AclProjectInfo::fieldDescription(sales.fields.at(2)),
              "COMPUTED (position: 0, length: 8, 2 decimals)\n    Formula: AMOUNT * 2");
    // Without a data file the count is unknown, which is shown differently from zero.
    const AclTableProperties missing = AclProjectInfo::tableProperties(project, "taskforce");
    EXPECT_FALSE(missing.location);
    EXPECT_EQ(AclProjectInfo::formatRecordCount(missing.recordCount), "Unable to determine");

    // Units step at 1024, and plain bytes carry no decimals: 1536 / 1024 gives 1.50 KB.
    const std::pair<qint64, const char *> sizes[] = {{0, "0 B"},        {1023, "1023 B"},     {1024, "1.00 KB"},
                                                     {1536, "1.50 KB"}, {1048576, "1.00 MB"}, {1073741824, "1.00 GB"}};
    for (const auto &[bytes, text] : sizes)
        EXPECT_EQ(AclProjectInfo::formatFileSize(bytes), text);
    EXPECT_EQ(AclProjectInfo::formatRecordCount(1234567), "1,234,567");
    EXPECT_EQ(AclProjectInfo::formatRecordCount(999), "999");
}

} // namespace
} // namespace kto
