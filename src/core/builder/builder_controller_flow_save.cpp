// The builder controller's saves: the flow, the open macro, Save As, and the live data view's settings.

#include "builder/builder_controller.h"
#include "tour/ftx_controller.h"

#include "acl/acl_flow_operations.h"
#include "acl/acl_project_parser.h"
#include "acl/acl_project_text.h"
#include "builder/builder_controller_private.h"
#include "history/app_state_manager.h"
#include "history/history_manager.h"
#include "macros/macro_store.h"
#include "model/codecs/join_table_config.h"
#include "model/flow/flow_document.h"
#include "model/flow/workflow_save_as_handler.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/objects/flow_operations.h"
#include "project/quindle_metadata_loader.h"

#include <QFileInfo>

namespace kto {

namespace {

const QString kNoAclProject = QStringLiteral("No ACL project is open. Please link to an ACL project first.");

} // namespace

class BuilderController::SaveAsViewAdapter : public SaveAsView {
public:
    explicit SaveAsViewAdapter(BuilderController &owner) : owner_(owner) {}
    std::optional<QString> askWorkflowName(const QString &currentName) override {
        return owner_.dialogs_.askName({QStringLiteral("Save Workflow As"),
                                        QStringLiteral("Enter a name for the workflow:"),
                                        QStringLiteral("Workflow Name"),
                                        currentName,
                                        {}});
    }
    void showErrorNotice(const QString &message, int seconds) override {
        owner_.showNotice(message, NoticeTone::error, seconds);
    }

private:
    BuilderController &owner_;
};

// ---- saving ----

QString BuilderController::encodeFlowDocument() const {
    FlowDocumentContent content;
    content.tasks = flow_.tasks;
    content.connections = flow_.connections;
    content.taskCounter = flow_.taskCounter;
    content.liveDataView = flow_.liveDataView;
    content.groups = flow_.groups;
    return QString::fromStdString(FlowDocument::build(content, FlowSaveMode::quindle).dump());
}

bool BuilderController::saveCurrent() {
    if (refuseSaveInReadOnlyProject())
        return false;
    // The blank view holds no flow (none opened yet, or the open one was deleted): saving would store the
    // empty canvas as a new flow.
    if (workspace_.viewMode == UiViewMode::blank) {
        showNotice(QStringLiteral("Nothing to save here. Open or create a flow first."), NoticeTone::warning);
        return false;
    }
    if (workspace_.viewMode == UiViewMode::viewCode)
        return dialogs_.saveScriptEditor();
    if (workspace_.viewMode == UiViewMode::viewVisualization) {
        showNotice(QStringLiteral("Saving this view is not available yet; its editor has not landed."),
                   NoticeTone::warning);
        return false;
    }
    return saveFlow();
}

bool BuilderController::saveFlow() {
    if (refuseSaveInReadOnlyProject())
        return false;
    if (session_.isQuindle() && workspace_.viewMode == UiViewMode::macroEdit)
        return saveOpenMacro();
    if (session_.mode == AppMode::ACL_Raruzaziz)
        return saveWorkflowAcl();
    if (session_.isQuindle())
        return saveWorkflowQuindle();
    return false;
}

// The macro editor's canvas goes into its kto_meta.macros row, its contracts read from its Input and
// Output tasks; a macro not stored yet is given a name and a row of its own.
bool BuilderController::saveOpenMacro() {
    if (!session_.hasKtoProject()) {
        showNotice(QStringLiteral("No Korvel project is open. Please open or create a project first."),
                   NoticeTone::error);
        return false;
    }
    if (blockIfKoEngineBusy(QStringLiteral("saving the macro")))
        return false;
    QString name = workspace_.currentMacroName.value_or(flow_.flowName.value_or(QString())).trimmed();
    if (name.isEmpty()) {
        const std::optional<QString> chosen = dialogs_.askName({QStringLiteral("Save Macro"),
                                                                QStringLiteral("Enter a name for the macro:"),
                                                                QStringLiteral("Macro Name"),
                                                                QString(),
                                                                {}});
        if (!chosen || chosen->trimmed().isEmpty())
            return false;
        name = chosen->trimmed();
    }
    std::optional<QString> storedName;
    QString id;
    try {
        ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
        const QString document = encodeFlowDocument();
        if (workspace_.currentMacroId)
            storedName = MacroStore::updateFromFlow(manager_, *workspace_.currentMacroId, document);
        // A macro whose row has gone (deleted elsewhere) is stored again rather than reported as saved.
        id = storedName ? *workspace_.currentMacroId : MacroStore::createFromFlow(manager_, name, document);
    } catch (const std::exception &error) {
        showNotice(QStringLiteral("Error saving macro: ") + errorText(error), NoticeTone::error);
        return false;
    }
    const bool updated = storedName.has_value();
    if (updated)
        name = *storedName;
    workspace_.currentMacroId = id;
    workspace_.currentMacroName = name;
    resetHistory();
    setSaved(true);
    showNotice(QStringLiteral("Macro \"") + name +
                   (updated ? QStringLiteral("\" updated successfully") : QStringLiteral("\" saved successfully")),
               NoticeTone::success);
    reloadMetadata();
    emit flowChanged();
    emit workspaceChanged();
    return true;
}

void BuilderController::openMacroChangedInStore(const std::optional<QString> &newName) {
    if (newName) {
        workspace_.currentMacroName = newName->trimmed();
    } else {
        workspace_.currentMacroId.reset();
        setSaved(false); // the canvas is no longer stored anywhere
    }
    emit workspaceChanged();
}

FlowSaveRequest BuilderController::quindleSaveRequest() {
    FlowSaveRequest request;
    request.currentFlowId = flow_.flowId;
    request.flowName = flow_.flowName;
    request.projectPath = session_.ktoProjectPath;
    request.encodeDocument = [this] { return encodeFlowDocument(); };
    return request;
}

FlowSaveCallbacks BuilderController::quindleSaveCallbacks() {
    FlowSaveCallbacks callbacks;
    callbacks.reloadMetadata = [this] { reloadMetadata(); };
    callbacks.afterSave = [this] {
        resetHistory();
        setSaved(true);
        FtxController::instance().onFlowSaved();
    };
    callbacks.flowStored = [this](const QString &flowId, const QString &name) {
        flow_.flowId = flowId;
        flow_.flowName = name;
    };
    return callbacks;
}

bool BuilderController::saveWorkflowQuindle() {
    if (blockIfKoEngineBusy(QStringLiteral("saving the flow")))
        return false;
    const FlowSaveRequest request = quindleSaveRequest();
    const FlowSaveCallbacks callbacks = quindleSaveCallbacks();
    const bool saved = QuindleWorkflowSaver::saveWorkflowQuindle(manager_, *objectUi_, request, callbacks);
    if (saved)
        emit flowChanged();
    return saved;
}

bool BuilderController::saveWorkflowAcl() {
    if (!session_.aclProjectPath || session_.aclProjectPath->isEmpty()) {
        showNotice(kNoAclProject, NoticeTone::error);
        return false;
    }
    const QString project = *session_.aclProjectPath;
    if (isAclRunInProgress()) {
        // ACL has the project file open; a section written now would be lost when it writes back.
        showNotice(QStringLiteral("ACL is still running. Save the flow once it has finished."), NoticeTone::warning);
        return false;
    }
    try {
        FlowDocumentContent content;
        content.tasks = flow_.tasks;
        content.connections = flow_.connections;
        content.taskCounter = flow_.taskCounter;
        content.liveDataView = flow_.liveDataView;
        Json document = FlowDocument::build(content, FlowSaveMode::acl);
        QString name = flow_.flowName.value_or(QStringLiteral("Untitled Workflow"));
        // The flow opened from this project keeps the date it was created, so a save that changes
        // nothing leaves the file, and its backup, as they are.
        if (flow_.flowName && flow_.workflowPath == project)
            if (const std::optional<QString> stored = AclProjectParser::getFlowJson(project, name)) {
                try {
                    const Json before = AclProjectParser::decodeFlowJsonString(*stored);
                    if (const auto created = before.find("createdDate");
                        created != before.end() && created->is_string())
                        document["createdDate"] = *created;
                } catch (const std::exception &) {
                    // a stored flow that does not decode is replaced whole, stamped now
                }
            }
        const QString json = QString::fromStdString(document.dump());
        if (!flow_.flowName || !flow_.workflowPath) {
            const std::optional<QString> typed = dialogs_.askName({QStringLiteral("Save Workflow"),
                                                                   QStringLiteral("Enter a name for the workflow:"),
                                                                   QStringLiteral("Workflow Name"),
                                                                   name,
                                                                   {}});
            if (!typed)
                return false;
            name = *typed;
        }
        // While ACL holds the project its working copy is what ACL writes back on closing: a flow
        // written into the project file now would be lost then, so nothing is written.
        const QString workingCopy = aclWorkingCopyPath(aclWriteTargetPath(project));
        if (!workingCopy.isEmpty() && QFileInfo::exists(workingCopy)) {
            showNotice(QStringLiteral("The flow was not saved: ACL Zivavador has the project open (") +
                           QFileInfo(workingCopy).fileName() +
                           QStringLiteral(" exists), and would overwrite it when it closes. Close the project in "
                                          "ACL Zivavador, then save the flow again."),
                       NoticeTone::error, 8);
            return false;
        }
        QString failure;
        bool unchanged = false;
        if (!AclProjectParser::saveFlow(project, name, json, &failure, &unchanged)) {
            // Why it failed (the backup that could not be kept, say) is the user's to read, not the console's.
            showNotice(QStringLiteral("Error saving workflow to ACL file") +
                           (failure.isEmpty() ? QString() : QStringLiteral(": ") + failure),
                       NoticeTone::error, failure.isEmpty() ? 4 : 0);
            return false;
        }
        flow_.flowName = name;
        flow_.workflowPath = project;
        resetHistory();
        setSaved(true);
        loadAclProjectData();
        emitFlowChanged();
        showNotice(QStringLiteral("Workflow \"") + name +
                       (unchanged ? QStringLiteral("\" has no changes to save: nothing was changed")
                                  : QStringLiteral("\" saved to ACL project")),
                   NoticeTone::success);
        return true;
    } catch (const std::exception &error) {
        showNotice(QStringLiteral("Error saving workflow: ") + QString::fromUtf8(error.what()), NoticeTone::error);
        return false;
    }
}

bool BuilderController::saveFlowAs() {
    if (refuseSaveInReadOnlyProject())
        return false;
    if (session_.isQuindle()) {
        if (blockIfKoEngineBusy(QStringLiteral("saving the flow")))
            return false;
        const FlowSaveRequest request = quindleSaveRequest();
        const FlowSaveCallbacks callbacks = quindleSaveCallbacks();
        const std::unique_ptr<ProjectObjectUi> ui = uniqueFlowNameUi(std::nullopt);
        const bool saved = QuindleWorkflowSaver::saveWorkflowAsQuindle(
            manager_, *ui, request, callbacks, [this](const std::optional<QString> &flowId) { flow_.flowId = flowId; });
        if (saved)
            emit flowChanged();
        return saved;
    }
    SaveAsViewAdapter view(*this);
    SaveAsCallbacks callbacks;
    callbacks.aclModeSave = [this] { return saveWorkflowAcl(); };
    callbacks.quindleModeSaveAs = [] { return false; };
    callbacks.setFlowName = [this](const QString &name) { flow_.flowName = name; };
    callbacks.setWorkflowFilePath = [this](const std::optional<QString> &path) { flow_.workflowPath = path; };
    callbacks.runStateUpdate = [](const std::function<void()> &update) { update(); };
    const bool saved =
        WorkflowSaveAsHandler::saveWorkflowAs(session_.aclProjectPath, session_.mode, view, flow_.flowName, callbacks);
    emit flowChanged();
    return saved;
}

bool BuilderController::persistLiveDataViewSettings(const LiveDataViewSettings &settings) {
    flow_.liveDataView = settings;
    if (!session_.isQuindle() || !flow_.flowId || !session_.hasKtoProject())
        return false;
    // The run holds the database: the settings are stored when it ends.
    if (run_.isRunning()) {
        liveDataStorePending_ = true;
        return false;
    }
    liveDataStorePending_ = false;
    try {
        ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
        const ResultRows rows =
            manager_.query(QStringLiteral("SELECT flow_json FROM kto_meta.flows WHERE flow_id = ?"), {*flow_.flowId});
        if (rows.isEmpty())
            return false;
        Json document =
            Json::parse(rowText(rows.first(), QStringLiteral("flow_json")).value_or(QString()).toStdString());
        if (!document.is_object())
            return false;
        document["liveDataView"] = settings.toJson();
        manager_.execute(QStringLiteral("UPDATE kto_meta.flows SET flow_json = ? WHERE flow_id = ?"),
                         {QString::fromStdString(document.dump()), *flow_.flowId});
        return true;
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Could not store the live data view settings: ") + QString::fromUtf8(error.what()));
        return false;
    }
}

} // namespace kto
