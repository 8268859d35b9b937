#pragma once

#include "editors/task_editor_model.h"

namespace kto {

class RaruzazizTask;

// The Append editor: the connected upstream tables in append order and the source-table flag. Tables
// are only reordered here; the list is the task's live connections.
class AppendEditorModel : public TaskEditorModel {
public:
    struct Row {
        QString taskId;
        QString label; // the table's output name, the task's name, or "Unknown Task"
    };
    AppendEditorModel(QString taskName, const QString &configText, const QStringList &inputConnectionIds,
                      const QList<RaruzazizTask> &tasks);

    const QList<Row> &rows() const { return rows_; }
    bool includeSourceTable() const { return includeSourceTable_; }
    void setIncludeSourceTable(bool on) { includeSourceTable_ = on; }
    // A drop below the old place lands one higher.
    void reorder(int from, int to);

    TaskEditResult currentValues() const override;
    // Never refused.
    TaskEditorSaveOutcome save() const override;

private:
    QString taskName_;
    QList<Row> rows_;
    bool includeSourceTable_ = false;
};

} // namespace kto
