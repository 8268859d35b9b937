/*
 * Edits the ordered key fields and the output mode of a Unique task. The constructor parses the
 * configuration into members, the key methods change the list, and saving encodes it again.
 * Available fields are worked out from the input and the keys on each call, so a removed key
 * reappears there without further bookkeeping.
 */
#include "editors/unique_editor_model.h"

#include "editors/analysis_editor_support.h"

namespace kto {

UniqueEditorModel::UniqueEditorModel(QString title, const QString &configText, FieldList inputFields)
    : title_(std::move(title)), inputFields_(std::move(inputFields)) {
    const UniqueConfig config = UniqueConfig::parse(configText);
    keys_ = config.keyFields();
    mode_ = config.mode();
    inputOrder_ = config.inputOrder();
}

FieldList UniqueEditorModel::availableFields() const {
    FieldList available;
    for (const AclField &field : inputFields_)
        if (!keys_.contains(field.name()))
            available.append(field);
    return available;
}

QString UniqueEditorModel::fieldType(const QString &name) const {
    return analysis_editor::fieldType(inputFields_, name);
}

void UniqueEditorModel::addKey(const QString &name) {
    // Adding a name twice would repeat it in the stored key list.
    if (!keys_.contains(name))
        keys_.append(name);
}

void UniqueEditorModel::removeKey(int index) {
    // An index outside the list leaves the keys as they are.
    if (index >= 0 && index < keys_.size())
        keys_.removeAt(index);
}

void UniqueEditorModel::reorderKeys(int from, int to) { analysis_editor::reorder(keys_, from, to); }

TaskEditResult UniqueEditorModel::currentValues() const {
    TaskEditResult result;
    result.title = title_;
    result.configuration = UniqueConfig(keys_, mode_, inputOrder_).encode();
    return result;
}

TaskEditorSaveOutcome UniqueEditorModel::save() const {
    // Tested first so that an empty list gets its own message; the codec is then asked whether the
    // names can be stored.
    if (keys_.isEmpty())
        return TaskEditorSaveOutcome::refuse(QStringLiteral("Select at least one key field."));
    const QString problem = UniqueConfig(keys_, mode_).storageProblem();
    if (!problem.isEmpty())
        return TaskEditorSaveOutcome::refuse(problem);
    return TaskEditorSaveOutcome::accept(currentValues());
}

} // namespace kto
