#pragma once

#include "editors/task_editor_model.h"
#include "model/task/raruzaziz_task.h"

namespace kto {

// The Flatten File editor without its widgets and its configuration text
// «field to flatten|other fields|delimiter|text qualifier».
class FlattenFileEditorModel : public TaskEditorModel {
public:
    FlattenFileEditorModel(QString title, const QString &configText, FieldList inputFields);

    const FieldList &inputFields() const { return inputFields_; }
    const QString &fieldToFlatten() const { return field_; }
    void chooseField(const QString &name) { field_ = name; }
    void clearField() { field_.clear(); }
    const QStringList &otherFields() const { return others_; }
    // The input fields that are neither the field to flatten nor already other fields.
    FieldList availableOtherFields() const;
    // The input field's type, or "Unknown".
    QString fieldType(const QString &name) const;
    // The field to flatten is an input field that holds no text (a number, a date): the run splits the
    // text form of its values, and the editor says so.
    bool splitsTextFormOfField() const;
    void addOther(const QString &name);
    void removeOther(int index);
    void reorderOthers(int from, int to);

    // As typed; only the first character is stored ("," when empty).
    QString delimiterText;
    QString qualifierText;

    QString configurationText() const;
    TaskEditResult currentValues() const override;
    // A "|" as delimiter or in a name, or a "," in a name, would shift the stored parts when they are read
    // back, so Save refuses them.
    TaskEditorSaveOutcome save() const override;

private:
    QString title_;
    FieldList inputFields_;
    QString field_;
    QStringList others_;
};

} // namespace kto
