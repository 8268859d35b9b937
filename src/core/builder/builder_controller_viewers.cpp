// The builder controller's side of the data viewers: the table view's remembered filters and a viewer's
// filter promoted into the Extract Data task that produced the table.

#include "builder/builder_controller.h"

#include "sqlgen/extract_append.h"
#include "viewer/live_data_view_rules.h"

#include <QTimer>

namespace kto {

QString BuilderController::rememberedTableFilter(const QString &tableName) const {
    return session_.isQuindle() ? filterMemory_.remembered(tableName) : QString();
}

void BuilderController::tableFilterApplied(const QString &tableName, const QString &whereBody) {
    if (session_.isQuindle())
        filterMemory_.onApplied(workspace_.currentTableName, tableName, whereBody);
}

void BuilderController::syncTableFilterContext() {
    if (session_.isQuindle())
        filterMemory_.syncContext(session_.ktoProjectPath, workspace_.viewMode);
}

bool BuilderController::promoteExtractFilterFromViewer(const QString &taskId, const QString &predicate) {
    RaruzazizTask *task = flow_.task(taskId);
    if (!session_.isQuindle() || !task || task->type != QLatin1String("Extract Data"))
        return false;
    if (blockIfKoEngineBusy(QStringLiteral("updating Extract filter")))
        return false;
    task->filter = mergeExtractTaskFilter(task->filter, predicate);
    const QString name = task->name;
    markEdited();
    rerunSingleExtractTask(taskId);
    showNotice(QStringLiteral("Filter added to \"") + name + QStringLiteral("\" and Extract task re-run started."),
               NoticeTone::info);
    return true;
}

// A selective run of this task alone: the other tasks keep their statuses.
void BuilderController::rerunSingleExtractTask(const QString &taskId) {
    if (run_.isFlowRunning() || !run_.beginSelectiveRun())
        return;
    setStatuses({taskId}, TaskStatus::notProcessed);
    emit runStateChanged();
    startRun(false, QSet<QString>{taskId});
}

void BuilderController::maybeFollowLiveDataOnTaskAdded(const QString &taskId) {
    const RaruzazizTask *task = flow_.task(taskId);
    if (!task || !session_.isQuindle() || !flow_.liveDataView.enabled() || !flow_.liveDataView.liveUpdate())
        return;
    if (!isLiveDataFileExportTaskType(task->type))
        flow_.liveDataFollowTaskId = taskId;
    else if (flow_.liveDataFollowTaskId == taskId)
        flow_.liveDataFollowTaskId.reset();
}

void BuilderController::onOpenTableConfiguredWithKnownTable(const QString &taskId) {
    RaruzazizTask *task = flow_.task(taskId);
    if (!task || task->type != QLatin1String("Open Table") ||
        (task->inputData.trimmed().isEmpty() && task->outputTableName.trimmed().isEmpty()))
        return;
    task->status = TaskStatus::completed;
    task->updateSettingsStatus();
    emit taskStatusesChanged();
    const LiveDataViewSettings &view = flow_.liveDataView;
    if (!view.enabled())
        return;
    const bool following = view.liveUpdate();
    if (following) {
        if (flow_.liveDataFollowTaskId == taskId)
            flow_.liveDataFollowTaskId.reset();
        persistLiveDataViewSettings(LiveDataViewSettings(true, view.splitRatio(), taskId, true));
        emit workspaceChanged();
    } else {
        persistLiveDataViewSettings(view);
    }
    // The table shows in the pane at once; what follows it runs.
    if (following && session_.isQuindle())
        QTimer::singleShot(0, this, [this] {
            if (flow_.liveDataView.enabled() && flow_.liveDataView.liveUpdate() && !run_.isRunning())
                continueIncompleteFlow(true);
        });
}

} // namespace kto
