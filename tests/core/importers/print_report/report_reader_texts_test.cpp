#include "importers/print_report/report_reader_texts.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

using Field = print_report::FieldDefinition;

Field field(const QString &name, int start, int end, LineType type, const QString &fieldType = "String",
            std::optional<int> decimals = std::nullopt) {
    Field f;
    f.name = name;
    f.startCol = start;
    f.endCol = end;
    f.rowType = type;
    f.fieldType = fieldType;
    f.decimals = decimals;
    return f;
}

} // namespace

TEST(ReportReaderTexts, FilterEntriesNameTheKindPositionLiteralAndTest) {
    EXPECT_EQ(lineFilterEntryTitle(LineType::footer), "Tag as FOOTER");
    EXPECT_EQ(lineFilterEntryDetail({LineType::data, 10, "TOTAL", MatchType::exact}), "Position 10: \"TOTAL\" (exact)");
    EXPECT_EQ(lineFilterEntryDetail({LineType::data, 0, "abc", MatchType::notBlank}), "Position 0: \"abc\" (notBlank)");
    // A test only JSON can set shows under its own name.
    EXPECT_EQ(lineFilterEntryDetail({LineType::header, 3, "^A", MatchType::regex}), "Position 3: \"^A\" (regex)");
    EXPECT_EQ(matchTypeName(MatchType::startsWith), "startsWith");
    EXPECT_EQ(offeredMatchTypes(), (QList<MatchType>{MatchType::exact, MatchType::blank, MatchType::notBlank,
                                                     MatchType::numeric, MatchType::text}));
}

TEST(ReportReaderTexts, DeleteConfirmationsNameTheFieldsThatGoWithTheLastFilter) {
    ReportReaderController c;
    c.addFilter({LineType::data, 2, "1", MatchType::numeric});     // 0
    c.addFilter({LineType::header, 0, "Class", MatchType::exact}); // 1
    c.addFilter({LineType::footer, 0, "Total", MatchType::exact}); // 2
    c.addFilter({LineType::footer, 0, "Sum", MatchType::exact});   // 3
    const QString ask = "Are you sure you want to delete this filter?";
    // The only HEADER filter without header fields.
    EXPECT_EQ(sectionFilterDeleteMessage(c, 1), ask + "\n\nThis is the last filter for HEADER.");
    // One of two FOOTER filters; an index past the list.
    EXPECT_EQ(sectionFilterDeleteMessage(c, 2), ask);
    EXPECT_EQ(sectionFilterDeleteMessage(c, 9), ask);

    c.createField("Item", 2, 7, LineType::data, "String");
    EXPECT_EQ(sectionFilterDeleteMessage(c, 0),
              ask + "\n\nThis is the last filter for DATA. Deleting it will also delete "
                    "1 field of this type:\n• Item\n\nThis action cannot be undone.");
    c.createField("Amount", 20, 32, LineType::data, "Number");
    EXPECT_EQ(sectionFilterDeleteMessage(c, 0),
              ask + "\n\nThis is the last filter for DATA. Deleting it will also delete 2 fields of this type:\n"
                    "• Item\n• Amount\n\nThis action cannot be undone.");

    EXPECT_EQ(sectionFiltersDeleteAllMessage(c, LineType::footer),
              "Are you sure you want to delete all filters for FOOTER?");
    EXPECT_EQ(sectionFiltersDeleteAllMessage(c, LineType::data),
              "Are you sure you want to delete all filters for DATA?\n\nThis will also delete 2 fields of this "
              "type:\n• Item\n• Amount\n\nThis action cannot be undone.");
    EXPECT_EQ(sectionFilterIndexes(c.filters(), LineType::footer), (QList<int>{2, 3}));
}

TEST(ReportReaderTexts, SectionSummaryDescribesTheFirstFilterAndCountsTheRest) {
    const QString thirty(30, u'x'), twentyFour(24, u'y');
    struct Case {
        QList<LineFilter> filters;
        QString expected;
    };
    const Case cases[] = {
        {{}, "No line filter defined"},
        {{{LineType::header, 0, "Class", MatchType::exact}}, "No line filter defined"},
        {{{LineType::data, 4, "TOTAL", MatchType::exact}}, "Filter: Position 4: \"TOTAL\""},
        {{{LineType::data, 0, twentyFour, MatchType::exact}}, "Filter: Position 0: \"" + twentyFour + "\""},
        {{{LineType::data, 0, thirty, MatchType::exact}}, "Filter: Position 0: \"" + QString(21, u'x') + "…\""},
        {{{LineType::header, 9, "H", MatchType::exact},
          {LineType::data, 2, "1", MatchType::numeric},
          {LineType::data, 5, "A", MatchType::exact},
          {LineType::data, 7, "B", MatchType::exact}},
         "3 filters · Position 2: \"1\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sectionFilterSummary(c.filters, LineType::data), c.expected) << c.expected.toStdString();
    EXPECT_EQ(sectionFieldCountText(0), "0 fields");
    EXPECT_EQ(sectionFieldCountText(1), "1 field");
    EXPECT_EQ(sectionFieldCountText(2), "2 fields");
}

TEST(ReportReaderTexts, ColumnsGoByKindThenStartAndKeepTheirFieldsIndexes) {
    const QList<Field> fields = {field("Amount", 20, 32, LineType::data, "Number"),
                                 field("Class", 15, 20, LineType::header), field("Item", 2, 7, LineType::data),
                                 field("Total", 20, 30, LineType::footer), field("Odd", 0, 1, LineType::unknown)};
    QStringList names;
    QList<int> indexes;
    for (const ReportTableColumn &column : reportTableColumns(fields)) {
        names.append(column.field.name);
        indexes.append(column.fieldIndex);
    }
    EXPECT_EQ(names, (QStringList{"Odd", "Class", "Item", "Amount", "Total"}));
    EXPECT_EQ(indexes, (QList<int>{4, 1, 2, 0, 3}));
    // Two fields alike but for their formats both point at the first of them.
    Field date = field("D", 0, 8, LineType::data, "Date");
    Field other = date;
    other.dateFormatId = "ddmmyyyy";
    const QList<ReportTableColumn> twins = reportTableColumns({date, other});
    EXPECT_EQ(twins[0].fieldIndex, 0);
    EXPECT_EQ(twins[1].fieldIndex, 0);
}

TEST(ReportReaderTexts, TypeLabelAndWidthOfAColumn) {
    struct Case {
        Field field;
        QString label;
        double width;
    };
    const Case cases[] = {
        {field("Amount", 10, 22, LineType::data, "Number"), "Number (12, 2 dec)", 18 * 4.9 + 50},
        {field("Amount", 10, 22, LineType::data, "Number", 0), "Number (12, 0 dec)", 18 * 4.9 + 50},
        {field("ID", 0, 5, LineType::data), "String (5)", 120},
        {field(QString(40, u'N'), 0, 5, LineType::data), "String (5)", 250},
        {field(QString(20, u'N'), 0, 8, LineType::header, "DateTime"), "DateTime (8)", 20 * 7.9 + 50},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(reportColumnTypeLabel(c.field), c.label);
        EXPECT_DOUBLE_EQ(reportColumnWidth(c.field), c.width) << c.label.toStdString();
    }
}
