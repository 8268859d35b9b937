#pragma once

// The frame every task editor shares: the view over an editor model, the dialog that asks before a close
// discards changes, and the one call that shows an editor as a modal dialog and stores its Save through
// the session.

#include "editors/task_editor_model.h"

#include <QDialog>
#include <QVariantMap>
#include <functional>

namespace kto {

class TaskEditorModel;
class TaskEditorSession;

// What the frame around an editor looks like; each editor sets its own figures.
struct TaskEditorFrameOptions {
    enum class Top { header, divider, none };
    int maxWidth = 600;
    double heightFraction = 0.8; // of the window's height
    int gap = 16;                // between the header and the body
    Top top = Top::header;
    bool scroll = true; // the body in a vertically scrolling area
    int minWidth = 0;   // a floor for the dialog's width (never above the maximum)
    // Opens at its greatest height and keeps it, for an editor whose content grows and shrinks while it
    // is edited: its buttons then never move under the pointer.
    bool steadyHeight = false;
};

// An editor's widget: a thin view over its model. Embedded (hosted by the View Tables runner) it is shown
// without the frame and its buttons; the runner reads the settings through captureForViewTables.
class TaskEditorView : public QWidget {
    Q_OBJECT
public:
    explicit TaskEditorView(bool embedded, QWidget *parent = nullptr);

    bool embedded() const { return embedded_; }
    virtual const TaskEditorModel &editorModel() const = 0;
    QVariantMap captureForViewTables() const;
    // Work the editor does before its model's Save (a check that runs off the user-interface thread);
    // proceed is called once it is done, and never after the view has gone.
    virtual void beforeSave(const std::function<void()> &proceed) { proceed(); }
    // While not empty, Save is disabled and reads this text instead.
    virtual QString busyText() const { return {}; }
    // Every text busyText can answer: the Save button is made wide enough for each from the start, so it
    // and the buttons beside it do not move when one is shown.
    virtual QStringList busyTexts() const { return {}; }

signals:
    // Any change the user made; the frame clears a refusal message on it.
    void changed();

private:
    bool embedded_;
};

// The modal editor dialog. Cancel, Escape and the window's close button ask before discarding unsaved
// changes; Save, Delete and Update Field Flow close it without asking.
class TaskEditorDialog : public QDialog {
    Q_OBJECT
public:
    explicit TaskEditorDialog(QWidget *parent = nullptr);

    void setUnsavedCheck(std::function<bool()> check) { unsaved_ = std::move(check); }
    // What the user changed and has not saved: the values a save would store, or the save's refusal. Update
    // Field Flow closes the dialog and must keep them.
    void setPendingEdit(std::function<TaskEditorSaveOutcome()> pending) { pending_ = std::move(pending); }
    bool hasUnsavedChanges() const { return unsaved_ && unsaved_(); }
    TaskEditorSaveOutcome pendingEdit() const { return pending_ ? pending_() : TaskEditorSaveOutcome{}; }
    // Closes without the question.
    void discard();
    void reject() override;

private:
    std::function<bool()> unsaved_;
    std::function<TaskEditorSaveOutcome()> pending_;
    bool discarding_ = false;
};

// Closes an editor dialog without asking about unsaved changes, whatever kind of dialog it is.
void closeTaskEditorDialog(QDialog *dialog);

// Shows the view in the frame as a modal dialog and returns when it has closed. Save runs the model's
// checks: a refusal is shown in the dialog, which stays open; accepted values go through the session's
// apply path and the dialog closes. The dialog takes ownership of the view.
void runTaskEditorDialog(TaskEditorSession &session, TaskEditorView *view, const TaskEditorFrameOptions &options,
                         const QString &objectName);

} // namespace kto
