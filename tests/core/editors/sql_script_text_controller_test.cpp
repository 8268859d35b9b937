/*
 * Checks the marks laid over a script's text: an error range, or the removed and added ranges of a
 * review. Setting a review drops the error mark. The setters and clear calls report whether a
 * repaint is needed, and paintedRanges gives the marks that fit the current text length.
 * nonOverlappingRanges then puts ranges in order for painting.
 */
#include "editors/sql_script_text_controller.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

using Mark = SqlScriptMark;
SqlScriptPaintedRange painted(int start, int end, Mark mark) { return {{start, end}, mark}; }

} // namespace

TEST(SqlScriptTextController, PaintsTheReviewOverTheErrorAndOnlyValidRanges) {
    SqlScriptTextController marks;
    EXPECT_TRUE(marks.paintedRanges(20).isEmpty());
    marks.setErrorHighlight({4, 9});
    EXPECT_EQ(marks.paintedRanges(20), QList{painted(4, 9, Mark::error)});
    EXPECT_TRUE(marks.paintedRanges(8).isEmpty()) << "an error range beyond a shortened text is not painted";
    marks.setErrorHighlight({4, 9});
    marks.setSuggestionReviewHighlight({12, 18}, {0, 11});
    EXPECT_FALSE(marks.errorRange()) << "a review replaces the error mark";
    EXPECT_EQ(marks.paintedRanges(20), (QList{painted(0, 11, Mark::removed), painted(12, 18, Mark::added)}));
    // The added range ends at 18, past a length of 15, and is left out whole rather than cut; the
    // removed range still fits.
    EXPECT_EQ(marks.paintedRanges(15), QList{painted(0, 11, Mark::removed)});
    EXPECT_EQ(SqlScriptTextController::background(Mark::removed), QColor("#FFCDD2"));
    EXPECT_EQ(SqlScriptTextController::background(Mark::added), QColor("#C8E6C9"));
}

TEST(SqlScriptTextController, RepaintsOnlyWhenSomethingChanged) {
    SqlScriptTextController marks;
    EXPECT_FALSE(marks.clearErrorHighlight());
    EXPECT_FALSE(marks.clearSuggestionReviewHighlight());
    EXPECT_FALSE(marks.clearAllHighlights());
    EXPECT_TRUE(marks.setErrorHighlight({1, 2}));
    EXPECT_TRUE(marks.setErrorHighlight({1, 2})) << "setting always repaints";
    EXPECT_TRUE(marks.clearAllHighlights());
    EXPECT_TRUE(marks.setSuggestionReviewHighlight({5, 6}, {1, 4}));
    EXPECT_TRUE(marks.clearSuggestionReviewHighlight());
    EXPECT_FALSE(marks.clearSuggestionReviewHighlight());
}

// Ranges are sorted by start. One that begins inside an earlier range is dropped, so 3 to 8 goes
// after 0 to 5, while 5 to 8 stays because ends are exclusive. A negative start, an empty range
// and an end past the length are dropped too.
TEST(SqlScriptTextController, WalksRangesInOrderWithoutOverlap) {
    const struct {
        QList<SqlScriptPaintedRange> in;
        int length;
        QList<SqlScriptPaintedRange> out;
    } cases[] = {
        {{painted(6, 9, Mark::added), painted(0, 3, Mark::removed)},
         10,
         {painted(0, 3, Mark::removed), painted(6, 9, Mark::added)}},
        {{painted(0, 5, Mark::removed), painted(3, 8, Mark::added)}, 10, {painted(0, 5, Mark::removed)}},
        {{painted(0, 5, Mark::removed), painted(5, 8, Mark::added)},
         10,
         {painted(0, 5, Mark::removed), painted(5, 8, Mark::added)}},
        {{painted(-1, 3, Mark::error), painted(4, 4, Mark::error), painted(7, 12, Mark::error)}, 10, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(nonOverlappingRanges(c.in, c.length), c.out);
}
