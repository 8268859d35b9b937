#pragma once

#include "editors/find_replace_editor_model.h"
#include "editors/task_editor_frame.h"

class QVBoxLayout;

namespace kto {

class TaskEditorSession;

// The Find and Replace editor: which input is F and which is R, the fields matched, the match options and
// the replace or append target.
class FindReplaceEditor : public TaskEditorView {
    Q_OBJECT
public:
    FindReplaceEditor(FindReplaceEditorModel model, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    FindReplaceEditorModel &model() { return model_; }
    void rebuild();

private:
    void changedByUser();

    FindReplaceEditorModel model_;
    QVBoxLayout *column_;
    QWidget *body_ = nullptr;
    bool advancedOpen_ = false;
};

void showFindReplaceEditor(TaskEditorSession &session);

} // namespace kto
