// Placeholder words of the catalogue, the words left in a formula, the spacing of inserted templates and
// the token before the cursor.

#include "../model/qt_print.h"
#include "help/formula_placeholder_catalog.h"
#include "formula/formula_token_utils.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

using Catalog = FormulaPlaceholderCatalog;

TEST(FormulaPlaceholderCatalog, WordsComeFromTheTemplatesInFirstSeenOrder) {
    // The order is part of what is checked: two string lists are equal only position by position,
    // so adding or moving a template can shift this list. Each word stands once, where a template
    // first uses it.
    const QStringList expected =
        QString("stringToConvert stringToMeasure startPosition numberOfCharacters searchText "
                "replacementText firstString secondString stringToSplit delimiter segmentIndex "
                "textToSearchIn textToFind totalWidth pattern dateValue startDate endDate "
                "amountToAdd numericValue decimalPlaces base exponent dividend divisor firstValue "
                "secondValue valueToConvert textToParse try_strptime trim dateText excelSerial "
                "currencyText condition trueValue falseValue numericColumn columnToCount "
                "columnName rowOffset defaultValue")
            .split(' ');
    EXPECT_EQ(Catalog::names(), expected);
    // The quoted date parts and the one-letter format codes never count.
    EXPECT_EQ(Catalog::namesFromTemplates({"DATE_DIFF('day', startDate, x)", "STRFTIME(d, '%Y-%m-%d') AS varchar"}),
              (QStringList{"startDate"}));
}

TEST(FormulaPlaceholderCatalog, ListsTheWordsLeftOutsideQuotes) {
    // Words come back sorted and without repeats: startDate occurs twice and first, yet the result
    // is endDate, startDate. Case counts, so TRIM and Base are passed over. Only whole words
    // match: an underscore joins my_base into one word, while the dot in my.base leaves base on
    // its own. In the stray apostrophe row 'it' is a closed literal, and the next quote opens one
    // that never closes.
    struct Case {
        const char *formula;
        QStringList words;
    } cases[] = {
        {"UPPER(stringToConvert)", {"stringToConvert"}},
        {"UPPER('stringToConvert')", {}},
        {"'it''s' || firstString", {"firstString"}}, // a doubled quote leaves the literal closed
        {"CONCAT('it's ', firstString)", {}},        // a stray apostrophe hides everything after it
        {"DATE_DIFF('day', startDate, endDate) + DAY(startDate)", {"endDate", "startDate"}},
        {"trim(x) || TRIM(y) || try_strptime(z)", {"trim", "try_strptime"}},
        {"base + Base + baseline + my_base", {"base"}},
        {"my.base", {"base"}},
        {"\"stringToConvert\"", {"stringToConvert"}}, // double quotes are not literals to this rule
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Catalog::listUnresolvedPlaceholders(c.formula), c.words) << c.formula;
    // Empty and blank formulas have nothing left to fill in, so they count as resolved.
    EXPECT_FALSE(Catalog::hasUnresolvedPlaceholders(""));
    EXPECT_FALSE(Catalog::hasUnresolvedPlaceholders("   "));
    EXPECT_FALSE(Catalog::hasUnresolvedPlaceholders("AMOUNT > 10"));
    EXPECT_TRUE(Catalog::hasUnresolvedPlaceholders(" ABS(numericValue) "));
}

TEST(FormulaPlaceholderCatalog, NoWordsMeansNothingIsAPlaceholder) {
    // An empty alternation is a valid expression that matches at zero width, so an empty word list
    // needs a pattern of its own that matches nothing.
    const QRegularExpression never = Catalog::patternForWords({});
    EXPECT_TRUE(never.isValid());
    EXPECT_EQ(Catalog::listUnresolvedPlaceholders("UPPER(stringToConvert) x", never), QStringList());
    EXPECT_FALSE(never.match("x").hasMatch());
    // Longest word first, so a word that begins another is not matched inside it.
    const QRegularExpression pattern = Catalog::patternForWords({"date", "dateText"});
    EXPECT_EQ(Catalog::listUnresolvedPlaceholders("dateText date", pattern), (QStringList{"date", "dateText"}));
}

