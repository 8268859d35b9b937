/*
 * Declares a form that edits the Benford analysis model it holds, and the function that opens it
 * for a session's task.
 */
#pragma once

#include "editors/benford_analysis_editor_model.h"
#include "editors/field_variable_f2_scope.h"
#include "editors/task_editor_frame.h"
#include "model/task/task_scalar_variable.h"

namespace kto {

class TaskEditorSession;

class BenfordAnalysisEditor : public TaskEditorView {
    Q_OBJECT
public:
    // embedded drops the output table section, whatever the model asks for.
    BenfordAnalysisEditor(BenfordAnalysisEditorModel model, const QList<TaskScalarVariable> &variables, bool embedded,
                          const FieldVariablePickerProject &project = {}, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }

private:
    BenfordAnalysisEditorModel model_;
};

void showBenfordAnalysisEditor(TaskEditorSession &session);

} // namespace kto
