#pragma once

#include "editors/task_editor_frame.h"
#include "editors/unpivot_editor_model.h"

class QLabel;

namespace kto {

class AnalysisFieldChooser;
class TaskEditorSession;

// The Unpivot editor: the detail and unpivot fields, the two new columns and the options.
class UnpivotEditor : public TaskEditorView {
    Q_OBJECT
public:
    UnpivotEditor(UnpivotEditorModel model, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    UnpivotEditorModel &model() { return model_; }
    void refresh();

private:
    UnpivotEditorModel model_;
    AnalysisFieldChooser *detail_;
    AnalysisFieldChooser *unpivot_;
    QWidget *mixed_;
    QLabel *valueHint_;
    QLabel *message_;
};

void showUnpivotEditor(TaskEditorSession &session);

} // namespace kto
