/*
 * Imports tables from a small ACL project and its data files, mostly by running IMPORT ACL
 * statements through the SQL executor as a script would. The fixture writes a project and its
 * records; the tests then query the created table and the command log, and compare outcomes and
 * messages. They cover value conversion, replacing an existing table, leaving it alone when an
 * import fails, and what is said about data that could not be read. The last test loads a data
 * file directly, without creating a table.
 */
#include "../project/project_fixture.h"
#include "acl/acl_data_file_loader.h"
#include "acl/import_from_acl_helper.h"
#include "acl_test_support.h"
#include "interpreter/sql_executor.h"
#include "commands/kto_application_command_runner.h"

namespace kto {
namespace {

using testing::hexBytes;
using testing::writeBytes;

class ImportFromAclTest : public testing::ProjectFixture {
protected:
    QTemporaryDir aclDir;
    QString aclProject;

    void SetUp() override {
        ProjectFixture::SetUp();
        aclProject = aclDir.filePath("Audit.ACL");
        // AMOUNT PRINT 2 decimals, QTY numeric without, WHEN date-time, NAME text, BAL binary ACL
        writeBytes(aclProject, "@ACL1800\n"
                               "^LAYOUT   Sales   40 D.T,\n"
                               "AMOUNT   PRINT      1  8 2\n"
                               "QTY      NUMERIC    9  4\n"
                               "WHEN     DATETIME  13 10\n"
                               "NAME     ASCII     23 15\n"
                               "BAL      ACL       38  3 2\n"
                               "DOUBLED  COMPUTED\n"
                               "*N 2 10\n"
                               "AMOUNT * 2\n"
                               "^FORMAT   Sales   Sales \"C:\\Audits\\2024\" \"SALES.FIL\" 0 ASCII\n"
                               "^LAYOUT   Empty   4 D.T,\n"
                               "X ASCII 1 4\n"
                               "^FORMAT Empty Empty \"\" \"Empty.fil\" 0 ASCII\n");
        // Two records of 40 bytes, made of 8 + 4 + 10 + 15 + 3 for the five stored fields; the
        // padding spaces matter, since one missing byte would shift everything after it. The first
        // record is readable throughout, while the second has a quantity, a date and a balance
        // that are not.
        const QByteArray records = QByteArray("  123.45") + "  17" + "2024-03-01" + "it's \"quoted\"  " +
                                   hexBytes("2C 12 34") + QByteArray("   -0.50") + "oops" + "20241301  " +
                                   "caf\xe9           " + hexBytes("AB CD EF");
        writeBytes(aclDir.filePath("sales.fil"), records); // the Windows folder is gone; the name differs in case
        writeBytes(aclDir.filePath("Empty.fil"), "");
    }

