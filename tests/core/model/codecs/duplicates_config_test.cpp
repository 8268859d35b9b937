/*
 * Checks the stored text of the duplicate search settings and the small vocabularies behind it. A
 * text is either two comma lists, "keys|others", or the same two lists followed by the marker DR
 * and a JSON block of rules. DuplicatesConfig::parse accepts both, while serialize writes the
 * marker form. Each DuplicateFieldRule carries a compare type and, when fuzzy, a
 * DuplicateFuzzyOptions that normalises its method name and bounds its numbers. Wrong kinds of
 * JSON values throw when the options are read directly, but cost only part of the settings when a
 * whole configuration is parsed.
 */
#include "model/codecs/duplicates_config.h"
#include "text/json.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// Adjacent raw literals join into one string without line breaks. It is compared character by
// character with serialize(), so key order and the ".0" of the two decimal limits matter. The
// fuzzy values equal the defaults of DuplicateFuzzyOptions, so a changed default has to be changed
// here as well.
const char *const kExample =
    R"(VendorName,Amount|InvoiceDate|DR|{"rules":[{"field":"VendorName","compareType":"fuzzy","fuzzy":{"method":)"
    R"("jaro_winkler","minMatchPercent":90,"withinAbs":1.0,"withinPercent":1.0,"withinDays":1,"ignoreCase":true,)"
    R"("trimSpaces":true,"ignoreRepeatedSpaces":true,"ignorePunctuation":true,"ignoreCompanySuffixes":false}},)"
    R"({"field":"Amount","compareType":"exact"}],"includeFieldMatchScores":true})";

DuplicateFieldRule exact(const char *field) { return DuplicateFieldRule(field, "exact"); }

TEST(DuplicatesConfig, TheExampleRoundTrips) {
    // The last two arguments are the flag for score columns and the flag that a rule block was
    // present. The second one takes part in the comparison, so a configuration with a block
    // differs from one without it.
    const DuplicatesConfig expected(
        {"VendorName", "Amount"}, {"InvoiceDate"},
        {DuplicateFieldRule("VendorName", "fuzzy", DuplicateFuzzyOptions()), exact("Amount")}, true, true);
    EXPECT_EQ(DuplicatesConfig::parse(QString(kExample)), expected);
    EXPECT_EQ(expected.serialize(), kExample);
    EXPECT_EQ(expected.fieldScoreColumnNames(), (QStringList{"VendorName_Score", "Amount_Score"}));
}

