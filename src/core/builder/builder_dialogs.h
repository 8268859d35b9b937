#pragma once

#include "ai/ai_script_review.h"
#include "canvas/flow_group_topology.h"
#include "model/flow/workflow_validator.h"
#include "project/objects/project_object_ui.h"

#include <QString>
#include <functional>
#include <optional>

namespace kto {

class WalRecoveryPrompt;
struct ScriptFailureReport;

// What the loop settings dialog is opened with.
struct FlowGroupSettingsRequest {
    FlowGroupConfig group;
    QStringList columns;                // the upstream task's output fields, offered as the loop column
    std::optional<QString> driverTable; // the proposed driver table
    QList<FlowGroupAppendClearTarget> appendTargets;
    bool isNew = false;
};

enum class UnsavedChangesAnswer { save, discard, cancel };
// "save", "discard" or "cancel".
QString unsavedChangesAnswerText(UnsavedChangesAnswer answer);

// The questions the builder controller asks while it works. The page widget implements them with real
// dialogs; tests answer them. Every method is called on the controller's thread and returns the answer.
class BuilderDialogs {
public:
    virtual ~BuilderDialogs() = default;

    // "Unsaved Changes": "You have unsaved changes to your <item>. Do you want to save before <verb>?"
    // with "Cancel", "Don't Save" and "Save"; closing it otherwise counts as cancel.
    virtual UnsavedChangesAnswer askUnsavedChanges(const QString &item, const QString &leavingVerb) = 0;
    // The same where nothing can be saved (a read-only project): "Cancel" and "Don't Save" only, with `why`
    // ("the open ACL project is read-only (...)") said; never answers save. Cancel unless a page asks.
    virtual UnsavedChangesAnswer askUnsavedChangesWithoutSave(const QString & /*item*/, const QString & /*leavingVerb*/,
                                                              const QString & /*why*/) {
        return UnsavedChangesAnswer::cancel;
    }
    // "New Flow": the trimmed non-blank name, or none when cancelled.
    virtual std::optional<QString> askNewFlowName() = 0;
    // A name dialog such as "Save Workflow As": the trimmed non-blank name, or none when cancelled.
    virtual std::optional<QString> askName(const NamePrompt &prompt) = 0;
    // "Exit while running?" / "Close while running?": true for the stop button.
    virtual bool askStopWhileRunning(bool exiting) = 0;
    // "Task Execution Order".
    virtual void showExecutionOrder(const QList<ExecutionOrderRow> &rows) = 0;
    // A dialog with one "OK" button, such as "Cannot Run from Here".
    virtual void showMessage(const QString &title, const QString &text) = 0;
    // The failure dialog of a run's failing statement; shown without waiting.
    virtual void showRunFailure(const ScriptFailureReport &report);
    // "Delete <kind>" with Cancel and a red Delete: true only for Delete. Without a page nothing is deleted.
    virtual bool confirmDelete(const QString &title, const QString &question) { return false; }
    // The properties dialog of a flow or script; `save` stores the description and returns its error.
    virtual void editProperties(const ObjectProperties &,
                                const std::function<std::optional<QString>(const QString &)> &) {}
    // The inline visualization editor's own unsaved state, and its save (false when it did not store).
    virtual bool visualizationEditorHasUnsavedChanges() { return false; }
    virtual bool saveVisualizationEditor() { return false; }
    // The open script editor's save before leaving the code view; false when it did not store.
    virtual bool saveScriptEditor() { return false; }
    // "Clear Field Propagation Errors" for these tasks, each with why where it can be told: true for "Clear All
    // Errors".
    virtual bool confirmClearFieldErrors(const QStringList &) { return false; }
    // The progress dialog of a script run or an untracked flow run, shown without waiting; its Stop calls
    // `stopRun` on this thread. A page without one shows its busy state only.
    virtual void showRunProgress(const std::function<void()> &stopRun) { (void)stopRun; }
    virtual void closeRunProgress() {}
    // The first run of a script made from an AI answer: every statement of the review that changes
    // something, each confirmed by the user; true only when all were. Without a page nothing runs.
    virtual bool confirmAiScriptStatements(const AiScriptReview &review) {
        (void)review;
        return false;
    }
    // The first run of a flow proposed by the AI assistant: `text` names its tasks that act outside the
    // project; true when the user runs it. Without a page nothing runs.
    virtual bool confirmAiFlowFirstRun(const QString &text) {
        (void)text;
        return false;
    }
    // The write-ahead-log recovery question, when the page can show it.
    virtual WalRecoveryPrompt *walRecoveryPrompt() { return nullptr; }

    // ---- canvas operations ----
    // The loop settings dialog: the saved group, or none for Cancel.
    virtual std::optional<FlowGroupConfig> askFlowGroupSettings(const FlowGroupSettingsRequest &) {
        return std::nullopt;
    }
    // "Add to loop?" after a drop into a loop's frame: true only for "Yes".
    virtual bool askAddTaskToLoop(const QString &taskName, const QString &loopLabel) {
        (void)taskName;
        (void)loopLabel;
        return false;
    }
};

} // namespace kto
