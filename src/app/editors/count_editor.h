/*
 * Declares the count editor view, a thin shell around a model that holds the filter expression.
 */
#pragma once

#include "editors/count_editor_model.h"
#include "editors/task_editor_frame.h"
#include "model/task/acl_field.h"
#include "model/task/task_scalar_variable.h"

namespace kto {

class DuckDbManager;

class TaskEditorSession;

class CountEditor : public TaskEditorView {
    Q_OBJECT
public:
    // Project path and database are optional; the constructor doesn't use them itself but passes
    // them to the filter field's picker.
    CountEditor(CountEditorModel model, const QList<AclField> &fields, const QList<TaskScalarVariable> &variables,
                bool aclMode, bool embedded, const QString &projectPath = {}, DuckDbManager *database = nullptr,
                QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    const CountEditorModel &model() const { return model_; }

private:
    CountEditorModel model_;
};

void showCountEditor(TaskEditorSession &session);

} // namespace kto
