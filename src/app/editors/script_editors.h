#pragma once

#include "editors/field_variable_f2_scope.h"
#include "editors/script_editor_models.h"
#include "editors/task_editor_frame.h"
#include "model/task/task_scalar_variable.h"

class QComboBox;
class QLabel;
class QStackedLayout;

namespace kto {

class DuckDbManager;
class TaskEditorSession;

// The script the Do SCRIPT task runs, chosen from the project's scripts.
class DoScriptEditor : public TaskEditorView {
    Q_OBJECT
public:
    explicit DoScriptEditor(DoScriptEditorModel model, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    DoScriptEditorModel &model() { return model_; }
    // Redraws after the model's list changed.
    void refresh();

private:
    DoScriptEditorModel model_;
    QLabel *message_;
    QLabel *loading_;
    QLabel *empty_;
    QComboBox *choice_;
};

// The flow the Do Flow task runs; the list loads from the project off the UI thread.
class DoFlowEditor : public TaskEditorView {
    Q_OBJECT
public:
    explicit DoFlowEditor(DoFlowEditorModel model, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    void load(DuckDbManager &manager);
    bool isLoading() const { return model_.loading(); }

private:
    void refresh();

    DoFlowEditorModel model_;
    QLabel *message_;
    QLabel *loading_;
    QComboBox *choice_;
};

class ExternalScriptEditor : public TaskEditorView {
    Q_OBJECT
public:
    ExternalScriptEditor(ExternalScriptEditorModel model, const QList<TaskScalarVariable> &variables,
                         const FieldVariablePickerProject &project = {}, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }

private:
    ExternalScriptEditorModel model_;
};

void showDoScriptEditor(TaskEditorSession &session);
void showDoFlowEditor(TaskEditorSession &session);
void showExternalScriptEditor(TaskEditorSession &session);

} // namespace kto