    StatementOutcome run(const QString &statement) {
        // The runner is handed over by address and lives only until this function returns, so it
        // serves this one statement.
        KtoApplicationCommandRunner commands;
        return SqlExecutor::executeCommand(statement, manager,
                                           StatementContext{std::nullopt, std::nullopt, "SQL Script", 1, std::nullopt},
                                           {nullptr, &commands});
    }
};

// Follows one import from the column types through the values to both log rows, then repeats it
// into the same table, first with a good source and then with two that must fail. The counts after
// those failures rest on the two rows the second import left.
TEST_F(ImportFromAclTest, ImportCommandCreatesTheTableWithItsValuesAndLogRow) {
    const StatementOutcome outcome =
        run("IMPORT ACL INTO \"Sales 2024\" FROM PROJECT '" + aclProject + "' SOURCE \"Sales\"");
    ASSERT_TRUE(outcome.success) << outcome.error.value_or("").toStdString();
    const ResultRows columns = manager.query("SELECT column_name, data_type FROM information_schema.columns WHERE "
                                             "table_name = 'Sales 2024' ORDER BY ordinal_position");
    QStringList described;
    for (const ResultRow &row : columns)
        described.append(row.value("column_name").toString() + " " + row.value("data_type").toString());
    // A numeric field with decimals becomes DOUBLE and one without becomes BIGINT. Date-times and
    // ACL binary numbers arrive as text, and the computed DOUBLED is not imported.
    EXPECT_EQ(described, (QStringList{"AMOUNT DOUBLE", "QTY BIGINT", "WHEN VARCHAR", "NAME VARCHAR", "BAL VARCHAR"}));
    // Sorting by amount fixes the row order for the checks below: 123.45 comes first, -0.50
    // second.
    const ResultRows rows = manager.query("SELECT * FROM \"Sales 2024\" ORDER BY AMOUNT DESC");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).value("AMOUNT"), 123.45);
    EXPECT_EQ(rows.at(0).value("QTY"), qint64(17));
    // The file holds only a date in this date-time field, so midnight is added.
    EXPECT_EQ(rows.at(0).value("WHEN"), "2024-03-01 00:00:00");
    // Padding at the end is cut off, while both kinds of quote in the value survive the import.
    EXPECT_EQ(rows.at(0).value("NAME"), "it's \"quoted\"");
    // The bytes 2C 12 34 with the two decimals of the layout.
    EXPECT_EQ(rows.at(0).value("BAL"), "-12.34");
    EXPECT_EQ(rows.at(1).value("AMOUNT"), -0.5);
    EXPECT_TRUE(rows.at(1).value("QTY").isNull());   // "oops" is no number: NULL, not 0
    EXPECT_EQ(rows.at(1).value("WHEN"), "20241301"); // no date: kept as written in the text column, and counted
    EXPECT_EQ(rows.at(1).value("NAME"), QStringLiteral("caf\u00e9"));
    EXPECT_TRUE(rows.at(1).value("BAL").isNull());
    // The pattern picks the row written by the import itself; the row for the command begins with
    // IMPORT ACL and is looked up separately below.
    const ResultRows log = manager.query("SELECT command_text, status, rows_affected, result_summary "
                                         "FROM kto_meta.command_log WHERE command_text LIKE '-- Import Data (ACL)%'");
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.last().value("rows_affected"), qint64(2));
    // The logged statement sits under a comment line and ends in a semicolon that the executed one
    // did not have.
    EXPECT_EQ(log.last().value("command_text").toString(),
              "-- Import Data (ACL) - app-interpreted command\nIMPORT ACL INTO \"Sales 2024\" FROM PROJECT '" +
                  aclProject + "' SOURCE \"Sales\";");
    EXPECT_EQ(log.last().value("result_summary"), "Imported 2 rows into \"Sales 2024\" from ACL table \"Sales\"");
    // The command's own row, beside the import's: its summary counts the rows as every import command's does, and
    // keeps what the run warned of.
    EXPECT_EQ(scalar("SELECT result_summary FROM kto_meta.command_log WHERE command_text LIKE 'IMPORT ACL%'"),
              "KTO IMPORT ACL completed (2 rows). Warning: KTO IMPORT ACL: Table \"Sales 2024\": 3 values could not "
              "be read: 2 empty (NULL), 1 date kept as written; first: record 2, field QTY: 'oops' is not a number.");

    // a second import replaces the table; a failing one leaves it as it is
    ASSERT_TRUE(run("IMPORT ACL INTO \"Sales 2024\" FROM PROJECT '" + aclProject + "' SOURCE \"Sales\"").success);
    // Two rows and not four: the second import replaced the table instead of adding to it.
    EXPECT_EQ(scalar("SELECT count(*) FROM \"Sales 2024\"").toInt(), 2);
    const StatementOutcome empty =
        run("IMPORT ACL INTO \"Sales 2024\" FROM PROJECT '" + aclProject + "' SOURCE \"Empty\"");
    EXPECT_FALSE(empty.success);
    // Only the end of the message is compared, so text put before it by the command does not
    // matter here.
    EXPECT_TRUE(empty.error->endsWith("Table \"Empty\" was not imported: its data file \"Empty.fil\" is empty."))
        << empty.error->toStdString();
    EXPECT_EQ(scalar("SELECT count(*) FROM \"Sales 2024\"").toInt(), 2);
    // A file shorter than one record of its layout (binary, so never read as lines of text) is told as such.
    writeBytes(aclProject, testing::readBytes(aclProject) + "^LAYOUT   Short   20 D.T,\nX ASCII 1 16\nB ACL 17 4 2\n"
                                                            "^FORMAT Short Short \"\" \"Short.fil\" 0 ASCII\n");
    // 15 bytes against a record of 20, which the layout makes up from 16 bytes of text and 4 of
    // binary.
    writeBytes(aclDir.filePath("Short.fil"), "ABCDEFGHIJKLMNO");
    const StatementOutcome cut =
        run("IMPORT ACL INTO \"Sales 2024\" FROM PROJECT '" + aclProject + "' SOURCE \"Short\"");
    EXPECT_FALSE(cut.success);
    EXPECT_TRUE(cut.error->endsWith("Table \"Short\" was not imported: its data file \"Short.fil\" holds 15 byte(s), "
                                    "less than one record of 20 bytes."))
        << cut.error->toStdString();
}

