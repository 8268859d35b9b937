#include "hand_written_pdf.h"
#include "importers/print_report/pdf_report_text.h"
#include "importers/print_report/print_report_definition_utils.h"
#include "support/test_files.h"
#include "support/test_paths.h"
#include "support/failure_of.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;
using kto::testing::handWrittenPdf;
using kto::testing::pdfLines;

namespace {

using test::failureOf;

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    return kto::testing::writeBytes(dir.filePath(name), bytes);
}

// Pages of lines given directly, 6 units a character from x = 100 unless a word says otherwise.
class LinesSource : public PdfTextSource {
public:
    QList<QList<PdfTextLine>> pages;
    mutable QList<int> read;
    int pageCount() const override { return int(pages.size()); }
    QList<PdfTextLine> pageLines(int page) const override {
        read.append(page);
        return pages[page];
    }
};

// A line of words at character columns: each word's left is 100 + 6 × column.
PdfTextLine wordsAt(double top, const QList<std::pair<int, QString>> &words, double fontSize = 10) {
    PdfTextLine line{100, top, fontSize, {}};
    for (const auto &[column, text] : words)
        line.words.append({text, 100 + 6.0 * column, 100 + 6.0 * (column + text.size())});
    return line;
}

const QStringList kPageOne = {"Product No  Description      Qty    Amount",
                              "100         Widget             5     12.50",
                              "101         Gadget            17  1,234.50-"};
const QStringList kPageTwo = {"Product No  Description      Qty    Amount",
                              "102         Gizmo large        3      (12)"};

} // namespace

TEST(PdfReportText, MonospacedPagesComeBackAsTheirLinesWithOneTableHeader) {
    QTemporaryDir dir;
    const QString path = writeFile(dir, "stock.PDF", handWrittenPdf({pdfLines(kPageOne), {}, pdfLines(kPageTwo)}));
    EXPECT_EQ(extractTextFromPdfFile(path).split('\n'),
              QStringList({kPageOne[0], kPageOne[1], kPageOne[2], kPageTwo[1]}));
    // A preview stops at its line limit; the source reader passes PDFs through here.
    EXPECT_EQ(readPrintReportSourceFile(path, 2).split('\n'), kPageOne.mid(0, 2));
    QList<int> progress;
    extractTextFromPdfFile(path, std::nullopt, [&](int done, int total) {
        progress.append(done * 10 + total);
        return true;
    });
    EXPECT_EQ(progress, (QList<int>{13, 23, 33}));
    EXPECT_EQ(failureOf([&] { extractTextFromPdfFile(path, std::nullopt, [](int, int) { return false; }); }),
              kPdfReadCancelled);
}

