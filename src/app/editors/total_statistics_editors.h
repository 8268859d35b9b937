#pragma once

#include "editors/field_variable_f2_scope.h"
#include "editors/task_editor_frame.h"
#include "editors/total_statistics_editor_models.h"

class QComboBox;
class QPushButton;

namespace kto {

class AnalysisFieldChooser;
class TaskEditorSession;

// The Total editor: the filter and the numeric fields to total, in order.
class TotalEditor : public TaskEditorView {
    Q_OBJECT
public:
    TotalEditor(TotalEditorModel model, FieldVariableF2Scope::Options picker, bool embedded, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    TotalEditorModel &model() { return model_; }
    void refresh();

private:
    TotalEditorModel model_;
    AnalysisFieldChooser *chooser_;
};

// The Statistics editor: the filter, the one numeric field and the preview of what the task creates.
class StatisticsEditor : public TaskEditorView {
    Q_OBJECT
public:
    StatisticsEditor(StatisticsEditorModel model, FieldVariableF2Scope::Options picker, bool embedded,
                     QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    StatisticsEditorModel &model() { return model_; }

private:
    StatisticsEditorModel model_;
};

void showTotalEditor(TaskEditorSession &session);
void showStatisticsEditor(TaskEditorSession &session);

} // namespace kto
