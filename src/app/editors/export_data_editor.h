/*
 * Declares a task editor view that holds its own export model and gives it out by const reference,
 * and a function that takes a session. The variables and the picker project are members too, so
 * they are still there when options are built after the constructor has returned.
 */
#pragma once

#include "editors/export_data_editor_model.h"
#include "editors/field_variable_f2_scope.h"
#include "editors/task_editor_frame.h"
#include "model/task/task_scalar_variable.h"

class QVBoxLayout;

namespace kto {

class TaskEditorSession;

// The format choice and, below it, the options of the chosen format, built anew on every switch.
class ExportDataEditor : public TaskEditorView {
    Q_OBJECT
public:
    ExportDataEditor(ExportDataEditorModel model, const QString &typeName, const QString &taskName,
                     const QList<TaskScalarVariable> &variables, bool embedded,
                     const FieldVariablePickerProject &project = {}, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    const ExportDataEditorModel &model() const { return model_; }

private:
    void buildOptions();

    ExportDataEditorModel model_;
    QList<TaskScalarVariable> variables_;
    FieldVariablePickerProject project_;
    QVBoxLayout *optionsArea_;
    // Starts as null, so code that replaces the options must allow for nothing being there yet.
    QWidget *options_ = nullptr;
};

void showExportDataEditor(TaskEditorSession &session);

} // namespace kto
