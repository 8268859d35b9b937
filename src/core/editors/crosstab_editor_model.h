#pragma once

#include "editors/task_editor_model.h"
#include "model/codecs/crosstab_config.h"
#include "model/task/acl_field.h"

namespace kto {

// The Crosstab editor: row fields, one column field and the aggregated values (Korvel mode: a method
// and separator per value; ACL mode: summed numeric subtotal fields).
class CrosstabEditorModel : public TaskEditorModel {
public:
    CrosstabEditorModel(QString taskName, const QString &configText, FieldList inputFields, bool quindleMode);

    static bool isNumericType(const QString &type);
    static QString methodLabel(CrosstabAggMethod method);

    bool quindleMode() const { return quindle_; }
    const QStringList &rowFields() const { return rows_; }
    const QString &columnField() const { return column_; }
    const QList<CrosstabAggSpec> &values() const { return values_; }
    // Neither a row, the column nor a value field.
    FieldList availableFields() const;
    // Korvel values: neither a row nor the column (a field may be aggregated twice).
    FieldList availableValueFields() const;
    // ACL subtotals: the numeric fields that are available.
    FieldList availableSubtotalFields() const;
    QString fieldType(const QString &name) const;
    // The methods the value at the index is offered, in list order: Sum and Average only for a field not
    // known to be non-numeric, as in the Summarize editor (a method already held stays offered).
    QList<CrosstabAggMethod> methodsFor(int index) const;

    void addRow(const QString &name);
    void removeRow(int index);
    void moveRow(int from, int to);
    void setColumn(const QString &name);
    void clearColumn() { column_.clear(); }
    // Sum for a numeric field, Concat otherwise (always Sum in ACL mode), separator ",".
    void addValue(const QString &name);
    void removeValue(int index);
    void moveValue(int from, int to);
    void setValueMethod(int index, CrosstabAggMethod method);
    void setValueSeparator(int index, const QString &separator);

    QString configText() const;
    TaskEditResult currentValues() const override;
    // Never refused: empty parts are saved as they are.
    TaskEditorSaveOutcome save() const override;
    // "fieldConfig".
    QVariantMap captureForViewTables() const override;

private:
    QString taskName_;
    FieldList inputFields_;
    bool quindle_;
    QStringList rows_;
    QString column_;
    QList<CrosstabAggSpec> values_;
};

} // namespace kto
