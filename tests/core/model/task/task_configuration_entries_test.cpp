#include "model/task/generator_task.h"

#include "core/model/qt_print.h"
#include "core/model/task_fixtures.h"
#include "text/json.h"

#include <gtest/gtest.h>

namespace kto {

using namespace test;

TEST(TaskConfigurationEntries, ConfiguredTypesAddTheirRecords) {
    struct Case {
        const char *type;
        const char *inputData;
        const char *key;
        const char *expected; // the entry's JSON text
    };
    const Case cases[] = {
        {"Summarize", "Region|Amount:sum;Amount:avg|Note", "subtotalFields", R"(["Amount_sum","Amount_avg"])"},
        {"Crosstab", "R|C|Amount", "columnFields", R"(["C"])"},
        {"Unpivot", "A|Q1,Q2|Quarter|Amount", "unpivotFields", R"(["Q1","Q2"])"},
        {"Unique", "Customer,Region|duplicates", "uniqueMode", R"("duplicates")"},
        {"Text to Columns", "Address|_|comma|3||", "numColumns", "3"},
        {"Benford Analysis", "Amount|2", "benfordLeadingDigitCount", "2"},
        {"Define Field", "Total|Price * Qty", "formula", R"("Price * Qty")"},
    };
    for (const Case &c : cases) {
        const Json map = makeTask("1", c.type, {}, c.inputData).getTaskConfiguration();
        ASSERT_TRUE(map.contains(c.key)) << c.type;
        EXPECT_EQ(map[c.key].dump(), c.expected) << c.type;
    }
    EXPECT_FALSE(makeTask("1", "Unique").getTaskConfiguration().contains("keyFields"));
    EXPECT_EQ(makeTask("1", "Define Field").getTaskConfiguration()["fieldName"], "");
}

TEST(TaskConfigurationEntries, GeneratorRecordReadsBenford) {
    const generator::RaruzazizTask record({.connections = {},
                                           .id = "1",
                                           .inputData = "Amount|3",
                                           .name = "B",
                                           .outputTableName = "B",
                                           .position = {},
                                           .type = TaskType::benfordAnalysis});
    const Json map = record.getTaskConfiguration();
    EXPECT_EQ(map["benfordField"], "Amount");
    EXPECT_EQ(map["benfordLeadingDigitCount"], 3);
}

} // namespace kto
