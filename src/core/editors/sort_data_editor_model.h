#pragma once

#include "editors/task_editor_model.h"
#include "model/codecs/sort_data_config.h"
#include "model/task/raruzaziz_task.h"

namespace kto {

// The Sort Data editor without its widgets: the sort keys in order, each a field and its direction.
class SortDataEditorModel : public TaskEditorModel {
public:
    SortDataEditorModel(QString title, const QString &configText, FieldList inputFields);

    const FieldList &inputFields() const { return inputFields_; }
    const QList<SortDataEntry> &entries() const { return entries_; }
    // The input field's type; empty for a name no input field has.
    QString fieldType(const QString &name) const;
    bool isSorted(const QString &name) const;
    static bool isAscending(const SortDataEntry &entry) { return entry.direction == QLatin1String("ASC"); }

    void addField(const QString &name);
    void removeEntry(int index);
    // "ASC" becomes "DESC"; any other word, a stored «desc» too, becomes "ASC".
    void toggleDirection(int index);
    void reorder(int from, int to);

    QString configurationText() const { return SortDataConfig(entries_).encode(); }
    TaskEditResult currentValues() const override;
    // Refuses a field name the text cannot keep (a "," or a blank would split it on reading).
    TaskEditorSaveOutcome save() const override;
    QVariantMap captureForViewTables() const override;

private:
    QString title_;
    FieldList inputFields_;
    QList<SortDataEntry> entries_;
};

} // namespace kto
