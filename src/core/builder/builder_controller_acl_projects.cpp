#include "builder/builder_controller.h"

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

} // namespace kto
