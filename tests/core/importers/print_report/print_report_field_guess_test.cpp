// The type and decimals proposed for a text selected on a report line.

#include "importers/print_report/print_report_field_guess.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

TEST(PrintReportFieldGuess, SuggestsATypeFromTheSelectedText) {
    const struct {
        const char *text;
        const char *type;
    } cases[] = {
        {"Y", "Boolean"},
        {"no", "Boolean"},
        {"TRUE", "Boolean"},
        {"Off", "Boolean"},
        {"1", "Boolean"}, // the flag rule comes first
        {"0", "Boolean"},
        {"2024-01-15 08:30", "DateTime"},
        {"1/5/24 8:30", "DateTime"},
        {"2024-01-15", "Date"},
        {"15.01.2024", "Date"},
        {"Jan 5, 2024", "Date"},
        {"5 JAN 2024", "Date"},
        {"20240115", "Number"},
        {"$ 1,234.56", "Number"},
        {"$1,234.5", "String"}, // thousands need exactly two decimals
        {"12.5 %", "Number"},
        {"-42", "Number"},
        {"12345678901234567890", "String"}, // too large for a 64-bit integer
        {"(123.45)", "String"},
        {"   ", "String"},
        {"ACME Ltd", "String"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PrintReportFieldGuess::suggestedType(c.text), c.type) << c.text;
}

TEST(PrintReportFieldGuess, GuessesDecimalsFromTheDigitsAfterThePoint) {
    const struct {
        const char *text;
        int decimals;
    } cases[] = {
        {"$ 1,234.56", 2},
        {"$1,234.5", 1},
        {"12.5 %", 1},
        {"-42", 0},
        {"(123.45)", 2}, // does not read as a number
        {"3.14159265358979", 8},
        {"1.234,56", 5}, // the comma goes before counting
        {"", 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PrintReportFieldGuess::decimals(c.text), c.decimals) << c.text;
}

} // namespace
} // namespace kto