TEST(DuplicatesConfig, ParsesBothForms) {
    struct Case {
        std::optional<QString> text;
        DuplicatesConfig expected;
    };
    // Usable rules replace the first list with their own field names: in "DR|B|DR|{...X...}" the
    // keys become X. Without usable rules the first list stays. "A|B|DR" has no fourth segment and
    // counts as the plain form, while "A|B|DR|" has an empty block. A score flag of the wrong kind
    // loses the rules as well; a rule with a value of the wrong kind loses the rules but keeps the
    // flag, whichever key comes first. Entries that are no object or have a blank field are
    // skipped singly.
    const Case cases[] = {
        {std::nullopt, {}},
        {"  ", {}},
        {" A , B ,|C", {{"A", "B"}, {"C"}}},
        {"A,B", {{"A", "B"}, {}}},
        // the marker counts only as the third segment
        {R"(A|DR|{"rules":[{"field":"X"}]})", {{"A"}, {"DR"}}},
        {R"(DR|B|DR|{"rules":[{"field":"X"}],"includeFieldMatchScores":true})",
         {{"X"}, {"B"}, {exact("X")}, true, true}},
        {R"(A|DR|DR|{"rules":[{"field":"X"}]})", {{"X"}, {"DR"}, {exact("X")}, false, true}},
        {"A|B|DR", {{"A"}, {"B"}}},
        {"A|B|DR|", {{"A"}, {"B"}, {}, false, true}},
        {"A|B|x|DR|{}", {{"A"}, {"B"}}},
        {"A|B|dr|{}", {{"A"}, {"B"}}},
        // the segments after the marker are joined again: a "|" inside the JSON survives
        {R"(A|B|DR|{"rules":[{"field":" x|y "}]})", {{"x|y"}, {"B"}, {exact("x|y")}, false, true}},
        {R"(A|B|DR|{"includeFieldMatchScores":true,"rules":[{"field":"X","compareType":7}]})",
         {{"A"}, {"B"}, {}, true, true}},
        {R"(A|B|DR|{"includeFieldMatchScores":"yes","rules":[{"field":"X"}]})", {{"A"}, {"B"}, {}, false, true}},
        {R"(A|B|DR|{"rules":[{"field":"X","compareType":"fuzzy","fuzzy":[]}],"includeFieldMatchScores":true})",
         {{"A"}, {"B"}, {}, true, true}},
        {R"(A|B|DR|{"rules":[{"field":" "},5,{"field":"Y","compareType":" Different "}]})",
         {{"Y"}, {"B"}, {DuplicateFieldRule("Y", "no_match")}, false, true}},
        {R"(A|B|DR|{"rules":{}})", {{"A"}, {"B"}, {}, false, true}},
        {"A|B|DR|[1]", {{"A"}, {"B"}, {}, false, true}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DuplicatesConfig::parse(c.text), c.expected) << c.text.value_or("<none>").toStdString();
}

TEST(DuplicatesConfig, SerializesTheRuleFormAlways) {
    // Even an empty configuration gets the marker and a block, so a plain text that is read and
    // saved again comes back in the rule form.
    EXPECT_EQ(DuplicatesConfig().serialize(), R"(||DR|{"rules":[],"includeFieldMatchScores":false})");
    const auto twoList = DuplicatesConfig::parse(QString(" A , B ,|C"));
    EXPECT_FALSE(twoList.hasRuleBlock());
    // Without rules of its own the configuration compares each field of the first list exactly,
    // and serialize writes these derived rules out.
    EXPECT_EQ(twoList.effectiveRules(), (QList<DuplicateFieldRule>{exact("A"), exact("B")}));
    EXPECT_EQ(twoList.serialize(),
              R"(A,B|C|DR|{"rules":[{"field":"A","compareType":"exact"},{"field":"B","compareType":"exact"}],)"
              R"("includeFieldMatchScores":false})");
    // an empty block falls back to exact rules on the first segment
    EXPECT_EQ(DuplicatesConfig::parse(QString("A|B|DR|")).effectiveRules(), QList<DuplicateFieldRule>{exact("A")});

    // A fuzzy rule without options is given the defaults, and an exact rule drops the options it
    // came with.
    const auto fuzzyWithout =
        DuplicatesConfig::parse(QString(R"(A||DR|{"rules":[{"field":"A","compareType":"fuzzy"},)"
                                        R"({"field":"B","compareType":"exact","fuzzy":{"method":"jaro"}}]})"));
    EXPECT_EQ(fuzzyWithout.rules()[0].fuzzy(), DuplicateFuzzyOptions());
    EXPECT_EQ(fuzzyWithout.rules()[1].fuzzy(), std::nullopt);
    // The order of the replacements matters. The head with both names goes first, because its
    // pattern would no longer match once VendorName had become A; the later calls then touch only
    // the names inside the JSON.
    EXPECT_EQ(fuzzyWithout.serialize(),
              QString(kExample)
                  .replace("VendorName,Amount|InvoiceDate", "A,B|")
                  .replace("VendorName", "A")
                  .replace("Amount", "B")
                  .replace(R"("includeFieldMatchScores":true)", R"("includeFieldMatchScores":false)"));

    // The result is a message for the user, and an empty text means that the names can be stored.
    // A comma in a name would split it into two fields on the next read.
    EXPECT_EQ(DuplicatesConfig({"A"}, {"B,C"}).storageProblem(),
              "The name \"B,C\" cannot be saved in this configuration because it contains \",\".");
    // Names that occur only in a rule are checked too, here for the bar that parts the segments.
    EXPECT_NE(DuplicatesConfig({}, {}, {exact("x|y")}).storageProblem(), "");
    EXPECT_EQ(DuplicatesConfig::parse(QString(kExample)).storageProblem(), "");
}

TEST(DuplicatesConfig, ScoreColumns) {
    const DuplicatesConfig config(
        {}, {}, {DuplicateFieldRule("VendorName", "fuzzy"), DuplicateFieldRule("Amount", "no_match")}, true);
    // A no_match rule gets the ending _Result where the others get _Score.
    EXPECT_EQ(config.fieldScoreColumnNames(), (QStringList{"VendorName_Score", "Amount_Result"}));
    // With the score flag off there are no such columns, and with it on but no rules they come
    // from the first list, trimmed and without blank names.
    EXPECT_TRUE(DuplicatesConfig({"A"}, {}).fieldScoreColumnNames().isEmpty());
    EXPECT_EQ(DuplicatesConfig({" A ", " "}, {}, {}, true).fieldScoreColumnNames(), QStringList{"A_Score"});
}

TEST(DuplicateFuzzyOptions, BoundsAndNormalisation) {
    // Reads the options without DuplicatesConfig in between, so an exception for a wrong kind
    // reaches the test.
    const auto read = [](const char *json) { return DuplicateFuzzyOptions::fromJson(Json::parse(json)); };
    EXPECT_EQ(read(R"({"minMatchPercent":0})").minMatchPercent(), 1);
    EXPECT_EQ(read(R"({"minMatchPercent":250})").minMatchPercent(), 100);
    // Fractions are rounded before use, and halves go up: 89.5 gives 90. Below, 2.5 days give 3,
    // which rounding halves to the even number would turn into 2.
    EXPECT_EQ(read(R"({"minMatchPercent":89.5})").minMatchPercent(), 90);
    EXPECT_EQ(read(R"({"withinAbs":-3})").withinAbs(), 0.0);
    EXPECT_EQ(read(R"({"withinDays":-1})").withinDays(), 0);
    EXPECT_EQ(read(R"({"withinDays":2.5,"withinPercent":25})").toJson().dump(),
              R"({"method":"jaro_winkler","minMatchPercent":90,"withinAbs":1.0,"withinPercent":25.0,"withinDays":3,)"
              R"("ignoreCase":true,"trimSpaces":true,"ignoreRepeatedSpaces":true,"ignorePunctuation":true,)"
              R"("ignoreCompanySuffixes":false})");
    EXPECT_EQ(read(R"({"method":"Variance"})").method(), "numeric_pct");
    // A null counts as an absent key and gives the default, unlike the wrong kinds that follow.
    EXPECT_EQ(read(R"({"minMatchPercent":null})"), DuplicateFuzzyOptions());
    EXPECT_THROW(read(R"({"ignoreCase":1})"), std::invalid_argument);
    EXPECT_THROW(read(R"({"withinAbs":"2"})"), std::invalid_argument);

    // Copying applies the same rules as reading: the alias becomes the stored word, 120 is cut to
    // 100 and -1 is raised to 0.
    const auto changed = DuplicateFuzzyOptions().copyWith(QString(" DAYS "), 120, -1);
    EXPECT_EQ(changed.method(), "date_within_days");
    EXPECT_EQ(changed.minMatchPercent(), 100);
    EXPECT_EQ(changed.withinAbs(), 0.0);
}

TEST(DuplicateFieldRule, CopyWith) {
    const DuplicateFuzzyOptions custom = DuplicateFuzzyOptions().copyWith({}, 75);
    const DuplicateFieldRule fuzzy("A", "fuzzy", custom);
    // Fuzzy options exist only on a fuzzy rule, so switching to exact discards the custom ones and
    // switching to fuzzy supplies defaults.
    EXPECT_EQ(fuzzy.copyWith(std::nullopt, QString("exact")), DuplicateFieldRule("A", "exact"));
    EXPECT_EQ(fuzzy.copyWith(), fuzzy);
    // The third argument clears the custom options, so the 75 percent set above is gone although
    // the rule stays fuzzy.
    EXPECT_EQ(fuzzy.copyWith({}, {}, true), DuplicateFieldRule("A", "fuzzy"));
    EXPECT_EQ(DuplicateFieldRule("A", "exact").copyWith({}, QString(" FUZZY ")),
              DuplicateFieldRule("A", "fuzzy", DuplicateFuzzyOptions()));
    EXPECT_EQ(DuplicateFieldRule("A", "exact").copyWith(custom), DuplicateFieldRule("A", "exact"));
}

TEST(DuplicateVocabularies, Normalise) {
    // Words without a match fall back to exact here and to jaro_winkler in the method table;
    // neither lookup reports an error.
    const std::pair<std::optional<QString>, const char *> compare[] = {
        {std::nullopt, "exact"},   {"", "exact"},      {" Different ", "no_match"}, {"NOMATCH", "no_match"},
        {"not_equal", "no_match"}, {"Fuzzy", "fuzzy"}, {"similar", "exact"}};
    for (const auto &[in, out] : compare)
        EXPECT_EQ(DuplicateCompareType::normalize(in), out);
    const std::pair<std::optional<QString>, const char *> methods[] = {
        {std::nullopt, "jaro_winkler"},    {"Variance", "numeric_pct"},      {" abs ", "numeric_abs"},
        {"date_days", "date_within_days"}, {"edit_distance", "levenshtein"}, {"soundex", "jaro_winkler"}};
    for (const auto &[in, out] : methods)
        EXPECT_EQ(DuplicateFuzzyMethod::normalize(in), out);
    // The predicates take aliases in any case, so callers need not normalise the name first.
    EXPECT_TRUE(DuplicateFuzzyMethod::isNumericMethod("percent"));
    EXPECT_TRUE(DuplicateFuzzyMethod::isDateMethod("DAYS"));
    EXPECT_TRUE(DuplicateFuzzyMethod::isNonStringMethod("within_abs"));
    EXPECT_FALSE(DuplicateFuzzyMethod::isNonStringMethod("jaro"));

    for (const char *type : {"TIMESTAMP WITH TIME ZONE", "timestamp_ns", "Datetime", " date "})
        EXPECT_TRUE(isDuplicateDateFieldType(type)) << type;
    // Precision and scale in brackets do not affect the match, with or without a space after the
    // comma.
    for (const char *type : {"DECIMAL(18,2)", "Numeric", "int8", "UBIGINT", "numeric(5, 1)"})
        EXPECT_TRUE(isDuplicateNumericFieldType(type)) << type;
    // These belong to neither group; "time" alone is not a date although the longer timestamp
    // names are.
    for (const char *type : {"varchar", "", "Character", "time"}) {
        EXPECT_FALSE(isDuplicateDateFieldType(type)) << type;
        EXPECT_FALSE(isDuplicateNumericFieldType(type)) << type;
    }
}

} // namespace
