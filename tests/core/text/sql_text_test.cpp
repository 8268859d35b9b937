#include "engine/database.h"
#include "text/sql_text.h"

#include <gtest/gtest.h>

using namespace kto;

TEST(SqlText, QuotingSurvivesARoundTripThroughTheEngine) {
    // Each text must come back from DuckDB exactly: as a column name and as a value.
    const QStringList texts = {"plain", "select", "with blank", "a\"b", "\"\"", "O'Brien", "''", "日本 🎉", ""};
    Database db;
    Connection conn(db);
    for (const QString &text : texts) {
        if (!text.isEmpty()) {
            Result named = conn.query("SELECT 1 AS " + sqlQuoteIdentifier(text));
            EXPECT_EQ(named.column(0).name, text);
        }
        Result literal = conn.query("SELECT " + duckDbSqlStringLiteral(text));
        EXPECT_EQ(literal.value(0, 0).toString(), text);
    }
}

TEST(SqlText, SpellsTheQuotedForms) {
    EXPECT_EQ(sqlQuoteIdentifier("Task001"), "\"Task001\"");
    EXPECT_EQ(sqlQuoteIdentifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(duckDbSqlStringLiteral("it's"), "'it''s'");
    EXPECT_EQ(duckDbSqlStringLiteral("a\"b"), "'a\"b'");
}
