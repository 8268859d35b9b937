#pragma once

#include "editors/summarize_editor_model.h"
#include "editors/task_editor_frame.h"

class QCheckBox;
class QLabel;

namespace kto {

class AnalysisFieldChooser;
class TaskEditorSession;

// The Summarize editor: the fields to group by (a Datetime field by a date part), the aggregates (each
// with its method in the Korvel mode, plain subtotals in the ACL mode), other fields and pre-sorting.
class SummarizeEditor : public TaskEditorView {
    Q_OBJECT
public:
    SummarizeEditor(SummarizeEditorModel model, bool embedded, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    SummarizeEditorModel &model() { return model_; }
    // Draws every list anew from the model.
    void refresh();

private:
    void changedByUser();

    SummarizeEditorModel model_;
    AnalysisFieldChooser *groups_;
    AnalysisFieldChooser *values_;
    AnalysisFieldChooser *others_;
    QCheckBox *presort_;
    QWidget *notice_;
};

void showSummarizeEditor(TaskEditorSession &session);

} // namespace kto
