#pragma once

#include "editors/flatten_file_editor_model.h"
#include "editors/task_editor_frame.h"

class QLabel;
class QListWidget;
class QToolButton;

namespace kto {

class AnalysisFieldChooser;
class TaskEditorSession;

// The Flatten File editor: the field to flatten, its delimiter and the other fields carried along.
class FlattenFileEditor : public TaskEditorView {
    Q_OBJECT
public:
    FlattenFileEditor(FlattenFileEditorModel model, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    FlattenFileEditorModel &model() { return model_; }
    void refresh();

private:
    FlattenFileEditorModel model_;
    QListWidget *fields_;
    QLabel *selected_;
    QLabel *textNote_;
    QToolButton *clear_;
    AnalysisFieldChooser *others_;
};

void showFlattenFileEditor(TaskEditorSession &session);

} // namespace kto
