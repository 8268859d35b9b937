#include "ai/define_field_ai_suggestion.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

QString errorOf(const DefineFieldAiParseResult &result) {
    const auto *message = std::get_if<QString>(&result);
    return message ? *message : QStringLiteral("<a suggestion>");
}

TEST(DefineFieldAiSuggestionTest, ParsesTheElementWhereverTheAnswerPutsIt) {
    const QString element =
        R"(<define_field_assist><description>Doubles it</description><field_name> Twice </field_name>
<mode>Basic</mode><formula>Amount * 2</formula></define_field_assist>)";
    for (const QString &answer : {element, "```xml\n" + element + "\n```", "Here you go:\n" + element + "\nEnjoy."}) {
        const DefineFieldAiParseResult result = parseDefineFieldAiResponse(answer);
        ASSERT_TRUE(std::holds_alternative<DefineFieldAiSuggestion>(result)) << errorOf(result).toStdString();
        const auto &suggestion = std::get<DefineFieldAiSuggestion>(result);
        EXPECT_EQ(suggestion.fieldName, "Twice");
        EXPECT_EQ(suggestion.description, "Doubles it");
        EXPECT_EQ(suggestion.mode, DefineFieldAiMode::basic);
        EXPECT_EQ(suggestion.formula, "Amount * 2");
        EXPECT_TRUE(suggestion.conditions.isEmpty());
    }
}

TEST(DefineFieldAiSuggestionTest, ReadsConditionsAndStaticSources) {
    const auto parse = [](const QString &body) {
        return parseDefineFieldAiResponse("<define_field_assist><field_name>F</field_name>" + body +
                                          "</define_field_assist>");
    };
    DefineFieldAiParseResult result = parse(
        "<mode>Conditional</mode><formula>'low'</formula><conditions><group><condition><when>Amount &gt; 10</when>"
        "<value>'high'</value></condition></group><condition><when>x</when><value> </value></condition></conditions>");
    ASSERT_TRUE(std::holds_alternative<DefineFieldAiSuggestion>(result)) << errorOf(result).toStdString();
    const auto conditional = std::get<DefineFieldAiSuggestion>(result);
    EXPECT_EQ(conditional.mode, DefineFieldAiMode::conditional);
    EXPECT_EQ(conditional.conditions, (QList<FieldCondition>{{"Amount > 10", "'high'"}}));

    result = parse("<mode>static</mode><static_source_field>Region</static_source_field>");
    ASSERT_TRUE(std::holds_alternative<DefineFieldAiSuggestion>(result)) << errorOf(result).toStdString();
    EXPECT_EQ(std::get<DefineFieldAiSuggestion>(result).staticSourceField, "Region");
    EXPECT_TRUE(std::get<DefineFieldAiSuggestion>(result).formula.isEmpty());
}

TEST(DefineFieldAiSuggestionTest, RefusesAnswersWithTheFirstFailingCheck) {
    const auto wrapped = [](const QString &body) { return "<define_field_assist>" + body + "</define_field_assist>"; };
    const std::pair<QString, QString> cases[] = {
        {"no element here", "AI response did not include a <define_field_assist> block."},
        {"<define_field_assistant>x</define_field_assistant>", "Expected root element <define_field_assist>."},
        {wrapped("<formula>1</formula>"), "AI response is missing <field_name>."},
        {wrapped("<field_name>F</field_name><mode>Dynamic</mode><formula>1</formula>"),
         "Unknown <mode> \"dynamic\" (expected basic, conditional, or static)."},
        {wrapped("<field_name>F</field_name>"), "Basic mode requires a non-empty <formula>."},
        {wrapped("<field_name>F</field_name><mode>conditional</mode>"),
         "Conditional mode requires a default <formula>."},
        {wrapped("<field_name>F</field_name><mode>static</mode>"), "Static mode requires <static_source_field>."},
        {wrapped("<field_name>F</field_name><mode>conditional</mode><formula>0</formula><condition><when>a</when>"
                 "</condition>"),
         "Conditional mode requires at least one <condition> with <when> and <value>."},
    };
    for (const auto &[answer, message] : cases)
        EXPECT_EQ(errorOf(parseDefineFieldAiResponse(answer)).toStdString(), message.toStdString());
    EXPECT_TRUE(errorOf(parseDefineFieldAiResponse("<define_field_assist><field_name>F</field_name>"))
                    .startsWith("Could not parse AI XML: "));
}

