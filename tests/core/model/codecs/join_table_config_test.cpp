/*
 * Checks the pipe-separated text that stores a join configuration, in both directions. Seven
 * leading parts hold keys, join type, tables and field lists, and an optional JC1 marker
 * introduces JSON with the mode and conditions; shorter legacy texts are read as well. Most tests
 * are tables of input and expected value, compared as whole objects. The rest cover the
 * normalising of stored words and the values derived from a list of conditions.
 */
#include "model/codecs/join_table_config.h"
#include "text/json.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

using Mode = JoinConditionMode;

// Shorthand for the equality condition that the parser derives from a pair of keys.
JoinCondition eq(const char *l, const char *r) { return JoinCondition(l, "=", r); }

// An expected nullopt means that parse must refuse the text.
struct ParseCase {
    const char *text;
    std::optional<JoinTableConfig> expected;
};

TEST(JoinTableConfig, ParsesCurrentAndLegacyForms) {
    // The number of parts and the place of the join type decide the form. With the type in second
    // place, one key serves both sides, so id|inner|t1|t2 joins id to id. The type is trimmed and
    // put in upper case; an unknown one is refused in the short form k1|k2|JOIN, but becomes INNER
    // in the seven-part form, as cross and an empty type show. Keys are paired by position and
    // blanks make no condition, so "a , ,b" against "x" yields only a = x.
    const ParseCase cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"k1", std::nullopt},
        {"k1|k2", std::nullopt},
        {"k1|k2|JOIN", std::nullopt},
        {"k1|k2|left", JoinTableConfig("k1", "k2", "LEFT", "", "", "", "", Mode::basic, {eq("k1", "k2")})},
        {"k1|k2| full |x", JoinTableConfig("k1", "k2", "FULL", "", "", "", "", Mode::basic, {eq("k1", "k2")})},
        {"id|inner|t1|t2", JoinTableConfig("id", "id", "INNER", "t1", "t2", "", "", Mode::basic, {eq("id", "id")})},
        {"id|Right|t1|t2|a,b|c",
         JoinTableConfig("id", "id", "RIGHT", "t1", "t2", "a,b", "c", Mode::basic, {eq("id", "id")})},
        // a current-form text that lost its last part reads as the three-part legacy form
        {"a|b|outer|t1|t2|f", JoinTableConfig("a", "b", "OUTER", "", "", "", "", Mode::basic, {eq("a", "b")})},
        {"||INNER|vt_join_left|vt_join_right||",
         JoinTableConfig("", "", "INNER", "vt_join_left", "vt_join_right", "", "")},
        {" a , ,b | x |cross|t1|t2|||extra",
         JoinTableConfig("a , ,b", "x", "INNER", "t1", "t2", "", "", Mode::basic, {eq("a", "x")})},
        {"a|b| left |t1|t2||", JoinTableConfig("a", "b", "LEFT", "t1", "t2", "", "", Mode::basic, {eq("a", "b")})},
        // the marker only in its own place: absent content, lower case, or nothing after it
        {"|||t1|t2|||JC1", JoinTableConfig("", "", "INNER", "t1", "t2", "", "")},
        {R"(|||t1|t2|||jc1|{"mode":"advanced","conditions":[]})", JoinTableConfig("", "", "INNER", "t1", "t2", "", "")},
        // a field named JC1 among the seven parts does not hide the real marker
        {R"(|||t1|t2|JC1||JC1|{"mode":"advanced","conditions":[]})",
         JoinTableConfig("", "", "INNER", "t1", "t2", "JC1", "", Mode::advanced)},
        {R"(|||t1|t2|||x|JC1|{"mode":"advanced","conditions":[]})",
         JoinTableConfig("", "", "INNER", "t1", "t2", "", "")},
    };
    for (const ParseCase &c : cases)
        EXPECT_EQ(JoinTableConfig::parse(c.text), c.expected) << c.text;
    // Such a text parses, but with both key lists empty no fields count as selected.
    EXPECT_FALSE(JoinTableConfig::parse("||INNER|vt_join_left|vt_join_right||")->hasFieldSelection());
}

