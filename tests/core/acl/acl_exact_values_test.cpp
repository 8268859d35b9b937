#include "../project/project_fixture.h"
#include "acl/acl_data_parser.h"
#include "acl_test_support.h"
#include "commands/kto_application_command_runner.h"
#include "interpreter/sql_executor.h"
#include "platform/console.h"
#include "project_transfer/import_from_kto_helper.h"
#include "viewer/acl_table_page_reader.h"
#include "viewer/table_viewer_cells.h"

#include <QFile>
#include <mutex>

namespace kto {
namespace {

using testing::writeBytes;

// What the decoder prints, kept while a test watches.
std::mutex consoleLock;
QStringList consoleLines;
QString recordConsole(const QString &line) {
    std::lock_guard<std::mutex> hold(consoleLock);
    consoleLines.append(line);
    return line;
}

// One ledger line: its record as the data file holds it, and what every place must show of it.
struct LedgerLine {
    const char *booked; // PICTURE "DDMMYY"
    const char *amount; // PRINT 24 2, as written
    const char *date;   // the date it is
    const char *exact;  // the amount's digits
};
const LedgerLine kLedger[] = {
    {"251224", "   123456789012345678.91", "2024-12-25", "123456789012345678.91"},
    {"010100", "    99999999999999999.99", "2000-01-01", "99999999999999999.99"},
    {"290224", "    98765432109876543.21", "2024-02-29", "98765432109876543.21"},
    {"150799", "                -4998.75", "1999-07-15", "-4998.75"},
    {"290200", "                    0.05", "2000-02-29", "0.05"},
    {"010140", " 12345678901234567890.12", "1940-01-01", "12345678901234567890.12"},
    {"311239", "-99999999999999999999.99", "2039-12-31", "-99999999999999999999.99"},
};
constexpr int kLongAmounts = 5; // past 15 significant digits

class AclExactValuesTest : public testing::ProjectFixture {
protected:
    QTemporaryDir aclDir;
    QString aclProject;

    void SetUp() override {
        ProjectFixture::SetUp();
        aclProject = aclDir.filePath("Audit.ACL");
        writeBytes(aclProject, "@ACL1800\n"
                               "^LAYOUT   Ledger   42 D.T,\n"
                               "INVNO    ASCII      1  6\n"
                               "BOOKED   DATETIME   7  6   PICTURE \"DDMMYY\"\n"
                               "DUE      DATE      13  6   PICTURE \"DDMMYY\"\n"
                               "AMOUNT   PRINT     19 24 2\n"
                               "^FORMAT Ledger Ledger \"\" \"Ledger.fil\" 0 ASCII\n");
        QByteArray records;
        int n = 0;
        for (const LedgerLine &line : kLedger)
            records += QByteArray("A0000") + QByteArray::number(++n) + line.booked + line.booked + line.amount;
        writeBytes(aclDir.filePath("Ledger.fil"), records);
        consoleLines.clear();
        consoleLineFilter.store(&recordConsole);
    }
    void TearDown() override { consoleLineFilter.store(nullptr); }