TEST(DefineFieldAiSuggestionTest, QuotedTextBecomesAStringUnlessItNamesAField) {
    const QSet<QString> fields{"customer name", "amount"};
    const std::pair<QString, QString> cases[] = {
        {R"(Vendor = "Summit Goods")", "Vendor = 'Summit Goods'"},
        {R"(" Customer Name " || "x")", R"(" Customer Name " || 'x')"},
        {R"(Note = "O'Brien")", "Note = 'O''Brien'"},
        {R"(Path = "a\"b")", R"(Path = 'a\"b')"},
        {"Amount > 10", "Amount > 10"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(normalizeAiFormulaStringQuotes(text, fields), expected) << text.toStdString();

    DefineFieldAiSuggestion suggestion;
    suggestion.fieldName = "F \"x\"";
    suggestion.mode = DefineFieldAiMode::conditional;
    suggestion.formula = R"("none")";
    suggestion.conditions = {{R"("Amount" > 1)", R"("big")"}};
    const DefineFieldAiSuggestion normalized =
        normalizeDefineFieldAiSqlQuotes(suggestion, {AclField("Amount", "Numeric", 1, 8)});
    EXPECT_EQ(normalized.formula, "'none'");
    EXPECT_EQ(normalized.conditions, (QList<FieldCondition>{{R"("Amount" > 1)", "'big'"}}));
    EXPECT_EQ(normalized.fieldName, suggestion.fieldName);
}

TEST(DefineFieldAiSuggestionTest, WarnsAboutNamesThatAreNeitherFieldsNorVariables) {
    const QList<AclField> fields{AclField("Amount", "Numeric", 1, 8), AclField("Region", "Character", 9, 10)};
    const QList<TaskScalarVariable> variables{{"vCount", "vCount.Task002"}};
    struct Case {
        DefineFieldAiMode mode;
        QString formula;
        std::optional<QString> source;
        QList<FieldCondition> conditions;
        QStringList warnings;
    } cases[] = {
        {DefineFieldAiMode::basic, "{{vCount.Task002}} + {{VCOUNT}} + {{amount}} + {{ }}", {}, {}, {}},
        {DefineFieldAiMode::basic,
         "{{vTotal}} * 2",
         {},
         {},
         {"Variable reference \"{{vTotal}}\" is not in propagated variables."}},
        {DefineFieldAiMode::basic,
         "strpos(Region, 'deleted x') > 0 AND a = \"Unit Price\"",
         {},
         {},
         {"Reference \"strpos\" is not in propagated fields or variables."}},
        {DefineFieldAiMode::basic,
         "Unit Price * 2",
         {},
         {},
         {"Reference \"Unit\" is not in propagated fields or variables.",
          "Reference \"Price\" is not in propagated fields or variables."}},
        {DefineFieldAiMode::conditional,
         "Bonus",
         {},
         {{"Amount > 1", "Bonus * 2"}},
         {"Reference \"Bonus\" is not in propagated fields or variables."}},
        {DefineFieldAiMode::staticField,
         "",
         " Zone ",
         {},
         {"Static source field \"Zone\" is not in input fields.",
          "Reference \"Zone\" is not in propagated fields or variables."}},
    };
    for (const Case &c : cases) {
        DefineFieldAiSuggestion suggestion;
        suggestion.fieldName = "F";
        suggestion.mode = c.mode;
        suggestion.formula = c.formula;
        suggestion.staticSourceField = c.source;
        suggestion.conditions = c.conditions;
        EXPECT_EQ(validateDefineFieldAiReferences(fields, variables, suggestion), c.warnings)
            << c.formula.toStdString();
    }
}

} // namespace
