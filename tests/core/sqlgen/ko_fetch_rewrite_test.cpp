#include "sqlgen/ko_fetch_rewrite.h"

#include "core/model/qt_print.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

TEST(KoFetchRewrite, RewritesCallsIntoLeadWindows) {
    const struct {
        const char *text;
        const char *rewritten;
    } cases[] = {
        {"Fetch(Amount, 1)", "LEAD(\"Amount\", 1) OVER (ORDER BY rowid)"},
        {"Fetch(Amount, 1, 0)", "LEAD(\"Amount\", 1, 0) OVER (ORDER BY rowid)"},
        {"Fetch(Amount, 1, )", "LEAD(\"Amount\", 1) OVER (ORDER BY rowid)"},
        {"fetch ( Amount , -1 )", "LEAD(\"Amount\", -1) OVER (ORDER BY rowid)"},
        {"Fetch(\"Unit Price\", 1)", "LEAD(\"Unit Price\", 1) OVER (ORDER BY rowid)"},
        {"Fetch([Price], 1)", "LEAD([Price], 1) OVER (ORDER BY rowid)"},
        {"Fetch(Price * 2, 1)", "LEAD(Price * 2, 1) OVER (ORDER BY rowid)"},
        {"Fetch(Name, 1, 'a,b')", "LEAD(\"Name\", 1, 'a,b') OVER (ORDER BY rowid)"},
        {"Fetch(a, 1) + Fetch(b, 2)", "LEAD(\"a\", 1) OVER (ORDER BY rowid) + LEAD(\"b\", 2) OVER (ORDER BY rowid)"},
        {"Fetch(Fetch(a, 1), 2)", "LEAD(LEAD(\"a\", 1) OVER (ORDER BY rowid), 2) OVER (ORDER BY rowid)"},
        // Not rewritable: left as written, and so is a call around one.
        {"Fetch(Amount)", "Fetch(Amount)"},
        {"Fetch(a, 1, 2, 3)", "Fetch(a, 1, 2, 3)"},
        {"Fetch(, 1)", "Fetch(, 1)"},
        {"Fetch(a, 1", "Fetch(a, 1"},
        {"Fetch(Fetch(a), 2)", "Fetch(Fetch(a), 2)"},
        // Literals and longer names are no calls.
        {"x = 'Fetch(x, 1)'", "x = 'Fetch(x, 1)'"},
        {"prefetch(a, 1)", "prefetch(a, 1)"},
        {"my_fetch(a, 1)", "my_fetch(a, 1)"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KoFetchRewrite::rewrite(c.text), c.rewritten) << c.text;
}

TEST(KoFetchRewrite, ContainsFetchIgnoresLiteralsAndLongerNames) {
    EXPECT_TRUE(KoFetchRewrite::containsFetch("a > Fetch(a, 1)"));
    EXPECT_TRUE(KoFetchRewrite::containsFetch("'x' = 'y' AND FETCH(a, 1) > 0"));
    EXPECT_FALSE(KoFetchRewrite::containsFetch("a = 'Fetch(a, 1)' OR b = 'it''s Fetch(b, 1)'"));
    EXPECT_FALSE(KoFetchRewrite::containsFetch("prefetch(a, 1)"));
    EXPECT_EQ(KoFetchRewrite::_splitArgs(""), QStringList{""});
    EXPECT_EQ(KoFetchRewrite::_splitArgs("a, f(b, c), 'd,e'"), (QStringList{"a", " f(b, c)", " 'd,e'"}));
}

TEST(KoFetchSql, FilterConversionLeavesLiteralsAndQuotedNamesAlone) {
    const struct {
        const char *filter;
        const char *sql;
    } cases[] = {
        {"  x <> 1 and y<>2  ", "x <> 1 AND y!=2"},
        {"a<>b or not c", "a!=b OR NOT c"},
        {"Note = 'a<>b and c' Or \"and\"<>1", "Note = 'a<>b and c' OR \"and\"<>1"},
        {"Name = 'it''s or' and Fetch(Amount, 1) > 0",
         "Name = 'it''s or' AND LEAD(\"Amount\", 1) OVER (ORDER BY rowid) > 0"},
        {"brand = 1", "brand = 1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KoFetchSql::convertFilterToSql(c.filter), c.sql) << c.filter;
}

TEST(KoFetchSql, MaterializesTheSourceOnlyForFetch) {
    const KoFetchSql::FetchSource plain = KoFetchSql::materializeSourceForFetch("Count 1", false, "\"Sales\"");
    EXPECT_TRUE(plain.setup.isEmpty());
    EXPECT_TRUE(plain.cleanup.isEmpty());
    EXPECT_EQ(plain.table, "\"Sales\"");
    const KoFetchSql::FetchSource fetch = KoFetchSql::materializeSourceForFetch("Count 1\"x", true, "\"Sales\"");
    EXPECT_EQ(fetch.table, "\"__kto_fetch_Count_1_x\"");
    EXPECT_EQ(fetch.setup, "CREATE OR REPLACE TEMP TABLE \"__kto_fetch_Count_1_x\" AS SELECT * FROM \"Sales\";\n");
    EXPECT_EQ(fetch.cleanup, "\nDROP TABLE IF EXISTS \"__kto_fetch_Count_1_x\";");
}

} // namespace
} // namespace kto
