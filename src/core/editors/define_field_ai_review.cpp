#include "editors/define_field_ai_review.h"

namespace kto {

void applyDefineFieldAiSuggestion(DefineFieldEditorModel &model, const DefineFieldAiSuggestion &suggestion) {
    model.setFieldName(suggestion.fieldName);
    model.setConditional(false); // empties the conditions an earlier entry left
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
    if (const auto *message = std::get_if<QString>(&parsed)) {
        review.error = *message;
        return review;
    }
    const DefineFieldAiSuggestion suggestion =
        normalizeDefineFieldAiSqlQuotes(std::get<DefineFieldAiSuggestion>(parsed), inputs.inputFields);
    review.warnings = validateDefineFieldAiReferences(inputs.inputFields, inputs.variables, suggestion);
    DefineFieldEditorModel::Inputs fresh = inputs;
    fresh.configuration.clear(); // the suggestion alone, not the stored entry
    DefineFieldEditorModel model(std::move(fresh));
    applyDefineFieldAiSuggestion(model, suggestion);
    review.formulaCheck = model.formulaCheck();
    review.suggestion = suggestion;
    return review;
}

} // namespace kto
