#pragma once

#include "editors/task_editor_frame.h"
#include "editors/unique_editor_model.h"

namespace kto {

class AnalysisFieldChooser;
class TaskEditorSession;

// The Unique editor: the key fields that define a duplicate group and which rows the task outputs.
class UniqueEditor : public TaskEditorView {
    Q_OBJECT
public:
    UniqueEditor(UniqueEditorModel model, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    UniqueEditorModel &model() { return model_; }
    void refresh();

private:
    UniqueEditorModel model_;
    AnalysisFieldChooser *chooser_;
    QWidget *warning_;
};

void showUniqueEditor(TaskEditorSession &session);

} // namespace kto
