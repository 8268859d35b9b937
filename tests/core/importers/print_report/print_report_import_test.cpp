#include "../../project/project_fixture.h"
#include "commands/kto_application_command_runner.h"
#include "importers/importer_registry.h"
#include "importers/print_report/print_report_definition_utils.h"
#include "importers/print_report/print_report_import.h"
#include "importers/print_report/print_report_json.h"
#include "importers/import_kto_commands.h"
#include "interpreter/sql_executor.h"
#include "runner/flow_script.h"
#include "support/failure_of.h"
#include "support/test_files.h"
#include "support/test_paths.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

using test::failureOf;

QString sqlValue(const QString &type, const QString &text, std::optional<int> decimals = std::nullopt,
                 const std::optional<QString> &dateFormat = std::nullopt) {
    const PrintReportValue v = printReportValueForField(type, text, decimals, dateFormat);
    switch (v.kind) {
    case PrintReportValue::Kind::null: return "NULL";
    case PrintReportValue::Kind::text: return "'" + v.text + "'";
    case PrintReportValue::Kind::decimal: return v.text;
    case PrintReportValue::Kind::boolean: return v.boolean ? "TRUE" : "FALSE";
    case PrintReportValue::Kind::date: return "DATE " + _formatIsoDate(v.date);
    case PrintReportValue::Kind::timestamp: return "TIMESTAMP " + _formatIsoDateTime(v.timestamp);
    }
    return {};
}

// A page heading, a group heading, detail lines and a group total: negatives written "1234.50-" and
// "(12)", an impossible date, an amount in words.
const char *const kReport = "ACME TOOLS                     STOCK REPORT              Page 1\n"
                            "Product Class: HAND TOOLS\n"
                            "  Item   Description        Sold        Amount  Ok\n"
                            "  00101  Hammer             2024-03-05  1,234.5 yes\n"
                            "  00102  Saw's edge         02/30/2024  1234.50- NO\n"
                            "  00103  Chisel             03/06/24       (12) 1\n"
                            "  00104  Level              20240307    twelve  maybe\n"
                            "Class Totals:                           1,222.00\n";

} // namespace