TEST_F(ImportFromAclTest, FailuresNameWhatIsMissing) {
    // The second case differs from the stored table "Sales" only in case and must not be found, so
    // the import matches the name exactly. The direct load in the last test ignores case.
    const std::pair<QString, QString> cases[] = {
        {"IMPORT ACL INTO t FROM PROJECT '" + aclDir.filePath("None.ACL") + "' SOURCE s",
         "ACL project file not found: " + aclDir.filePath("None.ACL")},
        {"IMPORT ACL INTO t FROM PROJECT '" + aclProject + "' SOURCE \"sales\"",
         "Table \"sales\" not found in ACL project."},
    };
    for (const auto &[statement, message] : cases) {
        const StatementOutcome outcome = run(statement);
        EXPECT_FALSE(outcome.success);
        EXPECT_TRUE(outcome.error && outcome.error->endsWith(message)) << outcome.error.value_or("").toStdString();
    }
    writeBytes(aclDir.filePath("Other.ACL"), "^LAYOUT T 4 D.T,\nX ASCII 1 4\n^FORMAT T T \"\" \"gone.fil\"\n");
    // The inner catch checks the text and throws the error on, because EXPECT_THROW sees only the
    // type and would report a failure if the error were swallowed. The helper is called directly
    // here, so the whole message can be compared.
    EXPECT_THROW(
        {
            try {
                ImportFromAclHelper::importSingleAclTableToKto(manager, "test", "t", aclDir.filePath("Other.ACL"), "T");
            } catch (const std::runtime_error &error) {
                EXPECT_STREQ(error.what(), "No data file found for table \"T\".");
                throw;
            }
        },
        std::runtime_error);
}

