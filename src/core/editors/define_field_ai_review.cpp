/*
 * Turns an assistant's answer into a suggestion for the field editor in separate steps. The review
 * parses and normalises the answer, collects warnings and prepares a formula check on a scratch
 * model, leaving the user's editor alone. The syntax refusal and the applying of a suggestion are
 * separate calls, and the review uses the latter to fill its scratch model.
 */
#include "editors/define_field_ai_review.h"

namespace kto {

namespace {

// Condition 0 stands for the formula; other numbers are shown as they are, so condition 2 with
// isValue set reads "the value of its condition 2".
QString partName(const DefineFieldExpressionPart &part) {
    if (part.condition == 0)
        return QStringLiteral("its formula");
    return (part.isValue ? QStringLiteral("the value of its condition ")
                         : QStringLiteral("the test of its condition ")) +
           QString::number(part.condition);
}

} // namespace

QString defineFieldAiSyntaxRefusal(const DefineFieldAiSuggestion &suggestion, const QList<AclField> &inputFields) {
    if (suggestion.mode == DefineFieldAiMode::staticField)
        return {}; // the formula is not used
    const std::optional<DefineFieldSyntaxRefusal> refusal =
        defineFieldSyntaxRefusal({suggestion.conditions,
                                  suggestion.formula,
                                  inputFields,
                                  suggestion.mode == DefineFieldAiMode::conditional,
                                  {}});
    if (!refusal)
        return {};
    return QStringLiteral("The suggestion was not applied: ") + partName(refusal->part) +
           QStringLiteral(" is not one SQL expression the engine can read (") + refusal->reason + QStringLiteral(").");
}

void applyDefineFieldAiSuggestion(DefineFieldEditorModel &model, const DefineFieldAiSuggestion &suggestion) {
    model.setFieldName(suggestion.fieldName);
    model.setConditional(false); // empties the conditions an earlier entry left
    // Must come before setStaticSource, because switching static off drops the source and
    // switching it on may fill in the first input field.
    model.setStatic(suggestion.mode == DefineFieldAiMode::staticField);
    if (suggestion.mode == DefineFieldAiMode::staticField)
        model.setStaticSource(suggestion.staticSourceField);
    if (suggestion.mode == DefineFieldAiMode::conditional) {
        model.setConditional(true);
        for (const FieldCondition &condition : suggestion.conditions)
            model.addCondition(condition);
    }
    model.setFormula(suggestion.formula);
}

DefineFieldAiReview reviewDefineFieldAiAnswer(const QString &answer, const DefineFieldEditorModel::Inputs &inputs) {
    DefineFieldAiReview review;
    const DefineFieldAiParseResult parsed = parseDefineFieldAiResponse(answer);
    // On a parse error the review returns with no suggestion and an empty formulaCheck. Calling an
    // empty std::function throws, so test the suggestion first.
    if (const auto *message = std::get_if<QString>(&parsed)) {
        review.error = *message;
        return review;
    }
    // Quotes are normalised before the names are validated and the check is built, so both work on
    // the text the review hands out.
    const DefineFieldAiSuggestion suggestion =
        normalizeDefineFieldAiSqlQuotes(std::get<DefineFieldAiSuggestion>(parsed), inputs.inputFields);
    review.warnings = validateDefineFieldAiReferences(inputs.inputFields, inputs.variables, suggestion);
    DefineFieldEditorModel::Inputs fresh = inputs;
    fresh.configuration.clear(); // the suggestion alone, not the stored entry
    DefineFieldEditorModel model(std::move(fresh));
    applyDefineFieldAiSuggestion(model, suggestion);
    // The returned function does not refer to the model, so it can run after this local model is
    // gone.
    review.formulaCheck = model.formulaCheck();
    review.suggestion = suggestion;
    return review;
}

} // namespace kto
