/*
 * Follows an AI answer from raw text to a filled Define Field editor. The answer is read together
 * with the editor's inputs and yields a suggestion, warnings and a formula check that can be run
 * later, or an error message. A separate syntax test decides whether the suggested formula and
 * conditions are single SQL expressions. Applying a suggestion then writes it into the editor
 * model, replacing what an earlier suggestion left there.
 */
#include "editors/define_field_ai_review.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// Builds fresh inputs on each call, so no test sees changes made by another. The names are what
// the answers below may refer to: the fields Amount and Vendor, and the variable by its qualified
// name in double braces.
DefineFieldEditorModel::Inputs inputs() {
    DefineFieldEditorModel::Inputs in;
    in.taskName = "Define";
    in.configuration = "Old|1"; // a stored entry the review must not mix in
    in.inputFields = {AclField("Amount", "Numeric", 1, 8), AclField("Vendor", "Character", 9, 20)};
    TaskScalarVariable count;
    count.baseVariableName = "vCount";
    count.qualifiedName = "vCount.Task002";
    count.dataType = "Integer";
    in.variables = {count};
    return in;
}

// Wraps the body in the block the reader looks for; text without this block is refused, as a later
// test shows.
QString answer(const QString &body) { return "<define_field_assist>" + body + "</define_field_assist>"; }

TEST(DefineFieldAiReviewTest, TheSuggestionGetsTheEditorsOwnFormulaCheck) {
    // ok is the outcome of the formula check, not of reading the answer. The faulty formulas are
    // read without error and still give a suggestion, so the user can see what was proposed.
    struct Case {
        QString answer;
        bool ok;
        QString formula; // after quote normalisation
    } cases[] = {
        {answer(R"(<field_name>Flag</field_name><formula>CASE WHEN Vendor = "Acme" THEN 1 ELSE 0 END</formula>)"), true,
         "CASE WHEN Vendor = 'Acme' THEN 1 ELSE 0 END"},
        {answer("<field_name>Twice</field_name><formula>Amount * {{vCount.Task002}}</formula>"), true,
         "Amount * {{vCount.Task002}}"},
        {answer("<field_name>Bad</field_name><formula>Amount +* 2</formula>"), false, "Amount +* 2"},
        {answer("<field_name>Ghost</field_name><formula>NoSuchField + 1</formula>"), false, "NoSuchField + 1"},
        {answer("<field_name>Carry</field_name><mode>static</mode><static_source_field>Vendor</static_source_field>"),
         true, ""},
    };
    for (const Case &c : cases) {
        const DefineFieldAiReview review = reviewDefineFieldAiAnswer(c.answer, inputs());
        ASSERT_TRUE(review.suggestion) << review.error.toStdString();
        EXPECT_EQ(review.suggestion->formula, c.formula);
        // The check is a callable that can be empty, so its presence is asserted before it is
        // called.
        ASSERT_TRUE(review.formulaCheck);
        const DefineFieldFormulaCheckResult check = review.formulaCheck();
        EXPECT_EQ(check.ok, c.ok) << c.answer.toStdString() << " -> " << check.message.toStdString();
    }
    // Index 3 is the Ghost row, so a row added above it must move this number. An unknown name
    // shows up twice: as a failed check and as a warning that names it.
    const DefineFieldAiReview ghost = reviewDefineFieldAiAnswer(cases[3].answer, inputs());
    EXPECT_EQ(ghost.warnings, QStringList{"Reference \"NoSuchField\" is not in propagated fields or variables."});
}

TEST(DefineFieldAiReviewTest, AnUnreadableAnswerGivesItsMessageAndNoCheck) {
    const DefineFieldAiReview review = reviewDefineFieldAiAnswer("Sorry, I cannot help.", inputs());
    EXPECT_FALSE(review.suggestion);
    EXPECT_EQ(review.error, "AI response did not include a <define_field_assist> block.");
    EXPECT_FALSE(review.formulaCheck);
}

TEST(DefineFieldAiReviewTest, ASuggestionThatIsNotOneExpressionIsRefusedWithTheParsersReason) {
    // Order is an SQL keyword as well as a field name, which is why the refusal test needs the
    // field list and cannot judge the formula text alone.
    const QList<AclField> fields{AclField("Amount", "Numeric", 1, 8), AclField("Order", "Character", 9, 20)};
    // Builds a suggestion directly, skipping the answer text, so the syntax rule is tested apart
    // from the reader.
    const auto suggestion = [](DefineFieldAiMode mode, const QString &formula,
                               const QList<FieldCondition> &conditions = {}) {
        DefineFieldAiSuggestion s;
        s.fieldName = "F";
        s.mode = mode;
        s.formula = formula;
        s.conditions = conditions;
        return s;
    };
    const struct {
        DefineFieldAiSuggestion suggestion;
        QString refusal;
    } cases[] = {
        {suggestion(DefineFieldAiMode::basic, "COPY Sales TO '/tmp/x.csv'"),
         "The suggestion was not applied: its formula is not one SQL expression the engine can read (syntax error "
         "at or near \"TO\")."},
        {suggestion(DefineFieldAiMode::conditional, "'Low'", {{"Amount > 1", "'High'"}, {"1=1; DROP TABLE x", "'y'"}}),
         "The suggestion was not applied: the test of its condition 2 is not one SQL expression the engine can read "
         "(it would end the statement that holds it, add another statement or clause to it, or comment out the "
         "rest)."},
        // A field named by a keyword is quoted as the statement is written, so it reads as one name.
        {suggestion(DefineFieldAiMode::basic, "Order || '!'"), ""},
        {suggestion(DefineFieldAiMode::basic, "NoSuchField * 2"), ""},
        // A static field's formula is not used.
        {suggestion(DefineFieldAiMode::staticField, "1); DROP TABLE x; --"), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.suggestion.formula.toStdString());
        // Compared as standard strings so that a failure prints readable text.
        EXPECT_EQ(defineFieldAiSyntaxRefusal(c.suggestion, fields).toStdString(), c.refusal.toStdString());
    }
}

TEST(DefineFieldAiReviewTest, ApplyingFillsTheEditor) {
    // The model opens on the stored entry Old|1, so the values read below must come from the
    // suggestion.
    DefineFieldEditorModel model(inputs());
    DefineFieldAiSuggestion conditional;
    conditional.fieldName = "Size";
    conditional.mode = DefineFieldAiMode::conditional;
    conditional.formula = "'small'";
    conditional.conditions = {{"Amount > 100", "'big'"}};
    applyDefineFieldAiSuggestion(model, conditional);
    EXPECT_EQ(model.fieldName(), "Size");
    EXPECT_TRUE(model.isConditional());
    EXPECT_EQ(model.conditions(), conditional.conditions);
    EXPECT_EQ(model.formula(), "'small'");

    DefineFieldAiSuggestion carried;
    carried.fieldName = "Carry";
    carried.mode = DefineFieldAiMode::staticField;
    carried.staticSourceField = "Vendor";
    // Applied to the same model on purpose: the conditions and the conditional mode of the first
    // suggestion have to be cleared, or they would linger behind the static field.
    applyDefineFieldAiSuggestion(model, carried);
    EXPECT_TRUE(model.isStatic());
    EXPECT_FALSE(model.isConditional());
    EXPECT_TRUE(model.conditions().isEmpty());
    EXPECT_EQ(model.staticSource(), "Vendor");
}

} // namespace