// IMPORT ACL of a data file one byte short of its last record brings in the whole records and says that one was cut
// short; a layout with a field past its record length is refused, the table left as it was.
TEST_F(ImportFromAclTest, ImportCommandSaysWhatOfTheDataFileItLeftOut) {
    // T's two fields fill its record of 10 bytes exactly. W adds Extra, which starts at byte 9
    // with length 4 and so reaches byte 12, two past the end of the record.
    writeBytes(aclDir.filePath("Other.ACL"), "^LAYOUT T 10 D.T,\nId ASCII 1 5\nName ASCII 6 5\n"
                                             "^FORMAT T T \"\" \"t.fil\" 0 ASCII\n"
                                             "^LAYOUT W 10 D.T,\nId ASCII 1 5\nName ASCII 6 5\nExtra ASCII 9 4\n"
                                             "^FORMAT W W \"\" \"w.fil\" 0 ASCII\n");
    // Each record is 10 bytes, such as "N0098Ann98": five for Id and five for Name. The zero
    // padding keeps the ids in number order when they are compared as text.
    QByteArray records;
    for (int i = 0; i < 100; ++i)
        records += QStringLiteral("N%1Ann%2").arg(i, 4, 10, QChar('0')).arg(i, 2, 10, QChar('0')).toLatin1();
    // Leaves 999 bytes, which is 99 whole records and 9 bytes over.
    writeBytes(aclDir.filePath("t.fil"), records.chopped(1));
    writeBytes(aclDir.filePath("w.fil"), records);
    const QString other = aclDir.filePath("Other.ACL");
    const StatementOutcome shorter = run("IMPORT ACL INTO Short FROM PROJECT '" + other + "' SOURCE \"T\"");
    ASSERT_TRUE(shorter.success) << shorter.error.value_or("").toStdString();
    // The outcome counts as a success and still carries a message in commandFailure, so a caller
    // that looks at success alone would miss the record left out.
    EXPECT_EQ(shorter.commandFailure.value_or(""),
              "KTO IMPORT ACL: Table \"Short\": the data file \"t.fil\" ends in 9 byte(s) that make no whole record "
              "of 10 bytes, which were not imported (a record cut short); 99 whole record(s) were.");
    EXPECT_EQ(scalar("SELECT count(*) FROM Short").toInt(), 99);
    // N0099 belonged to the cut record, so the highest id is the one before it.
    EXPECT_EQ(scalar("SELECT max(Id) FROM Short").toString(), "N0098");

    // Gives the refused import a table to overwrite. Its single column is one the import would not
    // create, so reading 42 from it afterwards shows that the table was not replaced.
    manager.execute("CREATE TABLE Wide AS SELECT 42 AS answer");
    const StatementOutcome wide = run("IMPORT ACL INTO Wide FROM PROJECT '" + other + "' SOURCE \"W\"");
    EXPECT_FALSE(wide.success);
    EXPECT_TRUE(wide.error.value_or("").endsWith(
        "Table \"W\" was not imported: Field \"Extra\" lies at bytes 9 to 12 of a record, past the record length of "
        "10: the table's layout does not fit its data file \"w.fil\"."))
        << wide.error.value_or("").toStdString();
    EXPECT_EQ(scalar("SELECT answer FROM Wide").toInt(), 42);
    // The whole file, records and layout alike, still imports without a word.
    writeBytes(aclDir.filePath("t.fil"), records);
    const StatementOutcome whole = run("IMPORT ACL INTO Short FROM PROJECT '" + other + "' SOURCE \"T\"");
    // Both parts are needed: the short file above also succeeded, and only the absence of a
    // message tells a complete import from that one.
    EXPECT_TRUE(whole.success && !whole.commandFailure);
    EXPECT_EQ(scalar("SELECT count(*) FROM Short").toInt(), 100);
}

// The direct load returns no value when it cannot deliver, where the import reports an error text,
// so callers must test the result before using it.
TEST_F(ImportFromAclTest, DirectLoadFindsTheTableIgnoringCase) {
    const std::optional<AclDirectLoad> load = AclDataFileLoader::loadDataFileDirectly("sales", aclProject);
    ASSERT_TRUE(load);
    // The layout names "SALES.FIL" in a Windows folder; the result is the file beside the project,
    // spelled as it is on disk.
    EXPECT_EQ(load->dataFilePath, aclDir.filePath("sales.fil"));
    // 80 bytes at 40 a record.
    EXPECT_EQ(load->dataFile.totalRecords, 2);
    EXPECT_FALSE(AclDataFileLoader::loadDataFileDirectly("Sales", ""));
    // The table exists in the project and so does its file, but a file of zero bytes gives no
    // load, not one with zero records.
    EXPECT_FALSE(AclDataFileLoader::loadDataFileDirectly("Empty", aclProject));
}

} // namespace
} // namespace kto
