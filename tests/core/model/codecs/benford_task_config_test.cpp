/*
 * Checks the text form of a Benford task, the digit ranges, output columns, risk rating and table
 * names that go with it, and the built-in list of statistics. Most tests are plain input and
 * output tables. The output fields also depend on a mode flag that lives outside any object, so
 * the test that changes it has to set it back.
 */
#include "model/codecs/benford_task_config.h"
#include "model/codecs/statistic_computation.h"

#include "core/model/qt_print.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// Reading and encoding treat a bad digit count differently. Reading resets anything outside 1 to 3
// to 1, so 5 becomes 1, while encoding clamps to the nearest limit, so 5 becomes 3.
TEST(BenfordTaskConfig, ReadingResetsAndEncodingClamps) {
    const std::pair<const char *, BenfordTaskConfig> reads[] = {
        {"Amount|2", {"Amount", 2}},
        {" Amount |3", {"Amount", 3}},
        {"Amount", {"Amount", 1}},
        {"Amount|x", {"Amount", 1}},
        {"Amount|0", {"Amount", 1}},
        {"Amount|5", {"Amount", 1}},
        {"   ", {"", 1}},
        {"", {"", 1}},
    };
    for (const auto &[text, config] : reads)
        EXPECT_EQ(parseBenfordInputData(text), config) << text;
    EXPECT_EQ(encodeBenfordInputData(" Net Amount ", 0), "Net Amount|1");
    EXPECT_EQ(encodeBenfordInputData("Amount", 5), "Amount|3");
    EXPECT_EQ(parseBenfordInputData(encodeBenfordInputData("Amount", 2)), (BenfordTaskConfig{"Amount", 2}));
}

TEST(BenfordTaskConfig, LeadingDigitRanges) {
    // The count is clamped to 1 to 3 first, so 0 acts as 1 and 7 as 3. The range then covers all
    // numbers with that many digits: 2 gives 10 to 99.
    const std::tuple<int, int, int> cases[] = {{0, 1, 9}, {1, 1, 9}, {2, 10, 99}, {3, 100, 999}, {7, 100, 999}};
    for (const auto &[count, min, max] : cases) {
        EXPECT_EQ(benfordLeadingDigitMin(count), min) << count;
        EXPECT_EQ(benfordLeadingDigitMax(count), max) << count;
    }
}

TEST(BenfordTaskConfig, OutputFieldsFollowTheModeFlag) {
    const QList<AclField> quindle = benfordAnalysisOutputFields();
    ASSERT_EQ(quindle.size(), 10);
    EXPECT_EQ(quindle.first(), AclField("digit", "Numeric", 0, 10, 0));
    EXPECT_EQ(quindle.at(1), AclField("actual_count", "Numeric", 0, 18, 0));
    EXPECT_EQ(quindle.at(7), AclField("z_score", "Numeric", 0, 18, 4));
    EXPECT_EQ(quindle.last(), AclField("risk_flag", "Character", 0, 10));
    const QList<AclField> acl = benfordAclOutputFields();
    ASSERT_EQ(acl.size(), 4);
    EXPECT_EQ(acl.first(), AclField("DIGITS", "Character", 0, 10));
    EXPECT_EQ(acl.last(), AclField("ZSTAT", "Numeric", 0, 18, 4));

    EXPECT_FALSE(benfordWorkflowIsAclMode());
    EXPECT_EQ(benfordWorkflowOutputFields(), quindle);
    setBenfordWorkflowIsAclMode(true);
    EXPECT_EQ(benfordWorkflowOutputFields(), acl);
    // Restores the shared flag, which would otherwise leak into later tests. The checks above are
    // EXPECTs, so a failure there still reaches this line.
    setBenfordWorkflowIsAclMode(false);
}

TEST(BenfordTaskConfig, OverallRiskAndAdhocName) {
    // The highest rating present wins and an empty list gives Low. Matching is case-sensitive, so
    // "high" is not recognised and the result is Low.
    EXPECT_EQ(benfordOverallRiskRating({"Low", "Medium", "High"}), "High");
    EXPECT_EQ(benfordOverallRiskRating({"Low", "Medium"}), "Medium");
    EXPECT_EQ(benfordOverallRiskRating({}), "Low");
    EXPECT_EQ(benfordOverallRiskRating({"high", "medium"}), "Low");
    // Characters other than ASCII letters, digits and underscores become underscores, so "Ünits"
    // turns into "_nits" and doubles the one after the prefix. A blank field name drops its part
    // together with the separator.
    EXPECT_EQ(suggestedBenfordAdhocTableName("Sales 2024", "Net-Amount"), "Benford_Sales_2024_Net_Amount");
    EXPECT_EQ(suggestedBenfordAdhocTableName(" Sales 2024 ", "  "), "Benford_Sales_2024");
    EXPECT_EQ(suggestedBenfordAdhocTableName("Ünits", "a\"b"), "Benford__nits_a_b");
}

TEST(StatisticComputationSpec, BuiltinListInOrder) {
    const QList<StatisticComputationSpec> &specs = builtinStatisticComputationSpecs();
    const char *const expected[][5] = {
        {"record_count", "vRecordCount", "record_count", "COUNT(*)", "Integer"},
        {"min", "vMin", "min_value", "MIN(\"x\")", "Decimal"},
        {"max", "vMax", "max_value", "MAX(\"x\")", "Decimal"},
        {"avg", "vAvg", "avg_value", "AVG(\"x\")", "Decimal"},
        {"sum", "vSum", "sum_value", "SUM(\"x\")", "Decimal"},
        {"median", "vMedian", "median_value", "MEDIAN(\"x\")", "Decimal"},
        {"mode", "vMode", "mode_value", "MODE(\"x\")", "Decimal"},
        {"stddev", "vStdDev", "stddev_value", "STDDEV(\"x\")", "Decimal"},
        {"variance", "vVariance", "variance_value", "VARIANCE(\"x\")", "Decimal"},
    };
    // Guards the loop, which uses one index for both lists.
    ASSERT_EQ(specs.size(), std::size(expected));
    for (qsizetype i = 0; i < specs.size(); ++i) {
        EXPECT_EQ(specs[i].key, expected[i][0]);
        EXPECT_EQ(specs[i].variableName, expected[i][1]);
        EXPECT_EQ(specs[i].columnName, expected[i][2]);
        // The column name is passed in already quoted. The record count ignores it and uses
        // COUNT(*).
        EXPECT_EQ(specs[i].sqlExpression("\"x\""), expected[i][3]);
        EXPECT_EQ(specs[i].dataType, expected[i][4]);
    }
    EXPECT_EQ(specs[7].label, "Standard deviation");
    // Both calls return the same object, so callers may hold on to the reference.
    EXPECT_EQ(&builtinStatisticComputationSpecs(), &specs);
}

} // namespace
