#pragma once

#include "editors/field_variable_f2_scope.h"
#include "editors/join_table_editor_model.h"
#include "editors/task_editor_frame.h"

#include <functional>
#include <optional>

class QVBoxLayout;

namespace kto {

class TaskEditorSession;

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

    // Manual table pick mode: reads one table's fields, off the user-interface thread (throws on failure).
    using FieldLoader = std::function<FieldList(const QString &table)>;
    // Starts the first load once the event loop runs; projectPath (when not blank) gives the output
    // name field its F2 variable picker.
    void setManualPick(FieldLoader loader, QString projectPath);
    // Loads both chosen tables' fields again (at opening, on Retry, after a table or side change).
    void reloadManualTables();
    // Manual mode's Cancel and Run: the editor's own buttons.
    std::function<void()> onManualCancel;
    std::function<void(const JoinManualRun &run)> onManualRun;
    // Draws the editor anew from the model (after every change but typing in a formula).
    void rebuild();

private:
    QWidget *buildManualTablePickHeader();
    QWidget *buildManualOutputName();
    QWidget *buildManualButtons();
    void runManual();
    QWidget *buildJoinTypeSelector();
    QWidget *buildConditionSection();
    QWidget *buildSide(int side);
    void changedByUser(bool redraw = true);

    JoinTableEditorModel model_;
    FieldVariableF2Scope::Options picker_;
    Confirm confirm_;
    QWidget *body_ = nullptr;
    QVBoxLayout *column_;
    FieldLoader manualLoader_;
    QString projectPath_;
    QString shownJoinCard_; // the card drawn as selected by the last rebuild
};

void showJoinTableEditor(TaskEditorSession &session);
// The table view's ad hoc join: the editor in manual table pick mode in a dialog of its own under the
// header "Join Table Task - View Tables"; the run it asks for, or none when cancelled.
std::optional<JoinManualRun> showJoinTableManualDialog(QWidget *parent, JoinTableEditor *editor);

} // namespace kto
