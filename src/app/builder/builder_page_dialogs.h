#pragma once

#include "builder/builder_dialogs.h"

#include <functional>

class QWidget;

namespace kto {

// The builder page's answers to the builder controller's questions, each a real dialog over the page.
// What only the page knows (its open editors, a failed run's ways into the log and the script) it hands
// in as hooks, so nothing here calls the controller back.
class BuilderPageDialogs : public BuilderDialogs {
public:
    struct PageHooks {
        std::function<bool()> chartHasUnsavedChanges; // the open chart editor's own state
        std::function<bool()> saveChart;              // false when it did not store
        std::function<bool()> saveScript;             // the open script's save before leaving the code view
        std::function<void(const ScriptFailureReport &)> presentRunFailure;
        std::function<QString()> runProgress; // the step that runs and how far its statement is
    };

    BuilderPageDialogs(QWidget *page, PageHooks hooks);

    UnsavedChangesAnswer askUnsavedChanges(const QString &item, const QString &leavingVerb) override;
    UnsavedChangesAnswer askUnsavedChangesWithoutSave(const QString &item, const QString &leavingVerb,
                                                      const QString &why) override;
    std::optional<QString> askNewFlowName() override;
    std::optional<QString> askName(const NamePrompt &prompt) override;
    bool askStopWhileRunning(bool exiting) override;
    void showExecutionOrder(const QList<ExecutionOrderRow> &rows) override;
    void showMessage(const QString &title, const QString &text) override;
    void showRunFailure(const ScriptFailureReport &report) override;
    bool confirmDelete(const QString &title, const QString &question) override;
    void editProperties(const ObjectProperties &properties,
                        const std::function<std::optional<QString>(const QString &)> &save) override;
    bool confirmClearFieldErrors(const QStringList &tasks) override;
    bool confirmAiScriptStatements(const AiScriptReview &review) override;
    bool confirmAiFlowFirstRun(const QString &text) override;
    bool visualizationEditorHasUnsavedChanges() override;
    bool saveVisualizationEditor() override;
    bool saveScriptEditor() override;
    void showRunProgress(const std::function<void()> &stopRun) override;
    void closeRunProgress() override;
    std::optional<FlowGroupConfig> askFlowGroupSettings(const FlowGroupSettingsRequest &request) override;
    bool askAddTaskToLoop(const QString &taskName, const QString &loopLabel) override;

private:
    QWidget *page_;
    PageHooks hooks_;
};

} // namespace kto
