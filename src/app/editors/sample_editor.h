#pragma once

#include "editors/field_variable_f2_scope.h"
#include "editors/sample_editor_model.h"
#include "editors/task_editor_frame.h"

class QButtonGroup;
class QVBoxLayout;

namespace kto {

class TaskEditorSession;

// The Sample editor: the sampling mode chips and the parameters of the chosen mode.
class SampleEditor : public TaskEditorView {
    Q_OBJECT
public:
    // The number fields' F2 picker offers the input fields and the variables.
    SampleEditor(SampleEditorModel model, QList<TaskScalarVariable> variables,
                 const FieldVariablePickerProject &project = {}, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    SampleEditorModel &model() { return model_; }

private:
    void buildParameters();

    SampleEditorModel model_;
    QList<TaskScalarVariable> variables_;
    FieldVariablePickerProject project_;
    QButtonGroup *chips_;
    QWidget *parameters_ = nullptr;
    QVBoxLayout *parametersLayout_;
};

void showSampleEditor(TaskEditorSession &session);

} // namespace kto
