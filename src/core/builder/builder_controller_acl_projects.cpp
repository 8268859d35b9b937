#include "builder/builder_controller.h"

#include "acl/acl_flow_operations.h"
#include "acl/acl_run_monitor.h"
#include "acl/acl_script_save_helpers.h"

#include <QTimer>

namespace kto {

bool BuilderController::hasCanvasTasks() const { return !flow_.tasks.isEmpty(); }

bool BuilderController::releaseAclRunForSwitch() {
    // A run left going is taken over when this project is opened again.
    if (!isAclRunInProgress())
        return true;
    if (!letAclRunOnClose(false))
        return false;
    leaveAclRunGoing();
    endAclLaunch(); // the run is the left run's now: this page runs nothing
    return true;
}

bool BuilderController::switchAclProject(const QString &path, const QString &name) {
    // Opening another project closes this one.
    if (!releaseAclRunForSwitch())
        return false;
    if (aclMonitor_) {
        aclMonitor_->stopMonitoring();
        aclMonitor_->deleteLater();
        aclMonitor_ = nullptr;
    }
    aclFlowRunActive_ = false;
    emit projectNoticesCleared();
    closeOpenFlow();
    openAclProject(path, name);
    return true;
}

void BuilderController::closeOpenFlow() {
    flow_.clearCanvas();
    flow_.groups = Json::array();
    flow_.flowId.reset();
    flow_.flowName.reset();
    flow_.workflowPath.reset();
    flow_.liveDataView = LiveDataViewSettings();
    flow_.liveDataFollowTaskId.reset();
    workspace_.viewMode = UiViewMode::blank;
    workspace_.forgetContent();
    workspace_.currentLog.reset();
    workspace_.selectedTaskIds.clear();
    resetHistory();
    setSaved(true);
    emitFlowChanged();
    emit workspaceChanged();
}

bool BuilderController::saveFlowIntoAclProject() { return saveWorkflowAcl(); }

void BuilderController::aclScriptSaved() {
    loadAclProjectData();
    setSaved(true);
}

void BuilderController::aclScriptEdited() { setSaved(false); }

void BuilderController::sqlScriptEdited() { setSaved(false); }

void BuilderController::sqlScriptSaved() {
    setSaved(true);
    reloadMetadata();
}

bool BuilderController::saveAclScript() {
    const bool stored = AclScriptSaveHelpers::saveScript(objectUi(), workspace_.currentAclScriptName,
                                                         session_.aclProjectPath, [this] { loadAclProjectData(); });
    if (stored)
        setSaved(true);
    return stored;
}

bool BuilderController::saveAclScriptAs(const std::optional<QString> &editorBody) {
    const auto adopt = [this](const QString &name) {
        workspace_.currentAclScriptName = name;
        setSaved(true); // the open script is now the copy just written
        emit workspaceChanged();
    };
    return AclScriptSaveHelpers::saveScriptAs(
        objectUi(), workspace_.currentAclScriptName, session_.aclProjectPath, adopt, [this] { loadAclProjectData(); },
        editorBody);
}

void BuilderController::deleteAclScript(const QString &scriptName) {
    if (refuseChangeInReadOnlyAclProject(QStringLiteral("The script was not deleted")))
        return;
    const auto closeView = [this] {
        workspace_.viewMode = UiViewMode::viewFlow;
        workspace_.currentAclScriptName.reset();
        workspace_.currentSqlScript.reset();
        setSaved(true);
        emit workspaceChanged();
    };
    AclScriptSaveHelpers::deleteAclScript(objectUi(), scriptName, session_.aclProjectPath,
                                          workspace_.currentAclScriptName, workspace_.viewMode, closeView,
                                          [this] { loadAclProjectData(); });
}

bool BuilderController::loadFlowFromAclFile(const QString &name) {
    // A copy: the caller's text may belong to a sidebar list that the reload below replaces.
    const QString flowName = name; // NOLINT(performance-unnecessary-copy-initialization): the reload frees it
    if (checkUnsavedChangesBeforeSwitch(QStringLiteral("opening another flow")) == UnsavedChangesAnswer::cancel)
        return false;
    const AclFlowLoad load = AclFlowOperations::loadFlow(session_.aclProjectPath.value_or(QString()), flowName);
    if (!load.document) {
        showNotice(load.notice.text, NoticeTone::error);
        return false;
    }
    const BuilderFlow before = flow_;
    try {
        loadDocument(*load.document);
    } catch (const std::exception &error) {
        flow_ = before;
        showNotice(QStringLiteral("Error loading workflow: ") + QString::fromUtf8(error.what()), NoticeTone::error);
        return false;
    }
    flow_.flowId.reset();
    flow_.flowName = flowName;
    flow_.workflowPath = session_.aclProjectPath;
    showAclRunStates(); // the file holds no states; the last run of this flow does
    workspace_.forgetContent();
    workspace_.selectedTaskIds.clear();
    workspace_.viewMode = UiViewMode::viewFlow;
    resetHistory();
    setSaved(true);
    emitFlowChanged();
    emit workspaceChanged();
    return true;
}

void BuilderController::runFlowFromAcl(const QString &flowName) {
    if (!loadFlowFromAclFile(flowName))
        return;
    // The canvas lays the flow out before the run starts.
    QTimer::singleShot(0, this, [this] { runCode(); });
}

void BuilderController::aclFlowRenamed(const QString &oldName, const QString &newName) {
    if (session_.isQuindle())
        return;
    if (aclRunFlow_ == oldName && aclRunProject_ == session_.aclProjectPath)
        aclRunFlow_ = newName;
    if (flow_.flowName != oldName)
        return;
    flow_.flowName = newName;
    emitFlowChanged();
}

void BuilderController::aclTableDataFileChanged(const QString &tableName) {
    loadAclProjectData();
    if (workspace_.viewMode != UiViewMode::viewData || workspace_.currentTableName != tableName)
        return;
    ++workspace_.tableViewGeneration;
    emit workspaceChanged();
}

void BuilderController::aclFlowDeleted(const QString &name) {
    if (flow_.flowName != name || session_.isQuindle())
        return;
    flow_.clearCanvas();
    flow_.flowName.reset();
    flow_.workflowPath.reset();
    // Its edits went with it: an undo must not bring back tasks of a flow that is gone.
    resetHistory();
    setSaved(true);
    emitFlowChanged();
}

} // namespace kto
