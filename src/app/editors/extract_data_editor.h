/*
 * Declares the extract form, which edits a model of its own, and the function that opens it for a
 * session's task. Two private steps redraw it from the model, one for the switches and what they
 * show or hide, one for the field lists.
 */
#pragma once

#include "editors/extract_data_editor_model.h"
#include "editors/task_editor_frame.h"
#include "model/task/task_scalar_variable.h"

class QListWidget;
class QVBoxLayout;

namespace kto {

class DuckDbManager;

class TaskEditorSession;

class ExtractDataEditor : public TaskEditorView {
    Q_OBJECT
public:
    // A project path (Korvel mode) gives the filter the rich formula field.
    ExtractDataEditor(ExtractDataEditorModel model, const QList<TaskScalarVariable> &variables, bool embedded,
                      const QString &projectPath = {}, DuckDbManager *database = nullptr, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    const ExtractDataEditorModel &model() const { return model_; }

private:
    void refresh();
    void refreshFieldLists();

    ExtractDataEditorModel model_;
    QList<TaskScalarVariable> variables_;
    // Set near the end of the constructor, since it captures widgets that are only locals there.
    std::function<void()> sync_;
    QListWidget *available_ = nullptr;
    QListWidget *chosen_ = nullptr;
};

void showExtractDataEditor(TaskEditorSession &session);

} // namespace kto
