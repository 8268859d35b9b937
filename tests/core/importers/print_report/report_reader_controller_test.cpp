#include "importers/print_report/report_reader_controller.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

QStringList kinds(const ReportReaderController &c) {
    QStringList out;
    for (const ReportLine &line : c.lines())
        out.append(lineTypeName(line.lineType));
    return out;
}

// A group heading, two detail lines and a total, as a fixed-width report prints them.
const QString kReport = QStringLiteral("Product Class: TOOLS\n"
                                       "  00101 Hammer        12.50\n"
                                       "  00102 Saw           (3)\n"
                                       "Class Totals:         9.50\n"
                                       "  00103 Drill         4.00");

} // namespace

TEST(LineFilter, MatchesEachTestOnItsSlice) {
    struct Case {
        MatchType type;
        int position;
        QString literal;
        QString line;
        bool expected;
    };
    const Case cases[] = {
        {MatchType::exact, 2, "001", "  00101", true},
        {MatchType::exact, 2, "001", "  0010", true},
        {MatchType::exact, 2, "0010X", "  0010", false}, // the slice must exist
        {MatchType::exact, 7, "", "  00101", false},     // position at the end of the line
        {MatchType::blank, 0, "  ", "  00101", true},
        {MatchType::blank, 5, "   ", "  00101", false}, // slice runs past the end
        {MatchType::blank, 3, "", "  00101", true},     // empty literal: any line reaching past the position
        {MatchType::notBlank, 2, "  ", "  00101", true},
        {MatchType::numeric, 2, "00101", "  00101", true},
        {MatchType::numeric, 2, "0010X", "  001X1", false},
        {MatchType::numeric, 0, "   ", "     x", false}, // blank slice is not numeric
        {MatchType::text, 0, "    ", " Ab1 ", true},
        {MatchType::text, 0, "    ", " 1Ab ", false},
        {MatchType::contains, 2, "Ham", "  00101 Hammer", true},
        {MatchType::contains, 9, "Ham", "  00101 Hammer", false},
        {MatchType::startsWith, 8, "Ham", "  00101 Hammer", true},
        {MatchType::endsWith, 0, "mer", "  00101 Hammer", true},
        {MatchType::endsWith, 0, "mer", "  00101 Hammer\r", false}, // the carriage return stays on the line
        {MatchType::regex, 2, "^\\d{5}", "  00101 Hammer", true},
        {MatchType::regex, 0, "^\\d{5}", "  00101 Hammer", false},
        {MatchType::regex, 0, "(unclosed", "(unclosed", false}, // a pattern that does not compile matches nothing
        {MatchType::exact, -3, "  0", "  00101", true},         // a negative position tests from column 0
    };
    for (const Case &c : cases)
        EXPECT_EQ(LineFilter(LineType::data, c.position, c.literal, c.type).matches(c.line), c.expected)
            << c.line.toStdString() << " / " << c.literal.toStdString() << " at " << c.position;
}

TEST(ReportReaderController, FirstMatchingFilterWinsAndEveryChangeReclassifies) {
    ReportReaderController c;
    c.loadReportFromText(kReport, std::nullopt);
    c.addFilter({LineType::data, 2, "00", MatchType::exact});
    c.addFilter({LineType::header, 0, "Product", MatchType::exact});
    EXPECT_EQ(kinds(c), (QStringList{"header", "data", "data", "unknown", "data"}));
    // A filter that also matches tagged lines changes none of them.
    c.addFilter({LineType::footer, 2, "    ", MatchType::notBlank});
    EXPECT_EQ(kinds(c), (QStringList{"header", "data", "data", "footer", "data"}));
    // Editing the data filter so it no longer matches frees its lines for the footer filter.
    c.updateFilter(0, {LineType::data, 2, "99", MatchType::exact});
    EXPECT_EQ(kinds(c), (QStringList{"header", "footer", "footer", "footer", "footer"}));
    // Removing it: the lines only it tagged are classified afresh, here by the footer filter still.
    c.updateFilter(0, {LineType::data, 2, "00", MatchType::exact});
    c.removeFilter(2);
    EXPECT_EQ(kinds(c), (QStringList{"header", "data", "data", "unknown", "data"}));
    c.removeFilter(0);
    EXPECT_EQ(kinds(c), (QStringList{"header", "unknown", "unknown", "unknown", "unknown"}));
    c.clearFilters();
    EXPECT_EQ(kinds(c), QStringList(5, "unknown"));
}

TEST(ReportReaderController, RemovingTheLastFilterOfAKindRemovesItsFields) {
    ReportReaderController c;
    c.loadReportFromText(kReport, std::nullopt);
    c.addFilter({LineType::data, 2, "00", MatchType::exact});
    c.addFilter({LineType::data, 2, "01", MatchType::exact});
    c.addFilter({LineType::header, 0, "Product", MatchType::exact});
    c.createField("Item", 2, 7, LineType::data, "String");
    c.createField("Class", 15, 30, LineType::header, "String");
    c.removeFilter(0);
    EXPECT_EQ(c.fields().size(), 2); // another data filter remains
    c.removeFilter(0);
    ASSERT_EQ(c.fields().size(), 1);
    EXPECT_EQ(c.fields().front().name, "Class");
    c.clearFilters();
    EXPECT_EQ(c.fields().size(), 1); // clearing the filters keeps the fields
}

