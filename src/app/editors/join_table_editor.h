#pragma once

#include "editors/field_variable_f2_scope.h"
#include "editors/join_table_editor_model.h"
#include "editors/task_editor_frame.h"

#include <functional>

class QVBoxLayout;

namespace kto {

class TaskEditorSession;

// The two overlapping circles of a join type card, the kept parts filled and the overlap striped.
class JoinTypeVennIcon : public QWidget {
public:
    JoinTypeVennIcon(JoinVennStyle style, int size, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    JoinVennStyle style_;
    int size_;
};

// The Join Table editor: the join type cards, the condition section (Korvel mode) or the key fields (ACL
// mode), and each side's output fields, with the control that switches the sides.
class JoinTableEditor : public TaskEditorView {
    Q_OBJECT
public:
    // Asks whether to switch to Basic mode, dropping what it cannot keep; the dialog by default.
    using Confirm = std::function<bool(QWidget *parent, const QString &question)>;

    // picker: the variables (and their form) F2 in a formula offers beside that side's fields.
    JoinTableEditor(JoinTableEditorModel model, FieldVariableF2Scope::Options picker, QWidget *parent = nullptr);
    const TaskEditorModel &editorModel() const override { return model_; }
    JoinTableEditorModel &model() { return model_; }
    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
    // Draws the editor anew from the model (after every change but typing in a formula).
    void rebuild();

private:
    QWidget *buildJoinTypeSelector();
    QWidget *buildConditionSection();
    QWidget *buildConditionRow(int index);
    QWidget *buildFuzzyPanel(int index);
    QWidget *buildSide(int side);
    QWidget *buildKeySelector(int side);
    void changedByUser(bool redraw = true);

    JoinTableEditorModel model_;
    FieldVariableF2Scope::Options picker_;
    Confirm confirm_;
    QWidget *body_ = nullptr;
    QWidget *fuzzyError_ = nullptr;
    QVBoxLayout *column_;
};

void showJoinTableEditor(TaskEditorSession &session);
// The help on the fuzzy match methods offered for new conditions; returns when it is closed.
void showFuzzyMatchMethodHelpDialog(QWidget *parent);

} // namespace kto
