// The canvas's per-task operations of the builder controller: deleting tasks with the bridges around
// them, the disable toggle, duplication, loop groups, automatic layout and ACL record counts.

#include "builder/builder_controller.h"
#include "tour/ftx_controller.h"

#include "acl/acl_project_parser.h"
#include "canvas/flow_dag_layout_engine.h"
#include "canvas/flow_group_topology.h"
#include "canvas/task_disable_state.h"
#include "canvas/task_duplicator.h"
#include "canvas/task_record_count_calculator.h"
#include "history/app_state_manager.h"
#include "model/flow/flow_group_json.h"
#include "model/task/execution_order.h"
#include "model/task/task_traversal.h"
#include "platform/console.h"
#include "propagation/field_propagation_manager.h"
#include "propagation/field_propagation_status.h"
#include "builder/live_data_follow.h"
#include "viewer/live_data_view_rules.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

namespace kto {

namespace {

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

bool isMergeTask(const RaruzazizTask *task) {
    return task && (task->type == QLatin1String("Join Table") || task->type == QLatin1String("Append"));
}

// The record counts' worker: a thread that is waited for when it is destroyed, so a controller closed
// while the files are read never leaves it running.
class RecordCountThread : public QThread {
public:
    explicit RecordCountThread(std::function<void()> work, QObject *parent) : QThread(parent), work_(std::move(work)) {}
    ~RecordCountThread() override { wait(); }

protected:
    void run() override { work_(); }

private:
    std::function<void()> work_;
};

} // namespace

// ---- deleting ----

QList<std::pair<QString, QString>>
BuilderController::collectBridgePairsAroundDeletedTasks(const QStringList &deletedIds) const {
    const QSet<QString> deleted(deletedIds.begin(), deletedIds.end());
    QList<std::pair<QString, QString>> pairs;
    const auto connected = [this](const QString &from, const QString &to) {
        return std::any_of(flow_.connections.begin(), flow_.connections.end(),
                           [&](const TaskConnection &c) { return c.sourceTaskId == from && c.targetTaskId == to; });
    };
    for (const QString &id : deletedIds) {
        const RaruzazizTask *task = flow_.task(id);
        if (!task || isMergeTask(task))
            continue; // a deleted merge is never bridged around
        QStringList inputs;
        for (const TaskConnection &c : flow_.connections)
            if (c.targetTaskId == id && !deleted.contains(c.sourceTaskId) && !inputs.contains(c.sourceTaskId))
                inputs.append(c.sourceTaskId);
        if (inputs.isEmpty())
            continue;
        // The surviving tasks after the deleted chain; the walk stops at a deleted merge.
        QStringList exits;
        QSet<QString> visited{id};
        QStringList queue{id};
        while (!queue.isEmpty()) {
            const QString at = queue.takeFirst();
            for (const TaskConnection &c : flow_.connections) {
                if (c.sourceTaskId != at || visited.contains(c.targetTaskId))
                    continue;
                visited.insert(c.targetTaskId);
                if (!deleted.contains(c.targetTaskId)) {
                    exits.append(c.targetTaskId);
                    continue;
                }
                const RaruzazizTask *next = flow_.task(c.targetTaskId);
                if (next && !isMergeTask(next))
                    queue.append(c.targetTaskId);
            }
        }
        for (const QString &input : inputs)
            for (const QString &exit : exits) {
                const std::pair<QString, QString> pair{input, exit};
                if (!connected(input, exit) && !pairs.contains(pair))
                    pairs.append(pair);
            }
    }
    return pairs;
}

int BuilderController::deleteTasks(const QStringList &taskIds) {
    QStringList deletedIds;
    for (const QString &id : taskIds)
        if (flow_.task(id) && !deletedIds.contains(id))
            deletedIds.append(id);
    if (deletedIds.isEmpty())
        return 0;
    const QSet<QString> doomed(deletedIds.begin(), deletedIds.end());
    // Worked out on the flow as it stands before anything goes.
    QStringList affected;
    for (const QString &id : deletedIds)
        for (const RaruzazizTask *each :
             TaskTraversal::findDownstreamTasks(flow_.connections, flow_.tasks, *flow_.task(id)))
            if (!doomed.contains(each->id) && !affected.contains(each->id))
                affected.append(each->id);
    const std::optional<QString> previewed = flow_.liveDataView.selectedTaskId();
    const bool previewDeleted = previewed && doomed.contains(*previewed);
    const bool followDeleted = flow_.liveDataFollowTaskId && doomed.contains(*flow_.liveDataFollowTaskId);
    const std::optional<QString> previewFallback =
        previewDeleted ? liveDataUpstreamFallbackForDeletedPreview(flow_, *previewed, doomed) : std::nullopt;
    const QList<std::pair<QString, QString>> bridges = collectBridgePairsAroundDeletedTasks(deletedIds);

    // Connections into surviving tasks go through the normal removal, so their field lists are cleaned.
    const QList<TaskConnection> before = flow_.connections;
    for (const TaskConnection &c : before)
        if (doomed.contains(c.sourceTaskId) && !doomed.contains(c.targetTaskId))
            deleteConnector(c);
    flow_.connections.removeIf(
        [&](const TaskConnection &c) { return doomed.contains(c.sourceTaskId) || doomed.contains(c.targetTaskId); });
    flow_.tasks.removeIf([&](const RaruzazizTask &task) { return doomed.contains(task.id); });
    QSet<QString> surviving;
    for (RaruzazizTask &task : flow_.tasks) {
        surviving.insert(task.id);
        task.outputConnections.removeIf([&](const QString &id) { return doomed.contains(id); });
        task.inputConnections.removeIf([&](const QString &id) { return doomed.contains(id); });
    }
    for (RaruzazizTask &task : flow_.tasks)
        FieldPropagationStatus::updateTaskFieldPropagationStatus(task, flow_.tasks);
    for (const QString &id : deletedIds)
        workspace_.selectedTaskIds.remove(id);
    const QList<FlowGroupConfig> groups = flowGroups();
    const QList<FlowGroupConfig> pruned = flow_groups::pruneAgainstTasks(groups, surviving);
    if (pruned.size() != groups.size() || !std::equal(pruned.begin(), pruned.end(), groups.begin(),
                                                      [](const FlowGroupConfig &a, const FlowGroupConfig &b) {
                                                          return a.memberTaskIds == b.memberTaskIds;
                                                      }))
        flow_.groups = flowGroupListToJson(pruned);

    try {
        for (const auto &[source, target] : bridges) {
            if (!flow_.task(source) || !flow_.task(target))
                continue;
            try {
                // The connection rules decide: a refused bridge is simply not made.
                if (flow_.connect(source, target) == BuilderFlow::ConnectRefusal::none)
                    propagateNewConnection(source, target);
            } catch (const std::exception &error) {
                printLine(QStringLiteral("\u26A0\uFE0F DELETE: bridging ") + source + QStringLiteral(" -> ") + target +
                          QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
            }
        }
    } catch (...) {
        FieldPropagationManager::refreshTaskScalarVariables(flow_.tasks, flow_.connections,
                                                            session_.mode == AppMode::ACL_Raruzaziz);
        markEdited();
        throw;
    }
    try {
        FieldPropagationManager::refreshTaskScalarVariables(flow_.tasks, flow_.connections,
                                                            session_.mode == AppMode::ACL_Raruzaziz);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("\u26A0\uFE0F DELETE: variable refresh failed: ") + QString::fromUtf8(error.what()));
    }
    ensureConsistentFieldState(); // a failure is told and the deletion goes on
    updateAllOutputTableNames();

    // What the deletion leaves behind: statuses, the live data view's task.
    if (followDeleted)
        flow_.liveDataFollowTaskId.reset();
    std::optional<QString> preview = previewed;
    if (workspace_.viewMode == UiViewMode::viewFlow) {
        for (const QString &id : affected)
            if (RaruzazizTask *task = flow_.task(id))
                task->status = TaskStatus::notProcessed;
        if (previewDeleted) {
            preview = previewFallback;
            for (const QString &id : affected)
                if (const RaruzazizTask *task = flow_.task(id); task && !isLiveDataFileExportTaskType(task->type)) {
                    preview = id;
                    break;
                }
            if (preview && !flow_.task(*preview))
                preview.reset();
        }
    } else if (previewDeleted) {
        preview.reset();
    }
    if (previewDeleted)
        flow_.liveDataView = LiveDataViewSettings(flow_.liveDataView.enabled(), flow_.liveDataView.splitRatio(),
                                                  preview, flow_.liveDataView.liveUpdate());
    markEdited();
    emit taskStatusesChanged();
    emit workspaceChanged();
    const int count = int(deletedIds.size());
    showNotice(count == 1 ? QStringLiteral("1 task deleted") : QStringLiteral("%1 tasks deleted").arg(count),
               NoticeTone::success);
    if (workspace_.viewMode == UiViewMode::viewFlow && session_.isQuindle() && flow_.liveDataView.enabled() &&
        flow_.liveDataView.liveUpdate() && !affected.isEmpty())
        QTimer::singleShot(0, this, [this] {
            if (workspace_.viewMode == UiViewMode::viewFlow)
                continueIncompleteFlow(true);
        });
    return count;
}

bool BuilderController::deleteEditedTask(const QString &taskId) { return deleteTasks({taskId}) == 1; }

void BuilderController::deleteAllTasksAndConnections() {
    if (blockIfKoEngineBusy(QStringLiteral("deleting all tasks")))
        return;
    flow_.clearCanvas(); // the counter starts at 1 again
    workspace_.selectedTaskIds.clear();
    flow_.groups = Json::array();
    flow_.liveDataFollowTaskId.reset();
    flow_.liveDataView = LiveDataViewSettings(flow_.liveDataView.enabled(), flow_.liveDataView.splitRatio(),
                                              std::nullopt, flow_.liveDataView.liveUpdate());
    // The flow's name and id stay together: a save writes the emptied flow under its own name, and
    // never an unnamed "Untitled Workflow" over the stored one.
    resetHistory();
    setSaved(false);
    emitFlowChanged();
    emit workspaceChanged();
    if (session_.aclProjectPath && !session_.aclProjectPath->isEmpty())
        loadAclProjectData();
    const QString project =
        session_.aclProjectPath && !session_.aclProjectPath->isEmpty()
            ? quoted(session_.projectName.value_or(QFileInfo(*session_.aclProjectPath).completeBaseName()))
            : QStringLiteral("None");
    showNotice(QStringLiteral("All tasks and connections deleted. ACL project ") + project +
                   QStringLiteral(" remains connected."),
               NoticeTone::warning, 4);
}

// ---- disable and duplicate ----

void BuilderController::toggleTaskDisabled(const QString &taskId) {
    RaruzazizTask *task = flow_.task(taskId);
    if (!task)
        return;
    task->isDisabled = !task->isDisabled;
    const bool disabled = task->isDisabled;
    if (disabled)
        task->status = TaskStatus::notProcessed;
    const QString name = task->name;
    const TaskDisableState state = TaskDisableState::compute(flow_.tasks, flow_.connections);
    int blocked = 0;
    for (const RaruzazizTask &each : flow_.tasks)
        if (state.isBlocked(each.id))
            ++blocked;
    markEdited();
    emit taskStatusesChanged();
    if (!disabled)
        showNotice(quoted(name) + QStringLiteral(" enabled"), NoticeTone::success);
    else if (blocked > 0)
        showNotice(quoted(name) + QStringLiteral(" disabled \u2014 %1 downstream task(s) will not run").arg(blocked),
                   NoticeTone::warning);
    else
        showNotice(quoted(name) + QStringLiteral(" disabled \u2014 it will not run"), NoticeTone::warning);
}

QString BuilderController::duplicateTask(const QString &taskId) {
    const RaruzazizTask *original = flow_.task(taskId);
    if (!original)
        return {};
    const RaruzazizTask source = *original;
    QSizeF workspace(0, 0);
    for (const RaruzazizTask &each : flow_.tasks)
        workspace = workspace.expandedTo(QSizeF(each.position.x() + 400, each.position.y() + 400));
    RaruzazizTask copy = TaskDuplicator::duplicateTask(
        TaskDuplicator::namesInUse(flow_.tasks), [this] { return flow_.takeNextTaskName(); }, source,
        workspace.expandedTo(QSizeF(3000, 2000)), flow_.connections);
    keepProposedMarkOnCopy(source, copy);
    const QStringList upstream = copy.inputConnections;
    flow_.tasks.append(copy);
    for (const QString &id : upstream) {
        RaruzazizTask *input = flow_.task(id);
        if (input && !input->outputConnections.contains(copy.id))
            input->outputConnections.append(copy.id);
        const bool present =
            std::any_of(flow_.connections.begin(), flow_.connections.end(),
                        [&](const TaskConnection &c) { return c.sourceTaskId == id && c.targetTaskId == copy.id; });
        if (!present)
            flow_.connections.append({id, copy.id, input ? input->color : copy.color});
    }
    for (RaruzazizTask &task : flow_.tasks)
        FieldPropagationStatus::updateTaskFieldPropagationStatus(task, flow_.tasks);
    try {
        FieldPropagationManager::refreshTaskScalarVariables(flow_.tasks, flow_.connections, false);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("\u26A0\uFE0F DUPLICATE: variable refresh failed: ") +
                  QString::fromUtf8(error.what()));
    }
    ensureConsistentFieldState();
    maybeFollowLiveDataOnTaskAdded(copy.id);
    markEdited();
    workspace_.selectedTaskIds = {copy.id};
    emit workspaceChanged();
    showNotice(QStringLiteral("Duplicated ") + quoted(source.name) + QStringLiteral(" as ") + quoted(copy.name),
               NoticeTone::success);
    return copy.id;
}

