/*
 * Declares the form for a PNG export and the function that opens it for a session's task.
 */
#pragma once

#include "editors/export_png_editor_model.h"
#include "editors/field_variable_f2_scope.h"
#include "editors/task_editor_frame.h"
#include "model/task/acl_field.h"
#include "model/task/task_scalar_variable.h"

namespace kto {

class TaskEditorSession;

class ExportPngEditor : public TaskEditorView {
    Q_OBJECT
public:
    ExportPngEditor(ExportPngEditorModel model, const QList<AclField> &fields,
                    const QList<TaskScalarVariable> &variables, const FieldVariablePickerProject &project = {},
                    QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }

private:
    // The only state kept after construction; the reference from editorModel() is valid only as
    // long as this widget lives.
    ExportPngEditorModel model_;
};

void showExportPngEditor(TaskEditorSession &session);

} // namespace kto
