#pragma once

#include "editors/append_editor_model.h"
#include "editors/task_editor_frame.h"

namespace kto {

class TaskEditorSession;

// The connected tables in append order (dragged into order) and the source-table flag.
class AppendEditor : public TaskEditorView {
    Q_OBJECT
public:
    explicit AppendEditor(AppendEditorModel model, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }

private:
    AppendEditorModel model_;
};

void showAppendEditor(TaskEditorSession &session);

} // namespace kto