// ---- loop groups ----

QList<FlowGroupConfig> BuilderController::flowGroups() const { return flow_.groupConfigs(); }

void BuilderController::storeFlowGroups(const QList<FlowGroupConfig> &groups) {
    flow_.groups = flowGroupListToJson(groups);
    keepLoopHeadersOnCanvas();
    markEdited();
}

void BuilderController::keepLoopHeadersOnCanvas() {
    if (!session_.isQuindle())
        return;
    const QHash<QString, QPointF> lowered = FlowGroupLayout::membersBelowHeader(flowGroups(), flow_.tasks);
    for (auto it = lowered.begin(); it != lowered.end(); ++it)
        flow_.task(it.key())->position = it.value();
}

QString BuilderController::flowTableNameForTask(const RaruzazizTask &task) const {
    const QString table = task.outputTableName.trimmed();
    return table.isEmpty() ? task.name.trimmed() : table;
}

std::optional<FlowGroupConfig> BuilderController::askFlowGroupSettings(const FlowGroupConfig &group,
                                                                       const QString &upstreamId,
                                                                       const QString &fallbackDriver, bool isNew) {
    FlowGroupSettingsRequest request;
    request.group = group;
    request.isNew = isNew;
    request.appendTargets = flow_groups::appendClearTargetsForMembers(group.memberTaskIds, flow_.tasks);
    QString driver = fallbackDriver;
    if (const RaruzazizTask *upstream = flow_.task(upstreamId)) {
        driver = flowTableNameForTask(*upstream);
        for (const AclField &field : upstream->getOutputFields())
            if (!field.name().trimmed().isEmpty())
                request.columns.append(field.name());
    }
    request.group.driverTable = driver;
    if (!driver.isEmpty())
        request.driverTable = driver;
    return dialogs_.askFlowGroupSettings(request);
}