TEST(FormulaPlaceholderCatalog, SpacesPlaceholderWordsAndCollapsesBlanks) {
    // Each word gets a blank on both sides, then runs of blanks shrink to one: after the comma in
    // the SUBSTRING row there would be two before startPosition, and one is left. The ends are not
    // trimmed, so a formula that starts with a placeholder starts with a blank.
    struct Case {
        const char *text;
        const char *spaced;
    } cases[] = {
        {"UPPER(stringToConvert)", "UPPER( stringToConvert )"},
        {"SUBSTRING(stringToConvert, startPosition, numberOfCharacters)",
         "SUBSTRING( stringToConvert , startPosition , numberOfCharacters )"},
        {"firstString || secondString", " firstString || secondString "},
        {"DATE_DIFF('day', startDate, endDate)", "DATE_DIFF('day', startDate , endDate )"},
        {"CURRENT_DATE", "CURRENT_DATE"},
        {"a    +  b", "a + b"},
        {"'stringToConvert'", "' stringToConvert '"}, // quotes are not considered here
    };
    for (const Case &c : cases)
        EXPECT_EQ(Catalog::spacedFormula(c.text), c.spaced) << c.text;
}

TEST(FormulaPlaceholderCatalog, RangeAtCountsBothEndsOfAWord) {
    const QRegularExpression pattern = Catalog::placeholderWordPattern();
    const QString text = "f(firstValue secondValue) 'base'";
    using R = FormulaTextRange;
    // A range ends just past its last character: firstValue fills offsets 2 to 11, so its range is
    // 2 to 12. Offset 12 is already the blank, but a cursor there still touches the word. Offset 1
    // is the bracket.
    struct Case {
        int offset;
        std::optional<R> range;
    } cases[] = {
        {2, R{2, 12}},   {12, R{2, 12}},                        // first character and just after the last
        {13, R{13, 24}}, {1, std::nullopt}, {28, std::nullopt}, // quoted base is no placeholder
    };
    for (const Case &c : cases)
        EXPECT_EQ(Catalog::placeholderRangeAt(text, pattern, c.offset), c.range) << c.offset;
    EXPECT_EQ(Catalog::placeholderMatches(text, pattern), (QList<R>{{2, 12}, {13, 24}}));
}

TEST(FormulaTokenUtils, FindsTheTokenBeforeTheCursor) {
    // The cursor counts the characters before it: 6 stands right after AMOUNT, 7 after the blank,
    // where no token ends. 12 is past the 11 characters and gives nothing rather than being cut
    // back to the end. An open double brace belongs to the token and moves its start to the first
    // brace, while a closed reference gives no token.
    struct Case {
        const char *text;
        int cursor;
        std::optional<QString> token;
        std::optional<int> start;
    } cases[] = {
        {"AMOUNT > 10", 6, "AMOUNT", 0},
        {"AMOUNT > 10", 7, std::nullopt, std::nullopt},
        {"AMOUNT > 10", 0, std::nullopt, std::nullopt},
        {"AMOUNT > 10", 12, std::nullopt, std::nullopt},
        {"x + {{", 6, "{{", 4},
        {"x + {{vCount.Ta", 15, "{{vCount.Ta", 4},
        {"{{vCount.Task002}}", 18, std::nullopt, std::nullopt},
        {"ABS(numericValue", 16, "numericValue", 4},
        {"a.b_c9", 6, "a.b_c9", 0},
        {"{vCo", 4, "vCo", 1}, // one brace is no reference
    };
    for (const Case &c : cases) {
        EXPECT_EQ(formulaTokenBeforeCursor(c.text, c.cursor), c.token) << c.text << " @" << c.cursor;
        EXPECT_EQ(formulaTokenStartBeforeCursor(c.text, c.cursor), c.start) << c.text << " @" << c.cursor;
    }
    // This variant answers only for an open double brace and keeps the braces in its result.
    EXPECT_EQ(formulaVariableBraceTokenBeforeCursor("x + {{vCo", 9), QString("{{vCo"));
    EXPECT_EQ(formulaVariableBraceTokenBeforeCursor("AMOUNT", 6), std::nullopt);
}

} // namespace
} // namespace kto
