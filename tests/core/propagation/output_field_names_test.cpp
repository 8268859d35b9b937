/*
 * Pins the names given to output columns that a task adds or that clash with existing ones. The
 * helpers take the names already in use, but they resolve a clash differently: some count up,
 * others repeat a suffix. Table columns made by a run and fields predicted for it must agree, so a
 * changed suffix here changes what users see.
 */
#include "propagation/output_field_names.h"

#include "../model/qt_print.h"

#include <gtest/gtest.h>

namespace kto {

// The number counts up from 2 until the name is free. Letter case is ignored: "AMOUNT" blocks
// "Amount" and "amount2" blocks "Amount2", so the result is "Amount3".
TEST(OutputFieldNames, JoinClashNamesAppendTwoWhileTaken) {
    EXPECT_EQ(joinSecondaryOutputName("Amount", {}), "Amount");
    EXPECT_EQ(joinSecondaryOutputName("Amount", {"Amount"}), "Amount2");
    EXPECT_EQ(joinSecondaryOutputName("Amount", {"Amount", "Amount2"}), "Amount3");
    EXPECT_EQ(joinSecondaryOutputName("Amount", {"AMOUNT", "amount2"}), "Amount3");
}

TEST(OutputFieldNames, MatchScoreColumnsAvoidTakenNames) {
    FuzzyMatchConfig withScore = FuzzyMatchConfig::defaults().copyWith({}, {}, {}, {}, {}, true);
    // The "=" condition gets no score column, and numbering skips it: the second fuzzy condition
    // is third in the list yet yields "MatchScore2".
    const QList<JoinCondition> conditions = {JoinCondition("a", "Fuzzy", "b", withScore), JoinCondition("c", "=", "d"),
                                             JoinCondition("e", "Fuzzy", "f", withScore)};
    QSet<QString> taken = {"MatchScore"};
    EXPECT_EQ(joinMatchScoreOutputNames(conditions, taken), QStringList({"MatchScore_", "MatchScore2"}));
    // The set is both input and output; chosen names are added to it, so later names can avoid
    // them.
    EXPECT_TRUE(taken.contains("MatchScore_"));
}

TEST(OutputFieldNames, SummarizeGroupColumns) {
    struct Case {
        const char *entry;
        const char *type;
        const char *outputName;
        const char *datePart;
    };
    const Case cases[] = {
        {"OrderDate:year", "Datetime", "OrderDate_Year", "year"},
        {"OrderDate:month", "Datetime", "OrderDate_Month", "month"},
        {"OrderDate:day", "Datetime", "OrderDate_Day", "day"},
        {"Region:weekday", "Datetime", "Region_DayOfWeek", "weekday"},
        {"OrderDate:year", "Date", "OrderDate", ""},        // only Datetime fields take a date part
        {"OrderDate:quarter", "Datetime", "OrderDate", ""}, // unknown part: grouped by the field itself
        {"Region", "Character", "Region", ""},
    };
    for (const Case &c : cases) {
        // The suffix need not be the part's own name: "weekday" becomes "_DayOfWeek" in the column
        // name while datePart stays "weekday".
        const SummarizeGroupColumn column = summarizeGroupColumn(c.entry, c.type);
        EXPECT_EQ(column.outputName, c.outputName) << c.entry << " " << c.type;
        EXPECT_EQ(column.datePart, c.datePart) << c.entry;
    }
}

TEST(OutputFieldNames, RecordCountColumnAvoidsCount) {
    EXPECT_EQ(summarizeGroupRecordCountColumnName({"Region", "Amount"}), "COUNT");
    // Names are trimmed and compared without case, so " Count " blocks "COUNT" and "count1" blocks
    // "COUNT1".
    EXPECT_EQ(summarizeGroupRecordCountColumnName({" Count ", "count1"}), "COUNT2");
    EXPECT_EQ(summarizeGroupRecordCountColumnName({"COUNT"}), "COUNT1");
}

TEST(OutputFieldNames, FindReplaceAppendNames) {
    EXPECT_EQ(findReplaceAppendOutputName("X", {}), "X");
    EXPECT_EQ(findReplaceAppendOutputName("X", {"X"}), "X_R");
    EXPECT_EQ(findReplaceAppendOutputName("X", {"X", "X_R"}), "X_R_2");
    // After "_R", each further clash appends "_2" again, so the result is "X_R_2_2" and not
    // "X_R_3".
    EXPECT_EQ(findReplaceAppendOutputName("X", {"X", "X_R", "X_R_2"}), "X_R_2_2");
}

} // namespace kto