TEST(JoinTableConfig, ReadsTheConditionsJson) {
    // Puts the JSON behind the seven parts and the marker. The keys argument must hold exactly one
    // "|" to fill the first two parts, and the result is dereferenced unchecked, so the text has
    // to be one that parses.
    const auto parse = [](const QString &keys, const char *json) {
        return *JoinTableConfig::parse(keys + "|INNER|t1|t2|||JC1|" + json);
    };
    // 0.875 has an exact binary form, so comparing whole objects is reliable. The JSON case that
    // expects this value names no trimSpaces, which therefore keeps its default of true.
    const FuzzyMatchConfig custom("levenshtein", "custom", 0.875, false, true, true);
    struct Case {
        QString keys;
        const char *json;
        Mode mode;
        QList<JoinCondition> conditions;
    };
    // With no conditions in the JSON, keys on both sides win: the mode becomes basic and the pair
    // is derived. If one side is blank, the stored mode stays. Unreadable JSON also falls back to
    // the keys. A list element that is not an object, or has a blank side, is skipped alone, but a
    // value of the wrong type inside a condition, such as op 1 or ignoreCase "no", drops the whole
    // list. Fuzzy settings are ignored unless the operator is Fuzzy.
    const Case cases[] = {
        {"a|b", R"({"mode":"advanced","conditions":[]})", Mode::basic, {eq("a", "b")}},
        {"|b", R"({"mode":"advanced","conditions":[]})", Mode::advanced, {}},
        {"|b", R"({"mode":"ADVANCED"})", Mode::advanced, {}},
        {"|b", R"({"conditions":[{"left":"x","op":">","right":"y"}]})", Mode::basic, {JoinCondition("x", ">", "y")}},
        {"a|b", "{not json", Mode::basic, {eq("a", "b")}},
        {"|", "{not json", Mode::basic, {}},
        {"|", R"({"mode":1,"conditions":[{"left":"x","right":"y"}]})", Mode::basic, {}},
        {"|", R"({"mode":"advanced","conditions":[{"left":"x","op":1,"right":"y"}]})", Mode::advanced, {}},
        {"|",
         R"({"mode":"advanced","conditions":[{"left":" x ","op":"!=","right":" y "},{"left":" ","right":"z"},7,)"
         R"({"left":"p","op":" FUZZY ","right":"q"}]})",
         Mode::advanced,
         {JoinCondition("x", "=", "y"), JoinCondition("p", "Fuzzy", "q", FuzzyMatchConfig())}},
        {"|",
         R"({"mode":"advanced","conditions":[{"left":"a","op":"<>","right":"b","fuzzy":{"method":"jaro"}}]})",
         Mode::advanced,
         {JoinCondition("a", "<>", "b")}},
        {"|",
         R"({"mode":"advanced","conditions":[{"left":"a","op":"Fuzzy","right":"b","fuzzy":{"method":"EDIT_DISTANCE",)"
         R"("strength":" Custom ","threshold":0.875,"ignoreCase":false,"includeMatchScore":true}}]})",
         Mode::advanced,
         {JoinCondition("a", "Fuzzy", "b", custom)}},
        {"|",
         R"({"mode":"advanced","conditions":[{"left":"a","op":"Fuzzy","right":"b","fuzzy":{"ignoreCase":"no"}}]})",
         Mode::advanced,
         {}},
        // the JSON is taken raw: blanks beside a "|" inside a formula survive
        {"|",
         R"({"mode":"advanced","conditions":[{"left":"first || ' | ' || last","op":"=","right":"full"}]})",
         Mode::advanced,
         {JoinCondition("first || ' | ' || last", "=", "full")}},
    };
    for (const Case &c : cases) {
        const auto config = parse(c.keys, c.json);
        EXPECT_EQ(config.mode(), c.mode) << c.json;
        EXPECT_EQ(config.conditions(), c.conditions) << c.json;
    }
}

