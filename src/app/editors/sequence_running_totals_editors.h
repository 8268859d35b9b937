#pragma once

#include "editors/running_totals_editor_model.h"
#include "editors/sequence_editor_model.h"
#include "editors/task_editor_frame.h"

class QCheckBox;
class QLineEdit;

namespace kto {

class AnalysisFieldChooser;
class TaskEditorSession;

// The Sequence editor: the numeric fields checked for gaps, in order, and the error limit.
class SequenceEditor : public TaskEditorView {
    Q_OBJECT
public:
    SequenceEditor(SequenceEditorModel model, bool embedded, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    SequenceEditorModel &model() { return model_; }
    void refresh();

private:
    SequenceEditorModel model_;
    AnalysisFieldChooser *chooser_;
    QLineEdit *limit_;
    QWidget *warning_;
};

// The Running Totals editor: the fields totalled, the break fields and the pre-sort order.
class RunningTotalsEditor : public TaskEditorView {
    Q_OBJECT
public:
    RunningTotalsEditor(RunningTotalsEditorModel model, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    RunningTotalsEditorModel &model() { return model_; }
    void refresh();

private:
    RunningTotalsEditorModel model_;
    AnalysisFieldChooser *totals_;
    AnalysisFieldChooser *breaks_;
    AnalysisFieldChooser *sort_;
    QWidget *sortSection_;
};

void showSequenceEditor(TaskEditorSession &session);
void showRunningTotalsEditor(TaskEditorSession &session);

} // namespace kto
