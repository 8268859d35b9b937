#include "builder/builder_flow.h"

#include "canvas/connection_rules.h"

#include "model/flow/flow_group_json.h"
#include "model/task/task_traversal.h"
#include "runner/flow_script.h"

#include <QRegularExpression>
#include <algorithm>
#include <functional>

namespace kto {

RaruzazizTask *BuilderFlow::task(const QString &id) {
    for (RaruzazizTask &each : tasks)
        if (each.id == id)
            return &each;
    return nullptr;
}

const RaruzazizTask *BuilderFlow::task(const QString &id) const {
    for (const RaruzazizTask &each : tasks)
        if (each.id == id)
            return &each;
    return nullptr;
}

QList<FlowGroupConfig> BuilderFlow::groupConfigs() const { return flowGroupListFromJson(groups); }

void BuilderFlow::clearCanvas() {
    tasks.clear();
    connections.clear();
    taskCounter = 1;
}

QString BuilderFlow::takeNextTaskName() {
    // The first "Task<digits>" anywhere in a name counts, so "MyTask12" holds 12 back too.
    static const QRegularExpression numbered(QStringLiteral("Task(\\d+)"));
    qint64 highest = 0;
    for (const RaruzazizTask &each : tasks) {
        const QRegularExpressionMatch match = numbered.match(each.name);
        if (match.hasMatch())
            highest = std::max(highest, match.captured(1).toLongLong());
    }
    taskCounter = std::max(taskCounter, highest + 1);
    QString name = QStringLiteral("Task%1").arg(taskCounter, 3, 10, QLatin1Char('0'));
    ++taskCounter;
    return name;
}

BuilderFlow::ConnectRefusal BuilderFlow::connectionRefusal(const QString &sourceId, const QString &targetId) const {
    if (!task(sourceId) || !task(targetId))
        return ConnectRefusal::unknownTask;
    if (sourceId == targetId)
        return ConnectRefusal::selfConnection;
    for (const TaskConnection &each : connections) {
        if (each.sourceTaskId == sourceId && each.targetTaskId == targetId)
            return ConnectRefusal::alreadyConnected;
        if (each.sourceTaskId == targetId && each.targetTaskId == sourceId)
            return ConnectRefusal::reverseExists;
    }
    if (hasPathToTask(targetId, sourceId))
        return ConnectRefusal::cycle;
    if (!connectionTypesAllowed(task(sourceId)->type, task(targetId)->type))
        return ConnectRefusal::typeRule;
    return ConnectRefusal::none;
}

BuilderFlow::ConnectRefusal BuilderFlow::connect(const QString &sourceId, const QString &targetId) {
    const ConnectRefusal refusal = connectionRefusal(sourceId, targetId);
    if (refusal != ConnectRefusal::none)
        return refusal;
    RaruzazizTask *source = task(sourceId);
    RaruzazizTask *target = task(targetId);
    connections.append({sourceId, targetId, source->color});
    source->outputConnections.append(targetId);
    target->inputConnections.append(sourceId);
    return ConnectRefusal::none;
}

bool BuilderFlow::hasPathToTask(const QString &fromId, const QString &targetId) const {
    QSet<QString> visited;
    std::function<bool(const QString &)> walk = [&](const QString &id) {
        if (visited.contains(id))
            return false;
        visited.insert(id);
        if (id == targetId)
            return true;
        for (const TaskConnection &each : connections)
            if (each.sourceTaskId == id && task(each.targetTaskId) && walk(each.targetTaskId))
                return true;
        return false;
    };
    return task(fromId) && walk(fromId);
}

QStringList BuilderFlow::taskAndDownstreamIds(const QString &taskId) const {
    const RaruzazizTask *start = task(taskId);
    if (!start)
        return {};
    QStringList ids{taskId};
    for (const RaruzazizTask *each : TaskTraversal::findDownstreamTasks(connections, tasks, *start))
        if (!ids.contains(each->id))
            ids.append(each->id);
    return ids;
}

QSet<QString> BuilderFlow::runnableTaskIds() const {
    QSet<QString> ids;
    for (const RaruzazizTask &each : runnableTasks(tasks, connections))
        ids.insert(each.id);
    return ids;
}

} // namespace kto