TEST(FuzzyMatchConfig, StrengthFixesTheThreshold) {
    // A named strength overrides the stored threshold: strict gives 0.95 even with 0.5 beside it.
    // Only custom uses the number, limited to 0 through 1, so 1.7 becomes 1.0, and a missing
    // number means 0.9. An unknown strength counts as recommended, which ignores the 0.1.
    const std::tuple<const char *, double> cases[] = {
        {R"({"strength":"strict","threshold":0.5})", 0.95},
        {R"({"strength":"broad"})", 0.85},
        {R"({"strength":"custom","threshold":1.7})", 1.0},
        {R"({"strength":"custom","threshold":-0.2})", 0.0},
        {R"({"strength":"custom"})", 0.9},
        {R"({"strength":"custom","threshold":1})", 1.0},
        {R"({"strength":"other","threshold":0.1})", 0.9},
    };
    for (const auto &[json, threshold] : cases)
        EXPECT_DOUBLE_EQ(FuzzyMatchConfig::fromJson(Json::parse(json)).threshold(), threshold) << json;
    EXPECT_EQ(FuzzyMatchConfig::fromJson(Json::object()), FuzzyMatchConfig::defaults());
    // A threshold that is not a number throws from fromJson, unlike an unknown strength, so direct
    // callers must be ready for the exception.
    EXPECT_THROW(FuzzyMatchConfig::fromJson(Json::parse(R"({"threshold":"high"})")), std::invalid_argument);

    // An empty argument to copyWith keeps the current value. The result is normalised again, so
    // changing only the method leaves 0.7 alone, while a move to strict discards the 0.2 passed
    // with it.
    const auto custom = FuzzyMatchConfig().copyWith({}, QString(" CUSTOM "), 0.7);
    EXPECT_EQ(custom.strength(), "custom");
    EXPECT_DOUBLE_EQ(custom.threshold(), 0.7);
    EXPECT_DOUBLE_EQ(custom.copyWith(QString("osa")).threshold(), 0.7);
    EXPECT_EQ(custom.copyWith(QString("osa")).method(), "damerau_levenshtein");
    EXPECT_DOUBLE_EQ(custom.copyWith({}, QString("strict"), 0.2).threshold(), 0.95);
    EXPECT_DOUBLE_EQ(custom.copyWith({}, {}, 3.0).threshold(), 1.0);
}

TEST(JoinVocabularies, Normalise) {
    // Several aliases map to one stored name, and null or an unknown word gives jaro_winkler.
    const std::pair<std::optional<QString>, const char *> methods[] = {
        {std::nullopt, "jaro_winkler"}, {" Jaccard ", "jaccard"},     {"name", "jaro_winkler"},
        {"jaro_similarity", "jaro"},    {"editdist3", "levenshtein"}, {"damerau", "damerau_levenshtein"},
        {"mismatches", "hamming"},      {"soundex", "jaro_winkler"}};
    for (const auto &[in, out] : methods)
        EXPECT_EQ(FuzzyMatchMethod::normalize(in), out);
    // Inequality is recognised only as "<>". Whatever is not in the vocabulary, "!=" included, is
    // read as "=".
    const std::pair<std::optional<QString>, const char *> ops[] = {
        {std::nullopt, "="}, {" <> ", "<>"}, {"fUzZy", "Fuzzy"}, {"!=", "="}, {"==", "="}, {"like", "="}, {">=", ">="}};
    for (const auto &[in, out] : ops)
        EXPECT_EQ(JoinConditionOperator::normalize(in), out);
    EXPECT_EQ(FuzzyMatchStrength::normalize(std::nullopt), "recommended");
    EXPECT_EQ(FuzzyMatchStrength::normalize(" Broad "), "broad");
    EXPECT_EQ(FuzzyMatchStrength::normalize("loose"), "recommended");
}

TEST(JoinTableConfig, Serialize) {
    // The constructor does not derive conditions from the keys, so there is nothing to put in JSON
    // and the text ends after seven parts.
    const JoinTableConfig plain("a", "b", "LEFT", "t1", "t2", "x,y", "");
    EXPECT_EQ(plain.serialize(), "a|b|LEFT|t1|t2|x,y|");
    // Advanced mode is written out even without conditions; the seven parts alone would be read
    // back as basic.
    EXPECT_EQ(JoinTableConfig("", "", "INNER", "t1", "t2", "", "", Mode::advanced).serialize(),
              R"(||INNER|t1|t2|||JC1|{"mode":"advanced","conditions":[]})");
    // reading the seven parts derives the pairs, which are then written out
    EXPECT_EQ(JoinTableConfig::parse("a,b|x,y|INNER|t1|t2||")->serialize(),
              R"(a,b|x,y|INNER|t1|t2|||JC1|{"mode":"basic","conditions":[{"left":"a","op":"=","right":"x"},)"
              R"({"left":"b","op":"=","right":"y"}]})");

    // The n and m condition has no fuzzy settings of its own, and the last one holds a quote, a
    // backslash and a tab to exercise the JSON escapes.
    const JoinTableConfig fuzzy(
        "id", "id", "INNER", "t1", "t2", "", "", Mode::advanced,
        {eq("id", "id"), JoinCondition("n", "Fuzzy", "m"),
         JoinCondition("p", "Fuzzy", "q", FuzzyMatchConfig("jaro", "strict", 0.95, true, false, true)),
         JoinCondition("a \"b\"\\", "<", "c\td")});
    const QString text = fuzzy.serialize();
    EXPECT_EQ(text, R"(id|id|INNER|t1|t2|||JC1|{"mode":"advanced","conditions":[{"left":"id","op":"=","right":"id"},)"
                    R"({"left":"n","op":"Fuzzy","right":"m","fuzzy":{"method":"jaro_winkler","strength":"recommended",)"
                    R"("threshold":0.9,"ignoreCase":true,"trimSpaces":true,"includeMatchScore":false}},)"
                    R"({"left":"p","op":"Fuzzy","right":"q","fuzzy":{"method":"jaro","strength":"strict",)"
                    R"("threshold":0.95,"ignoreCase":true,"trimSpaces":false,"includeMatchScore":true}},)"
                    R"({"left":"a \"b\"\\","op":"<","right":"c\td"}]})");
    // Default settings are written out in full, so after reading, the condition without settings
    // carries explicit ones. The round trip is therefore compared by text and not by object.
    const auto back = JoinTableConfig::parse(text);
    // Stops the test here on failure, because the next lines dereference the optional.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->conditions()[1].fuzzy(), FuzzyMatchConfig());
    EXPECT_EQ(back->serialize(), text);

    // A "|" in a table name would shift the parts that follow it. storageProblem reports this as a
    // message and returns an empty string when the configuration can be stored.
    EXPECT_EQ(JoinTableConfig("a", "b", "INNER", "t|1", "t2", "", "").storageProblem(),
              "The name \"t|1\" cannot be saved in this configuration because it contains \"|\".");
    EXPECT_EQ(fuzzy.storageProblem(), "");
}

