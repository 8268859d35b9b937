/*
 * Checks how a report definition held by ReportReaderController is written to JSON and loaded back
 * from it. The shared setup loads a small report and adds filters and fields. The tests then
 * compare the generated text, or the state of a second controller after loadPrintReportFromJson.
 * FakeSource stands in for file access, so a test can tell whether the loader asked for the report
 * text again. The remaining tests cover defaults for missing parts, tolerant reading of odd
 * values, and the error texts.
 */
#include "importers/print_report/print_report_json.h"
#include "text/json.h"
#include "support/failure_of.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// Column positions matter here: counted from zero, the item code stands at 2 to 6, the amount
// starts at 17, the date at 23, and the class name at 15 in the heading. Shifting any text means
// changing the field ranges in defineReport too.
const QString kReport = QStringLiteral("Product Class: TOOLS\n"
                                       "  00101 Hammer   12.50 2024-03-05\n"
                                       "  00102 Saw       3.00 2024-03-06\n"
                                       "Class Totals:    15.50");

// The reader of a test: the report above for any path, recording what it was asked.
struct FakeSource {
    QStringList paths;
    // The returned function keeps a pointer to this object, so the object must stay alive and in
    // place while the function is in use. A temporary FakeSource works inside a single call
    // expression, because it lives until that full expression ends.
    PrintReportSourceReader reader() {
        return [this](const QString &path, std::optional<int>) {
            paths.append(path);
            return kReport;
        };
    }
};

using test::failureOf;

// Columns count from zero and the end is exclusive, so Item at 2 to 7 takes the five characters
// "00101". The filters go in as data, header, footer, and the round-trip test relies on those
// positions 0, 1 and 2.
void defineReport(ReportReaderController &c) {
    c.loadReportFromText(kReport, QStringLiteral("C:\\reports\\tools.txt"));
    c.setTableName("Tools");
    // For a numeric test the literal gives only the width: five blanks stand for five columns
    // starting at column 2.
    c.addFilter({LineType::data, 2, "     ", MatchType::numeric});
    c.addFilter({LineType::header, 0, "Product Class:", MatchType::exact});
    c.addFilter({LineType::footer, 0, "Class", MatchType::startsWith});
    c.createField("Item", 2, 7, LineType::data, "String");
    c.createField("Amount", 17, 23, LineType::data, "Number", std::nullopt, std::nullopt, 3);
    c.createField("Sold", 23, 33, LineType::data, "Date", QStringLiteral("iso_ymd"));
    c.createField("Class", 15, 25, LineType::header, "String");
    c.createField("Total", 17, 23, LineType::footer, "Number");
}

} // namespace

TEST(PrintReportJson, WritesTheFullAndStoredForms) {
    ReportReaderController c;
    defineReport(c);
    const QString full = generatePrintReportJson(c);
    const Json document = Json::parse(toStd(full));
    // The backslashes of the loaded path come out as forward slashes, and the toFil path is built
    // from the table name.
    EXPECT_EQ(document["import"].dump(),
              R"({"fromFile":"C:/reports/tools.txt","toTable":"Tools","toFil":"C:/ACL/Tools.FIL"})");
    ASSERT_EQ(document["recordTypes"].size(), 3u);
    EXPECT_EQ(document["recordTypes"][0]["name"], "Detail"); // data first, whatever the field order
    EXPECT_EQ(document["recordTypes"][0]["match"].dump(),
              R"({"type":"numericAt","row":1,"col":3,"literal":"     ","width":5})");
    // JSON columns count from one and a width replaces the end: 17 to 23 becomes col 18 with width
    // 23 - 17 = 6.
    EXPECT_EQ(document["recordTypes"][0]["fields"][1].dump(),
              R"({"name":"Amount","dataType":"number","location":{"row":1,"col":18},"width":6,"decimals":3})");
    EXPECT_EQ(
        document["recordTypes"][0]["fields"][2].dump(),
        R"({"name":"Sold","dataType":"date","location":{"row":1,"col":24},"width":10,"decimals":0,"dateFormat":"iso_ymd"})");
    EXPECT_EQ(document["recordTypes"][1]["name"], "Header1");
    // The startsWith filter at column 0 is written as a plain literalAt in column 1, so its
    // original kind can't be recovered from the JSON.
    EXPECT_EQ(document["recordTypes"][2]["match"].dump(), R"({"type":"literalAt","row":1,"col":1,"literal":"Class"})");
    EXPECT_TRUE(full.contains("\n  \"import\": {\n    \"fromFile\"")); // two-space indentation
    // The stored form drops toFil but keeps toTable.
    const Json stored = Json::parse(toStd(generatePrintReportJsonForConfig(c)));
    EXPECT_FALSE(stored["import"].contains("toFil"));
    EXPECT_TRUE(stored["import"].contains("toTable"));
    // Text that can't be parsed comes back unchanged instead of failing; parsed text also loses
    // formatVersion and sourceType.
    EXPECT_EQ(printReportJsonForConfigPersist("not json"), "not json");
    EXPECT_EQ(
        printReportJsonForConfigPersist(R"({"formatVersion":2,"sourceType":"x","import":{"toFil":"f","toTable":"t"}})"),
        "{\n  \"import\": {\n    \"toTable\": \"t\"\n  }\n}");
}