bool BuilderController::createFlowGroupFromSelection(const QStringList &taskIds) {
    const QList<FlowGroupConfig> groups = flowGroups();
    const FlowGroupTopologyResult check =
        FlowGroupTopology::validateSelection(flow_.connections, groups, taskIds, flow_.tasks);
    if (check.error) {
        showNotice(*check.error, NoticeTone::warning);
        return false;
    }
    FlowGroupConfig group;
    group.id = flow_groups::newGroupId();
    group.name = QStringLiteral("Loop");
    group.memberTaskIds = check.memberIds;
    for (const FlowGroupAppendClearTarget &target :
         flow_groups::appendClearTargetsForMembers(check.memberIds, flow_.tasks))
        group.clearAppendTables.append(target.tableName);
    const std::optional<FlowGroupConfig> saved =
        askFlowGroupSettings(group, check.upstreamTaskId.value_or(QString()), QString(), true);
    if (!saved)
        return false;
    QList<FlowGroupConfig> updated = groups;
    updated.append(*saved);
    storeFlowGroups(updated);
    return true;
}

bool BuilderController::editFlowGroup(const QString &groupId) {
    const QList<FlowGroupConfig> groups = flowGroups();
    const auto found =
        std::find_if(groups.begin(), groups.end(), [&](const FlowGroupConfig &g) { return g.id == groupId; });
    if (found == groups.end())
        return false;
    const std::optional<QString> upstream = FlowGroupTopology::externalUpstreamTaskId(flow_.connections, *found);
    std::optional<FlowGroupConfig> saved =
        askFlowGroupSettings(*found, upstream.value_or(QString()), found->driverTable, false);
    if (!saved)
        return false;
    saved->id = found->id;
    storeFlowGroups(flow_groups::replaced(groups, *saved));
    return true;
}

