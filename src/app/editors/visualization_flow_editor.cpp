/*
 * Opens the chart dialog for a flow task and stores the outcome as the task's configuration. The
 * task and the flow's other tasks determine the source table, the expected fields and whether the
 * data is outdated; these go into the dialog's options. Once the dialog returns a record, it is
 * turned into configuration text and saved through the session.
 */
#include "editors/visualization_flow_editor.h"

#include "builder/builder_controller.h"
#include "charts/visualization_editor.h"
#include "editors/task_edit_apply.h"
#include "editors/task_editor_dialogs.h"
#include "editors/visualization_flow_editor_model.h"
#include "visualization/visualization_record.h"

namespace kto {

// Expects the session to have a current task on entry.
void showVisualizationFlowEditor(TaskEditorSession &session) {
    const RaruzazizTask &task = *session.task();
    // Title and input text are copied because they are needed after the dialog, when the task
    // reference may no longer be valid.
    const QString title = task.name;
    const QString inputData = task.inputData;
    const QString source = VisualizationFlowEditorModel::sourceTableName(task, session.controller().flow().tasks);
    VisualizationEditor::Options options;
    options.projectPath = session.projectDatabasePath();
    // Without an upstream table the source still reads as the one the task will get, and stays locked.
    options.sourceTableName = source.isEmpty() ? QStringLiteral("(upstream table)") : source;
    // Stays empty when there is no upstream table, unlike the name above, which then holds display
    // text.
    options.sourceTableId = source;
    options.existing = VisualizationFlowEditorModel::prefill(inputData, source);
    options.lockSource = true;
    options.expectedFields = VisualizationFlowEditorModel::expectedFields(task, session.controller().flow().tasks);
    options.taskVisualizationName = title;
    options.taskVariables = task.scalarVariables;
    // An empty source skips the lookup, and a lookup that throws counts as a missing table, so the
    // dialog still opens.
    bool sourceExists = false;
    try {
        sourceExists = !source.isEmpty() && VisualizationRepository::tableExists(session.manager(), source);
    } catch (const std::exception &) {
        sourceExists = false;
    }
    options.dataOutdated =
        VisualizationFlowEditorModel::sourceDataOutdated(task, session.controller().flow().tasks, sourceExists);
    options.offerUpdate = session.showsUpdateFieldFlow();
    // Both actions hold the session by reference, so it must outlive the dialog.
    options.deleteAction = [&session](QDialog *dialog) { session.requestDelete(dialog); };
    options.updateFieldFlowAction = [&session](QDialog *dialog) { session.requestUpdateFieldFlow(dialog); };
    const std::optional<VisualizationRecord> saved =
        VisualizationEditor::showDialog(session.page(), session.manager(), std::move(options));
    // No record means nothing to save. The task is looked up again because the dialog offers
    // deletion, after which there may be no task to save into.
    if (!saved || !session.task())
        return;
    TaskEditResult result;
    result.title = title;
    result.configuration = VisualizationFlowEditorModel::configurationText(inputData, *saved, title, source);
    session.save(result);
}

} // namespace kto
