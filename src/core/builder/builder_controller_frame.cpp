// The builder controller's share of the frame's menu commands that are not a view, a run or a project.

#include "builder/builder_controller.h"

#include "model/task/task_status.h"
#include "propagation/field_propagation_manager.h"
#include "runner/generated_sql.h"
#include "builder/live_data_follow.h"
#include "viewer/live_data_view_rules.h"

#include <QTimer>

namespace kto {

void BuilderController::recalculateFieldPropagationFromStart() {
    if (!session_.isQuindle())
        return;
    if (!session_.hasKtoProject()) {
        showNotice(QStringLiteral("Open a Korvel project first."), NoticeTone::warning, 4);
        return;
    }
    try {
        FieldPropagationManager::refreshAllTaskFields(flow_.tasks, flow_.connections);
    } catch (const std::exception &error) {
        // The tasks keep what the failed pass left, and the canvas shows that.
        emitFlowChanged();
        showNotice(QStringLiteral("Failed to recalculate field propagation: ") + QString::fromUtf8(error.what()),
                   NoticeTone::error);
        return;
    }
    emitFlowChanged();
    showNotice(QStringLiteral("Field propagation recalculated from flow start."), NoticeTone::success, 2);
}

GenerateSqlRequest BuilderController::generateSqlRequest() const {
    GenerateSqlRequest request;
    request.aclProjectPath = session_.aclProjectPath;
    request.mode = session_.mode;
    request.settings = settings_;
    request.connections = flow_.connections;
    request.currentFlowName = flow_.flowName;
    request.currentWorkflowPath = flow_.workflowPath;
    request.flowGroups = flow_.groupConfigs();
    request.tasks = flow_.tasks;
    request.projectName = session_.ktoProjectName;
    request.projectPath = session_.ktoProjectPath;
    return request;
}

void BuilderController::refreshAfterManualSql() { refreshAfterAdhocSqlExecution(); }

bool BuilderController::beginManualSqlRun() {
    if (blockIfKoEngineBusy(QStringLiteral("running manual SQL")) || !run_.beginScriptRun())
        return false;
    emit runStateChanged();
    return true;
}

void BuilderController::endManualSqlRun() {
    run_.endScriptRun();
    emit runStateChanged();
}

// ---- live data view ----

void BuilderController::previewLiveDataForTask(const QString &taskId) {
    if (!flow_.task(taskId))
        return;
    const LiveDataViewSettings &view = flow_.liveDataView;
    persistLiveDataViewSettings(LiveDataViewSettings(true, view.splitRatio(), taskId, view.liveUpdate()));
    emit workspaceChanged();
}

void BuilderController::toggleLiveDataView() {
    const LiveDataViewSettings &view = flow_.liveDataView;
    persistLiveDataViewSettings(
        LiveDataViewSettings(!view.enabled(), view.splitRatio(), view.selectedTaskId(), view.liveUpdate()));
    emit workspaceChanged();
}

void BuilderController::setLiveDataViewLiveUpdate(bool on) {
    const LiveDataViewSettings &view = flow_.liveDataView;
    std::optional<QString> selected = view.selectedTaskId();
    if (!on) {
        // The task being followed stays in view.
        if (const RaruzazizTask *target =
                flow_.liveDataFollowTaskId ? flow_.task(*flow_.liveDataFollowTaskId) : nullptr;
            target && !isLiveDataFileExportTaskType(target->type))
            selected = target->id;
        flow_.liveDataFollowTaskId.reset();
    } else if (!flow_.tasks.isEmpty() && !flow_.liveDataFollowTaskId) {
        flow_.liveDataFollowTaskId = lastLiveDataFollowCandidate(flow_);
    }
    persistLiveDataViewSettings(LiveDataViewSettings(view.enabled(), view.splitRatio(), selected, on));
    emit workspaceChanged();
    if (on && flow_.liveDataView.enabled() && session_.isQuindle())
        QTimer::singleShot(0, this, [this] { autoContinueAfterEnablingLiveUpdate(); });
}

void BuilderController::autoContinueAfterEnablingLiveUpdate() {
    if (run_.isRunning())
        return;
    continueIncompleteFlow(true);
    whenFlowRunEnds([this] {
        const LiveDataViewSettings &view = flow_.liveDataView;
        if (!view.enabled() || !view.liveUpdate())
            return;
        const std::optional<QString> id =
            flow_.liveDataFollowTaskId ? flow_.liveDataFollowTaskId : lastLiveDataFollowCandidate(flow_);
        const RaruzazizTask *task = id ? flow_.task(*id) : nullptr;
        if (!task || task->status != TaskStatus::completed || isLiveDataFileExportTaskType(task->type))
            return;
        if (flow_.liveDataFollowTaskId == id)
            flow_.liveDataFollowTaskId.reset();
        persistLiveDataViewSettings(LiveDataViewSettings(view.enabled(), view.splitRatio(), *id, view.liveUpdate()));
        emit workspaceChanged();
    });
}

void BuilderController::setLiveDataViewSplitRatio(double ratio, bool store) {
    const LiveDataViewSettings &view = flow_.liveDataView;
    const LiveDataViewSettings next(view.enabled(), LiveDataViewSettings::clampSplitRatio(ratio), view.selectedTaskId(),
                                    view.liveUpdate());
    if (store)
        persistLiveDataViewSettings(next);
    else
        flow_.liveDataView = next;
}

} // namespace kto
