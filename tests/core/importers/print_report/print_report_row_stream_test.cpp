#include "../../project/project_fixture.h"
#include "hand_written_pdf.h"
#include "importers/print_report/print_report_definition_utils.h"
#include "importers/print_report/print_report_import.h"
#include "importers/print_report/print_report_json.h"
#include "support/failure_of.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kto;
using kto::testing::ProjectFixture;

namespace {

using test::failureOf;

// Runs of a few bytes put every line, and lines longer than a run, across run boundaries; several workers
// finish runs out of order.
const PrintReportStreamOptions kRuns[] = {{1, 1}, {7, 3}, {64, 2}, {}};

class PrintReportRowStreamTest : public ProjectFixture {
protected:
    QString reportPath;

    void SetUp() override {
        ProjectFixture::SetUp();
        reportPath = dir.filePath("report.txt");
    }

    void writeReport(const QByteArray &bytes) {
        QFile out(reportPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

    // Group headings, detail lines and group totals; every field is text, so rows compare as the screen shows them.
    QString textDefinition(const QString &path = {}) {
        ReportReaderController c;
        c.loadReportFromText("x", path.isEmpty() ? reportPath : path);
        c.addFilter({LineType::header, 0, "Class:", MatchType::exact});
        c.addFilter({LineType::footer, 0, "Total:", MatchType::exact});
        c.addFilter({LineType::data, 2, "00", MatchType::exact});
        c.createField("Item", 2, 7, LineType::data, "String");
        c.createField("Desc", 8, 20, LineType::data, "String");
        c.createField("Class", 7, 20, LineType::header, "String");
        c.createField("Total", 7, 20, LineType::footer, "String");
        return generatePrintReportJsonForConfig(c);
    }

    // The rows the reader's screen extracts from the whole file, an empty value as NULL.
    QList<QStringList> screenRows(const QString &json) {
        ReportReaderController c;
        loadPrintReportFromJson(
            c, json, [](const QString &path, std::optional<int>) { return readPrintReportSourceFile(path); });
        QList<QStringList> rows = c.extractedTableRows();
        for (QStringList &row : rows)
            for (QString &value : row)
                if (value.isEmpty())
                    value = "NULL";
        return rows;
    }

    QList<QStringList> tableRows(const QString &table) {
        QList<QStringList> out;
        for (const ResultRow &row : manager.query("SELECT COLUMNS(*)::VARCHAR FROM main." + table)) {
            QStringList cells;
            for (const QVariant &value : row.values())
                cells.append(value.isNull() ? "NULL" : value.toString());
            out.append(cells);
        }
        return out;
    }

    qint64 import(const QString &json, const PrintReportStreamOptions &runs, const QString &table = "T") {
        PrintReportImportOptions options;
        options.stream = runs;
        options.writeCommandLog = false;
        return importPrintReportToDuckDb(manager, json, table, "Flow", std::nullopt, std::nullopt, options).rowCount;
    }
};

} // namespace

// Whatever the size of the runs and however many threads type them, the table holds the rows the screen
// extracts from the whole text: line ends, a last line without one, encodings, a footer far below.
TEST_F(PrintReportRowStreamTest, RowsAreTheScreensRowsForEveryRunSize) {
    const QByteArray group = "Class: TOOLS\n"
                             "  00101 Hammer\n"
                             "  00102 Saw\n"
                             "Total: 2\n"
                             "Class: NAILS\n"
                             "  00201 Brad\n";
    QByteArray farFooter = "Class: BULK\n";
    for (int i = 0; i < 2500; ++i) // more rows than one engine chunk holds
        farFooter += "  00" + QByteArray::number(300 + i % 600) + " Bulk " + QByteArray::number(i) + "\n";
    farFooter += "Total: 2500\n  00999 After the last total\n";
    const struct {
        const char *name;
        QByteArray bytes;
    } reports[] = {
        {"line feeds", group + "Total: 1\n  00301 Nothing below\n"},
        {"carriage returns kept in the lines", QByteArray(group).replace("\n", "\r\n")},
        {"a last line without a line feed", group + "  00202 Tack"},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + group + "  00203 Caf\xC3\xA9 \xF0\x9D\x84\x9E clef\n"},
        {"a byte order mark inside is a character", group + "\xEF\xBB\xBF  00204 Not data\n  00205 Data\n"},
        {"Latin-1 found after many runs", group + group + group + "  00206 Caf\xE9 cr\xE8me\nTotal: 9\n"},
        {"a line longer than a run", group + "  00207 " + QByteArray(300, 'x') + "\n"},
        {"a footer far below", farFooter},
    };
    const QString json = textDefinition();
    for (const auto &report : reports) {
        writeReport(report.bytes);
        const QList<QStringList> expected = screenRows(json);
        ASSERT_FALSE(expected.isEmpty()) << report.name;
        for (const PrintReportStreamOptions &runs : kRuns) {
            EXPECT_EQ(import(json, runs), expected.size()) << report.name << ", runs of " << runs.blockBytes;
            EXPECT_EQ(tableRows("T"), expected) << report.name << ", runs of " << runs.blockBytes;
        }
    }

