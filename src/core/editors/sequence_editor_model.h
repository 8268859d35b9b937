#pragma once

#include "editors/task_editor_model.h"
#include "model/task/raruzaziz_task.h"

namespace kto {

// The Sequence editor without its widgets: the chosen numeric fields in order, the error limit and the
// configuration text «fields|true|limit» or «fields|false».
class SequenceEditorModel : public TaskEditorModel {
public:
    // The embedded form of the table viewer starts empty whatever the text; the task's editor reads it
    // and drops fields that are not numeric inputs, counting them for its notice.
    SequenceEditorModel(QString title, const QString &configText, FieldList inputFields, bool readConfig = true);

    const FieldList &numericFields() const { return numericFields_; }
    // The numeric fields not chosen yet, in input order.
    FieldList availableFields() const;
    const QStringList &fields() const { return fields_; }
    QString fieldType(const QString &name) const;
    void addField(const QString &name);
    void removeField(int index);
    void reorderField(int from, int to);

    bool limitErrors() const { return limitErrors_; }
    void setLimitErrors(bool on) { limitErrors_ = on; }
    const QString &limitText() const { return limitText_; }
    void setLimitText(const QString &text) { limitText_ = text; }

    int removedCount() const { return removedCount_; }
    // "Removed 2 non-numeric field(s) ..." or empty.
    QString removedNotice() const;

    QString configurationText() const;
    // Both generators read the limit as a whole number and fall back to 100 for anything else, so other
    // text is refused rather than run with a limit the user did not ask for.
    QString validationProblem() const;
    TaskEditResult currentValues() const override;
    TaskEditorSaveOutcome save() const override;
    QVariantMap captureForViewTables() const override;

private:
    QString title_;
    FieldList inputFields_;
    FieldList numericFields_;
    QStringList fields_;
    bool limitErrors_ = true;
    QString limitText_ = QStringLiteral("100");
    int removedCount_ = 0;
};

} // namespace kto