TEST(ReportReaderController, RowsTakeHeaderAboveAndFooterBelow) {
    ReportReaderController c;
    c.loadReportFromText(kReport, std::nullopt);
    c.createField("Item", 2, 7, LineType::data, "String");
    c.createField("Amount", 22, 40, LineType::data, "Number");
    c.createField("Class", 15, 40, LineType::header, "String");
    c.createField("Total", 22, 40, LineType::footer, "Number");
    c.addFilter({LineType::header, 0, "Product", MatchType::exact});
    c.addFilter({LineType::footer, 0, "Class Totals:", MatchType::exact});
    c.addFilter({LineType::data, 2, "00", MatchType::exact});
    EXPECT_EQ(c.extractedColumnNames(), (QStringList{"Item", "Amount", "Class", "Total"}));
    EXPECT_EQ(c.extractedTableRows(), (QList<QStringList>{{"00101", "12.50", "TOOLS", "9.50"},
                                                          {"00102", "(3)", "TOOLS", "9.50"},
                                                          {"00103", "4.00", "TOOLS", ""}})); // no footer below
    EXPECT_EQ(c.dataLineCount(), 3);
}

TEST(ReportReaderController, HeaderFieldWithoutHeaderLineIsEmpty) {
    ReportReaderController c;
    c.loadReportFromText("  00101 Hammer\n  00102", std::nullopt);
    c.createField("Class", 0, 5, LineType::header, "String");
    c.createField("Name", 8, 20, LineType::data, "String"); // starts past the end of the second line
    c.addFilter({LineType::data, 2, "00", MatchType::exact});
    EXPECT_EQ(c.extractedTableRows(), (QList<QStringList>{{"", "Hammer"}, {"", ""}}));
}

TEST(ReportReaderController, FieldNamesCreateReplaceAndUpdate) {
    ReportReaderController c;
    c.loadReportFromText("  00101 Hammer  12.50", std::nullopt);
    c.addFilter({LineType::data, 2, "00", MatchType::exact});
    c.createField("A", 2, 7, LineType::data, "String");
    c.createField("B", 8, 14, LineType::data, "Number", std::nullopt, std::nullopt, 12);
    EXPECT_EQ(c.fields()[1].decimals, 8); // clamped
    c.createField("A", 16, 21, LineType::data, "Number");
    ASSERT_EQ(c.fields().size(), 2);
    EXPECT_EQ(c.fields()[0].startCol, 16); // replaced in its place
    EXPECT_EQ(c.fields()[0].decimals, 2);
    c.updateField(1, "A", 2, 7, "String");
    EXPECT_EQ(c.fields()[1].decimals, std::nullopt);
    // Two fields of one name: the column keeps the first place and the later value.
    EXPECT_EQ(c.extractedColumnNames(), QStringList{"A"});
    EXPECT_EQ(c.extractedTableRows(), (QList<QStringList>{{"00101"}}));
    c.updateField(0, "N", 16, 21, "Number");
    EXPECT_EQ(c.fields()[0].decimals, 2); // the old decimals kept
    c.createField("Neg", -4, -9, LineType::data, "String");
    EXPECT_EQ(c.fields().last().startCol, 0);
    EXPECT_EQ(c.fields().last().endCol, 0);
    c.deleteField(99); // out of range: nothing
    EXPECT_EQ(c.fields().size(), 3);
}

TEST(ReportReaderController, SelectionExtendsFromTheLowestLine) {
    ReportReaderController c;
    c.loadReportFromText(QString("x\n").repeated(11), std::nullopt);
    c.toggleLineSelection(5, false);
    c.toggleLineSelection(3, true);
    EXPECT_EQ(c.selectedLineIndices(), (QList<int>{3, 4, 5}));
    c.toggleLineSelection(9, true);
    EXPECT_EQ(c.selectedLineIndices(), (QList<int>{3, 4, 5, 6, 7, 8, 9}));
    c.toggleLineSelection(6, false);
    EXPECT_EQ(c.selectedLineIndices(), (QList<int>{3, 4, 5, 7, 8, 9}));
    c.toggleLineSelection(1, false);
    EXPECT_EQ(c.selectedLineIndices(), QList<int>{1});
}

TEST(ReportReaderController, LoadingKeepsDefinitionAndNamesTheTable) {
    ReportReaderController c;
    int notified = 0;
    QObject::connect(&c, &ReportReaderController::changed, [&] { ++notified; });
    c.addFilter({LineType::data, 0, "a", MatchType::exact});
    c.loadReportFromText("a1\nb2\r\na3\n", QStringLiteral("C:\\reports\\Sales 2024-Q1.txt"), 0);
    EXPECT_GT(notified, 0);
    EXPECT_EQ(c.lines().size(), 4); // the text after the last line feed is a line too
    EXPECT_EQ(c.lines()[1].text, "b2\r");
    EXPECT_EQ(kinds(c), (QStringList{"data", "unknown", "data", "unknown"}));
    EXPECT_EQ(c.tableName(), "Sales_2024_Q1");
    EXPECT_EQ(c.currentFileName(), "Sales 2024-Q1.txt");
    c.loadReportFromText("a1\nb2\na3", std::nullopt, 2);
    EXPECT_EQ(c.lines().size(), 2);
    EXPECT_EQ(c.tableName(), "Sales_2024_Q1"); // no path: the name stays
    EXPECT_EQ(c.currentFileName(), std::nullopt);
}

TEST(ReportReaderController, TableNameFromPath) {
    const std::pair<QString, QString> cases[] = {
        {"/data/Sales 2024-Q1.txt", "Sales_2024_Q1"},
        {"C:\\r\\2024 report.pdf", "t_2024_report"},
        {"--.txt", "i_Report"},
        {".profile", "profile"},
        {"a__b..c.prn", "a_b_c"},
        {"", "i_Report"},
        {"_x_.txt", "x"},
    };
    for (const auto &[path, name] : cases)
        EXPECT_EQ(suggestPrintReportTableNameFromFilePath(path), name) << path.toStdString();
}
