/*
 * Declares the crosstab editor view, which keeps its model by value and redraws its lists from it.
 */
#pragma once

#include "editors/crosstab_editor_model.h"
#include "editors/task_editor_frame.h"

class QListWidget;

namespace kto {

class FieldPairLists;
class TaskEditorSession;

class CrosstabEditor : public TaskEditorView {
    Q_OBJECT
public:
    CrosstabEditor(CrosstabEditorModel model, const QString &taskName, bool embedded, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }

private:
    void sync();
    void rebuildValues();

    CrosstabEditorModel model_;
    FieldPairLists *rows_;
    FieldPairLists *column_;
    // Null unless the model is in subtotal mode.
    FieldPairLists *subtotals_ = nullptr;
    // This and values_ are set together or not at all, so testing values_ covers both.
    QListWidget *valueSource_ = nullptr;
    QListWidget *values_ = nullptr;
};

void showCrosstabEditor(TaskEditorSession &session);

} // namespace kto
