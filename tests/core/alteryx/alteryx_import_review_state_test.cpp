#include "alteryx/alteryx_import_review_state.h"

#include <gtest/gtest.h>

using namespace kto;
using Outcome = AlteryxImportOutcome;

namespace {

AlteryxImportReviewState sample() {
    return AlteryxImportReviewState(
        {{"1", "Tool 1 Sort", "Task001 · Sort Data", "Task001", Outcome::mappedDirect, ""},
         {"2", "Tool 2 Select", "Task002 · Cleanse Fields", "Task002", Outcome::needsAttention, "n"},
         {"3", "Tool 3 BrowseV2", "— (not placed)", std::nullopt, Outcome::ignored, ""},
         {"4", "Tool 4 RegEx", "Task004 · Comments", "Task004", Outcome::cannotMap, ""},
         {"5", "Tool 5 Union", "Task005 · Append", "Task005", Outcome::needsAttention, ""}});
}

QStringList ids(const QList<AlteryxImportMappingRow> &rows) {
    QStringList out;
    for (const auto &row : rows)
        out << row.toolId;
    return out;
}

} // namespace

TEST(AlteryxImportReviewState, TicksCloseRowsAndReopenedRowsKeepTheirPlace) {
    AlteryxImportReviewState state = sample();
    EXPECT_EQ(ids(state.listedRows()), QStringList({"2", "3", "4", "5"}));
    EXPECT_TRUE(state.beginClose("2"));
    EXPECT_FALSE(state.beginClose("2")); // already leaving
    EXPECT_TRUE(state.beginClose("4"));
    EXPECT_TRUE(state.isLeaving("2"));
    EXPECT_TRUE(state.finishClose("4"));
    EXPECT_TRUE(state.finishClose("2"));
    EXPECT_EQ(ids(state.listedRows()), QStringList({"3", "5"}));
    EXPECT_EQ(ids(state.closedRows()), QStringList({"2", "4"}));
    EXPECT_TRUE(state.reopen("2"));
    EXPECT_EQ(ids(state.listedRows()), QStringList({"2", "3", "5"}));
    for (const char *id : {"2", "3", "5"}) {
        state.beginClose(id);
        state.finishClose(id);
    }
    EXPECT_TRUE(state.listedRows().isEmpty());
    EXPECT_EQ(state.emptyOpenText(), "Nothing left to review");
}

TEST(AlteryxImportReviewState, FiltersToggleAndDirectRowsCannotBeClosed) {
    AlteryxImportReviewState state = sample();
    state.setFilter(Outcome::needsAttention);
    EXPECT_EQ(ids(state.listedRows()), QStringList({"2", "5"}));
    state.setFilter(Outcome::needsAttention);
    EXPECT_EQ(state.filter(), std::nullopt);
    state.setFilter(Outcome::mappedDirect);
    EXPECT_EQ(ids(state.listedRows()), QStringList({"1"}));
    EXPECT_FALSE(state.beginClose("1"));
    EXPECT_TRUE(state.closedRows().isEmpty());

    // A filter change while a row is leaving keeps it open once its way out ends.
    state.setFilter(std::nullopt);
    EXPECT_TRUE(state.beginClose("3"));
    state.setFilter(Outcome::cannotMap);
    EXPECT_FALSE(state.finishClose("3"));
    EXPECT_FALSE(state.isLeaving("3"));
    EXPECT_EQ(state.emptyOpenText(), "No open cannot map items");
    state.setFilter(std::nullopt);
    EXPECT_EQ(ids(state.listedRows()), QStringList({"2", "3", "4", "5"}));
}
