/*
 * Holds the state of an unpivot edit between reading a stored configuration and writing it back.
 * The constructor unpacks the text into two name lists and four public settings; the add, remove
 * and reorder calls change the lists, while callers set the public members directly. Whenever a
 * configuration is needed, config() builds a fresh one from that state, so type inference, the
 * storage check and the encoded result all reflect the latest edits.
 */
#include "editors/unpivot_editor_model.h"

#include "editors/analysis_editor_support.h"
#include "sqlgen/unique_unpivot_generators.h"

namespace kto {

UnpivotEditorModel::UnpivotEditorModel(QString title, const QString &configText, FieldList inputFields)
    : title_(std::move(title)), inputFields_(std::move(inputFields)) {
    const UnpivotConfig stored = UnpivotConfig::parse(configText);
    detail_ = stored.detailFields();
    unpivot_ = stored.unpivotFields();
    attributeColumn = stored.attributeColumn();
    valueColumn = stored.valueColumn();
    skipNulls = stored.skipNulls();
    presort = stored.presort();
}

FieldList UnpivotEditorModel::availableFields() const {
    FieldList available;
    for (const AclField &field : inputFields_)
        if (!used(field.name()))
            available.append(field);
    return available;
}

QString UnpivotEditorModel::fieldType(const QString &name) const {
    return analysis_editor::fieldType(inputFields_, name);
}

void UnpivotEditorModel::addDetail(const QString &name) {
    // A name already in either list is ignored without a signal, so moving a field from unpivot to
    // detail takes removeUnpivot() first.
    if (!used(name))
        detail_.append(name);
}

void UnpivotEditorModel::removeDetail(int index) {
    // An index outside the list, such as -1 or size(), changes nothing.
    if (index >= 0 && index < detail_.size())
        detail_.removeAt(index);
}

void UnpivotEditorModel::reorderDetail(int from, int to) { analysis_editor::reorder(detail_, from, to); }

void UnpivotEditorModel::addUnpivot(const QString &name) {
    if (!used(name))
        unpivot_.append(name);
}

void UnpivotEditorModel::removeUnpivot(int index) {
    if (index >= 0 && index < unpivot_.size())
        unpivot_.removeAt(index);
}

void UnpivotEditorModel::reorderUnpivot(int from, int to) { analysis_editor::reorder(unpivot_, from, to); }

bool UnpivotEditorModel::hasMixedUnpivotTypes() const { return unpivotFieldsHaveMixedTypes(unpivot_, inputFields_); }

QString UnpivotEditorModel::inferredValueType() const { return config().resolveValueField(inputFields_).type(); }

UnpivotConfig UnpivotEditorModel::config() const {
    return UnpivotConfig(detail_, unpivot_, attributeColumn, valueColumn, skipNulls, presort);
}

QString UnpivotEditorModel::validationMessage() const {
    if (detail_.isEmpty())
        return QStringLiteral("Select at least one detail field.");
    if (unpivot_.isEmpty())
        return QStringLiteral("Select at least one field to unpivot.");
    if (attributeColumn.trimmed().isEmpty())
        return QStringLiteral("Enter a name for the attribute column.");
    if (valueColumn.trimmed().isEmpty())
        return QStringLiteral("Enter a name for the value column.");
    // Compared after trimming, so "value" and " value " count as the same name; a difference in
    // case is enough to pass.
    if (attributeColumn.trimmed() == valueColumn.trimmed())
        return QStringLiteral("Attribute and value column names must be different.");
    return {};
}

TaskEditResult UnpivotEditorModel::currentValues() const {
    TaskEditResult result;
    result.title = title_;
    result.configuration = config().encode();
    return result;
}

TaskEditorSaveOutcome UnpivotEditorModel::save() const {
    QString problem = validationMessage();
    // The storage check runs only on a complete configuration. canSave() does not include it, so a
    // save can still be refused while canSave() is true.
    if (problem.isEmpty())
        problem = config().storageProblem();
    if (!problem.isEmpty())
        return TaskEditorSaveOutcome::refuse(problem);
    return TaskEditorSaveOutcome::accept(currentValues());
}

} // namespace kto
