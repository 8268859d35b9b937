#include "interpreter/sql_failed_statement_locator.h"
#include "interpreter/sql_statement_splitter.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

struct SplitCase {
    const char *script;
    QStringList statements;
};

TEST(SqlStatementSplitterTest, CutsScriptsAsTheEngineReadsThem) {
    const SplitCase cases[] = {
        {"SELECT 'a;b'; SELECT 2", {"SELECT 'a;b'", "SELECT 2"}},
        {"SELECT 'it''s; here'; SELECT 2", {"SELECT 'it''s; here'", "SELECT 2"}},
        {"SELECT \"a\"\";b\" FROM t; SELECT 2", {"SELECT \"a\"\";b\" FROM t", "SELECT 2"}},
        {"-- note; still a comment\nSELECT 1;", {"-- note; still a comment\nSELECT 1"}},
        // block comments and dollar quoting hide their semicolons, as in the engine
        {"SELECT 1 /* x; y */; SELECT 2", {"SELECT 1 /* x; y */", "SELECT 2"}},
        {"SELECT 1 /* outer /* inner; */ still; */; SELECT 2",
         {"SELECT 1 /* outer /* inner; */ still; */", "SELECT 2"}},
        {"SELECT $$a;b$$; SELECT $tag$x;$$;y$tag$; SELECT 3",
         {"SELECT $$a;b$$", "SELECT $tag$x;$$;y$tag$", "SELECT 3"}},
        {"SELECT $1; SELECT a$b; SELECT 2", {"SELECT $1", "SELECT a$b", "SELECT 2"}},
        {"SELECT 1;;  ;\n;SELECT 2", {"SELECT 1", "SELECT 2"}},
        {"", {}},
        {"SELECT 'unterminated; rest", {"SELECT 'unterminated; rest"}},
        {"-- c\nDO SCRIPT 'A'\nSELECT 1;", {"-- c", "DO SCRIPT 'A'", "SELECT 1"}},
        {"DO SCRIPT 'A'", {"DO SCRIPT 'A'"}},
        {"SELECT 1\nDO FLOW 'B'", {"SELECT 1\nDO FLOW 'B'"}},
        {"DO FLOW 'B'\nSELECT 1\nDO SCRIPT 'C'\nSELECT 2", {"DO FLOW 'B'", "SELECT 1\nDO SCRIPT 'C'\nSELECT 2"}},
    };
    for (const SplitCase &c : cases)
        EXPECT_EQ(SqlStatementSplitter::splitStatements(c.script), c.statements) << c.script;
}

TEST(SqlStatementSplitterTest, CommentOnlyAndLeadingComments) {
    EXPECT_FALSE(isCommentOrBlankOnly("  \n "));
    EXPECT_TRUE(isCommentOrBlankOnly("-- a\n\n  -- b"));
    EXPECT_FALSE(isCommentOrBlankOnly("-- a\nSELECT 1"));
    EXPECT_FALSE(isCommentOrBlankOnly("/* block */"));

    const LeadingComments split = splitLeadingComments("   -- one\n\n-- two\nSELECT 1\n-- three");
    EXPECT_EQ(split.comments, QString("-- one\n-- two"));
    EXPECT_EQ(split.body, "SELECT 1\n-- three");
    const LeadingComments none = splitLeadingComments("SELECT 1");
    EXPECT_FALSE(none.comments);
    EXPECT_EQ(splitLeadingComments("-- only\n").body, "");
}

TEST(SqlStepMarkerTest, FindsTheTaskName) {
    EXPECT_EQ(SqlStepMarker::taskNameOf("  -- ----------- Step 3 -- Sort 1 -- sortData -----------"),
              QString("Sort 1"));
    // a name holding " -- " is cut before it
    EXPECT_EQ(SqlStepMarker::taskNameOf("-- ----------- Step 4 -- A -- B -- openTable -----------"), QString("A"));
    EXPECT_FALSE(SqlStepMarker::taskNameOf("-- a plain comment"));
}

struct LocateCase {
    const char *script;
    int number;
    std::optional<QString> located; // the text of the range
};

TEST(FailedStatementLocatorTest, FindsTheNthExecutableStatement) {
    const LocateCase cases[] = {
        {"-- header\n\n  SELECT 1;\nSELECT 2;", 1, "SELECT 1"},
        {"SELECT 1;\n-- only a comment\n;SELECT 2;", 2, "SELECT 2"},
        {"/* just a block */;SELECT 2", 1, "/* just a block */"},
        {"SELECT 1;SELECT 1;SELECT 3", 2, "SELECT 1"},
        {"SELECT 1;SELECT 2", 3, std::nullopt},
        {"SELECT 1", 0, std::nullopt},
        {"SELECT 1", -1, std::nullopt},
        {"", 1, std::nullopt},
        {"SELECT 1; -- c\n  SELECT 2 -- trailing", 2, "SELECT 2 -- trailing"},
    };
    for (const LocateCase &c : cases) {
        const QString script = c.script;
        const std::optional<TextRange> range = locateFailedSqlStatement(script, c.number);
        if (!c.located) {
            EXPECT_FALSE(range) << c.script;
            continue;
        }
        ASSERT_TRUE(range) << c.script;
        EXPECT_EQ(script.mid(range->start, range->end - range->start), *c.located) << c.script;
    }
    // the second of two equal statements is found at its own place
    EXPECT_EQ(locateFailedSqlStatement("SELECT 1;SELECT 1", 2), (TextRange{9, 17}));
}

} // namespace
