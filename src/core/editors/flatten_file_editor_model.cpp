/*
 * Converts between the four-part configuration text and the choices of the flatten editor. The
 * constructor splits the text at "|" and leaves the defaults wherever a part is absent or empty;
 * configurationText() writes the four parts back in the same order. In between, the other fields
 * are kept as an ordered list of names. save() first refuses names and a delimiter that would
 * break the split on the next load.
 */
#include "editors/flatten_file_editor_model.h"

#include "editors/analysis_editor_support.h"
#include "editors/text_to_columns_editor_model.h"
#include "model/codecs/config_text.h"

namespace kto {

namespace {

// Cuts a separator to its first character, so ";;" is stored as ";", and supplies the fallback for
// an empty one.
QString firstOr(const QString &text, const QString &fallback) { return text.isEmpty() ? fallback : text.left(1); }

} // namespace

FlattenFileEditorModel::FlattenFileEditorModel(QString title, const QString &configText, FieldList inputFields)
    : delimiterText(QStringLiteral(",")), qualifierText(QStringLiteral("\"")), title_(std::move(title)),
      inputFields_(std::move(inputFields)) {
    if (configText.isEmpty())
        return;
    // "Tags|ID,Name|;|'" gives the field Tags, the others ID and Name, the delimiter ";" and the
    // qualifier "'". A split yields at least one part, so parts[0] exists; shorter texts keep the
    // remaining defaults.
    const QStringList parts = configText.split(QLatin1Char('|'));
    if (!parts[0].isEmpty())
        field_ = parts[0];
    if (parts.size() >= 2 && !parts[1].isEmpty())
        others_ = parts[1].split(QLatin1Char(','));
    if (parts.size() >= 3 && !parts[2].isEmpty())
        delimiterText = parts[2];
    if (parts.size() >= 4 && !parts[3].isEmpty())
        qualifierText = parts[3];
}

FieldList FlattenFileEditorModel::availableOtherFields() const {
    FieldList available;
    for (const AclField &field : inputFields_)
        if (field.name() != field_ && !others_.contains(field.name()))
            available.append(field);
    return available;
}

QString FlattenFileEditorModel::fieldType(const QString &name) const {
    const QString type = analysis_editor::fieldType(inputFields_, name);
    // The helper's answer counts only for a name found among the inputs, so a field that has gone
    // shows as "Unknown" whatever the helper returns.
    const bool known =
        std::any_of(inputFields_.begin(), inputFields_.end(), [&](const AclField &f) { return f.name() == name; });
    return known ? type : QStringLiteral("Unknown");
}

bool FlattenFileEditorModel::splitsTextFormOfField() const {
    for (const AclField &field : inputFields_)
        if (field.name() == field_)
            return !TextToColumnsEditorModel::isTextLikeField(field);
    // No field chosen, or one that is no longer an input, gives false.
    return false;
}

void FlattenFileEditorModel::addOther(const QString &name) {
    if (name != field_ && !others_.contains(name))
        others_.append(name);
}

void FlattenFileEditorModel::removeOther(int index) {
    // An index outside the list, such as -1, is ignored.
    if (index >= 0 && index < others_.size())
        others_.removeAt(index);
}

void FlattenFileEditorModel::reorderOthers(int from, int to) { analysis_editor::reorder(others_, from, to); }

QString FlattenFileEditorModel::configurationText() const {
    return field_ + QLatin1Char('|') + others_.join(QLatin1Char(',')) + QLatin1Char('|') +
           firstOr(delimiterText, QStringLiteral(",")) + QLatin1Char('|') +
           firstOr(qualifierText, QStringLiteral("\""));
}

TaskEditResult FlattenFileEditorModel::currentValues() const {
    TaskEditResult result;
    result.title = title_;
    result.configuration = configurationText();
    return result;
}

TaskEditorSaveOutcome FlattenFileEditorModel::save() const {
    // The test looks at the character that would be stored, so "|x" is refused as well as "|".
    if (firstOr(delimiterText, QStringLiteral(",")) == QLatin1String("|"))
        return TaskEditorSaveOutcome::refuse(
            QStringLiteral("The delimiter \"|\" cannot be saved in this configuration."));
    // The field to flatten is checked with the others against both separators, although "," splits
    // only the second part.
    const QString problem = separatorProblem(QStringList{field_} + others_, QStringLiteral("|,"));
    if (!problem.isEmpty())
        return TaskEditorSaveOutcome::refuse(problem);
    return TaskEditorSaveOutcome::accept(currentValues());
}

} // namespace kto
