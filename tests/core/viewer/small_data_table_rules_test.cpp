/*
 * Checks which fields count as numeric or computed, what the column header says about them, and
 * how values are written with a field's decimals. The cases build fields through one helper and
 * need no database.
 */
#include "viewer/small_data_table_rules.h"

#include "model/task/acl_field.h"

#include <gtest/gtest.h>

#include <utility>

using namespace kto;
namespace Rules = SmallDataTableRules;

namespace {

// The fixed 12 is the length that headerDetail shows in brackets.
AclField field(const QString &type, std::optional<int> decimals = {}, std::optional<QString> layoutType = {}) {
    return AclField("F", type, 1, 12, decimals, std::move(layoutType));
}

TEST(SmallDataTableRules, NumericByCategoryOrLayoutWordButNeverComputed) {
    EXPECT_TRUE(Rules::isNumericField(field("Numeric")));
    // Layout words are compared trimmed and without regard to case. A computed layout wins over
    // the Numeric category, so such a field is not numeric.
    EXPECT_TRUE(Rules::isNumericField(field("Character", {}, " packed ")));
    EXPECT_TRUE(Rules::isNumericField(field("Character", {}, "PRINT")));
    EXPECT_FALSE(Rules::isNumericField(field("Character", {}, "ASCII")));
    EXPECT_FALSE(Rules::isNumericField(field("Character")));
    EXPECT_FALSE(Rules::isNumericField(field("Numeric", {}, "computed")));
    EXPECT_TRUE(Rules::isComputedField(field("Numeric", {}, " Computed ")));
    EXPECT_EQ(Rules::headerDetail(field("Numeric")), "Numeric (12)");
    EXPECT_EQ(Rules::headerDetail(field("Numeric", {}, "COMPUTED")), "Computed Field");
}

TEST(SmallDataTableRules, FormatsNumbersWithTheFieldsDecimals) {
    struct Case {
        QVariant value;
        AclField field;
        const char *shown;
    };
    // Decimals stop at 8, so 12 gives 1.50000000. Commas are dropped before parsing, and text that
    // is no number comes back unchanged.
    const Case cases[] = {
        {1234.5, field("Numeric", 2), "1234.50"},    {7, field("Numeric", 2), "7.00"},
        {"1,234.50", field("Numeric", 1), "1234.5"}, {"abc", field("Numeric", 2), "abc"},
        {1.5, field("Numeric", 12), "1.50000000"},   {QVariant(), field("Numeric", 2), ""},
        {"text", field("Character"), "text"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Rules::formatFieldValue(c.value, c.field), c.shown) << c.value.toString().toStdString();
}

} // namespace
