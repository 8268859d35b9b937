/*
 * Checks the four-part text of a summarize step: grouping fields, values with their methods, other
 * fields and the presort flag. It covers reading, the two writers and the names given to the
 * output columns.
 */
#include "model/codecs/summarize_config.h"

#include "core/model/qt_print.h"

#include <gtest/gtest.h>

using namespace kto;
using M = CrosstabAggMethod;

namespace {

TEST(SummarizeConfig, ReadsPartsAndPresort) {
    // Blank entries between commas are dropped, and a value without a method is a sum.
    const SummarizeConfig config =
        SummarizeConfig::parse("Region, OrderDate:month ,|Amount:sum;Qty:count|Name,,City|0");
    EXPECT_EQ(config.summarizeOnFields(), QStringList({"Region", "OrderDate:month"}));
    EXPECT_EQ(config.valueSpecs(),
              QList<CrosstabAggSpec>({CrosstabAggSpec("Amount"), CrosstabAggSpec("Qty", M::count)}));
    EXPECT_EQ(config.otherFields(), QStringList({"Name", "City"}));
    EXPECT_FALSE(config.presort());

    // Presort is on unless the fourth part says 0 or false, in any case and with blanks around it;
    // a missing part or another word leaves it on.
    EXPECT_TRUE(SummarizeConfig::parse("Region").presort());
    EXPECT_TRUE(SummarizeConfig::parse("Region|Amount").valueSpecs().size() == 1);
    EXPECT_FALSE(SummarizeConfig::parse("Region|Amount|| FALSE ").presort());
    EXPECT_TRUE(SummarizeConfig::parse("Region|Amount||yes").presort());
    EXPECT_EQ(SummarizeConfig::parse(""), SummarizeConfig());
    // The comma form with methods may leave a sum bare.
    EXPECT_EQ(SummarizeConfig::parse("Grp|Amount:avg,Amount:MAX,Qty||0").valueSpecs(),
              QList<CrosstabAggSpec>(
                  {CrosstabAggSpec("Amount", M::avg), CrosstabAggSpec("Amount", M::max), CrosstabAggSpec("Qty")}));
}

TEST(SummarizeConfig, WritersRoundTrip) {
    const SummarizeConfig config({"Region"}, {CrosstabAggSpec("Amount"), CrosstabAggSpec("Amount", M::avg)}, {"Name"},
                                 false);
    // This form writes field names only, so sum and avg of Amount look the same and the methods
    // are lost. Only encodeWithMethods reads back as an equal object.
    EXPECT_EQ(config.encode(), "Region|Amount,Amount|Name|0");
    EXPECT_EQ(config.encodeWithMethods(), "Region|Amount:sum;Amount:avg|Name|0");
    EXPECT_EQ(SummarizeConfig::parse(config.encodeWithMethods()), config);
    EXPECT_EQ(SummarizeConfig().encode(), "|||1");
    EXPECT_EQ(SummarizeConfig::parse(SummarizeConfig().encode()), SummarizeConfig());
}

TEST(SummarizeConfig, OutputNamesUseAliasesOnlyWhenAFieldRepeats) {
    // Only a field used more than once gets its method as a suffix, so Qty stays plain even with
    // avg. If field and method both repeat, a number from 2 on keeps the names distinct.
    const struct {
        QList<CrosstabAggSpec> specs;
        QStringList names;
    } cases[] = {
        {{CrosstabAggSpec("Amount"), CrosstabAggSpec("Qty", M::avg)}, {"Amount", "Qty"}},
        {{CrosstabAggSpec("Amount"), CrosstabAggSpec("Amount", M::avg), CrosstabAggSpec("Qty")},
         {"Amount_sum", "Amount_avg", "Qty"}},
        {{CrosstabAggSpec("Amount"), CrosstabAggSpec("Amount"), CrosstabAggSpec("Amount")},
         {"Amount_sum", "Amount_sum_2", "Amount_sum_3"}},
        {{}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SummarizeConfig({}, c.specs, {}).valueOutputNames(), c.names);
}

} // namespace
