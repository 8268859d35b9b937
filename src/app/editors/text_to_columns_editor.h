#pragma once

#include "editors/task_editor_frame.h"
#include "editors/text_to_columns_editor_model.h"

class QLabel;
class QLineEdit;

namespace kto {

class TaskEditorSession;

// The Text to Columns editor: the source field, suffix, column count and delimiter, with a preview of the
// new column names.
class TextToColumnsEditor : public TaskEditorView {
    Q_OBJECT
public:
    TextToColumnsEditor(TextToColumnsEditorModel model, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    TextToColumnsEditorModel &model() { return model_; }
    void refresh();

private:
    TextToColumnsEditorModel model_;
    QWidget *customRow_;
    QLabel *preview_;
    QLabel *message_;
};

void showTextToColumnsEditor(TaskEditorSession &session);

} // namespace kto
