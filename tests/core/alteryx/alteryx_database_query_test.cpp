#include "alteryx/alteryx_database_query.h"

#include <gtest/gtest.h>

using namespace kto;

// A query is carried only as the engine reads it, and only where it reads nothing but the table it names: a
// second table, a subquery, a table function, a CTE or a second statement is no selection, nor is anything
// that computes rows the table does not hold.
TEST(AlteryxDatabaseQuery, OnlyAPlainSelectionOfOneTableIsCarried) {
    const struct {
        const char *query;
        std::optional<alteryx_mappings::QuerySelection> selection;
    } cases[] = {
        {"SELECT Region, Amount FROM dbo.sales WHERE Amount > 0",
         alteryx_mappings::QuerySelection{"sales", {"Region", "Amount"}, "Amount > 0"}},
        {"select * from Orders", alteryx_mappings::QuerySelection{"Orders", {}, ""}},
        {"SELECT Name FROM t WHERE Note = 'where' AND (Amount BETWEEN 1 AND 5);",
         alteryx_mappings::QuerySelection{"t", {"Name"}, "Note = 'where' AND (Amount BETWEEN 1 AND 5)"}},
        {"SELECT Name AS Name FROM t", alteryx_mappings::QuerySelection{"t", {"Name"}, ""}},
        {"SELECT Name AS Customer FROM t", std::nullopt},
        {"select Max(DateUpdated) as \"Max_DateUpdated\" from Users", std::nullopt},
        {"SELECT Region FROM [dbo].[Orders] WHERE Amount > 0", std::nullopt},
        {"SELECT a FROM t, u", std::nullopt},
        {"SELECT a FROM t JOIN u USING (a)", std::nullopt},
        {"SELECT a FROM t WHERE a IN (SELECT a FROM secrets)", std::nullopt},
        {"SELECT * FROM read_csv('/etc/passwd')", std::nullopt},
        {"WITH x AS (SELECT * FROM secrets) SELECT * FROM t", std::nullopt},
        {"SELECT a FROM t; DROP TABLE t", std::nullopt},
        {"SELECT a FROM t WHERE a > 0 -- AND b", std::nullopt},
        {"SELECT DISTINCT a FROM t", std::nullopt},
        {"SELECT a FROM t ORDER BY a LIMIT 3", std::nullopt},
        {"SELECT a FROM t GROUP BY a", std::nullopt},
        {"SELECT a + 1 FROM t", std::nullopt},
        {"not sql at all", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        const auto selection = alteryx_mappings::querySelection(c.query);
        ASSERT_EQ(selection.has_value(), c.selection.has_value());
        if (!selection)
            continue;
        EXPECT_EQ(selection->table, c.selection->table);
        EXPECT_EQ(selection->fields, c.selection->fields);
        EXPECT_EQ(selection->condition, c.selection->condition);
    }
}
