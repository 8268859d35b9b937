#include "acl/acl_data_parser.h"
#include "acl/acl_project_parser.h"
#include "acl_test_support.h"

#include <QFileInfo>

namespace kto {
namespace {

using testing::AclProjectFixture;
using testing::writeBytes;

class AclCsvImportTest : public AclProjectFixture {};

TEST(AclCsvTextTest, NamesCellsAndSplitting) {
    const std::pair<const char *, const char *> names[] = {
        {"Order Date", "Order_Date"}, {"2nd Qty", "_2nd_Qty"}, {"__x__", "x"}, {" a--b ", "a_b"}, {"Ünïcode", "n_code"},
    };
    for (const auto &[in, out] : names)
        EXPECT_EQ(AclProjectParser::sanitizeFieldName(QString::fromUtf8(in)), out) << in;
    EXPECT_TRUE(AclProjectParser::sanitizeFieldName(" %% ").startsWith("Field_"));

    EXPECT_EQ(AclProjectParser::parseCsvLine("a,\"b,\"\"c\"\"\",,d", ","), (QStringList{"a", "b,\"c\"", "", "d"}));
    EXPECT_EQ(AclProjectParser::parseCsvLine("a;\"b;\"\"c\"\"\";d", ";"), (QStringList{"a", "b;c", "d"}));
    EXPECT_EQ(AclProjectParser::parseCsvLine("a||b|c", "||"), (QStringList{"a", "b|c"}));
    EXPECT_EQ(AclProjectParser::parseCsvLine("a,b", ""), QStringList{"a,b"});

    const AclField two("N", "Numeric", 1, 1, 2);
    const AclField none("N", "Numeric", 1, 1);
    EXPECT_EQ(AclProjectParser::csvCellForAclWidth(" 1,234.5 ", two), "1234.50");
    EXPECT_EQ(AclProjectParser::csvCellForAclWidth("$7", two), "7.00");
    EXPECT_EQ(AclProjectParser::csvCellForAclWidth("1,234.5", none), "1234.5");
    EXPECT_EQ(AclProjectParser::csvCellForAclWidth("$7", none), "7");
    EXPECT_EQ(AclProjectParser::csvCellForAclWidth("3.0", none), "3.0");
    EXPECT_EQ(AclProjectParser::csvCellForAclWidth("0.0000001", none), "1e-7");
    EXPECT_EQ(AclProjectParser::csvCellForAclWidth("n/a $", none), "n/a ");
    EXPECT_EQ(AclProjectParser::csvCellForAclWidth(" text ", AclField("T", "Character", 1, 1)), "text");
}

TEST_F(AclCsvImportTest, WritesDataFileLayoutAndFormatLineThatReadBack) {
    writeProject("@ACL1800\n^BATCH keep\nx");
    const QString csv = writeBytes(dir.filePath("in.csv"), "skipped\n\n\xef\xbb\xbfOrder Date,Amount,Name,Extra\r\n"
                                                           "2024-01-05 10:00,\"1,234.5\",Ann\n"
                                                           "\n"
                                                           "2024-02-01,$7,\"Bo, \"\"B\"\"\",ignored,more\n"
                                                           "2024-03-01,oops\n");
    const QList<AclField> fields = {AclField("Order Date", "Date", 0, 4), AclField("Amount", "Numeric", 0, 3, 2),
                                    AclField("Name", "Character", 0, 2)};
    ASSERT_TRUE(AclProjectParser::importCsvToAclProject(project, csv, ",", fields, 2, "My Orders"));
    const QString pad(62, ' ');
    EXPECT_EQ(projectText(), ("@ACL1800\n^BATCH keep\nx\n"
                              "^LAYOUT   My_Orders" +
                              pad +
                              " 30 D.T,\n"
                              "Order_Date           DATETIME        1   16   PICTURE \"YYYY-MM-DD\"\n"
                              "Amount               PRINT          17    7 2\n"
                              "Name                 ASCII          24    7\n" +
                              AclProjectParser::buildFormatLine("My_Orders", "", "My_Orders.fil"))
                                 .toUtf8());
    // widths grew to the widest cell (the whole date-time, "1234.50", the name with its quotes); the
    // records stand one after another without breaks
    EXPECT_EQ(testing::readBytes(dir.filePath("My_Orders.fil")), "2024-01-05      1234.50Ann    "
                                                                 "2024-02-01         7.00Bo, \"B\""
                                                                 "2024-03-01         oops       ");
    const std::optional<AclDataFile> back =
        AclDataParser::parseDataFile(dir.filePath("My_Orders.fil"), project, "My_Orders");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->totalRecords, 3);
    EXPECT_EQ(back->record(0).value("Amount"), 1234.5);
    EXPECT_EQ(back->record(1).value("Name"), "Bo, \"B\"");
    EXPECT_EQ(back->record(1).value("Order_Date"), QDateTime(QDate(2024, 2, 1), QTime(0, 0), Qt::LocalTime));
    EXPECT_EQ(back->record(2).value("Amount"), QVariant()); // "oops" is no number
    EXPECT_EQ(AclProjectParser::getDataFilePaths(project), (AclDataFileMap{{"My_Orders", "My_Orders.fil"}}));

