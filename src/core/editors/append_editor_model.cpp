/*
 * Turns the stored configuration text and the live input connections into ordered, labelled rows,
 * and formats the row ids and the source-table flag back into configuration text on save.
 */
#include "editors/append_editor_model.h"

#include "model/codecs/append_input_resolution.h"
#include "model/task/raruzaziz_task.h"

namespace kto {

AppendEditorModel::AppendEditorModel(QString taskName, const QString &configText, const QStringList &inputConnectionIds,
                                     const QList<RaruzazizTask> &tasks)
    : taskName_(std::move(taskName)) {
    // Read the way the run reads it, so the order shown is the order appended.
    const AppendInputResolution resolved = resolveAppendInputs(configText, inputConnectionIds);
    includeSourceTable_ = resolved.includeSourceTable;
    for (const QString &id : resolved.inputTaskIds) {
        // An id that matches no task still gets a row, so saving does not drop that connection.
        QString label = QStringLiteral("Unknown Task");
        for (const RaruzazizTask &task : tasks)
            if (task.id == id) {
                label = task.outputTableName.isEmpty() ? task.name : task.outputTableName;
                break;
            }
        rows_.append({id, label});
    }
}

void AppendEditorModel::reorder(int from, int to) {
    if (from < 0 || from >= rows_.size())
        return;
    // The target counts gaps with the row still in place, so a move down is one less: with rows A,
    // B, C, from 0 to 2 becomes move(0, 1) and gives B, A, C.
    if (from < to)
        --to;
    rows_.move(from, std::clamp(to, 0, int(rows_.size()) - 1));
}

TaskEditResult AppendEditorModel::currentValues() const {
    QStringList ids;
    for (const Row &row : rows_)
        ids.append(row.taskId);
    return {.title = taskName_.trimmed(), .configuration = formatAppendInputData(ids, includeSourceTable_)};
}

TaskEditorSaveOutcome AppendEditorModel::save() const { return TaskEditorSaveOutcome::accept(currentValues()); }

} // namespace kto