TEST(PrintReportValues, ReadEachTypeLikeAReportPrintsIt) {
    struct Case {
        QString type;
        QString text;
        std::optional<int> decimals;
        QString expected;
    };
    const Case cases[] = {
        {"Number", "1,234.5", 2, "1234.50"},
        {"Number", "1234.50-", 2, "-1234.50"},
        {"Number", "(12)", 2, "-12.00"},
        {"Number", "\u22121,234.5", 2, "-1234.50"}, // the minus sign U+2212, as typesetters print it
        {"Number", "1,234.50\u2212", 2, "-1234.50"},
        {"Number", " -0.004 ", 2, "0.00"},
        {"Number", "0.995", 2, "1.00"},
        {"Number", "99.5", 0, "100"},
        {"Number", "1.5e3", 1, "1500.0"},
        {"Number", "3", 12, "3.00000000"},
        {"Number", ".5", 2, "0.50"},
        {"Number", "(-12)", 2, "NULL"},
        {"Number", "12-3", 2, "NULL"},
        {"Number", "twelve", 2, "NULL"},
        {"Number", "-", 2, "NULL"},
        {"Boolean", "Yes", {}, "TRUE"},
        {"Boolean", "NO", {}, "FALSE"},
        {"Boolean", "1", {}, "TRUE"},
        {"Boolean", "Y", {}, "NULL"},
        {"Date", "2024-03-05", {}, "DATE 2024-03-05"},
        {"Date", "2024\u221203\u221205", {}, "DATE 2024-03-05"},
        {"Date", "20240305", {}, "DATE 2024-03-05"},
        {"Date", "3/5/2024", {}, "DATE 2024-03-05"},
        {"Date", "3/5/24", {}, "DATE 2024-03-05"},
        {"Date", "05.03.2024", {}, "DATE 2024-03-05"},
        {"Date", "2024/3/5", {}, "DATE 2024-03-05"},
        {"Date", "2024-03-05T23:30:00-02:00", {}, "DATE 2024-03-06"}, // the UTC date of the instant
        {"Date", "13/25/2020", {}, "NULL"},                           // impossible: not rolled into 2021
        {"Date", "02/30/2024", {}, "NULL"},
        {"Date", "March 5, 2024", {}, "NULL"},
        {"DateTime", "2024-03-05 14:30", {}, "TIMESTAMP 2024-03-05 14:30:00"},
        {"DateTime", "2024-03-05 14:30:15.5", {}, "TIMESTAMP 2024-03-05 14:30:15.500"},
        {"DateTime", "03/05/2024 14:30:15", {}, "TIMESTAMP 2024-03-05 14:30:15"},
        {"DateTime", "yesterday", {}, "NULL"},
        {"String", "  it's  ", {}, "'  it's  '"}, // extracted values come trimmed; the text is kept as given
        {"String", "   ", {}, "NULL"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sqlValue(c.type, c.text, c.decimals), c.expected)
            << c.type.toStdString() << " " << c.text.toStdString();
    // A stated format is tried first, then serial days.
    EXPECT_EQ(sqlValue("Date", "05/03/2024", {}, "eu_dmy_slash"), "DATE 2024-03-05");
    EXPECT_EQ(sqlValue("Date", "45356", {}, "eu_dmy_slash"), "DATE 2024-03-05");
}

TEST(PrintReportValues, FieldDescriptionsAndColumnTypes) {
    const QString json = R"({"import":{"fromFile":"r"},"recordTypes":[
        {"name":"Header1","fields":[{"name":"H","dataType":"STRING"}]},
        {"name":"Detail","fields":[{"name":"N","dataType":"number","decimals":12},{"name":""},{"name":"D","dataType":"date"}]},
        {"name":"Other","fields":[{"name":"X"}]}]})";
    EXPECT_EQ(parsePrintReportDataFieldDefs(json),
              (QList<PrintReportFieldDescription>{
                  {"H", "String", std::nullopt}, {"N", "Number", 8}, {"D", "Date", std::nullopt}}));
    EXPECT_TRUE(parsePrintReportDataFieldDefs("not json").isEmpty());
    EXPECT_TRUE(
        parsePrintReportDataFieldDefs(R"({"recordTypes":[{"name":"Detail","fields":[{"name":3}]}]})").isEmpty());
    EXPECT_EQ(sqlTypeForFieldType("Number", 12), "DECIMAL(18, 8)");
    EXPECT_EQ(sqlTypeForFieldType("Number", std::nullopt), "DECIMAL(18, 2)");
    EXPECT_EQ(sqlTypeForFieldType("DateTime", std::nullopt), "TIMESTAMP");
    EXPECT_EQ(sqlTypeForFieldType("Other", std::nullopt), "VARCHAR");
}

class PrintReportImportTest : public ProjectFixture {
protected:
    QString reportPath;
    QString definition;