bool BuilderController::addTaskToFlowGroup(const QString &groupId, const QString &taskId) {
    const QList<FlowGroupConfig> groups = flowGroups();
    const auto found =
        std::find_if(groups.begin(), groups.end(), [&](const FlowGroupConfig &g) { return g.id == groupId; });
    if (found == groups.end())
        return false;
    const FlowGroupTopologyResult check =
        FlowGroupTopology::validateExpandedGroup(flow_.connections, groups, {taskId}, *found, flow_.tasks);
    if (check.error) {
        showNotice(*check.error, NoticeTone::warning);
        return false;
    }
    FlowGroupConfig enlarged = *found;
    enlarged.clearAppendTables = flow_groups::clearTablesAfterMemberChange(*found, check.memberIds, flow_.tasks);
    enlarged.memberTaskIds = check.memberIds;
    storeFlowGroups(flow_groups::replaced(groups, enlarged));
    return true;
}

void BuilderController::addInsertedTaskToEdgeGroup(const QString &taskId, const QString &sourceId,
                                                   const QString &targetId) {
    if (!session_.isQuindle())
        return;
    const QList<FlowGroupConfig> groups = flowGroups();
    const std::optional<FlowGroupConfig> group = flow_groups::findContaining(groups, sourceId);
    if (!group || !group->memberTaskIds.contains(targetId) || group->memberTaskIds.contains(taskId))
        return;
    const FlowGroupTopologyResult check =
        FlowGroupTopology::validateExpandedGroup(flow_.connections, groups, {taskId}, *group, flow_.tasks);
    if (check.error) {
        showNotice(*check.error, NoticeTone::warning);
        return;
    }
    FlowGroupConfig enlarged = *group;
    enlarged.clearAppendTables = flow_groups::clearTablesAfterMemberChange(*group, check.memberIds, flow_.tasks);
    enlarged.memberTaskIds = check.memberIds;
    flow_.groups = flowGroupListToJson(flow_groups::replaced(groups, enlarged));
    keepLoopHeadersOnCanvas();
}