    // A PDF's text is extracted first and then read like a file.
    QList<kto::testing::PdfTextRun> runs; // each line drawn at its indent in the monospaced font
    for (const QByteArray &line : group.trimmed().split('\n')) {
        const QString text = QString::fromLatin1(line);
        const qsizetype indent = text.size() - text.trimmed().size();
        runs.append({72 + 6.0 * double(indent), 72 + 12.0 * double(runs.size()), text.trimmed()});
    }
    const QString pdf = dir.filePath("report.pdf");
    QFile out(pdf);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(kto::testing::handWrittenPdf({runs}));
    out.close();
    const QString pdfJson = textDefinition(pdf);
    const QList<QStringList> expected = screenRows(pdfJson);
    ASSERT_EQ(expected.size(), 3);
    for (const PrintReportStreamOptions &runSize : kRuns) {
        EXPECT_EQ(import(pdfJson, runSize), 3);
        EXPECT_EQ(tableRows("T"), expected) << "PDF, runs of " << runSize.blockBytes;
    }
}

// Numbers take a quick path for their plain forms and the general reader for the others; both give the same
// scaled values. A column whose values need more than 18 digits is held in 38, and a value too large even for
// that fails the import as the engine fails it.
TEST_F(PrintReportRowStreamTest, NumbersReadAlikeOnEveryPathAndTooLargeOnesFail) {
    const QStringList texts = {"1,234.5",
                               "-1,234.567",
                               "0.995",
                               "-0.004",
                               ".5",
                               "7",
                               "1.2,3",
                               "00012.30",
                               "1234.50-",
                               "(12)",
                               "1.5e3",
                               "-",
                               ",",
                               "12-3",
                               "1..2",
                               "+4.25",
                               "0.123456785",
                               "9999999999999999.99",
                               "999999999.999999994"};
    QByteArray bytes;
    for (const QString &text : texts)
        bytes += "  " + text.toUtf8() + "\n";
    writeReport(bytes);
    ReportReaderController c;
    c.loadReportFromText("x", reportPath);
    c.addFilter({LineType::data, 2, "x", MatchType::notBlank});
    c.createField("Text", 2, 30, LineType::data, "String");
    c.createField("N0", 2, 30, LineType::data, "Number", std::nullopt, std::nullopt, 0);
    c.createField("N2", 2, 30, LineType::data, "Number", std::nullopt, std::nullopt, 2);
    c.createField("N8", 2, 30, LineType::data, "Number", std::nullopt, std::nullopt, 8);
    const QString json = generatePrintReportJsonForConfig(c);
    QList<QStringList> expected;
    for (const QString &text : texts) {
        QStringList row{text};
        for (const int scale : {0, 2, 8})
            row.append(printReportDecimalText(text, scale).value_or("NULL"));
        expected.append(row);
    }
    // The largest values need 24 digits with eight decimals: that column is held in 38.
    for (const PrintReportStreamOptions &runs : {kRuns[0], kRuns[3]}) {
        EXPECT_EQ(import(json, runs), texts.size());
        EXPECT_EQ(tableRows("T"), expected);
    }

    // Without the eight-decimal column every value fits.
    ReportReaderController two;
    two.loadReportFromText("x", reportPath);
    two.addFilter({LineType::data, 2, "x", MatchType::notBlank});
    two.createField("Text", 2, 30, LineType::data, "String");
    two.createField("N0", 2, 30, LineType::data, "Number", std::nullopt, std::nullopt, 0);
    two.createField("N2", 2, 30, LineType::data, "Number", std::nullopt, std::nullopt, 2);
    for (QStringList &row : expected)
        row.removeLast();
    for (const PrintReportStreamOptions &runs : {kRuns[0], kRuns[3]}) {
        EXPECT_EQ(import(generatePrintReportJsonForConfig(two), runs), texts.size());
        EXPECT_EQ(tableRows("T"), expected);
    }

    // Rounding up past eighteen digits widens the column too; past 38 the import fails, naming the rounded text.
    const QString past = QString(36, u'9') + ".995";
    writeReport("  9999999999999999.995\n  " + past.toUtf8() + "\n");
    ReportReaderController wider;
    wider.loadReportFromText("x", reportPath);
    wider.addFilter({LineType::data, 2, "x", MatchType::notBlank});
    wider.createField("N0", 2, 60, LineType::data, "Number", std::nullopt, std::nullopt, 0);
    EXPECT_EQ(import(generatePrintReportJsonForConfig(wider), {}), 2);
    EXPECT_EQ(tableRows("T"), (QList<QStringList>{{"10000000000000000"}, {"1" + QString(36, u'0')}}));
    wider.createField("N2", 2, 60, LineType::data, "Number", std::nullopt, std::nullopt, 2);
    EXPECT_EQ(failureOf([&] { import(generatePrintReportJsonForConfig(wider), {}); }),
              "Could not convert string \"1" + QString(36, u'0').toStdString() + ".00\" to DECIMAL(38,2)");
}

// Progress comes once per run with the rows appended and the bytes read, and ends with the whole file read;
// a stop from the progress callback or from another thread's cancel leaves the old table and no metadata.
TEST_F(PrintReportRowStreamTest, ProgressReachesTheEndAndACancelMidwayKeepsTheOldTable) {
    QByteArray bytes = "Class: BULK\n";
    for (int i = 0; i < 6000; ++i)
        bytes += "  00" + QByteArray::number(100 + i % 800) + " Item " + QByteArray::number(i) + "\n";
    writeReport(bytes);
    const QString json = textDefinition();

    std::vector<PrintReportLoadProgress> seen;
    PrintReportImportOptions options;
    options.stream.blockBytes = 16 * 1024;
    options.loadProgress = [&](const PrintReportLoadProgress &p) {
        seen.push_back(p);
        return true;
    };
    EXPECT_EQ(importPrintReportToDuckDb(manager, json, "T", "Flow", std::nullopt, std::nullopt, options).rowCount,
              6000);
    ASSERT_GT(seen.size(), 3u);
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].rows, seen[i - 1].rows);
        EXPECT_GE(seen[i].read, seen[i - 1].read);
    }
    EXPECT_LT(seen.front().read, bytes.size());
    EXPECT_EQ(seen.back().rows, 6000);
    EXPECT_EQ(seen.back().read, bytes.size());
    EXPECT_EQ(seen.back().total, bytes.size());

    manager.execute("CREATE OR REPLACE TABLE main.T AS SELECT 42 AS answer");
    manager.execute("DELETE FROM kto_meta.table_metadata");
    const std::function<bool(const PrintReportLoadProgress &)> stops[] = {
        [](const PrintReportLoadProgress &p) { return p.rows < 2000; },
        [this](const PrintReportLoadProgress &p) {
            if (p.rows >= 2000)
                manager.cancelActiveOperation();
            return true;
        },
    };
    for (const auto &stop : stops) {
        options.loadProgress = stop;
        EXPECT_EQ(failureOf([&] { importPrintReportToDuckDb(manager, json, "T", "Flow", std::nullopt, {}, options); }),
                  "Query cancelled by user.");
        EXPECT_EQ(tableRows("T"), QList<QStringList>{{"42"}});
        EXPECT_EQ(scalar("SELECT count(*) FROM kto_meta.table_metadata").toInt(), 0);
    }
}

