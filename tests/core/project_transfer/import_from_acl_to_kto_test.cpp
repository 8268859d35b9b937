#include "../acl/acl_test_support.h"
#include "acl/acl_data_parser.h"
#include "project_transfer/acl_table_loader.h"
#include "project_transfer/import_from_kto_helper.h"
#include "project_transfer_fixture.h"

namespace kto {
namespace {

using testing::writeBytes;

class ImportFromAclToKtoTest : public testing::ProjectTransferFixture {
protected:
    QTemporaryDir aclDir;
    QString aclProject;

    // Items: 20-byte records (see writeItemsTable); Typed: one record of each field category.
    void SetUp() override {
        ProjectTransferFixture::SetUp();
        aclProject = testing::writeItemsTable(aclDir, 2100);
        QByteArray text = testing::readBytes(aclProject);
        text += "^LAYOUT   Typed   31 D.T,\n"
                "order    ASCII     1 5\n"
                "WHEN     DATE      6 8\n"
                "OK       LOGICAL  14 1\n"
                "AT       DATETIME 15 10\n"
                "QTY      NUMERIC  25 4\n"
                "ODD      DATE     29 3\n"
                "^FORMAT Typed Typed \"\" \"Typed.fil\" 0 ASCII\n"
                "^LAYOUT   Lost   4 D.T,\nX ASCII 1 4\n^FORMAT Lost Lost \"\" \"Lost.fil\" 0 ASCII\n"
                "^BATCH Clean\nOPEN Items\n";
        writeBytes(aclProject, text);
        writeBytes(aclDir.filePath("Typed.fil"), "O'Br 20240131T2024-03-01  17xyz");
    }

