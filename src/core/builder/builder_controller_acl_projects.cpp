#include "builder/builder_controller.h"

#include "acl/acl_script_save_helpers.h"

namespace kto {

bool BuilderController::hasCanvasTasks() const { return !flow_.tasks.isEmpty(); }

void BuilderController::switchAclProject(const QString &path, const QString &name) {
    flow_.clearCanvas();
    flow_.groups = Json::array();
    flow_.flowId.reset();
    flow_.flowName.reset();
    workspace_.viewMode = UiViewMode::blank;
    workspace_.forgetContent();
    workspace_.selectedTaskIds.clear();
    resetHistory();
    setSaved(true);
    emitFlowChanged();
    emit workspaceChanged();
    openAclProject(path, name);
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
    const bool stored = AclScriptSaveHelpers::saveScript(objectUi(), workspace_.currentAclScriptName, session_.aclProjectPath,
                                                         [this] { loadAclProjectData(); });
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
    return AclScriptSaveHelpers::saveScriptAs(objectUi(), workspace_.currentAclScriptName, session_.aclProjectPath, adopt,
                                              [this] { loadAclProjectData(); }, editorBody);
}

void BuilderController::deleteAclScript(const QString &scriptName) {
    const auto closeView = [this] {
        workspace_.viewMode = UiViewMode::viewFlow;
        workspace_.currentAclScriptName.reset();
        workspace_.currentSqlScript.reset();
        setSaved(true);
        emit workspaceChanged();
    };
    AclScriptSaveHelpers::deleteAclScript(objectUi(), scriptName, session_.aclProjectPath, workspace_.currentAclScriptName,
                                          workspace_.viewMode, closeView, [this] { loadAclProjectData(); });
}

} // namespace kto
