/*
 * Checks the text and arithmetic behind the table viewer: filter conditions, page and count
 * statements, the histogram that maps row numbers to rowid ranges, and the state that holds
 * filters and sort. No database is opened; SQL is compared as strings. A cell value becomes a
 * condition, the state joins conditions into one WHERE body, and that body enters a query from
 * which the page SQL is built. Exact strings matter, because paging relies on a total order and on
 * quoted names.
 */
#include "viewer/table_viewer_sql.h"
#include "viewer/table_viewer_state.h"

#include <gtest/gtest.h>
#include <limits>

using namespace kto;

namespace {

TEST(TableViewerFilterSql, CellConditionsQuoteTheColumnAndNormaliseTheValue) {
    using C = TableViewerColumnCategory;
    struct Case {
        C category;
        const char *column, *op, *value, *sql, *sign;
    };
    // Numbers are rewritten from their digits: 007 becomes 7, 1.50 loses its zero and +000.000
    // becomes 0, while an exponent gives 1000.0. Dates lose their time of day. 23:30 at two hours
    // behind UTC is 01:30 UTC on the next day, hence 2024-03-06. The two null checks need no
    // value.
    const Case cases[] = {
        {C::String, "Name", "eq", "O'Brien", "\"Name\" = 'O''Brien'", "="},
        {C::String, "Name", "ne", "", "\"Name\" <> ''", "<>"},
        {C::Number, "Amount", "gte", "1.50", "\"Amount\" >= 1.5", "≥"},
        {C::Number, "Amount", "lt", " 007 ", "\"Amount\" < 7", "<"},
        {C::Number, "Amount", "eq", "1e3", "\"Amount\" = 1000.0", "="},
        {C::Number, "Amount", "lte", "-2.25", "\"Amount\" <= -2.25", "≤"},
        // Wide values keep every digit: a double would make them other numbers.
        {C::Number, "Amount", "eq", "9007199254740993", "\"Amount\" = 9007199254740993", "="},
        {C::Number, "Amount", "eq", "-12345678901234567890.1234567890", "\"Amount\" = -12345678901234567890.123456789",
         "="},
        {C::Number, "Amount", "ne", "+000.000", "\"Amount\" <> 0", "<>"},
        {C::Date, "When", "on", "2024-03-05 14:22:10", "\"When\" = '2024-03-05'", "="},
        {C::Date, "When", "notOn", "2024-03-05", "\"When\" <> '2024-03-05'", "≠"},
        {C::Date, "When", "before", "2024-03-05T23:30:00-02:00", "\"When\" < '2024-03-06'", "<"},
        {C::Date, "When", "after", "2024-03-05", "\"When\" > '2024-03-05'", ">"},
        {C::Number, "a\"b", "isNull", "", "\"a\"\"b\" IS NULL", "NULL"},
        {C::Date, "Sales 2024", "isNotNull", "", "\"Sales 2024\" IS NOT NULL", "NOT NULL"},
    };
    for (const Case &c : cases) {
        const auto condition = buildTableViewerCondition(c.category, QString::fromUtf8(c.column),
                                                         QString::fromUtf8(c.op), QString::fromUtf8(c.value));
        // The result is optional, so the test must stop here before the lines below dereference
        // it.
        ASSERT_TRUE(condition) << c.op << " " << c.value;
        EXPECT_EQ(condition->sql, QString::fromUtf8(c.sql)) << c.op << " " << c.value;
        EXPECT_EQ(condition->headerSign, QString::fromUtf8(c.sign)) << c.op;
        EXPECT_EQ(condition->columnName, QString::fromUtf8(c.column));
    }
}

TEST(TableViewerFilterSql, ValuesThatDoNotFitTheOperatorAreRefused) {
    using C = TableViewerColumnCategory;
    // The error is caught by hand because its message, which repeats the typed text, is checked as
    // well as its type.
    try {
        buildTableViewerCondition(C::Number, "Amount", "gt", "12; DROP TABLE t");
        FAIL() << "no error";
    } catch (const TableViewerFilterFormatError &error) {
        EXPECT_EQ(error.message(), "Not a valid number: 12; DROP TABLE t");
    }
    // The operator fits the category but the value does not, so this throws. Callers have to tell
    // that apart from the empty result below.
    EXPECT_THROW(buildTableViewerCondition(C::Date, "When", "on", "yesterday"), TableViewerFilterFormatError);
    EXPECT_THROW(buildTableViewerCondition(C::Date, "When", "on", ""), TableViewerFilterFormatError);
    // An operator of another category gives no condition at all.
    EXPECT_FALSE(buildTableViewerCondition(C::String, "Name", "gt", "3"));
    // Dates use on and notOn in place of eq and ne.
    EXPECT_FALSE(buildTableViewerCondition(C::Date, "When", "eq", "2024-01-01"));
}

TEST(TableViewerFilterSql, ColumnTypesFallIntoTheirCategories) {
    using C = TableViewerColumnCategory;
    // INTERVAL is a Number for filtering, although isViewerNumericType says no to it. Types that
    // match neither group, an empty one included, fall back to String.
    const std::pair<const char *, C> cases[] = {
        {"BIGINT", C::Number},   {"DECIMAL(18,2)", C::Number},
        {"INTERVAL", C::Number}, {"n (12)", C::Number},
        {"DOUBLE", C::Number},   {"TIMESTAMP WITH TIME ZONE", C::Date},
        {"DATE", C::Date},       {"TIME", C::Date},
        {"VARCHAR", C::String},  {"BOOLEAN", C::String},
        {"", C::String},
    };
    for (const auto &[type, category] : cases)
        EXPECT_EQ(classifyColumnType(type), category) << type;
    EXPECT_EQ(tableViewerOperatorMenu(C::String).size(), 4);
    EXPECT_EQ(tableViewerOperatorMenu(C::Number).size(), 8);
    EXPECT_EQ(tableViewerOperatorMenu(C::Date).last().first, "isNotNull");
}

TEST(TableViewerSql, PagesAreTotallyOrderedAndEveryIdentifierIsQuoted) {
    TableViewerQuery plain{"Sales 2024", "", "", true};
    // The call takes the start row before the row count, the reverse of their order in the SQL.
    EXPECT_EQ(viewerPageSql(plain, 400, 200), "SELECT * FROM \"Sales 2024\" LIMIT 200 OFFSET 400");
    // The last argument says whether the engine keeps insertion order. When it does not, an
    // unsorted page must order by rowid itself.
    EXPECT_EQ(viewerPageSql(plain, 400, 200, std::nullopt, false),
              "SELECT * FROM \"Sales 2024\" ORDER BY rowid LIMIT 200 OFFSET 400");
    TableViewerQuery sorted{"Orders", "AMOUNT > 100", "Region", false};
    // rowid follows the sort column to break ties, so that consecutive pages agree on the order.
    EXPECT_EQ(viewerPageSql(sorted, 0, 200),
              "SELECT * FROM \"Orders\" WHERE (AMOUNT > 100) ORDER BY \"Region\" DESC, rowid LIMIT 200 OFFSET 0");
    // A window narrows an unfiltered table to a rowid range and replaces the offset; a filter or a sort
    // does without it (the engine would not prune the range then).
    const ViewerRowHistogram::Window window{16384, 49152, 37};
    EXPECT_EQ(viewerPageSql({"t", "", "", true}, 999, 50, window),
              "SELECT * FROM \"t\" WHERE rowid >= 16384 AND rowid < 49152 ORDER BY rowid LIMIT 50 OFFSET 37");
    EXPECT_EQ(viewerPageSql({"t", "x = 1", "", true}, 999, 50, window),
              "SELECT * FROM \"t\" WHERE (x = 1) LIMIT 50 OFFSET 999");
    EXPECT_EQ(viewerPageSql({"t", "", "c", true}, 999, 50, window),
              "SELECT * FROM \"t\" ORDER BY \"c\" ASC, rowid LIMIT 50 OFFSET 999");
    // The double slash is integer division: rowids 0 to 16383 give bucket 0, and 16384 starts
    // bucket 1. The condition is trimmed before it is bracketed.
    EXPECT_EQ(
        viewerBucketCountSql({"a\"b", " y IS NULL ", "", true}),
        "SELECT rowid // 16384 AS _kto_bucket, COUNT(*) AS c FROM \"a\"\"b\" WHERE (y IS NULL) GROUP BY 1 ORDER BY 1");
    EXPECT_EQ(viewerUnfilteredCountSql("Orders"), "SELECT COUNT(*) AS c FROM \"Orders\"");
    // One row at most is returned, because the statement only has to show that the condition runs.
    EXPECT_EQ(viewerValidationSql("Orders", "1=1"), "SELECT 1 FROM \"Orders\" WHERE (1=1) LIMIT 1");
    EXPECT_EQ(viewerDescribeSql("my table"), "DESCRIBE \"my table\"");
}

TEST(ViewerRowHistogram, WindowsCoverExactlyTheRequestedRows) {
    // Buckets 0, 2 and 5 hold 10, 5 and 20 matching rows: rows 0-9, 10-14, 15-34.
    const ViewerRowHistogram histogram({{5, 20}, {0, 10}, {2, 5}, {3, 0}});
    EXPECT_EQ(histogram.total(), 35);
    const qint64 B = kViewerRowidBucket;
    struct Case {
        qint64 start, count;
        std::optional<ViewerRowHistogram::Window> window;
    };
    // A window runs from the bucket of the first row to the end of the bucket of the last, plus
    // the rows to skip. Rows 9 and 10 lie in buckets 0 and 2, so the range is 0 to 3B with 9
    // skipped. Row 12 is the third row of bucket 2, so 2 are skipped, and the count of 100 is cut
    // at the last bucket. A start outside 0 to 34 or a count of zero gives no window.
    const Case cases[] = {
        {0, 5, ViewerRowHistogram::Window{0, B, 0}},
        {0, 10, ViewerRowHistogram::Window{0, B, 0}},
        {9, 2, ViewerRowHistogram::Window{0, 3 * B, 9}},
        {10, 5, ViewerRowHistogram::Window{2 * B, 3 * B, 0}},
        {12, 100, ViewerRowHistogram::Window{2 * B, 6 * B, 2}},
        {34, 1, ViewerRowHistogram::Window{5 * B, 6 * B, 19}},
        {35, 1, std::nullopt},
        {-1, 1, std::nullopt},
        {0, 0, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(histogram.windowFor(c.start, c.count), c.window) << c.start << "+" << c.count;
    EXPECT_FALSE(ViewerRowHistogram().windowFor(0, 1));
}

TEST(TableViewerSql, CountsAndRecordNumbersReadAndWriteAsShown) {
    EXPECT_EQ(viewerRowCountText(1234, 56789, true), "Filtered 1,234 of 56,789 rows");
    EXPECT_EQ(viewerRowCountText(0, 10, true), "Filtered 0 of 10 rows");
    EXPECT_EQ(viewerRowCountText(999, 999, false), "999 rows");
    EXPECT_EQ(viewerRowCountText(1, 1, false), "1 row");
    // The noun follows the total, not the number of matches, so a total of 1 gives the singular.
    EXPECT_EQ(viewerRowCountText(1, 1, true), "Filtered 1 of 1 row");
    EXPECT_EQ(formatViewerRecordNumber(1234567), "1,234,567");
    EXPECT_EQ(formatViewerRecordNumber(-1000), "-1,000");
    // The lowest value has no positive counterpart in qint64, so the grouping cannot simply negate
    // it first.
    EXPECT_EQ(formatViewerRecordNumber(std::numeric_limits<qint64>::min()), "-9,223,372,036,854,775,808");
    EXPECT_EQ(viewerCountFromValue(QVariant(qlonglong(42))), 42);
    EXPECT_EQ(viewerCountFromValue(QVariant(QStringLiteral("42"))), 42);
    // A floating value counts as 0 even when it is whole, while text holding an integer is read.
    EXPECT_EQ(viewerCountFromValue(QVariant(42.0)), 0);
    // An unsigned value too large for qint64 is held at the maximum instead of wrapping to a
    // negative count.
    EXPECT_EQ(viewerCountFromValue(QVariant(std::numeric_limits<qulonglong>::max())),
              std::numeric_limits<qint64>::max());
    EXPECT_EQ(viewerCountFromValue(QVariant()), 0);
}

TEST(TableViewerState, FiltersTakeTurnsAndASwitchOfTableResetsThemButKeepsTheSort) {
    TableViewerState state;
    state.switchTable("Orders", "  AMOUNT > 5 ");
    EXPECT_EQ(state.whereBody(), "AMOUNT > 5");
    state.setQuickSort("Region", false);
    // A condition carries its column, its SQL and its header sign. The false appends it to those
    // already there; true, as used further down, replaces them.
    state.addCondition({"Region", "\"Region\" = 'North'", "="}, false);
    EXPECT_EQ(state.whereBody(), "(\"Region\" = 'North')") << "a cell filter drops the typed text";
    state.addCondition({"amount", "\"amount\" > 100", ">"}, false);
    EXPECT_EQ(state.whereBody(), "(\"Region\" = 'North') AND (\"amount\" > 100)");
    // Signs are looked up without regard to case, so amount and Amount share one header and their
    // signs are joined in the order added.
    EXPECT_EQ(state.headerSignsFor("REGION"), "=");
    state.addCondition({"Amount", "\"Amount\" < 500", "<"}, false);
    EXPECT_EQ(state.headerSignsFor("Amount"), QString::fromUtf8("> · <"));
    state.addCondition({"Amount", "\"Amount\" IS NULL", "NULL"}, true);
    // The replacing call drops the three earlier conditions, Region's included, not just those on
    // its own column.
    EXPECT_EQ(state.conditions().size(), 1);
    state.applyWhere("x = 1");
    EXPECT_TRUE(state.conditions().isEmpty());
    // The caller passes the condition text to query, and the state adds the sort, which applying a
    // typed filter leaves alone.
    EXPECT_EQ(state.query("x = 1").sortColumn, "Region");

    // With no second argument the new table starts unfiltered.
    state.switchTable("Customers");
    EXPECT_FALSE(state.hasActiveFilter());
    EXPECT_EQ(state.query("").sortColumn, "Region");
    // The clear calls report whether there was anything to clear, so a repeated call returns
    // false.
    EXPECT_FALSE(state.clearFilters());
    EXPECT_TRUE(state.clearQuickSort());
    EXPECT_TRUE(state.query("").sortColumn.isEmpty());
    EXPECT_FALSE(state.clearQuickSort());
}

} // namespace
