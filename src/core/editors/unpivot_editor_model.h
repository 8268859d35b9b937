#pragma once

#include "editors/task_editor_model.h"
#include "model/codecs/unpivot_config.h"
#include "model/task/raruzaziz_task.h"

namespace kto {

// The Unpivot editor without its widgets: the detail and unpivot lists, the two new column names and the
// two options. A field is in at most one of the lists.
class UnpivotEditorModel : public TaskEditorModel {
public:
    UnpivotEditorModel(QString title, const QString &configText, FieldList inputFields);

    const QStringList &detailFields() const { return detail_; }
    const QStringList &unpivotFields() const { return unpivot_; }
    QString attributeColumn;
    QString valueColumn;
    bool skipNulls = true;
    bool presort = true;

    // The input fields in neither list, in input order.
    FieldList availableFields() const;
    QString fieldType(const QString &name) const;
    void addDetail(const QString &name);
    void removeDetail(int index);
    void reorderDetail(int from, int to);
    void addUnpivot(const QString &name);
    void removeUnpivot(int index);
    void reorderUnpivot(int from, int to);

    bool hasMixedUnpivotTypes() const;
    QString inferredValueType() const;
    // The first missing piece, or empty when the configuration is complete.
    QString validationMessage() const;

    TaskEditResult currentValues() const override;
    // Greyed out while the validation message shows.
    bool canSave() const override { return validationMessage().isEmpty(); }
    TaskEditorSaveOutcome save() const override;

private:
    UnpivotConfig config() const;
    bool used(const QString &name) const { return detail_.contains(name) || unpivot_.contains(name); }

    QString title_;
    FieldList inputFields_;
    QStringList detail_;
    QStringList unpivot_;
};

} // namespace kto