    // importing again replaces the layout and the format line in place
    ASSERT_TRUE(AclProjectParser::importCsvToAclProject(project, csv, ",", fields, 2, "My Orders"));
    EXPECT_EQ(projectText().count("^LAYOUT"), 1);
    EXPECT_EQ(projectText().count("^FORMAT"), 1);

    EXPECT_FALSE(AclProjectParser::importCsvToAclProject(project, dir.filePath("none.csv"), ",", fields, 0, "T"));
    const QString latin1 = writeBytes(dir.filePath("latin1.csv"), "A\ncaf\xe9\n");
    EXPECT_FALSE(
        AclProjectParser::importCsvToAclProject(project, latin1, ",", {AclField("A", "Character", 0, 1)}, 0, "L"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("L.fil"))); // a failed import leaves no partial data file
}

TEST_F(AclCsvImportTest, ACharacterAcrossAReadBoundaryIsReadWhole) {
    writeProject("@ACL1800\n");
    // Rows of UTF-8 text, arranged so that a two-byte character spans every 64 KiB boundary of the file.
    const QByteArray accent("\xc3\xa9");
    QByteArray data("A\n");
    qsizetype rows = 0;
    while (data.size() < 200 * 1024) {
        const qsizetype boundary = (data.size() / 65536 + 1) * 65536;
        const qsizetype room = boundary - 1 - data.size();
        data += room < 40 ? QByteArray(room, 'x') + accent + "\n" : "row" + accent + "\n";
        ++rows;
    }
    for (qsizetype boundary = 65536; boundary < data.size(); boundary += 65536)
        ASSERT_EQ(data.mid(boundary - 1, 2), accent);
    const QString csv = writeBytes(dir.filePath("wide.csv"), data);
    ASSERT_TRUE(
        AclProjectParser::importCsvToAclProject(project, csv, ",", {AclField("A", "Character", 0, 48)}, 0, "Wide"));
    const std::optional<AclDataFile> back = AclDataParser::parseDataFile(dir.filePath("Wide.fil"), project, "Wide");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->totalRecords, rows);
    for (qsizetype i = 0; i < back->totalRecords; ++i)
        ASSERT_TRUE(back->record(i).value("A").toString().endsWith(QString::fromUtf8(accent))) << i;
}

TEST_F(AclCsvImportTest, TabsHeaderOnlyAndLayoutColumns) {
    writeProject("@ACL1800\n");
    const QString tsv = writeBytes(dir.filePath("t.tsv"), "a\tb\nx\ty\n");
    ASSERT_TRUE(AclProjectParser::importCsvToAclProject(
        project, tsv, "\\t", {AclField("a", "Character", 0, 1), AclField("b", "Character", 0, 1)}, 0, "Tabs"));
    EXPECT_EQ(testing::readBytes(dir.filePath("Tabs.fil")), "xy");
    const QString header = writeBytes(dir.filePath("h.csv"), "a,b\n");
    const QList<AclField> unchanged = {AclField("a", "Character", 0, 3)};
    EXPECT_EQ(AclProjectParser::widenFieldsFromCsvData(header, ",", unchanged, 0), unchanged);
    ASSERT_TRUE(AclProjectParser::createFilFileFromCsv(header, ",", unchanged, 0, dir.filePath("sub/h.fil")));
    EXPECT_EQ(testing::readBytes(dir.filePath("sub/h.fil")), "");

    writeProject("^LAYOUT Orders 1 D.T,\nold ASCII 1 1\n\n^BATCH s\n");
    ASSERT_TRUE(
        AclProjectParser::saveTableLayout(project, "Orders", {AclField("Amount", "Numeric", 1, 12, 2, "PRINT")}));
    const QStringList lines = QString::fromUtf8(projectText()).split('\n');
    EXPECT_EQ(lines.at(0).mid(82), "12 D.T,"); // the record length in column 83
    EXPECT_EQ(lines.at(1), "Amount               PRINT           1   12 2");
    EXPECT_EQ(lines.at(2), "^BATCH s");
    ASSERT_TRUE(AclProjectParser::saveTableFormat(project, "Orders", "Orders.fil"));
    EXPECT_TRUE(QString::fromUtf8(projectText()).split('\n').at(2).startsWith("^FORMAT   Orders"));
}

} // namespace
} // namespace kto
