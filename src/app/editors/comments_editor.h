/*
 * Declares the comment editor view, which holds its model by value, so the references it hands out
 * last only as long as the view.
 */
#pragma once

#include "editors/comments_editor_model.h"
#include "editors/field_variable_f2_scope.h"
#include "editors/task_editor_frame.h"
#include "model/task/acl_field.h"
#include "model/task/task_scalar_variable.h"

class QCheckBox;
class QPlainTextEdit;

namespace kto {

class TaskEditorSession;

class CommentsEditor : public TaskEditorView {
    Q_OBJECT
public:
    CommentsEditor(CommentsEditorModel model, const QList<AclField> &fields, const QList<TaskScalarVariable> &variables,
                   bool embedded, const FieldVariablePickerProject &project = {}, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    const CommentsEditorModel &model() const { return model_; }

private:
    CommentsEditorModel model_;
    QPlainTextEdit *text_;
    // Decided once, in the constructor; later edits to the text change its tick but never create
    // or remove it.
    QCheckBox *passThrough_ = nullptr; // only for a stand-in of an imported workflow's tool
};

void showCommentsEditor(TaskEditorSession &session);

} // namespace kto