// An amount past 18 digits widens its column where it is met, wherever it stands and however many threads type the
// runs: the report is read once (its progress never falls back), every amount is exact and in order, and a field
// without such an amount stays in 18 digits.
TEST_F(PrintReportRowStreamTest, AnAmountPastEighteenDigitsWidensItsColumnInOneRead) {
    constexpr int kLines = 3000;
    const QString wideAmount = QStringLiteral("-123456789012345678901234.56");
    ReportReaderController c;
    c.loadReportFromText("x", reportPath);
    c.addFilter({LineType::data, 2, "00", MatchType::exact});
    c.createField("Item", 2, 8, LineType::data, "String");
    c.createField("Amount", 9, 40, LineType::data, "Number", std::nullopt, std::nullopt, 2);
    c.createField("Rate", 41, 55, LineType::data, "Number", std::nullopt, std::nullopt, 3);
    const QString json = generatePrintReportJsonForConfig(c);
    for (const int at : {0, kLines / 2, kLines - 1}) {
        QByteArray bytes;
        QList<QStringList> expected;
        for (int i = 0; i < kLines; ++i) {
            const QString item = QStringLiteral("00%1").arg(i, 4, 10, QLatin1Char('0'));
            const QString amount =
                i == at ? wideAmount : QStringLiteral("%1.%2").arg(i * 7).arg(i % 100, 2, 10, QLatin1Char('0'));
            const QString rate = QStringLiteral("%1.125").arg(i % 50);
            bytes += QStringLiteral("  %1 %2 %3\n").arg(item, -6).arg(amount, 31).arg(rate, 14).toUtf8();
            expected.append({item, amount, rate});
        }
        writeReport(bytes);
        for (const PrintReportStreamOptions &runs : {PrintReportStreamOptions{512, 3}, PrintReportStreamOptions{}}) {
            SCOPED_TRACE(
                QStringLiteral("wide amount at line %1, runs of %2").arg(at).arg(runs.blockBytes).toStdString());
            std::vector<qint64> reads;
            PrintReportImportOptions options;
            options.stream = runs;
            options.writeCommandLog = false;
            options.loadProgress = [&](const PrintReportLoadProgress &p) {
                reads.push_back(p.read);
                return true;
            };
            EXPECT_EQ(
                importPrintReportToDuckDb(manager, json, "T", "Flow", std::nullopt, std::nullopt, options).rowCount,
                kLines);
            ASSERT_FALSE(reads.empty());
            EXPECT_TRUE(std::is_sorted(reads.begin(), reads.end()));
            EXPECT_EQ(reads.back(), bytes.size());
            EXPECT_EQ(tableRows("T ORDER BY Item"), expected);
            EXPECT_EQ(scalar("SELECT column_type FROM (DESCRIBE T) WHERE column_name = 'Amount'").toString(),
                      "DECIMAL(38,2)");
            EXPECT_EQ(scalar("SELECT column_type FROM (DESCRIBE T) WHERE column_name = 'Rate'").toString(),
                      "DECIMAL(18,3)");
        }
    }
}
