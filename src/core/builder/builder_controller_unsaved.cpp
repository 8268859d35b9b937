// The builder controller's unsaved-changes question before the workspace leaves what it shows: what is
// unsaved, and its save or discard.

#include "builder/builder_controller.h"

#include "acl/acl_flow_operations.h"
#include "model/flow/flow_document.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"

namespace kto {

void BuilderController::discardFlowEdits() {
    bool reloaded = false;
    if (session_.isQuindle() && flow_.flowId && session_.hasKtoProject()) {
        const BuilderFlow edited = flow_;
        try {
            ResultRows rows;
            {
                ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
                rows = manager_.query(QStringLiteral("SELECT name, flow_json FROM kto_meta.flows WHERE flow_id = ?"),
                                      {*flow_.flowId});
            }
            if (!rows.isEmpty()) {
                const Json document =
                    Json::parse(rowText(rows.first(), QStringLiteral("flow_json")).value_or(QString()).toStdString());
                loadDocument(document);
                flow_.flowId = edited.flowId;
                flow_.flowName = rowText(rows.first(), QStringLiteral("name")).value_or(kUntitledWorkflow);
                reloaded = true;
            }
        } catch (const std::exception &error) {
            printLine(QStringLiteral("Could not read the stored flow back: ") + QString::fromUtf8(error.what()));
            flow_ = edited;
        }
    }
    if (session_.mode == AppMode::ACL_Raruzaziz && flow_.flowName && flow_.workflowPath) {
        const BuilderFlow edited = flow_;
        const AclFlowLoad load = AclFlowOperations::loadFlow(*flow_.workflowPath, *flow_.flowName);
        try {
            if (load.document) {
                loadDocument(*load.document);
                flow_.flowName = edited.flowName;
                flow_.workflowPath = edited.workflowPath;
                reloaded = true;
            }
        } catch (const std::exception &error) {
            printLine(QStringLiteral("Could not read the stored flow back: ") + QString::fromUtf8(error.what()));
            flow_ = edited;
        }
    }
    if (!reloaded) {
        flow_.clearCanvas();
        flow_.groups = Json::array();
        workspace_.selectedTaskIds.clear();
        if (session_.mode == AppMode::ACL_Raruzaziz) {
            // The emptied canvas is no longer the stored flow: a later save must ask for a name, not
            // overwrite that flow's section.
            flow_.flowName.reset();
            flow_.workflowPath.reset();
        }
    }
    resetHistory();
    setSaved(true);
    emitFlowChanged();
}

std::optional<QString> BuilderController::unsavedItem() const {
    switch (workspace_.viewMode) {
    case UiViewMode::viewData:
    case UiViewMode::viewLog:
    case UiViewMode::aiExplorer:
    case UiViewMode::blank: return std::nullopt;
    case UiViewMode::viewVisualization: {
        // The editor's own state counts here: leaving it unasked would drop the chart's edits.
        if (!dialogs_.visualizationEditorHasUnsavedChanges())
            return std::nullopt;
        const QString name = workspace_.currentVisualizationName.value_or(QString()).trimmed();
        return name.isEmpty() ? QStringLiteral("visualization")
                              : QStringLiteral("visualization \"") + name + QLatin1Char('"');
    }
    default: break;
    }
    if (flow_.saved)
        return std::nullopt;
    if (workspace_.viewMode == UiViewMode::viewFlow && flow_.flowName)
        return QStringLiteral("flow \"") + *flow_.flowName + QLatin1Char('"');
    if (workspace_.viewMode == UiViewMode::macroEdit && workspace_.currentMacroName)
        return QStringLiteral("macro \"") + *workspace_.currentMacroName + QLatin1Char('"');
    if (workspace_.viewMode == UiViewMode::viewCode &&
        (workspace_.currentAclScriptName || workspace_.currentSqlScript)) {
        QString name = workspace_.currentAclScriptName.value_or(QString());
        if (name.isEmpty() && workspace_.currentSqlScript)
            name = rowText(*workspace_.currentSqlScript, QStringLiteral("name")).value_or(QString());
        return QStringLiteral("script \"") + (name.isEmpty() ? QStringLiteral("Unnamed") : name) + QLatin1Char('"');
    }
    return QStringLiteral("current item");
}

bool BuilderController::saveUnsavedItem() {
    switch (workspace_.viewMode) {
    case UiViewMode::viewVisualization: return dialogs_.saveVisualizationEditor();
    case UiViewMode::viewFlow:
        if (session_.mode == AppMode::ACL_Raruzaziz)
            return saveWorkflowAcl();
        if (session_.isQuindle())
            return saveWorkflowQuindle();
        return false;
    case UiViewMode::viewCode:
        if (!workspace_.currentAclScriptName && !workspace_.currentSqlScript)
            return true; // nothing in this view can be saved
        return dialogs_.saveScriptEditor();
    case UiViewMode::macroEdit: return saveFlow();
    default: return false;
    }
}

UnsavedChangesAnswer BuilderController::checkUnsavedChangesBeforeSwitch(const QString &leavingVerb) {
    const std::optional<QString> item = unsavedItem();
    if (!item) {
        if (workspace_.viewMode == UiViewMode::blank)
            setSaved(true);
        return UnsavedChangesAnswer::discard;
    }
    // A read-only ACL project takes no save: the question offers none.
    const std::optional<QString> readOnly =
        session_.mode == AppMode::ACL_Raruzaziz ? readOnlyProjectReason() : std::nullopt;
    const UnsavedChangesAnswer answer =
        readOnly ? dialogs_.askUnsavedChangesWithoutSave(*item, leavingVerb,
                                                         QStringLiteral("the open ACL project is read-only (") +
                                                             *readOnly + QLatin1Char(')'))
                 : dialogs_.askUnsavedChanges(*item, leavingVerb);
    if (answer == UnsavedChangesAnswer::cancel)
        return answer;
    if (answer == UnsavedChangesAnswer::discard) {
        if (workspace_.onCanvas())
            discardFlowEdits();
        setSaved(true);
        return answer;
    }
    if (!saveUnsavedItem())
        return UnsavedChangesAnswer::cancel;
    setSaved(true);
    return answer;
}

} // namespace kto
