#include "model/flow/workflow_save_as_handler.h"

namespace kto {

bool WorkflowSaveAsHandler::saveWorkflowAs(const std::optional<QString> &aclProjectPath, AppMode mode, SaveAsView &view,
                                           const std::optional<QString> &currentFlowName,
                                           const SaveAsCallbacks &callbacks) {
    if (mode == AppMode::Quindle)
        return callbacks.quindleModeSaveAs();
    if (!aclProjectPath || aclProjectPath->isEmpty()) {
        view.showErrorNotice(QStringLiteral("No ACL project is open. Please link to an ACL project first."), 4);
        return false;
    }
    const std::optional<QString> answer = view.askWorkflowName(currentFlowName.value_or(QString()));
    const QString newName = answer.value_or(QString()).trimmed();
    if (newName.isEmpty())
        return false;

    const QString previousName = currentFlowName.value_or(QString());
    callbacks.runStateUpdate([&] {
        callbacks.setFlowName(newName);
        callbacks.setWorkflowFilePath(std::nullopt);
    });
    // With the file path cleared, the ACL save asks for the name once more and writes a new flow section.
    const bool saved = callbacks.aclModeSave();
    if (!saved)
        callbacks.runStateUpdate([&] { callbacks.setFlowName(previousName); });
    return saved;
}

} // namespace kto
