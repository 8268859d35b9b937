#pragma once

#include "editors/task_editor_model.h"
#include "model/task/acl_field.h"

namespace kto {

// The Extract Data editor: a filter expression, an optional first-N limit, an optional ordered field
// selection and the output destination. The filter, the limit and the destination marks travel together
// in the task's filter text; the selection in the configuration; the output table name apart.
class ExtractDataEditorModel : public TaskEditorModel {
public:
    struct Inputs {
        QString taskName;
        QString storedFilter;
        QString storedSelection; // field names joined by ","
        QString storedOutputTable;
        FieldList inputFields;
        bool quindleMode = true;
        bool showOutputTableSection = true;
    };
    explicit ExtractDataEditorModel(Inputs inputs);

    const FieldList &inputFields() const { return inputs_.inputFields; }
    bool quindleMode() const { return inputs_.quindleMode; }
    bool showsOutputTableSection() const { return inputs_.showOutputTableSection; }
    const QString &taskName() const { return inputs_.taskName; }

    const QString &expression() const { return expression_; }
    void setExpression(const QString &text) { expression_ = text; }

    bool allRecords() const { return allRecords_; }
    void setAllRecords(bool on) { allRecords_ = on; }
    const QString &firstCount() const { return firstCount_; }
    void setFirstCount(const QString &text) { firstCount_ = text; }

    bool allFields() const { return allFields_; }
    // On empties the selection; off starts from an empty one.
    void setAllFields(bool on);
    const QStringList &selection() const { return selection_; }
    // The input fields not selected, in input order.
    FieldList availableFields() const;
    // Appends the field unless it is selected already.
    void addField(const QString &name);
    void removeField(const QString &name);
    void selectAll();
    void deselectAll();
    // A row dragged from one position to another; a drop below its old place lands one higher.
    void moveField(int from, int to);
    // The type of the input field of that name, "Unknown" when it is no longer an input.
    QString fieldType(const QString &name) const;

    bool autoNumber() const { return autoNumber_; }
    void setAutoNumber(bool on);
    bool append() const { return append_; }
    // Choosing Append turns auto-numbering off; it is unavailable while a temporary view is chosen.
    void setAppend(bool on);
    bool tempView() const { return tempView_; }
    // On switches Append off.
    void setTempView(bool on);
    const QString &outputTableName() const { return outputTableName_; }
    void setOutputTableName(const QString &text) { outputTableName_ = text; }

    // The filter text as stored: the trimmed expression, the first-N token, then the destination marks
    // (Korvel mode only).
    QString filterText() const;
    QString selectionText() const;
    // Empty when the table is named after the task.
    QString resolvedOutputTableName() const;

    TaskEditResult currentValues() const override;
    // Refused when a custom output table name is needed and empty.
    TaskEditorSaveOutcome save() const override;
    // "name", "filter", "selectedFields" (a list) and "useFieldSelection" (a flag).
    QVariantMap captureForViewTables() const override;

private:
    Inputs inputs_;
    QString expression_;
    QString firstCount_ = QStringLiteral("100");
    QString outputTableName_;
    QStringList selection_;
    bool allRecords_ = true;
    bool allFields_ = true;
    bool autoNumber_ = true;
    bool append_ = false;
    bool tempView_ = false;
};

} // namespace kto
