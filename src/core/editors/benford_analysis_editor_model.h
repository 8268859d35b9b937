#pragma once

#include "editors/task_editor_model.h"
#include "model/task/acl_field.h"

namespace kto {

// The Benford Analysis editor: one numeric field, the number of leading digits (1 to 3) and, in Korvel
// mode, the output table name.
class BenfordAnalysisEditorModel : public TaskEditorModel {
public:
    struct Inputs {
        QString taskName;
        QString configText; // "field|count"
        QString storedOutputTable;
        FieldList inputFields;
        bool showOutputTableSection = true; // Korvel mode
    };
    explicit BenfordAnalysisEditorModel(Inputs inputs);

    // Whether the analysis can read the field's type as a number.
    static bool isNumericType(const QString &type);

    const FieldList &numericFields() const { return numeric_; }
    const QString &selectedField() const { return selected_; }
    void selectField(const QString &name);
    int digitCount() const { return digits_; }
    void setDigitCount(int count);
    // "NULL, zero, and negative values are excluded. ..." for the count.
    QString digitNote() const;
    bool showsOutputTableSection() const { return inputs_.showOutputTableSection; }
    bool autoNumber() const { return autoNumber_; }
    void setAutoNumber(bool on) { autoNumber_ = on; }
    const QString &outputTableName() const { return outputTableName_; }
    void setOutputTableName(const QString &text) { outputTableName_ = text; }
    const QString &taskName() const { return inputs_.taskName; }
    // Save is offered only with a field chosen.
    bool canSave() const override { return !selected_.trimmed().isEmpty(); }
    QString resolvedOutputTableName() const;

    TaskEditResult currentValues() const override;
    TaskEditorSaveOutcome save() const override;
    // "fieldName", "leadingDigitCount" and "outputTableName".
    QVariantMap captureForViewTables() const override;

private:
    Inputs inputs_;
    FieldList numeric_;
    QString selected_;
    int digits_ = 1;
    bool autoNumber_ = true;
    QString outputTableName_;
};

} // namespace kto