    ProjectImportRequest request(const QStringList &tables) {
        ProjectImportRequest r;
        r.sourcePath = aclProject;
        r.targetPath = path;
        r.tables = tables;
        return r;
    }
};

TEST_F(ImportFromAclToKtoTest, FieldCategoriesBecomeTypedColumns) {
    ProjectImportRequest r = request({"Typed"});
    const ProjectImportResult result = ImportFromKtoHelper::importFromAclToKto(manager, r);
    ASSERT_EQ(result.tables, 1) << result.problems.join("\n").toStdString();
    QStringList described;
    for (const ResultRow &row : manager.query("SELECT column_name, data_type FROM information_schema.columns "
                                              "WHERE table_name = 'Typed' ORDER BY ordinal_position"))
        described.append(row.value("column_name").toString() + " " + row.value("data_type").toString());
    EXPECT_EQ(described,
              (QStringList{"order VARCHAR", "WHEN DATE", "OK BOOLEAN", "AT TIMESTAMP", "QTY BIGINT", "ODD DATE"}));
    const ResultRows rows = manager.query("SELECT \"order\", CAST(\"WHEN\" AS VARCHAR) AS w, OK, "
                                          "CAST(\"AT\" AS VARCHAR) AS at, QTY, ODD FROM Typed");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("order"), "O'Br");
    EXPECT_EQ(rows.first().value("w"), "2024-01-31");
    EXPECT_EQ(rows.first().value("OK"), true);
    EXPECT_EQ(rows.first().value("at"), "2024-03-01 00:00:00");
    EXPECT_EQ(rows.first().value("QTY"), qint64(17));
    EXPECT_TRUE(rows.first().value("ODD").isNull()); // "xyz" is no date: NULL, not a failed table
}

// Values the data file does not let be read arrive as NULL, and the result says so for the user.
TEST_F(ImportFromAclToKtoTest, UnreadableValuesAreToldWithTheirTable) {
    writeBytes(aclProject,
               testing::readBytes(aclProject) +
                   "^LAYOUT   Counts   3 D.T,\nN NUMERIC 1 3\n^FORMAT Counts Counts \"\" \"Counts.fil\" 0 ASCII\n");
    writeBytes(aclDir.filePath("Counts.fil"), " 12ghi 7");
    ProjectImportRequest r = request({"Counts"});
    const ProjectImportResult result = ImportFromKtoHelper::importFromAclToKto(manager, r);
    ASSERT_EQ(result.tables, 1) << result.problems.join("\n").toStdString();
    ASSERT_EQ(result.unreadableNotes.size(), 1) << result.unreadableNotes.join("\n").toStdString();
    EXPECT_TRUE(result.unreadableNotes.first().startsWith(
        "Table \"Counts\": 1 value could not be read and is empty (NULL); first: record 2, field N"))
        << result.unreadableNotes.first().toStdString();
    EXPECT_EQ(manager.query("SELECT count(*) AS n FROM Counts WHERE N IS NULL").first().value("n").toInt(), 1);
}

// Dates that do not read, of either date category, are lost like numbers that do not: each one is empty
// and counted, and the import tells the count the viewer tells.
TEST_F(ImportFromAclToKtoTest, UnreadableDatesAreCountedWithTheNumbers) {
    writeBytes(aclProject, testing::readBytes(aclProject) +
                               "^LAYOUT   Dates   22 D.T,\nD DATE 1 10\nT DATETIME 11 10\nN NUMERIC 21 2\n"
                               "^FORMAT Dates Dates \"\" \"Dates.fil\" 0 ASCII\n");
    writeBytes(aclDir.filePath("Dates.fil"), "2024-13-4520240102   1"
                                             "2024-01-05xxxx-yy-zzab"
                                             "xxxx-yy-zz2024-13-45 3");
    const std::optional<AclDataParser::UnreadableCount> viewed =
        AclDataParser::countUnreadableValues(aclDir.filePath("Dates.fil"), aclProject, "Dates", 3);
    ASSERT_TRUE(viewed);
    EXPECT_EQ(AclDataParser::unreadableValuesText(*viewed),
              "5 values of this table could not be read: 1 shown empty, 4 dates as written (first: record 1, field D: "
              "'2024-13-45' is not a date).");
    ProjectImportRequest r = request({"Dates"});
    const ProjectImportResult result = ImportFromKtoHelper::importFromAclToKto(manager, r);
    ASSERT_EQ(result.tables, 1) << result.problems.join("\n").toStdString();
    ASSERT_EQ(result.unreadableNotes.size(), 1);
    EXPECT_TRUE(result.unreadableNotes.first().startsWith(
        "Table \"Dates\": 5 values could not be read and are empty (NULL); first: record 1, field D"))
        << result.unreadableNotes.first().toStdString();
    const ResultRows nulls = manager.query("SELECT count(*) FILTER (D IS NULL) AS d, count(*) FILTER (T IS NULL) AS t, "
                                           "count(*) FILTER (N IS NULL) AS n FROM Dates");
    EXPECT_EQ(nulls.first().value("d").toInt(), 2);
    EXPECT_EQ(nulls.first().value("t").toInt(), 2);
    EXPECT_EQ(nulls.first().value("n").toInt(), 1);
}

// Amounts keep the decimals the layout gives them, exactly: 2025.00 stays 2025.00, not the 2025 of a
// floating column, whether the field is printed text, numeric text or packed, and a field too wide for 18
// digits gets a wider decimal.
TEST_F(ImportFromAclToKtoTest, AmountsKeepTheLayoutsDecimalsExactly) {
    writeBytes(aclProject, testing::readBytes(aclProject) +
                               "^LAYOUT   Amounts   42 D.T,\nP PRINT 1 10 2\nN NUMERIC 11 8 2\nK PACKED 19 4 2\n"
                               "W PRINT 23 20 2\n^FORMAT Amounts Amounts \"\" \"Amounts.fil\" 0 ASCII\n");
    writeBytes(aclDir.filePath("Amounts.fil"), QByteArray("   2025.00    0.10\x02\x02\x50\x0C     123456789012.34"
                                                          "   -1234.5  12.345\x02\x02\x50\x0D                 1.5",
                                                          84));
    ProjectImportRequest r = request({"Amounts"});
    const ProjectImportResult result = ImportFromKtoHelper::importFromAclToKto(manager, r);
    ASSERT_EQ(result.tables, 1) << result.problems.join("\n").toStdString();
    EXPECT_TRUE(result.unreadableNotes.isEmpty()) << result.unreadableNotes.join("\n").toStdString();
    QStringList described;
    for (const ResultRow &row : manager.query("SELECT column_name, data_type FROM information_schema.columns "
                                              "WHERE table_name = 'Amounts' ORDER BY ordinal_position"))
        described.append(row.value("column_name").toString() + " " + row.value("data_type").toString());
    EXPECT_EQ(described, (QStringList{"P DECIMAL(18,2)", "N DECIMAL(18,2)", "K DECIMAL(18,2)", "W DECIMAL(38,2)"}));
    QStringList values;
    for (const ResultRow &row : manager.query("SELECT concat_ws('|', P, N, K, W) AS r FROM Amounts ORDER BY rowid"))
        values.append(row.value("r").toString());
    EXPECT_EQ(values, (QStringList{"2025.00|0.10|2025.00|123456789012.34", "-1234.50|12.35|-2025.00|1.50"}));
}

// Dates in the form the layout's date format names, and dates of zeros, which leave a date empty, are no loss.
TEST_F(ImportFromAclToKtoTest, DatesReadInTheLayoutsFormat) {
    writeBytes(aclProject, testing::readBytes(aclProject) +
                               "^LAYOUT   Euro   18 D.T,\nD DATE 1 10 PICTURE \"DD/MM/YYYY\"\nZ DATE 11 8\n"
                               "^FORMAT Euro Euro \"\" \"Euro.fil\" 0 ASCII\n");
    writeBytes(aclDir.filePath("Euro.fil"), "31/12/20240000000001/02/200320240229");
    ProjectImportRequest r = request({"Euro"});
    const ProjectImportResult result = ImportFromKtoHelper::importFromAclToKto(manager, r);
    ASSERT_EQ(result.tables, 1) << result.problems.join("\n").toStdString();
    EXPECT_TRUE(result.unreadableNotes.isEmpty()) << result.unreadableNotes.join("\n").toStdString();
    QStringList values;
    for (const ResultRow &row : manager.query("SELECT concat_ws('|', D, coalesce(CAST(Z AS VARCHAR), 'NULL')) AS r "
                                              "FROM Euro ORDER BY rowid"))
        values.append(row.value("r").toString());
    EXPECT_EQ(values, (QStringList{"2024-12-31|NULL", "2003-02-01|2024-02-29"}));
}

TEST_F(ImportFromAclToKtoTest, ImportsTablesScriptsAndReportsProgressInThousands) {
    ProjectImportRequest r = request({"Items", "Lost", "Nope", "Items"});
    r.scripts = {"Clean"};
    r.presentTables = {"Items"};
    QList<AclToKtoTableImportProgress> reports;
    r.onProgress = [&](const AclToKtoTableImportProgress &p) { reports.append(p); };
    const ProjectImportResult result = ImportFromKtoHelper::importFromAclToKto(manager, r);
    EXPECT_EQ(result.tables, 2);
    EXPECT_EQ(result.scripts, 1);
    EXPECT_EQ(r.presentTables, (QStringList{"Items", "Items_2", "Items_3"}));
    EXPECT_EQ(scalar("SELECT count(*) FROM Items_3").toInt(), 2100);
    EXPECT_EQ(result.problems, QStringList{"ACL→KTO: skip table Lost (no data file)"});

    // Every table skipped says why, a data file shorter than one record with its size.
    writeBytes(aclProject, testing::readBytes(aclProject) + "^LAYOUT   Short   24 D.T,\nX ASCII 1 24\n"
                                                            "^FORMAT Short Short \"\" \"Short.fil\" 0 ASCII\n");
    writeBytes(aclDir.filePath("Short.fil"), "fifteen bytes!!");
    ProjectImportRequest skipped = request({"Lost", "Short"});
    EXPECT_EQ(ImportFromKtoHelper::importFromAclToKto(manager, skipped).problems,
              (QStringList{"ACL→KTO: skip table Lost (no data file)",
                           "ACL→KTO: skip table Short (its data file \"Short.fil\" holds 15 byte(s), less than one "
                           "record of 24 bytes)"}));
    QList<qint64> inserted;
    for (const auto &p : reports)
        if (p.phase == AclToKtoImportPhase::insertingRows && p.tableName == "Items_2")
            inserted.append(p.insertedRecords);
    EXPECT_EQ(inserted, (QList<qint64>{0, 1000, 2000, 2100}));
    EXPECT_EQ(reports.first().phase, AclToKtoImportPhase::preparing);
    EXPECT_EQ(reports.last().phase, AclToKtoImportPhase::importingScriptsFlows);
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE source = 'import_from_acl_project'").toInt(), 2);
}

TEST_F(ImportFromAclToKtoTest, CancelDuringTheSecondTableLeavesTheFirstAndNothingHalfMade) {
    ProjectImportRequest r = request({"Items", "Typed", "Items"});
    r.scripts = {"Clean"};
    AclImportCancelToken token;
    r.cancelToken = &token;
    r.onProgress = [&](const AclToKtoTableImportProgress &p) {
        if (p.tableName == "Items_2" && p.phase == AclToKtoImportPhase::insertingRows && p.insertedRecords == 1000)
            token.requestCancel();
    };
    EXPECT_THROW(ImportFromKtoHelper::importFromAclToKto(manager, r), AclImportCanceledException);
    EXPECT_EQ(scalar("SELECT count(*) FROM Items").toInt(), 2100);
    EXPECT_EQ(scalar("SELECT count(*) FROM Typed").toInt(), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM duckdb_tables() WHERE table_name = 'Items_2'").toInt(), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.table_metadata WHERE table_name = 'Items_2'").toInt(), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.sql_scripts").toInt(), 0);
}

TEST(AclTableLoaderTest, ValueLiteralsFollowTheColumnType) {
    const AclField text("T", "Character", 1, 12), logical("L", "Logical", 1, 1), date("D", "Date", 1, 8),
        number("N", "Numeric", 1, 4);
    const QByteArray obrien("O'Brien\0x", 9), yes("Y"), junk("12a");
    const auto cell = [](const QByteArray &bytes) { return AclCell::makeText(bytes.constData(), bytes.size()); };
    EXPECT_EQ(AclTableLoader::valueLiteral(text, cell(obrien)), "'O''Brienx'");
    EXPECT_EQ(AclTableLoader::valueLiteral(logical, cell(yes)), "TRUE");
    EXPECT_EQ(AclTableLoader::valueLiteral(logical, cell(junk)), "NULL");
    EXPECT_EQ(AclTableLoader::valueLiteral(date, cell("01/31/2024")), "DATE '2024-01-31'");
    EXPECT_EQ(AclTableLoader::valueLiteral(number, cell(junk)), "TRY_CAST('12a' AS BIGINT)");
    EXPECT_EQ(AclTableLoader::valueLiteral(number, AclCell::makeNull()), "NULL");
    EXPECT_EQ(AclTableLoader::columnType(AclField("order", "Numeric", 1, 8, 2)), "DECIMAL(18, 2)");
    EXPECT_EQ(AclTableLoader::columnDefinitions({AclField("order", "Character", 1, 12)}), "\"order\" VARCHAR(12)");
}

} // namespace
} // namespace kto
