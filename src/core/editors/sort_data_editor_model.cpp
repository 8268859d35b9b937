/*
 * Keeps an ordered list of sort keys, parsed from the configuration text and encoded back into it.
 * The edits work on that list by position or field name, and an index out of range is ignored by
 * removal and toggling. Only save checks whether the keys can be stored; currentValues and the
 * view table capture encode them as they stand.
 */
#include "editors/sort_data_editor_model.h"

#include "editors/analysis_editor_support.h"

namespace kto {

// Stored keys are not checked against the input fields, so a key whose field has gone stays in the
// list until it is removed.
SortDataEditorModel::SortDataEditorModel(QString title, const QString &configText, FieldList inputFields)
    : title_(std::move(title)), inputFields_(std::move(inputFields)),
      entries_(SortDataConfig::parse(configText).entries()) {}

QString SortDataEditorModel::fieldType(const QString &name) const {
    return analysis_editor::fieldType(inputFields_, name);
}

bool SortDataEditorModel::isSorted(const QString &name) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const SortDataEntry &e) { return e.fieldName == name; });
}

void SortDataEditorModel::addField(const QString &name) {
    // Adding a field already in the list changes neither its place nor its direction.
    if (!isSorted(name))
        entries_.append({name, QStringLiteral("ASC")});
}

void SortDataEditorModel::removeEntry(int index) {
    if (index >= 0 && index < entries_.size())
        entries_.removeAt(index);
}

void SortDataEditorModel::toggleDirection(int index) {
    if (index < 0 || index >= entries_.size())
        return;
    SortDataEntry &entry = entries_[index];
    entry.direction = isAscending(entry) ? QStringLiteral("DESC") : QStringLiteral("ASC");
}

void SortDataEditorModel::reorder(int from, int to) { analysis_editor::reorder(entries_, from, to); }

TaskEditResult SortDataEditorModel::currentValues() const {
    TaskEditResult result;
    result.title = title_;
    result.configuration = configurationText();
    return result;
}

TaskEditorSaveOutcome SortDataEditorModel::save() const {
    const QString problem = SortDataConfig(entries_).storageProblem();
    if (!problem.isEmpty())
        return TaskEditorSaveOutcome::refuse(problem);
    return TaskEditorSaveOutcome::accept(currentValues());
}

QVariantMap SortDataEditorModel::captureForViewTables() const {
    // The name is trimmed here, while currentValues returns the title as it was given.
    return {{QStringLiteral("name"), title_.trimmed()}, {QStringLiteral("sortConfig"), configurationText()}};
}

} // namespace kto
