#pragma once

// The Define Field assist's answer, made ready for the editor: parsed, its quotes normalised against the
// upstream fields, its names checked, and the editor's own formula check prepared for the suggestion, so
// the user sees the same verdict as for a formula typed by hand before anything is applied.

#include "ai/define_field_ai_suggestion.h"
#include "editors/define_field_editor_model.h"

#include <functional>
#include <optional>

namespace kto {

struct DefineFieldAiReview {
    std::optional<DefineFieldAiSuggestion> suggestion; // normalised; none when the answer did not parse
    QString error;                                     // why there is no suggestion
    QStringList warnings;
    // The editor's check of the suggestion, with copies of everything it needs, for any thread.
    std::function<DefineFieldFormulaCheckResult()> formulaCheck;
};

DefineFieldAiReview reviewDefineFieldAiAnswer(const QString &answer, const DefineFieldEditorModel::Inputs &inputs);

// Why an answer's suggestion is malformed: its formula, or a condition's test or value, is not one
// expression the engine's parser reads where the generated statement would put it, so Save and the run
// could only refuse it; the parser's reason in a sentence. Empty when every part is one expression (names
// and types are left to the reference warnings and to the editor's own check).
QString defineFieldAiSyntaxRefusal(const DefineFieldAiSuggestion &suggestion, const QList<AclField> &inputFields);

// Puts an accepted suggestion into the editor: name, mode, source, conditions and formula.
void applyDefineFieldAiSuggestion(DefineFieldEditorModel &model, const DefineFieldAiSuggestion &suggestion);

} // namespace kto
