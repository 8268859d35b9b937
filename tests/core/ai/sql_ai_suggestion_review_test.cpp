#include "ai/sql_ai_suggestion_review.h"

#include <gtest/gtest.h>

using namespace kto;

TEST(SqlAiSuggestionReview, NormalisesTheSuggestion) {
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"SELECT 1;", "SELECT 1"},   {"  SELECT 1  ;  ", "SELECT 1"}, {";", ""},
        {"SELECT 1;;", "SELECT 1;"}, {"SELECT ';'", "SELECT ';'"},    {"\n  SELECT 2\n", "SELECT 2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalizeSuggestedSqlForStatementReplace(c.in), c.out) << c.in;
}

TEST(SqlAiSuggestionReview, CommentsOutTheOldLinesAboveTheSuggestion) {
    const struct {
        const char *replaced;
        const char *suggested;
        const char *block;
    } cases[] = {
        {"SELECT amout FROM sales", "SELECT amount FROM sales;",
         "-- SELECT amout FROM sales\nSELECT amount FROM sales"},
        {"SELECT a\n\nFROM t", "SELECT b FROM t", "-- SELECT a\n--\n-- FROM t\nSELECT b FROM t"},
        {"SELECT a\n   \nFROM t", "x", "-- SELECT a\n--\n-- FROM t\nx"},
        {"", "SELECT 1", "--\nSELECT 1"},
        {"SELECT 1", ";", "-- SELECT 1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(buildAiSuggestionReviewBlock(c.replaced, c.suggested), c.block) << c.replaced;
}

TEST(SqlAiSuggestionReview, RangesCoverTheCommentedLinesAndTheSuggestion) {
    const QString replaced = "SELECT a\nFROM t";
    const QString block = buildAiSuggestionReviewBlock(replaced, "SELECT b FROM t;");
    const SqlAiSuggestionReviewState state = buildReviewState("  why  ", replaced, 10, block, "SELECT b FROM t;");
    const QString text = QString(10, 'x') + block;
    EXPECT_EQ(text.mid(state.removedStart, state.removedEnd - state.removedStart), "-- SELECT a\n-- FROM t");
    EXPECT_EQ(text.mid(state.addedStart, state.addedEnd - state.addedStart), "SELECT b FROM t");
    EXPECT_EQ(state.suggestedSql, "SELECT b FROM t");
    EXPECT_EQ(state.explanation, "why");
}

TEST(SqlAiSuggestionReview, SelectionContextNeedsRealSql) {
    const QString text = "SELECT 1;\n  \nSELECT 2\nFROM t;";
    const struct {
        int anchor, position;
        bool some;
        int firstLine, lastLine;
    } cases[] = {
        {0, 8, true, 1, 1},   // the first statement
        {22, 10, true, 2, 4}, // selected backwards across three lines
        {9, 12, false, 0, 0}, // only blanks and a line break
        {5, 5, false, 0, 0},  // collapsed
        {0, 99, false, 0, 0}, // beyond the text
        {-1, 3, false, 0, 0},
    };
    for (const auto &c : cases) {
        const auto context = SqlAiSelectionContext::fromSelection(text, c.anchor, c.position, "s1", "Daily");
        ASSERT_EQ(context.has_value(), c.some) << c.anchor << "-" << c.position;
        if (!context)
            continue;
        EXPECT_EQ(context->startLine, c.firstLine);
        EXPECT_EQ(context->endLine, c.lastLine);
        EXPECT_EQ(context->startOffset, std::min(c.anchor, c.position));
        EXPECT_EQ(context->selectedText, text.mid(context->startOffset, context->endOffset - context->startOffset));
        EXPECT_EQ(context->scriptId, "s1");
    }
    EXPECT_FALSE(SqlAiSelectionContext::fromSelection("", 0, 0, "s1", "Daily"));
}