void BuilderController::ungroupFlowGroup(const QString &groupId) {
    const QList<FlowGroupConfig> groups = flowGroups();
    const QList<FlowGroupConfig> rest = flow_groups::ungroup(groups, groupId);
    if (rest.size() != groups.size())
        storeFlowGroups(rest);
}

std::optional<QPointF> BuilderController::flowGroupDropAfterDrag(const QString &taskId) {
    const RaruzazizTask *task = flow_.task(taskId);
    if (!task || !session_.isQuindle())
        return std::nullopt;
    const QList<FlowGroupConfig> groups = flowGroups();
    const std::optional<FlowGroupDropOffer> offer =
        FlowGroupCanvasDrop::evaluateDrop(flow_.connections, groups, *task, flow_.tasks);
    if (!offer)
        return std::nullopt;
    if (offer->canJoin && dialogs_.askAddTaskToLoop(task->name, flow_groups::loopLabel(offer->group))) {
        addTaskToFlowGroup(offer->group.id, taskId);
        return std::nullopt; // a refused join leaves the task where it was dropped
    }
    const QPointF target = FlowGroupCanvasDrop::slideOutStoredPosition(offer->bounds, flow_.task(taskId)->position);
    if (target == flow_.task(taskId)->position)
        return std::nullopt;
    return target;
}