    void SetUp() override {
        ProjectFixture::SetUp();
        reportPath = dir.filePath("stock.txt");
        QFile out(reportPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(kReport);
        out.close();
        ReportReaderController c;
        c.loadReportFromText(QString::fromUtf8(kReport), reportPath);
        c.addFilter({LineType::data, 2, "     ", MatchType::numeric});
        c.addFilter({LineType::header, 0, "Product Class:", MatchType::exact});
        c.createField("Item", 2, 7, LineType::data, "String");
        c.createField("Description", 9, 28, LineType::data, "String");
        c.createField("Sold", 28, 40, LineType::data, "Date");
        c.createField("Amount", 40, 48, LineType::data, "Number");
        c.createField("Ok", 48, 56, LineType::data, "Boolean");
        c.createField("Class", 15, 40, LineType::header, "String");
        definition = generatePrintReportJsonForConfig(c);
    }

    // The report with 5,000 more data lines, enough for many runs of the stream.
    void writeLongReport() {
        QString big = QString::fromUtf8(kReport);
        for (int i = 0; i < 5000; ++i)
            big += QStringLiteral("  %1  Nail               2024-03-05  1.00    yes\n").arg(10000 + i);
        QFile out(reportPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(big.toUtf8());
        out.close();
    }

    // Every column as the engine writes it as text (a DECIMAL keeps its decimals).
    QStringList rows(const QString &table) {
        QStringList out;
        for (const ResultRow &row : manager.query("SELECT COLUMNS(*)::VARCHAR FROM main." + table + " ORDER BY 1")) {
            QStringList cells;
            for (const QVariant &value : row.values())
                cells.append(value.isNull() ? "NULL" : value.toString());
            out.append(cells.join('|'));
        }
        return out;
    }
};

TEST_F(PrintReportImportTest, LoadsTypedRowsAndCountsValuesLeftEmpty) {
    const PrintReportImportResult result =
        importPrintReportToDuckDb(manager, definition, "Stock", "Visual Flow", QStringLiteral("flow-1"));
    const QStringList expected = {
        "00101|Hammer|2024-03-05|1234.50|true|HAND TOOLS", "00102|Saw's edge|NULL|-1234.50|false|HAND TOOLS",
        "00103|Chisel|2024-03-06|-12.00|true|HAND TOOLS", "00104|Level|2024-03-07|NULL|NULL|HAND TOOLS"};
    EXPECT_EQ(result.rowCount, 4);
    EXPECT_EQ(result.emptiedValueCount, 3); // the impossible date, "twelve", "maybe"
    EXPECT_EQ(rows("Stock"), expected);
    // The same typed rows when every line is a run of its own, typed on several threads.
    PrintReportImportOptions runs;
    runs.stream = {1, 3};
    const PrintReportImportResult again =
        importPrintReportToDuckDb(manager, definition, "Again", "Flow", std::nullopt, std::nullopt, runs);
    EXPECT_EQ(again.emptiedValueCount, 3);
    EXPECT_EQ(rows("Again"), expected);
    EXPECT_EQ(
        scalar("SELECT data_type FROM information_schema.columns WHERE table_name = 'Stock' AND column_name = 'Amount'")
            .toString(),
        "DECIMAL(18,2)");
    EXPECT_EQ(
        scalar(
            "SELECT created_source || ' ' || created_flow_id FROM kto_meta.table_metadata WHERE table_name = 'Stock'")
            .toString(),
        "Visual Flow flow-1");
    const QString sql =
        scalar("SELECT creation_sql FROM kto_meta.table_metadata WHERE table_name = 'Stock'").toString();
    EXPECT_TRUE(
        sql.startsWith("-- Import Data (Print Report) - app-interpreted command\nIMPORT PRINT REPORT INTO \"Stock\""))
        << sql.toStdString();
}

TEST_F(PrintReportImportTest, DateTimesLoadAsTheGeneralReaderReadsThem) {
    // The plain ISO forms are read straight from the line; each must load what the general reader gives, whichever
    // format the field names first.
    const char *const texts[] = {
        "2024-03-05 14:30:15",      "2024-03-05T14:30:15.5",         " 2024-03-05 14:30:15.123", "2024-03-05",
        "2024-02-30 10:00:00",      "2024-03-05 24:00:00",           "2024-03-05 14:30",         "03/05/2024 14:30:15",
        "2024-03-05 14:30:15.1234", "2024\u221203\u221205 14:30:15", "0000-03-05 14:30:15"};
    QByteArray report;
    for (int i = 0; i < int(std::size(texts)); ++i)
        report +=
            QStringLiteral("  %1  %2\n").arg(i, 5, 10, QLatin1Char('0')).arg(QString::fromUtf8(texts[i]), -26).toUtf8();
    const QString path = kto::testing::writeBytes(dir.filePath("times.txt"), report);
    for (const char *format : {"", "iso_datetime", "us_mdy_datetime"}) {
        ReportReaderController c;
        c.loadReportFromText(QString::fromUtf8(report), path);
        c.addFilter({LineType::data, 2, "     ", MatchType::numeric});
        c.createField("Line", 2, 7, LineType::data, "String");
        c.createField("At", 9, 35, LineType::data, "DateTime", std::nullopt,
                      *format ? std::optional<QString>(format) : std::nullopt);
        const PrintReportImportResult result =
            importPrintReportToDuckDb(manager, generatePrintReportJsonForConfig(c), "Times", "bench", std::nullopt);
        QStringList expected;
        qint64 emptied = 0;
        for (int i = 0; i < int(std::size(texts)); ++i) {
            const PrintReportValue v =
                printReportValueForField("DateTime", QString::fromUtf8(texts[i]), std::nullopt, std::nullopt,
                                         *format ? std::optional<QString>(format) : std::nullopt);
            emptied += v.kind == PrintReportValue::Kind::null ? 1 : 0;
            expected.append(QStringLiteral("%1|").arg(i, 5, 10, QLatin1Char('0')) +
                            (v.kind == PrintReportValue::Kind::null
                                 ? QStringLiteral("NULL")
                                 : scalar("SELECT ?::TIMESTAMP::VARCHAR", {v.timestamp}).toString()));
        }
        EXPECT_EQ(rows("Times"), expected) << format;
        EXPECT_EQ(result.emptiedValueCount, emptied) << format;
        EXPECT_EQ(emptied, 3) << format; // the impossible day and hour, the year 0
    }
}

TEST_F(PrintReportImportTest, AFailureOrACancelLeavesTheOldTableAndNoMetadata) {
    manager.execute("CREATE TABLE main.Stock AS SELECT 42 AS answer");
    // An amount too large for any decimal (39 digits) fails in the middle of the rows.
    QFile huge(reportPath);
    ASSERT_TRUE(huge.open(QIODevice::Append));
    huge.write("  00105  Anvil              2024-03-08  123456789012345678901234567890123456789 yes\n");
    huge.close();
    QString wide = definition;
    wide.replace("\"width\": 8", "\"width\": 40");
    EXPECT_NE(failureOf([&] { importPrintReportToDuckDb(manager, wide, "Stock", "Flow", std::nullopt); }),
              "no failure");
    EXPECT_EQ(rows("Stock"), QStringList{"42"});
    // A cancel while rows go in.
    PrintReportImportOptions options;
    options.loadProgress = [](const PrintReportLoadProgress &) { return false; };
    ASSERT_NO_FATAL_FAILURE(writeLongReport());
    EXPECT_EQ(
        failureOf([&] { importPrintReportToDuckDb(manager, definition, "Stock", "Flow", std::nullopt, {}, options); }),
        "Query cancelled by user.");
    EXPECT_EQ(rows("Stock"), QStringList{"42"});
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.table_metadata WHERE table_name = 'Stock'").toInt(), 0);
}

// The import's steps as a page shows them while rows go in, read in runs of a few lines: the report read, its share
// rising and never falling back, to 95 %; then the table saved. A cancel in the read keeps the old table.
TEST_F(PrintReportImportTest, TheImportSaysItsStepsWithAShareThatNeverFallsBack) {
    ASSERT_NO_FATAL_FAILURE(writeLongReport());
    manager.execute("CREATE TABLE main.Stock AS SELECT 42 AS answer");
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "whole");
        PrintReportImportOptions options;
        options.stream.blockBytes = 4096;
        options.steps = std::make_shared<ImportProgress>();
        QList<std::pair<QString, int>> seen;
        options.loadProgress = [&](const PrintReportLoadProgress &) {
            seen.append(*options.steps->shown(std::nullopt));
            return !cancel || seen.size() < 5;
        };
        const std::string failure = failureOf(
            [&] { importPrintReportToDuckDb(manager, definition, "Stock", "Flow", std::nullopt, {}, options); });
        ASSERT_GT(seen.size(), 4);
        for (qsizetype i = 0; i < seen.size(); ++i) {
            // The load's last word comes once the table is saved.
            EXPECT_EQ(seen[i].first, !cancel && i == seen.size() - 1 ? "Saving the table" : "Reading the report");
            EXPECT_LE(seen[i].second, 95);
            if (i > 0)
                EXPECT_GE(seen[i].second, seen[i - 1].second);
        }
        if (cancel) {
            EXPECT_EQ(failure, "Query cancelled by user.");
            EXPECT_EQ(rows("Stock"), QStringList{"42"});
            continue;
        }
        EXPECT_EQ(failure, "no failure");
        EXPECT_GT(seen[seen.size() / 2].second, 0);
        EXPECT_EQ(options.steps->shown(std::nullopt), (std::pair<QString, int>{"Saving the table", 95}));
        EXPECT_EQ(scalar("SELECT count(*) FROM main.Stock").toInt(), 5004);
    }
}