TEST(PrintReportJson, ReadsBackTheSameDefinition) {
    ReportReaderController original;
    defineReport(original);
    // The footer's startsWith filter is stored as a literal test; every other filter keeps its type.
    original.updateFilter(2, {LineType::footer, 0, "Class", MatchType::exact});
    const QString json = generatePrintReportJson(original);
    FakeSource source;
    ReportReaderController read;
    loadPrintReportFromJson(read, json, source.reader());
    EXPECT_EQ(source.paths, QStringList{"C:/reports/tools.txt"});
    EXPECT_EQ(read.tableName(), "Tools");
    // Header and footer filters come before the data filter whatever the order they were added in.
    EXPECT_EQ(read.filters(), (QList<LineFilter>{original.filters()[1], original.filters()[2], original.filters()[0]}));
    QList<print_report::FieldDefinition> expected = original.fields();
    EXPECT_EQ(read.fields(), expected);
    EXPECT_EQ(read.extractedTableRows(), original.extractedTableRows());
    // The text matches although the two controllers hold their filters in different orders,
    // because record types are written by kind, data first.
    EXPECT_EQ(generatePrintReportJson(read), json);
    // Read a second time from the same path: the lines shown are kept, the file is not read again.
    loadPrintReportFromJson(read, json, source.reader());
    EXPECT_EQ(source.paths.size(), 1);
    // An override path always reads.
    loadPrintReportFromJson(read, json, source.reader(), QStringLiteral("C:/reports/tools.txt"));
    EXPECT_EQ(source.paths.size(), 2);
}

TEST(PrintReportJson, OnlyTheFirstFilterOfAKindIsStored) {
    ReportReaderController c;
    c.loadReportFromText("A1\nB2\nC3", QStringLiteral("r.txt"));
    c.addFilter({LineType::data, 0, "A", MatchType::exact});
    c.addFilter({LineType::data, 0, "B", MatchType::exact});
    c.createField("V", 1, 2, LineType::data, "Number");
    // Filters of the same kind are alternatives: A1 passes the first, B2 the second and C3
    // neither, which gives two data lines.
    EXPECT_EQ(c.dataLineCount(), 2);
    ReportReaderController read;
    read.loadReportFromText("A1\nB2\nC3", QStringLiteral("r.txt"));
    // The path is already loaded, so the lines A1, B2 and C3 stay. Had the reader supplied kReport
    // instead, no line would start with "A" and the count below would be 0, not 1.
    loadPrintReportFromJson(read, generatePrintReportJson(c), FakeSource().reader());
    EXPECT_EQ(read.filters().size(), 1);
    EXPECT_EQ(read.dataLineCount(), 1);
}

TEST(PrintReportJson, DefaultTestsForKindsWithoutFilters) {
    ReportReaderController c;
    c.createField("Amount", 35, 45, LineType::data, "Number");
    c.createField("Class", 15, 25, LineType::header, "String");
    c.createField("Total", 17, 23, LineType::footer, "String");
    const Json records = Json::parse(toStd(generatePrintReportJson(c)))["recordTypes"];
    // A kind that has fields but no filter still gets a match, here a decimal point for data and
    // fixed captions for header and footer.
    EXPECT_EQ(records[0]["match"].dump(), R"({"type":"literalAt","row":1,"col":45,"literal":"."})");
    EXPECT_EQ(records[1]["match"].dump(), R"({"type":"literalAt","row":1,"col":16,"literal":"Product Class:"})");
    EXPECT_EQ(records[2]["match"].dump(), R"({"type":"literalAt","row":1,"col":18,"literal":"Class Totals:"})");
    // With no fields or filters there are no record types, and the file and table names fall back
    // to defaults.
    ReportReaderController none;
    EXPECT_EQ(generatePrintReportJson(none),
              "{\n  \"import\": {\n    \"fromFile\": \"Report.txt\",\n    \"toTable\": \"i_Report\",\n"
              "    \"toFil\": \"C:/ACL/i_Report.FIL\"\n  },\n  \"recordTypes\": []\n}");
}

