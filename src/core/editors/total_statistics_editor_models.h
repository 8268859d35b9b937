#pragma once

#include "editors/task_editor_model.h"
#include "model/task/raruzaziz_task.h"

namespace kto {

// The Total editor without its widgets: the numeric fields to total, in order, and the filter.
class TotalEditorModel : public TaskEditorModel {
public:
    TotalEditorModel(QString title, const QString &configText, QString filter, const FieldList &inputFields);

    const FieldList &numericFields() const { return numeric_; }
    const QStringList &selectedFields() const { return selected_; }
    // The numeric field's type, or "Unknown" for a stored name no numeric field has.
    QString selectedFieldType(const QString &name) const;
    bool isSelected(const QString &name) const { return selected_.contains(name); }
    void addField(const QString &name);
    void removeField(int index);
    void reorderFields(int from, int to);

    QString filter;

    QString configurationText() const { return selected_.join(QLatin1Char(',')); }
    TaskEditResult currentValues() const override;
    TaskEditorSaveOutcome save() const override;
    QVariantMap captureForViewTables() const override;

private:
    QString title_;
    FieldList numeric_;
    QStringList selected_;
};

// The Statistics editor without its widgets: the one numeric field to analyse, the filter and the preview
// of what the task creates.
class StatisticsEditorModel : public TaskEditorModel {
public:
    StatisticsEditorModel(QString title, const QString &configText, QString filter, const FieldList &inputFields,
                          bool aclMode, bool qualifyVariables = true);

    const FieldList &numericFields() const { return numeric_; }
    const QString &selectedField() const { return selected_; }
    void chooseField(const QString &name) { selected_ = name; }
    bool aclMode() const { return aclMode_; }

    QString filter;

    QString previewTitle() const;
    // One line per variable or statistic the task creates.
    QStringList previewLines() const;
    bool canSave() const override { return !numeric_.isEmpty() && !selected_.trimmed().isEmpty(); }
    TaskEditResult currentValues() const override;
    TaskEditorSaveOutcome save() const override;
    QVariantMap captureForViewTables() const override;

private:
    QString taskKey() const;

    QString title_;
    FieldList numeric_;
    QString selected_;
    bool aclMode_;
    bool qualify_;
};

} // namespace kto