TEST_F(PrintReportImportTest, DefinitionFailuresTouchNoTable) {
    // UTF-16 with a byte order mark, as Notepad saves "Unicode" text (written through Python's utf-16 codec).
    const QString utf16 = test::fixturesDir() + "/import/print_report/notepad_utf16.txt";
    const std::string utf16Refusal = "The report notepad_utf16.txt is UTF-16 text, which the print report reader does "
                                     "not read. Save it as UTF-8 or ANSI text and open it again.";
    EXPECT_EQ(failureOf([&] { readPrintReportSourceFile(utf16, 100); }), utf16Refusal);
    // A disk image's worth of NUL bytes is refused by its start, not after every byte went through the reader.
    const QString zeros = QFileInfo(reportPath).absolutePath() + "/zeros.txt";
    QFile zeroFile(zeros);
    ASSERT_TRUE(zeroFile.open(QIODevice::WriteOnly));
    zeroFile.write(QByteArray(8 << 20, '\0'));
    zeroFile.close();
    const std::string nulRefusal =
        "The report zeros.txt begins with only NUL bytes: it is not a text report. Nothing was imported.";
    EXPECT_EQ(failureOf([&] { readPrintReportSourceFile(zeros, 100); }), nulRefusal);
    const auto reading = [](const QString &path) {
        return R"({"import":{"fromFile":")" + path + R"("},"recordTypes":[{"name":"Detail","fields":[{"name":"A"}]}]})";
    };
    const std::pair<QString, std::string> cases[] = {
        {reading(utf16), utf16Refusal},
        {reading(zeros), nulRefusal},
        {R"({"import":{"fromFile":")" + reportPath + R"("},"recordTypes":[]})", "Print report JSON defines no fields"},
        {R"({"import":{"fromFile":"/no/such/report.txt"}})", "File not found: /no/such/report.txt"},
        {R"({"import":{}})", "import.fromFile is required"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureOf([&] { importPrintReportToDuckDb(manager, c.first, "T", "Flow", std::nullopt); }), c.second);
    EXPECT_EQ(scalar("SELECT count(*) FROM information_schema.tables WHERE table_name = 'T'").toInt(), 0);
}

// A report in which no line is one the definition reads is refused, not imported as an empty table; a
// table of the name that was there before stays as it was.
TEST_F(PrintReportImportTest, AReportWithoutOneMatchingLineIsRefused) {
    manager.execute("CREATE TABLE main.T AS SELECT 42 AS answer");
    const QString name = QFileInfo(reportPath).fileName();
    const QString none = QString(definition).replace("\"numericAt\"", "\"literalAt\"");
    const std::string lead = "No line of the report " + name.toStdString() + " matches the print report definition (";
    EXPECT_EQ(failureOf([&] { importPrintReportToDuckDb(manager, none, "T", "Flow", std::nullopt); }),
              lead + QString::number(QString::fromUtf8(kReport).count('\n')).toStdString() +
                  " lines read); nothing was imported.");
    const struct {
        QByteArray bytes;
        std::string ending;
    } files[] = {
        {QByteArray("page 1\n") + QByteArray(64 * 1024, '\0'), " The file holds NUL bytes: it is not a text report."},
        {QByteArray("\n\n   \n"), " The file holds no text."},
    };
    for (const auto &file : files) {
        QFile out(reportPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(file.bytes);
        out.close();
        const std::string failure =
            failureOf([&] { importPrintReportToDuckDb(manager, definition, "T", "Flow", std::nullopt); });
        EXPECT_TRUE(failure.starts_with(lead) && failure.ends_with(file.ending)) << failure;
    }
    EXPECT_EQ(rows("T"), QStringList{"42"});
    EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.table_metadata WHERE table_name = 'T'").toInt(), 0);
}

// A line of NUL bytes past 1 MB (a disk image's or an unfinished file's tail) is refused as soon as it is that
// long, by the import and by a preview, instead of the whole run being read into memory as one line.
TEST_F(PrintReportImportTest, ALongLineOfNulBytesIsRefusedOnceItPassesOneMegabyte) {
    manager.execute("CREATE TABLE main.T AS SELECT 42 AS answer");
    const QString name = QFileInfo(reportPath).fileName();
    for (const QByteArray &after : {QByteArray(), QByteArray("\n  00105  Anvil  2024-03-08  1.00 yes\n")}) {
        {
            QFile out(reportPath); // the run as a hole in the file, so the test writes no 64 MB
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(QByteArray(kReport) + "page 2\n");
            ASSERT_TRUE(out.resize(out.size() + (64 << 20)));
            out.seek(out.size());
            out.write(after);
        }
        const std::string refusal =
            ("The report " + name + " was not imported: its line from byte " + QString::number(qstrlen(kReport) + 8) +
             " on runs past 1 MB. The file holds NUL bytes: it is not a text report.")
                .toStdString();
        EXPECT_EQ(failureOf([&] { importPrintReportToDuckDb(manager, definition, "T", "Flow", std::nullopt); }),
                  refusal);
        EXPECT_EQ(failureOf([&] { readPrintReportSourceFile(reportPath, 100); }), refusal);
        EXPECT_EQ(failureOf([&] { readPrintReportSourceFile(reportPath); }), refusal);
    }
    EXPECT_EQ(rows("T"), QStringList{"42"});
}

// A file of random bytes is no report: refused by the import and the preview, where it imported as thousands of
// garbage rows under success. A report with a printer's escape sequences and form feeds still reads.
TEST_F(PrintReportImportTest, AFileThatIsNotTextIsRefused) {
    manager.execute("CREATE TABLE main.T AS SELECT 42 AS answer");
    QRandomGenerator random(107);
    QByteArray noise(1 << 20, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    QByteArray printed = QByteArray("\x1B(s0p16.67H") + kReport;
    printed.replace("Page 1\n", "Page 1\n\f");
    const struct {
        const char *what;
        QByteArray bytes;
        const char *refusal; // empty: the report reads
    } files[] = {
        {"random bytes", noise, "The report stock.txt is not text: "},
        {"a report with printer controls", printed, ""},
    };
    for (const auto &file : files) {
        SCOPED_TRACE(file.what);
        QFile out(reportPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(file.bytes);
        out.close();
        const std::string imported =
            failureOf([&] { importPrintReportToDuckDb(manager, definition, "T", "Flow", std::nullopt); });
        const std::string previewed = failureOf([&] { readPrintReportSourceFile(reportPath, 100); });
        if (*file.refusal == '\0') {
            EXPECT_EQ(imported, "no failure");
            EXPECT_EQ(previewed, "no failure");
            EXPECT_EQ(rows("T").size(), 4);
            continue;
        }
        EXPECT_TRUE(imported.starts_with(file.refusal) && imported.ends_with("Nothing was imported.")) << imported;
        EXPECT_EQ(previewed, imported);
        EXPECT_EQ(rows("T"), QStringList{"42"});
    }
}

TEST_F(PrintReportImportTest, TheRegistryRunsTheImportForFlowsAndScripts) {
    ImportRequest request;
    request.kind = "PRINT_REPORT";
    request.tableName = "{{vTable}}";
    request.configuration = definition;
    request.resolveValue = [](const QString &value) { return QString(value).replace("{{vTable}}", "Resolved"); };
    const ImportOutcome outcome = ImporterRegistry::standard().import(manager, request);
    EXPECT_EQ(outcome.tableName, "Resolved");
    EXPECT_EQ(outcome.rowCount, 4);
    EXPECT_EQ(scalar("SELECT count(*) FROM main.Resolved").toInt(), 4);
}

// Where a print report table came from: the flow that imported it, or the saved script whose
// IMPORT PRINT REPORT made it.
TEST_F(PrintReportImportTest, TablesRecordTheFlowOrTheScriptThatMadeThem) {
    RaruzazizTask task({.id = "p",
                        .type = "Import Data",
                        .name = "Report",
                        .icon = {},
                        .position = QPointF(),
                        .inputData = "PRINT_REPORT",
                        .outputTableName = "FromFlow"});
    task.printReportJson = definition;
    runApplicationSideImports(manager, {task}, nullptr, QString("flow-9"), "Visual Flow", [](const QString &) {});

    KtoApplicationCommandRunner commands;
    const StatementOutcome fromScript = SqlExecutor::executeCommand(
        buildImportPrintReportSqlCommand(definition, "FromScript"), manager,
        {std::nullopt, QString("script-7"), "SQL Script", 1, std::nullopt}, {nullptr, &commands});
    ASSERT_TRUE(fromScript.success) << fromScript.error.value_or("").toStdString();
    QStringList origins;
    for (const ResultRow &row :
         manager.query("SELECT table_name || '|' || created_source || '|' || coalesce(created_flow_id, '-') || '|' || "
                       "coalesce(created_script_id, '-') AS o FROM kto_meta.table_metadata "
                       "WHERE table_name IN ('FromFlow', 'FromScript') ORDER BY 1"))
        origins.append(row.value("o").toString());
    EXPECT_EQ(origins, (QStringList{"FromFlow|Visual Flow|flow-9|-", "FromScript|SQL Script|-|script-7"}));
}

// A script's IMPORT PRINT REPORT runs in either of its written forms, FROM CONFIG and FROM JSON.
TEST_F(PrintReportImportTest, AScriptsImportRunsInBothForms) {
    QString fromJson = buildImportPrintReportSqlCommand(definition, "ByJson");
    fromJson.replace(" FROM CONFIG ", " FROM JSON ");
    KtoApplicationCommandRunner commands;
    for (const QString &command : {buildImportPrintReportSqlCommand(definition, "ByConfig"), fromJson}) {
        SCOPED_TRACE(command.left(120).toStdString());
        const StatementOutcome outcome = SqlExecutor::executeCommand(
            command, manager, {std::nullopt, QString("script-7"), "SQL Script", 1, std::nullopt}, {nullptr, &commands});
        EXPECT_TRUE(outcome.success) << outcome.error.value_or("").toStdString();
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM main.ByConfig").toInt(), 4);
    EXPECT_EQ(scalar("SELECT count(*) FROM main.ByJson").toInt(), 4);
}

// A report file that is not UTF-8 is Windows text: the curly quote, the dash and the euro sign Windows writes at
// 0x80-0x9F come back as themselves, in the screen's preview and in the table alike, not as control characters.
// The fixture is a spool file as Windows writes one (Windows-1252, CRLF line ends, a form feed before each
// page), written through Python's cp1252 codec.
TEST_F(PrintReportImportTest, TextThatIsNotUtf8ReadsAsWindows1252) {
    const QString path = test::fixturesDir() + "/import/print_report/windows_1252_spool.txt";
    ReportReaderController c;
    c.loadReportFromText(readPrintReportSourceFile(path, 100), path, 100);
    c.addFilter({LineType::data, 2, "     ", MatchType::numeric});
    c.createField("Cust", 2, 7, LineType::data, "String");
    c.createField("Name", 8, 26, LineType::data, "String");
    c.createField("Amount", 26, 40, LineType::data, "Number");
    const QStringList names = {"O\u2019Brien Ltd", "Caf\u00e9 Cr\u00e8me SARL", "M\u00fcller \u2013 S\u00f6hne",
                               "Bar \u20ac Grill"};
    QStringList previewNames;
    for (const QStringList &row : c.extractedTableRows())
        previewNames.append(row[1]);
    EXPECT_EQ(previewNames, names);
    importPrintReportToDuckDb(manager, generatePrintReportJsonForConfig(c), "Spool", "Flow", std::nullopt);
    EXPECT_EQ(rows("Spool"), (QStringList{"10001|" + names[0] + "|1234.50", "10002|" + names[1] + "|-12.00",
                                          "20001|" + names[2] + "|-500.00", "20002|" + names[3] + "|20.00"}));
}

// a2ps prints every hyphen of a text with Courier's minus glyph, so a PDF it wrote holds U+2212 in the dates and
// before or after the negative amounts; they read as the dates and amounts printed. Written by a2ps -1 -R
// --no-header -B --borders=no, then ps2pdf -dEmbedAllFonts=false.
TEST_F(PrintReportImportTest, MinusSignsOfAPdfReadAsHyphens) {
    const QString path = test::fixturesDir() + "/import/print_report/a2ps_minus_signs.pdf";
    ReportReaderController c;
    c.loadReportFromText(readPrintReportSourceFile(path, 100), path, 100);
    c.addFilter({LineType::data, 0, "     ", MatchType::numeric});
    c.createField("Cust", 0, 5, LineType::data, "String");
    c.createField("Sold", 22, 32, LineType::data, "Date");
    c.createField("Amount", 32, 48, LineType::data, "Number");
    const PrintReportImportResult result =
        importPrintReportToDuckDb(manager, generatePrintReportJsonForConfig(c), "Minus", "Flow", std::nullopt);
    EXPECT_EQ(result.emptiedValueCount, 0);
    EXPECT_EQ(rows("Minus"),
              (QStringList{"10001|2024-01-02|1234.50", "10002|2024-01-12|-1064.06", "10003|2024-02-29|-12.00"}));
}

// A column printed at one x in a proportional font lands on one character column on every line, whatever the
// widths of the words before it, so a field drawn over it on one line reads it on all of them. Written by pdfkit
// in Helvetica 9: key, name, a date at one x, a right-aligned amount.
TEST_F(PrintReportImportTest, AProportionalColumnLinesUpFromLineToLine) {
    const QString path = test::fixturesDir() + "/import/print_report/pdfkit_helvetica_dates.pdf";
    ReportReaderController c;
    c.loadReportFromText(readPrintReportSourceFile(path, 100), path, 100);
    c.addFilter({LineType::data, 0, "     ", MatchType::numeric});
    c.createField("Cust", 0, 5, LineType::data, "String");
    c.createField("Sold", 37, 47, LineType::data, "Date"); // where the first line shows the date
    const PrintReportImportResult result =
        importPrintReportToDuckDb(manager, generatePrintReportJsonForConfig(c), "Dates", "Flow", std::nullopt);
    EXPECT_EQ(result.emptiedValueCount, 0);
    EXPECT_EQ(rows("Dates"), (QStringList{"10001|2024-01-02", "10002|2024-01-12", "10003|2024-02-29",
                                          "10004|2024-03-01", "10005|2024-03-15", "10006|2024-12-31"}));
}

// The whole report is laid on the columns the preview showed, so the fields drawn over the preview read every
// row: a note on the last page, left of everything the preview holds, no longer moves all columns of the import
// to the right. Written by pdfkit in Helvetica 9: four pages of 36 lines (a key, a right-aligned amount), the
// last ending with a note 20 points left of the keys.
TEST_F(PrintReportImportTest, TheImportLaysAPdfOnThePreviewsColumns) {
    const QString path = test::fixturesDir() + "/import/print_report/pdfkit_last_page_note.pdf";
    ReportReaderController c;
    c.loadReportFromText(readPrintReportSourceFile(path, 100), path, 100);
    ASSERT_EQ(c.lines().first().text.left(5), "10001");
    c.addFilter({LineType::data, 0, "     ", MatchType::numeric});
    c.createField("Cust", 0, 5, LineType::data, "String");
    c.createField("Amount", 5, 40, LineType::data, "Number");
    const PrintReportImportResult result =
        importPrintReportToDuckDb(manager, generatePrintReportJsonForConfig(c), "Notes", "Flow", std::nullopt);
    EXPECT_EQ(result.rowCount, 144);
    EXPECT_EQ(result.emptiedValueCount, 0);
    EXPECT_EQ(rows("Notes").first(2), (QStringList{"10001|79.19", "10002|158.38"}));
}