    StatementOutcome run(const QString &statement) {
        KtoApplicationCommandRunner commands;
        return SqlExecutor::executeCommand(statement, manager,
                                           StatementContext{std::nullopt, std::nullopt, "SQL Script", 1, std::nullopt},
                                           {nullptr, &commands});
    }
    QStringList column(const QString &sql) {
        QStringList values;
        for (const ResultRow &row : manager.query(sql))
            values.append(row.values().first().toString());
        return values;
    }
    static QStringList expected(const char *LedgerLine::*member, const QString &suffix = {}) {
        QStringList values;
        for (const LedgerLine &line : kLedger)
            values.append(QString::fromLatin1(line.*member) + suffix);
        return values;
    }
};

TEST_F(AclExactValuesTest, TheViewerShowsTheFilesDigitsAndCenturies) {
    const AclTablePageReader::FirstLoad load = AclTablePageReader::readFirst(aclProject, "Ledger", 200);
    ASSERT_EQ(load.rows.size(), qsizetype(std::size(kLedger)));
    QStringList dates, amounts, due;
    for (const QVariantList &row : load.rows) {
        dates.append(formatViewerCell(row.at(1), load.decimals.at(1)));
        due.append(formatViewerCell(row.at(2), load.decimals.at(2)));
        amounts.append(formatViewerCell(row.at(3), load.decimals.at(3)));
    }
    EXPECT_EQ(dates, expected(&LedgerLine::date));
    EXPECT_EQ(due, expected(&LedgerLine::booked)); // a Date field is shown as written
    EXPECT_EQ(amounts, expected(&LedgerLine::exact));

    // The table's note says how the years were read, as the console does.
    const std::optional<AclDataParser::UnreadableCount> count =
        AclDataParser::countUnreadableValues(load.dataFilePath, aclProject, "Ledger", load.totalRecords);
    ASSERT_TRUE(count);
    EXPECT_EQ(count->values, 0);
    EXPECT_EQ(AclDataParser::decodeNotesText(*count),
              "14 dates of this table are written with two-digit years: two-digit years 00-39 are read as "
              "2000-2039 and 40-99 as 1940-1999.");
    EXPECT_TRUE(consoleLines.contains("Note: 14 date(s) in Ledger.fil written with two-digit years: two-digit "
                                      "years 00-39 are read as 2000-2039 and 40-99 as 1940-1999"))
        << consoleLines.join('\n').toStdString();
}

TEST_F(AclExactValuesTest, ImportAclKeepsTheCenturiesAndSaysWhatItsDoubleColumnCannotHold) {
    const StatementOutcome outcome = run("IMPORT ACL INTO ledger FROM PROJECT '" + aclProject + "' SOURCE \"Ledger\"");
    ASSERT_TRUE(outcome.success) << outcome.error.value_or("").toStdString();
    EXPECT_EQ(column("SELECT BOOKED FROM ledger ORDER BY INVNO"), expected(&LedgerLine::date, " 00:00:00"));
    EXPECT_EQ(column("SELECT data_type FROM information_schema.columns WHERE table_name = 'ledger' AND "
                     "column_name = 'AMOUNT'"),
              QStringList{"DOUBLE"});
    // The command's column is a DOUBLE: the long amounts are told, the others hold their value.
    EXPECT_EQ(scalar("SELECT count(*) FROM ledger WHERE AMOUNT = -4998.75").toInt(), 1);
    const QString said = outcome.commandFailure.value_or("");
    EXPECT_TRUE(said.contains(QString::number(kLongAmounts) +
                              " amounts have more than 15 significant digits, which a DOUBLE column does not keep "
                              "exactly; first: record 1, field AMOUNT: 123456789012345678.91"))
        << said.toStdString();
    // How the years were read is kept in the statement's row, not as a loss.
    EXPECT_FALSE(said.contains("two-digit")) << said.toStdString();
    const QString logged = scalar("SELECT string_agg(result_summary, ' ') FROM kto_meta.command_log").toString();
    EXPECT_TRUE(logged.contains("Table \"ledger\": 14 dates of this table are written with two-digit years: "
                                "two-digit years 00-39 are read as 2000-2039 and 40-99 as 1940-1999."))
        << logged.toStdString();
}

TEST_F(AclExactValuesTest, TheCopyIntoAKorvelProjectAndItsExportHoldTheFilesDigits) {
    ProjectImportRequest request;
    request.sourcePath = aclProject;
    request.targetPath = path;
    request.tables = {"Ledger"};
    const ProjectImportResult result = ImportFromKtoHelper::importFromAclToKto(manager, request);
    ASSERT_EQ(result.tables, 1) << result.problems.join('\n').toStdString();
    EXPECT_EQ(column("SELECT CAST(BOOKED AS DATE) FROM Ledger ORDER BY INVNO"), expected(&LedgerLine::date));
    EXPECT_EQ(column("SELECT DUE FROM Ledger ORDER BY INVNO"), expected(&LedgerLine::date));
    EXPECT_EQ(column("SELECT CAST(AMOUNT AS VARCHAR) FROM Ledger ORDER BY INVNO"), expected(&LedgerLine::exact));
    EXPECT_EQ(scalar("SELECT count(*) FROM Ledger WHERE AMOUNT = 123456789012345678.91").toInt(), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM Ledger WHERE AMOUNT = 99999999999999999.99").toInt(), 1);
    EXPECT_TRUE(result.unreadableNotes.contains("Table \"Ledger\": 14 dates of this table are written with two-digit "
                                                "years: two-digit years 00-39 are read as 2000-2039 and 40-99 as "
                                                "1940-1999."))
        << result.unreadableNotes.join('\n').toStdString();

    const QString csv = dir.filePath("ledger.csv");
    ASSERT_TRUE(run("COPY (SELECT AMOUNT FROM Ledger ORDER BY INVNO) TO '" + csv + "' (HEADER false)").success);
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()).trimmed().split('\n'), expected(&LedgerLine::exact));
}

} // namespace
} // namespace kto