TEST(JoinTableConfig, ConditionOperations) {
    // In advanced mode the pairs come from the keys and the conditions are left aside. In basic
    // mode the stored conditions are returned as they are, even with an operator other than "=".
    const JoinTableConfig advanced("a", "b", "INNER", "", "", "", "", Mode::advanced, {JoinCondition("x", ">", "y")});
    EXPECT_EQ(advanced.basicEqualityPairs(), QList<JoinCondition>{eq("a", "b")});
    const JoinTableConfig basic("a", "b", "INNER", "", "", "", "", Mode::basic, {JoinCondition("x", ">", "y")});
    EXPECT_EQ(basic.basicEqualityPairs(), QList<JoinCondition>{JoinCondition("x", ">", "y")});

    EXPECT_TRUE(eq(" Customer_ID ", "CUST_ID").isBasicFieldEquality());
    // Refused are inner blanks, a leading digit, a hyphen, letters outside ASCII, quoted names and
    // operators other than "=". Outer blanks are allowed, as the line above shows.
    for (const JoinCondition &c : {eq("Customer ID", "x"), eq("1abc", "x"), eq("a-b", "x"), eq("Größe", "x"),
                                   eq("\"a\"", "x"), JoinCondition("a", "<>", "b"), JoinCondition("a", "Fuzzy", "b")})
        EXPECT_FALSE(c.isBasicFieldEquality()) << c.left().toStdString();
    // Only equality conditions supply keys, trimmed and joined by commas; the "<" condition adds
    // nothing to either side.
    EXPECT_EQ(JoinTableConfig::keysFromConditions({eq(" a ", "x"), JoinCondition("b", "<", "y"), eq("c", " z")}),
              std::pair(QString("a,c"), QString("x,z")));
    EXPECT_EQ(JoinTableConfig::keysFromConditions({JoinCondition("b", "<", "y")}), std::pair(QString(), QString()));

    // The sixth argument switches on the match score, and the five empty ones keep their defaults.
    const FuzzyMatchConfig scored = FuzzyMatchConfig().copyWith({}, {}, {}, {}, {}, true);
    // Only fuzzy conditions with a score get a field, and only they are counted: c and d use up no
    // number, so e and f get MatchScore2.
    EXPECT_EQ(fuzzyMatchScoreFieldNames({JoinCondition("a", "Fuzzy", "b", scored), eq("a", "b"),
                                         JoinCondition("c", "Fuzzy", "d"), JoinCondition("e", "Fuzzy", "f", scored)}),
              (QStringList{"MatchScore", "MatchScore2"}));
    // The result is true only when a fuzzy condition stands without any "=" beside it. An
    // inequality does not count as one.
    EXPECT_FALSE(joinHasFuzzyWithoutEquality({}));
    EXPECT_FALSE(joinHasFuzzyWithoutEquality({JoinCondition("a", "<>", "b")}));
    EXPECT_TRUE(joinHasFuzzyWithoutEquality({JoinCondition("a", "Fuzzy", "b"), JoinCondition("a", "<>", "b")}));
    EXPECT_FALSE(joinHasFuzzyWithoutEquality({JoinCondition("a", "Fuzzy", "b"), eq("c", "d")}));
}

} // namespace
