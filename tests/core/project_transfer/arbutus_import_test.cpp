#include "project_transfer/arbutus_project_parser.h"
#include "project_transfer/import_from_arbutus_helper.h"
#include "project_transfer_fixture.h"
#include "support/test_files.h"

namespace kto {
namespace {

using testing::writeBytes;

TEST(ArbutusFmtTest, ReadsHeaderFieldsAndRecordLength) {
    const struct {
        const char *text;
        qint64 recordLength; // -1: no document
        QStringList fields;  // name:category:decimals
    } cases[] = {
        // start + length - 1 of the furthest field: bytes 1..10 and 11..15 make 15-byte records.
        {"FILE_NAME Sales.fil\nID ASCII 1 10\nAMT PRINT 11 5 2\n", 15, {"ID:Character:-", "AMT:Numeric:2"}},
        {"FILE_NAME 'Sales.fil'\nRECORD_LENGTH 0\nID ASCII 1 10\n", 10, {"ID:Character:-"}},
        {"FILE_NAME Sales.fil\r\nRECORD_LENGTH 120 SKIP 4\r\nID ASCII 1 10\r\n", 120, {"ID:Character:-"}},
        {"[Table]\n~ note\nFILE_NAME \"Sales.fil\"\nNAME ASCII 1 20 2\nX ASCII 21 1 PICTURE x\n",
         21,
         {"NAME:Character:-", "X:Character:-"}},
        {"FILE_NAME Sales.fil\nD DATE 1 8\nL LOGICAL 9 1\nT COMPUTED\n\tA + B\n  \n\tC\nN NUMERIC 10 3\n",
         12,
         {"D:Date:-", "L:Logical:-", "T:Character:-", "N:Numeric:-"}},
        {"ID ASCII 1 10\nFILE_NAME Sales.fil\n", -1, {}}, // the file name comes after the fields began
        {"FILE_NAME Sales.fil\n", -1, {}},
    };
    for (const auto &c : cases) {
        const std::optional<ArbutusFmtDocument> document = ArbutusProjectParser::parseFmtContent(c.text);
        ASSERT_EQ(document.has_value(), c.recordLength >= 0) << c.text;
        if (!document)
            continue;
        EXPECT_EQ(document->recordLength, c.recordLength) << c.text;
        QStringList fields;
        for (const AclField &field : document->fields)
            fields.append(field.name() + ":" + field.type() + ":" +
                          (field.decimals() ? QString::number(*field.decimals()) : "-"));
        EXPECT_EQ(fields, c.fields) << c.text;
    }
    const auto computed = ArbutusProjectParser::parseFmtContent("FILE_NAME S.fil\nT COMPUTED\n\tA + B\n\tC\nN N 1 2\n");
    ASSERT_TRUE(computed);
    EXPECT_EQ(computed->fields.first().computedFormula(), "A + B\nC");
    EXPECT_EQ(computed->physicalFields().size(), 1);
}

TEST(ArbutusFmtTest, RecordLengthMustDivideTheFileSize) {
    EXPECT_EQ(ImportFromArbutusHelper::recordLengthProblem("Sales", 30, 15), std::nullopt);
    EXPECT_EQ(ImportFromArbutusHelper::recordLengthProblem("Sales", 0, 15), std::nullopt);
    EXPECT_EQ(ImportFromArbutusHelper::recordLengthProblem("Sales", 31, 15),
              "Sales.FIL holds 31 bytes, which is not a whole number of 15-byte records");
}

class ArbutusImportTest : public testing::ProjectTransferFixture {
protected:
    QTemporaryDir folder;

    void SetUp() override {
        ProjectTransferFixture::SetUp();
        writeBytes(folder.filePath("SALES.FIL"), "A1 20240131T 12.50B2 20231301F  3.00");
        writeBytes(folder.filePath("SALES.FMT"), "FILE_NAME Sales.fil\nID ASCII 1 2\nWHEN DATE 4 8\nOK LOGICAL 12 1\n"
                                                 "AMT PRINT 13 6 2\n");
        writeBytes(folder.filePath("Bad.fil"), "123456789");
        writeBytes(folder.filePath("bad.fmt"), "FILE_NAME Bad.fil\nX ASCII 1 4\n");
        writeBytes(folder.filePath("ACLPRE_X.FIL"), "1");
        writeBytes(folder.filePath("ACLPRE_X.FMT"), "FILE_NAME ACLPRE_X.fil\nX ASCII 1 1\n");
        writeBytes(folder.filePath("Far.fil"), "1");
        writeBytes(folder.filePath("Far.fmt"), "FILE_NAME 'C:\\data\\Far.fil'\nX ASCII 1 1\n");
        writeBytes(folder.filePath("Lonely.fil"), "1");
    }
};

TEST_F(ArbutusImportTest, DiscoversOnlyPairedTables) {
    QStringList names;
    for (const ArbutusTableDescriptor &table : ArbutusProjectParser::discoverTables(folder.path()))
        names.append(table.name);
    EXPECT_EQ(names, (QStringList{"Bad", "Sales"}));
    EXPECT_TRUE(ArbutusProjectParser::discoverTables(folder.filePath("none")).isEmpty());
}

TEST_F(ArbutusImportTest, ImportsTypedTablesAndRefusesAFileOfTheWrongSize) {
    manager.execute("CREATE TABLE Sales (x INT)");
    manager.execute("CREATE TABLE Sales_1 (x INT)");
    ArbutusImportRequest request;
    request.tables = ArbutusProjectParser::discoverTables(folder.path());
    request.folderPath = folder.path();
    request.targetPath = path;
    request.presentTables = {"Sales", "Sales_1"};
    const ProjectImportResult result = ImportFromArbutusHelper::importFromArbutusToKto(manager, request);
    EXPECT_EQ(result.tables, 1);
    EXPECT_EQ(result.problems,
              QStringList{"Bad: Bad.FIL holds 9 bytes, which is not a whole number of 4-byte records"});
    const ResultRows rows =
        manager.query("SELECT ID, CAST(\"WHEN\" AS VARCHAR) AS w, OK, AMT FROM Sales_2 ORDER BY ID");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).value("w"), "2024-01-31");
    EXPECT_EQ(rows.at(0).value("OK"), true);
    EXPECT_EQ(rows.at(0).value("AMT"), 12.5);
    EXPECT_TRUE(rows.at(1).value("w").isNull());
    EXPECT_EQ(rows.at(1).value("OK"), false);
    EXPECT_EQ(scalar("SELECT data_type FROM information_schema.columns WHERE table_name = 'Sales_2' AND "
                     "column_name = 'OK'"),
              "BOOLEAN");
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.command_log WHERE source = 'arbutus_import'").toInt(), 1);
}

TEST_F(ArbutusImportTest, CancelLeavesNoTable) {
    ArbutusImportRequest request;
    request.tables = ArbutusProjectParser::discoverTables(folder.path());
    request.folderPath = folder.path();
    request.targetPath = path;
    AclImportCancelToken token;
    request.cancelToken = &token;
    request.onProgress = [&](const AclToKtoTableImportProgress &p) {
        if (p.phase == AclToKtoImportPhase::insertingRows && p.insertedRecords > 0)
            token.requestCancel(); // after the rows are in, before the commit
    };
    EXPECT_THROW(ImportFromArbutusHelper::importFromArbutusToKto(manager, request), AclImportCanceledException);
    EXPECT_EQ(scalar("SELECT count(*) FROM duckdb_tables() WHERE schema_name = 'main'").toInt(), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.table_metadata").toInt(), 0);
}

} // namespace
} // namespace kto
