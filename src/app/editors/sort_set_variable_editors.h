#pragma once

#include "editors/field_variable_f2_scope.h"
#include "editors/set_variable_editor_model.h"
#include "editors/sort_data_editor_model.h"
#include "editors/task_editor_frame.h"

class QVBoxLayout;

namespace kto {

class AnalysisFieldChooser;
class TaskEditorSession;

// The Sort Data editor: the input fields and the ordered sort keys with their directions.
class SortDataEditor : public TaskEditorView {
    Q_OBJECT
public:
    // `noFieldsNote` stands in the empty field list, saying why none come in.
    SortDataEditor(SortDataEditorModel model, bool embedded, const QString &noFieldsNote = {},
                   QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    SortDataEditorModel &model() { return model_; }
    void refresh();

private:
    SortDataEditorModel model_;
    AnalysisFieldChooser *chooser_;
};

// The Set Variable editor: rows of a variable name and a value expression with the type last confirmed.
class SetVariableEditor : public TaskEditorView {
    Q_OBJECT
public:
    // picker: what F2 in a value field offers.
    SetVariableEditor(SetVariableEditorModel model, FieldVariableF2Scope::Options picker, bool embedded,
                      QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    SetVariableEditorModel &model() { return model_; }
    void rebuild();
    // Save's type probe asks the engine off the UI thread; Save shows "Checking…" meanwhile.
    void beforeSave(const std::function<void()> &proceed) override;
    QString busyText() const override;
    bool checking() const { return checking_; }

private:
    SetVariableEditorModel model_;
    FieldVariableF2Scope::Options picker_;
    bool checking_ = false;
    QVBoxLayout *rowsLayout_;
    QWidget *rows_ = nullptr;
};

void showSortDataEditor(TaskEditorSession &session);
void showSetVariableEditor(TaskEditorSession &session);

} // namespace kto
