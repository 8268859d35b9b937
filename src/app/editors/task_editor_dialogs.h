#pragma once

// The app half of the editor registry (editors/task_editor_registry.h says how to add an editor): the
// session an editor dialog works with, the one switch from an editor to its dialog, and the frame every
// editor dialog shares.

#include "editors/task_editor_registry.h"
#include "model/flow/flow_notice_view.h"
#include "model/task/raruzaziz_task.h"

#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace kto {

class BuilderController;
class DuckDbManager;
class AclField;
class RaruzazizTask;
struct FieldVariablePickerProject;
struct TaskEditResult;
struct TaskEditorFrameOptions;

// One opening of a task's editor: the task (by id, so a save reaches the task that is on the canvas
// now), the page's controller and the values derived for the editors.
class TaskEditorSession {
public:
    TaskEditorSession(BuilderController &controller, DuckDbManager &manager, QWidget *page, QString taskId,
                      const TaskEditorEntry &entry);
    // A session may stand for a task that is on no canvas (a run straight on a table): it overrides these.
    virtual ~TaskEditorSession() = default;

    BuilderController &controller() { return controller_; }
    DuckDbManager &manager() { return manager_; }
    QWidget *page() const { return page_; }
    const QString &taskId() const { return taskId_; }
    const TaskEditorEntry &entry() const { return entry_; }
    // The live task; none once it is gone.
    virtual const RaruzazizTask *task() const;
    AppMode mode() const;
    // The Korvel project file, trimmed, in the Korvel mode only; empty otherwise.
    QString projectDatabasePath() const;
    // What an editor's F2 picker reads the session variables from: blank outside the Korvel mode.
    FieldVariablePickerProject pickerProject();
    QString aclProjectPath() const;
    virtual bool showsUpdateFieldFlow() const;
    // The task's input fields are not those its input gives now (a change upstream waits for Update Field
    // Flow): the editor is shown the fields given now, and its Save takes them in.
    bool showsCurrentInput() const { return currentInput_.has_value(); }
    // A task on no canvas has nothing to delete, and its Save may do more than store (a run).
    virtual bool offersDelete() const { return true; }
    virtual QString saveButtonText() const { return QStringLiteral("Save"); }
    // The table the task reads, for editors that sample its values: the upstream task's; empty when unknown.
    virtual QString sourceTableName() const;
    // Every project table the task's fields come from: those its upstream tasks open, read or write, all the
    // way up.
    QStringList feedingTableNames() const;

    // Reconciles a task's input fields with what its sources now deliver (the page's Update Field Flow
    // dialog); it calls onFieldsUpdated once the user applied new fields.
    using UpdateFieldFlowLauncher =
        std::function<void(QWidget *page, const QString &taskId, const std::function<void()> &onFieldsUpdated)>;
    static void setUpdateFieldFlowLauncher(UpdateFieldFlowLauncher launcher);
    // The editor's "Update Field Flow": once new fields are applied the editor's dialog closes and the
    // task's editor opens again with them. Says so plainly while the page offers no such dialog.
    virtual void requestUpdateFieldFlow(QDialog *dialog);

    // The editor's Save: applied through the controller as one undo step. A refusal (empty when the save
    // went through) keeps the editor open with the text shown, so nothing typed is lost.
    virtual QString save(const TaskEditResult &result);
    // The print report reader finishing inside the Import Data editor: stored at once, one undo step.
    virtual void applyPrintReport(const QString &tableName, const QStringList &columnNames, const QString &json);
    // The editor's Delete: asks first when the setting says so, then closes the dialog and removes the
    // task. False (the dialog stays) when the user cancels or the task is gone.
    virtual bool requestDelete(QDialog *dialog);
    void notice(const QString &text, NoticeTone tone, int seconds = 4);

private:
    BuilderController &controller_;
    DuckDbManager &manager_;
    QWidget *page_;
    QString taskId_;
    const TaskEditorEntry &entry_;
    std::optional<RaruzazizTask> currentInput_; // the task as its editor sees it, with its input's fields now
};

// Shows the editor as a modal dialog and returns when it has closed.
using TaskEditorOpener = void (*)(TaskEditorSession &session);

// The dialog of an editor; none while it has not landed (the details dialog then says so).
TaskEditorOpener taskEditorOpener(TaskEditorId editor);

// The shape of every editor dialog: within maxWidth and a fraction of the window's height, a 16 px
// margin, the header, then the content in a scrolling area, a line for the editor's refusals and the
// button row Delete, Update Field Flow (when the task's fields need attention) | Cancel Save.
struct TaskEditorFrame {
    QPushButton *deleteButton = nullptr;
    QPushButton *updateFieldFlowButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *saveButton = nullptr;
    QLabel *messageLabel = nullptr;
};
TaskEditorFrame buildTaskEditorFrame(QDialog &dialog, TaskEditorSession &session, const QString &title,
                                     QWidget *content, int maxWidth, double heightFraction);
TaskEditorFrame buildTaskEditorFrame(QDialog &dialog, TaskEditorSession &session, const QString &title,
                                     QWidget *content, const TaskEditorFrameOptions &options);
// The red Delete button with its icon.
QPushButton *taskEditorDeleteButton();
// A bordered 150 px scrolling list of fields, one line each: the name, then " (type, n decimals)" in small
// grey; "Ignore" fields struck through and faded when asked.
QListWidget *taskEditorFieldList(const QList<AclField> &fields, bool strikeIgnored);
// Delete, Cancel and Save wired to the session: Delete asks and closes, Cancel closes.
void connectTaskEditorDelete(QPushButton *button, QDialog &dialog, TaskEditorSession &session);

} // namespace kto