// ---- automatic layout ----

std::optional<QHash<QString, QPointF>> BuilderController::beginAutoLayout() {
    if (autoLayoutRunning_)
        return std::nullopt; // the running animation ends the layout; a second start would fight it
    if (flow_.tasks.isEmpty()) {
        showNotice(QStringLiteral("No tasks to layout. Please add some tasks first."), NoticeTone::warning, 4);
        return std::nullopt;
    }
    try {
        QHash<QString, QPointF> positions = AutoLayoutManager::calculateLayout(flow_.tasks, flow_.connections);
        autoLayoutRunning_ = true;
        showNotice(QStringLiteral("Auto layout applied to %1 tasks").arg(flow_.tasks.size()), NoticeTone::success, 2);
        return positions;
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Error during auto layout: ") + QString::fromUtf8(error.what()));
        showNotice(QStringLiteral("Error applying auto layout: ") + QString::fromUtf8(error.what()), NoticeTone::error);
        return std::nullopt;
    }
}

void BuilderController::autoLayoutFrame(const QHash<QString, QPointF> &positions) {
    bool moved = false;
    for (RaruzazizTask &task : flow_.tasks)
        if (positions.contains(task.id) && task.position != positions.value(task.id)) {
            task.position = positions.value(task.id);
            moved = true;
        }
    if (moved)
        emit flowChanged();
}

void BuilderController::finishAutoLayout() {
    if (!autoLayoutRunning_)
        return;
    autoLayoutRunning_ = false;
    markEdited(); // the one undo step of the whole glide
    FtxController::instance().onAutoLayoutUsed();
}

// ---- record counts ----

void BuilderController::startRecordCountCalculation() {
    const QString project = session_.aclProjectPath.value_or(QString());
    if (project.isEmpty() || recordCountJob_)
        return;
    QStringList order;
    for (const RaruzazizTask &task : determineExecutionOrder(flow_.tasks, flow_.connections))
        order.append(task.id);
    auto tasks = std::make_shared<QList<RaruzazizTask>>(flow_.tasks);
    auto *thread = new RecordCountThread(
        [tasks, order, project] {
            const QDir folder = QFileInfo(project).absoluteDir();
            const QStringList files = folder.entryList(QDir::Files);
            // The project's folder is matched without case, as the data files' own file system does.
            const auto dataFile = [&](const RaruzazizTask &task) -> QString {
                const QString wanted = task.outputTableName.trimmed() + QStringLiteral(".FIL");
                for (const QString &file : files)
                    if (file.compare(wanted, Qt::CaseInsensitive) == 0)
                        return folder.filePath(file);
                return {};
            };
            // The project's layout of the output table; a table ACL has not described there yet is read
            // by the task's own output fields.
            const auto layout = [](const QString &path, const RaruzazizTask &task) {
                const QList<AclField> fields = AclProjectParser::getTableFields(path, task.outputTableName);
                return fields.isEmpty() ? task.outputFieldList : fields;
            };
            TaskRecordCountCalculator::calculateAll(project, layout, dataFile, *tasks, order);
        },
        this);
    recordCountJob_ = thread;
    connect(thread, &QThread::finished, this, [this, thread, tasks] {
        for (const RaruzazizTask &counted : *tasks)
            if (RaruzazizTask *task = flow_.task(counted.id)) {
                task->recordsIn = counted.recordsIn;
                task->recordsOut = counted.recordsOut;
            }
        recordCountJob_ = nullptr;
        thread->deleteLater();
        emit taskStatusesChanged();
    });
    thread->start();
}

bool BuilderController::waitForRecordCounts(std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (recordCountJob_ && clock.elapsed() < limit.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !recordCountJob_;
}

} // namespace kto
