#pragma once

#include "editors/task_editor_model.h"
#include "model/codecs/unique_config.h"
#include "model/task/raruzaziz_task.h"

namespace kto {

// The Unique editor without its widgets: the key fields in order and which rows the task outputs.
class UniqueEditorModel : public TaskEditorModel {
public:
    UniqueEditorModel(QString title, const QString &configText, FieldList inputFields);

    const QStringList &keyFields() const { return keys_; }
    UniqueMode mode() const { return mode_; }
    // The input fields that are not key fields, in input order.
    FieldList availableFields() const;
    QString fieldType(const QString &name) const;
    bool isComplete() const { return !keys_.isEmpty(); }

    void addKey(const QString &name);
    void removeKey(int index);
    void reorderKeys(int from, int to);
    void chooseMode(UniqueMode mode) { mode_ = mode; }

    TaskEditResult currentValues() const override;
    // Save stays greyed out until a key field is chosen.
    bool canSave() const override { return isComplete(); }
    // Refuses without a key field, and a key name the text cannot keep.
    TaskEditorSaveOutcome save() const override;

private:
    QString title_;
    FieldList inputFields_;
    QStringList keys_;
    UniqueMode mode_;
    bool inputOrder_ = false; // kept as the task has it; the editor does not offer it
};

} // namespace kto
