#pragma once

#include "editors/task_editor_model.h"
#include "model/task/raruzaziz_task.h"

#include <QMap>

namespace kto {

// The Running Totals editor without its widgets, with its configuration text
// «fields:A,B;break:C;presort:1;sort:C:asc,D:desc». The break fields always lead the sort order and cannot
// be removed or moved there.
class RunningTotalsEditorModel : public TaskEditorModel {
public:
    RunningTotalsEditorModel(QString title, const QString &configText, const FieldList &inputFields);

    const FieldList &numericFields() const { return numericFields_; }
    const FieldList &allFields() const { return allFields_; }
    // "Amount (Numeric | 2 decimals)"; a name no field has shows the type "Unknown".
    static QString fieldLabel(const FieldList &fields, const QString &name);

    const QStringList &totalFields() const { return totalFields_; }
    const QStringList &breakFields() const { return breakFields_; }
    const QStringList &sortFields() const { return sortFields_; }
    bool ascending(const QString &name) const { return directions_.value(name, true); }
    bool presort() const { return presort_; }
    bool isLockedSortRow(int index) const { return index >= 0 && index < breakFields_.size(); }
    // The fields of allFields that are not in the sort list.
    FieldList availableSortFields() const;

    void addField(const QString &name);
    void removeField(int index);
    void reorderField(int from, int to);
    void addBreakField(const QString &name);
    void removeBreakField(int index);
    // The sort order follows: the break fields lead it in their new order.
    void reorderBreakField(int from, int to);
    void addSortField(const QString &name);
    void removeSortField(int index);
    void reorderSortField(int from, int to);
    void toggleDirection(const QString &name);
    void setPresort(bool on) { presort_ = on; }

    QString configurationText() const;
    // Save never refuses.
    TaskEditResult currentValues() const override;
    TaskEditorSaveOutcome save() const override;

private:
    void syncSortFieldsWithBreakFields();

    QString title_;
    FieldList numericFields_;
    FieldList allFields_;
    QStringList totalFields_;
    QStringList breakFields_;
    QStringList sortFields_;
    QMap<QString, bool> directions_;
    bool presort_ = true;
};

} // namespace kto