TEST(PdfReportText, FailuresSayWhatIsWrong) {
    QTemporaryDir dir;
    const std::pair<QString, std::string> cases[] = {
        {writeFile(dir, "scan.pdf", handWrittenPdf({{}, {}})),
         "No extractable text in PDF. Scanned or image-only PDFs are not supported."},
        {writeFile(dir, "blank.pdf", handWrittenPdf({{{72, 72, "   "}}})),
         "No extractable text in PDF. Scanned or image-only PDFs are not supported."},
        {writeFile(dir, "empty.pdf", {}), "PDF file is empty"},
        {writeFile(dir, "junk.pdf", "this is not a PDF at all"),
         "Could not read the PDF: the file is damaged or not a PDF."},
        {dir.filePath("missing.pdf"), ("File not found: " + dir.filePath("missing.pdf")).toStdString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failureOf([&] { extractTextFromPdfFile(c.first); }), c.second) << c.first.toStdString();
    LinesSource none;
    EXPECT_EQ(failureOf([&] { extractReportTextFromPdf(none); }), "PDF has no pages");
}

TEST(PdfReportText, PdfPaths) {
    const std::pair<QString, bool> cases[] = {
        {"a.pdf", true}, {"A.PDF", true}, {"pdf", false}, {"a.pdf.txt", false}, {".pdf", true}};
    for (const auto &[path, pdf] : cases)
        EXPECT_EQ(isPdfReportPath(path), pdf) << path.toStdString();
}

TEST(PdfReportText, RowFragmentsMergeUnderKeyedRowsOnly) {
    LinesSource source;
    source.pages = {{wordsAt(10, {{0, "Product"}, {8, "Class:"}, {15, "TOOLS"}}),
                     wordsAt(20, {{20, "orphan"}, {27, "words"}}), // under a structural line: its own row
                     wordsAt(30, {{0, "1001"}}),                   // a key only
                     wordsAt(40, {{6, "long"}, {11, "name"}, {50, "9.50"}}), wordsAt(50, {{20, "more"}})},
                    {wordsAt(10, {{20, "top"}})}}; // the top of a page stays a row of its own
    // The key-only row takes the fragment below it, and every further fragment after that.
    EXPECT_EQ(extractReportTextFromPdf(source).split('\n'),
              (QStringList{"Product Class: TOOLS", "                    orphan words",
                           "1001  long name     more" + QString(26, ' ') + "9.50", "                    top"}));
    // A line whose words lie over the keyed row's is a line of its own; boxes that only touch, by less than a
    // quarter of a character, still join.
    PdfTextLine touching{100, 50, 10, {{"blade", 153.5, 183.5}}};
    source.pages = {{wordsAt(10, {{0, "1001"}, {6, "Hammer"}}), wordsAt(20, {{6, "Total"}, {30, "9.50"}}),
                     wordsAt(30, {{0, "1002"}, {6, "Saw"}}), touching}};
    EXPECT_EQ(extractReportTextFromPdf(source).split('\n'),
              (QStringList{"1001  Hammer", "      Total" + QString(19, ' ') + "9.50", "1002  Sawblade"}));
}

// A group total and a page footer under the last detail line of a group are lines of their own, not parts of
// that detail line: their words lie over the detail line's columns. Written by enscript -B -f Courier10 from a
// two-page text report (a form feed between the pages), then ps2pdf -dEmbedAllFonts=false.
TEST(PdfReportText, LinesOverAKeyedRowsColumnsStayLinesOfTheirOwn) {
    const QString path = kto::test::fixturesDir() + "/import/print_report/enscript_group_totals.pdf";
    const char *const expected = "ACME TRADING LTD          SALES BY REGION\n"
                                 "Region: NORTH\n"
                                 "  Cust  Customer Name           Amount\n"
                                 "  10001 Alpha Tools           1,234.50\n"
                                 "  10002 Beta Works              (12.00)\n"
                                 "        Total NORTH           1,222.50\n"
                                 "Printed by RPTGEN 4.2        End of page 1\n"
                                 "ACME TRADING LTD          SALES BY REGION\n"
                                 "Region: SOUTH\n"
                                 "  Cust  Customer Name           Amount\n"
                                 "  20001 Gamma Ltd               500.00\n"
                                 "        Total SOUTH             500.00\n"
                                 "Printed by RPTGEN 4.2        End of page 2";
    EXPECT_EQ(extractTextFromPdfFile(path), expected);
}

// Page headings in a larger font than the body (their page numbers measured wide) do not set the body's
// character width: the body's columns come back as they were printed. Written by enscript -f Courier9 with its
// default Courier-Bold 10 page heading (--header='ACME TRADING|Sales listing|Page $% of $=') from three pages
// of text, then ps2pdf -dEmbedAllFonts=false.
TEST(PdfReportText, TheBodyFontSetsTheCharacterWidth) {
    const QString path = kto::test::fixturesDir() + "/import/print_report/enscript_page_heading.pdf";
    QStringList body = extractTextFromPdfFile(path).split('\n');
    body.removeIf([](const QString &line) { return line.startsWith("ACME"); });
    EXPECT_EQ(body, (QStringList{"Region: NORTH", "  10001 Alpha Tools           1,234.50",
                                 "  10002 Beta Works              (12.00)", "  10003 Gamma Ltd               500.00",
                                 "  10004 Delta Optics          2,000.00-", "Region: SOUTH",
                                 "  20001 Epsilon AB               10.00", "  20002 Zeta SA                 -25.50",
                                 "  20003 Eta Foods             7,000.25", "Region: WEST",
                                 "  30001 Theta Music              99.99", "  30002 Iota Lda             12,345.67",
                                 "  30003 Kappa Tekstil            (1.00)"}));
}

// In a proportional font the words of a name are one blank apart, as printed, however wide their letters: a
// capital-heavy word does not push the next word of the name a column further. Written by pdfkit in Helvetica 9
// (each value one text() call, the amounts right-aligned).
TEST(PdfReportText, WordsOfAPhraseInAProportionalFontStayOneBlankApart) {
    const QString path = kto::test::fixturesDir() + "/import/print_report/pdfkit_helvetica_names.pdf";
    QStringList names;
    for (const QString &line : extractTextFromPdfFile(path).split('\n'))
        names.append(line.mid(5).trimmed().section("  ", 0, 0));
    EXPECT_EQ(names, (QStringList{"Gamma Ltd", "Mill Road Garage Ltd", "WMW Holdings GmbH",
                                  "M\u00fcller & S\u00f6hne GmbH Office", "Delta Optics", "Ivy Mill Farm"}));
}

TEST(PdfReportText, GridWordsCollideAndFlowWordsFillFreeColumns) {
    const double origin = 100, width = 6;
    const auto word = [&](double column, const QString &text) {
        return PdfTextWord{text, origin + width * column, origin + width * (column + text.size())};
    };
    struct Case {
        QList<PdfTextWord> words;
        QString expected;
    };
    const Case cases[] = {
        {{word(-3, "123")}, "123"},                             // left of the margin: from column 0
        {{word(0, "1234"), word(2, "5678")}, "1234 5678"},      // collision: one column after the first
        {{word(0, "ABCDEFGH"), word(4, "12.50")}, "ABCD12.50"}, // the grid amount wins its columns
        {{word(0, "ab"), word(2, "cd")}, "abcd"},               // touching words are written together
        {{word(0, "ab"), word(5.4, "cd")}, "ab   cd"},
        {{word(0, "A"), word(2, "D")}, "A D"}, // status letters sit on the grid
        {{}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_buildFixedWidthLine(c.words, origin, width), c.expected) << c.expected.toStdString();
    EXPECT_EQ(_buildFixedWidthLine({{"x", 10, 12}}, 0, 0), "  x"); // no width: 5 units a character
}

TEST(PdfReportText, WidthAndOriginEstimate) {
    // Short numbers decide the width when there are five of them.
    QList<PdfTextLine> lines;
    for (int i = 0; i < 5; ++i)
        lines.append(wordsAt(10.0 * i, {{3, QString::number(10 + i)}, {10, "wide-word"}}));
    lines.append(wordsAt(60, {{1, "CompanyNum"}, {12, "CompanyName"}}));
    const PdfTextLayout layout = estimatePdfTextLayout(lines);
    EXPECT_DOUBLE_EQ(layout.charWidth, 6);
    EXPECT_DOUBLE_EQ(layout.originX, 106); // the CompanyNum column, not the smallest left
    // No usable sample and no font size: the fallback width.
    PdfTextLine tiny{0, 0, 0, {{"x", 0, 0.1}}};
    EXPECT_DOUBLE_EQ(estimatePdfTextLayout({tiny}).charWidth, 5.0);
    tiny.fontSize = 20;
    EXPECT_DOUBLE_EQ(estimatePdfTextLayout({tiny}).charWidth, 11.0);
}

TEST(PdfReportText, PreviewReadsOnlyThePagesItNeeds) {
    LinesSource source;
    for (int p = 0; p < 4; ++p) {
        QList<PdfTextLine> page;
        for (int i = 0; i < 60; ++i)
            page.append(wordsAt(10.0 * i, {{0, QString::number(100000 + p * 100 + i)}, {10, "item"}}));
        source.pages.append(page);
    }
    EXPECT_EQ(extractReportTextFromPdf(source, 100).split('\n').size(), 100);
    EXPECT_EQ(source.read, (QList<int>{0, 1}));
}

TEST(PdfReportText, WordsGroupIntoLinesByTheirMiddles) {
    const QList<PdfWordBox> words = {
        {"b", 20, 100.5, 26, 110, 10}, {"a", 10, 100, 16, 110, 10}, {"c", 10, 112, 16, 122, 9}};
    const QList<PdfTextLine> lines = groupPdfWordsIntoLines(words);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].words.size(), 2);
    EXPECT_EQ(lines[0].words[0].text, "a");
    EXPECT_DOUBLE_EQ(lines[0].top, 100);
    EXPECT_EQ(lines[1].words[0].text, "c");
}