TEST(PrintReportJson, ReaderRulesForMatchesAndFields) {
    // The first match shows that matchType wins over type and ignores case. The "Other" record
    // adds neither a filter nor a field, and the field with an empty name is dropped.
    const QString json = R"({"import":{"fromFile":"r.txt","toTable":"  "},
      "recordTypes":[
        {"name":"Detail","match":{"matchType":"REGEX","type":"literalAt","col":3,"literal":"^\\d"},
         "fields":[{"name":"A","dataType":"DATE","location":{"col":5},"width":3},
                   {"name":"B","dataType":"money","width":2.9},
                   {"name":"","dataType":"number"},
                   {"name":"C","dataType":"Number","decimals":12.7},
                   {"name":"A","dataType":"boolean","location":{"col":1},"width":1}]},
        {"name":"Header1","match":{"type":"blankAt","col":2,"literal":"","width":3}},
        {"name":"Footer1"},
        {"name":"Other","match":{"type":"textAt"},"fields":[{"name":"X"}]}]})";
    ReportReaderController c;
    loadPrintReportFromJson(c, json, FakeSource().reader());
    EXPECT_EQ(c.tableName(), "r"); // a blank toTable counts as none
    // The blank test has an empty literal, so its width of 3 becomes three spaces, and col 2
    // becomes 1. Footer1 has no match and gets "." at column 0.
    EXPECT_EQ(c.filters(), (QList<LineFilter>{{LineType::header, 1, "   ", MatchType::blank},
                                              {LineType::footer, 0, ".", MatchType::exact},
                                              {LineType::data, 2, "^\\d", MatchType::regex}}));
    ASSERT_EQ(c.fields().size(), 3);
    EXPECT_EQ(c.fields()[0].name, "A"); // the later A, in the first A's place
    EXPECT_EQ(c.fields()[0].fieldType, "Boolean");
    EXPECT_EQ(c.fields()[0].startCol, 0);
    // An unknown data type such as "money" falls back to String, and a missing location starts the
    // field at column 0.
    EXPECT_EQ(c.fields()[1].fieldType, "String");
    EXPECT_EQ(c.fields()[1].startCol, 0);
    EXPECT_EQ(c.fields()[1].endCol, 2); // a real width is truncated
    // Decimals are capped at 8, so 12.7 ends up as 8.
    EXPECT_EQ(c.fields()[2].decimals, 8);
    // A table name passed by the caller is trimmed and takes precedence over the one from the
    // JSON.
    loadPrintReportFromJson(c, json, FakeSource().reader(), std::nullopt, std::nullopt, QStringLiteral(" Given "));
    EXPECT_EQ(c.tableName(), "Given");
}

TEST(PrintReportJson, ReaderFailures) {
    ReportReaderController c;
    FakeSource source; // outlives the reader, which records into it
    const auto reader = source.reader();
    // Only the fact of a failure is checked here, so the JSON parser's own wording may change
    // freely.
    EXPECT_NE(failureOf([&] { loadPrintReportFromJson(c, "{oops", reader); }), "no failure");
    EXPECT_EQ(failureOf([&] { loadPrintReportFromJson(c, "[]", reader); }), "Expected a JSON object");
    EXPECT_EQ(failureOf([&] { loadPrintReportFromJson(c, "{}", reader); }), "Expected an \"import\" object in JSON");
    EXPECT_EQ(failureOf([&] { loadPrintReportFromJson(c, R"({"import":{"fromFile":""}})", reader); }),
              "import.fromFile is required");
    EXPECT_EQ(failureOf([&] { loadPrintReportFromJson(c, R"({"import":{"fromFile":7}})", reader); }),
              "Expected a text for \"fromFile\" in print report JSON, found number");
    EXPECT_EQ(failureOf([&] { loadPrintReportFromJson(c, R"({"import":{"fromFile":"r"},"recordTypes":{}})", reader); }),
              "Expected an array for \"recordTypes\" in print report JSON, found object");
    // A controller with no report loaded has to call the reader, and the reader's exception
    // reaches the caller with its message unchanged.
    ReportReaderController fresh;
    EXPECT_EQ(failureOf([&] {
                  loadPrintReportFromJson(fresh, R"({"import":{"fromFile":"r"}})",
                                          [](const QString &path, std::optional<int>) -> QString {
                                              throw std::runtime_error(("File not found: " + path).toStdString());
                                          });
              }),
              "File not found: r");
}
