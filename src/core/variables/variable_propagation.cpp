#include "variables/variable_propagation.h"

#include "variables/task_variable_definitions.h"

#include <QHash>
#include <QSet>
#include <iostream>
#include <set>

namespace kto {

namespace {

using Working = QHash<QString, QList<TaskScalarVariable>>;
using Incoming = QHash<QString, QStringList>;

// The sources of every target in connection order, so that a pass over the flow reads each task's sources
// without searching the whole connection list for each task.
Incoming connectionSources(const QList<TaskConnection> &connections) {
    Incoming incoming;
    for (const TaskConnection &connection : connections)
        incoming[connection.targetTaskId].append(connection.sourceTaskId);
    return incoming;
}

// As VariablePropagation::_incomingSourceIds, from the sources collected once.
QStringList incomingSourceIds(const RaruzazizTask &task, const Incoming &incoming) {
    QStringList ids;
    QSet<QString> seen;
    const auto add = [&](const QString &id) {
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    };
    for (const QString &id : incoming.value(task.id))
        add(id);
    for (const QString &id : task.inputConnections)
        add(id);
    return ids;
}

QList<TaskScalarVariable> variablesReaching(const RaruzazizTask &task, const Incoming &incoming, const Working &working,
                                            bool aclMode) {
    QStringList order;
    QHash<QString, TaskScalarVariable> byName;
    // A name seen again replaces the variable but keeps its first position.
    const auto add = [&](const TaskScalarVariable &variable) {
        if (!byName.contains(variable.qualifiedName))
            order.append(variable.qualifiedName);
        byName.insert(variable.qualifiedName, variable);
    };
    for (const QString &sourceId : incomingSourceIds(task, incoming))
        for (const TaskScalarVariable &variable : working.value(sourceId))
            add(variable);
    for (const TaskScalarVariable &variable : TaskVariableDefinitions::variablesProducedBy(task, aclMode))
        add(variable);
    QList<TaskScalarVariable> list;
    for (const QString &name : order)
        list.append(byName.value(name));
    sortTaskScalarVariablesForDisplay(list);
    return list;
}

void propagationPass(const QList<RaruzazizTask *> &order, const Incoming &incoming, Working &working, bool aclMode) {
    for (RaruzazizTask *task : order) {
        try {
            working.insert(task->id, variablesReaching(*task, incoming, working, aclMode));
        } catch (const std::exception &error) {
            std::cerr << "\u26A0\uFE0F VariablePropagation: failed for task " << task->id.toStdString() << ": "
                      << error.what() << std::endl;
            working.insert(task->id, {});
        }
    }
}

} // namespace

QList<RaruzazizTask *> VariablePropagation::_topologicalOrder(QList<RaruzazizTask> &tasks,
                                                              const QList<TaskConnection> &connections) {
    QHash<QString, RaruzazizTask *> index;
    for (RaruzazizTask &task : tasks)
        index.insert(task.id, &task);
    QHash<QString, int> inDegree;
    QHash<QString, QStringList> successors;
    QSet<QPair<QString, QString>> edges;
    const auto addEdge = [&](const QString &from, const QString &to) {
        if (from.isEmpty() || to.isEmpty() || from == to || !index.contains(from) || !index.contains(to) ||
            edges.contains({from, to}))
            return;
        edges.insert({from, to});
        successors[from].append(to);
        ++inDegree[to];
    };
    for (const TaskConnection &connection : connections)
        addEdge(connection.sourceTaskId, connection.targetTaskId);
    for (const RaruzazizTask &task : tasks)
        for (const QString &sourceId : task.inputConnections)
            addEdge(sourceId, task.id);

    std::set<QString> ready; // QString's operator< compares character codes
    for (auto it = index.cbegin(); it != index.cend(); ++it)
        if (inDegree.value(it.key()) == 0)
            ready.insert(it.key());
    QList<RaruzazizTask *> order;
    QSet<RaruzazizTask *> placed;
    while (!ready.empty()) {
        const QString id = *ready.begin();
        ready.erase(ready.begin());
        order.append(index.value(id));
        placed.insert(index.value(id));
        for (const QString &next : successors.value(id))
            if (--inDegree[next] == 0)
                ready.insert(next);
    }
    for (RaruzazizTask &task : tasks)
        if (!placed.contains(&task)) {
            order.append(&task);
            placed.insert(&task);
        }
    return order;
}

QStringList VariablePropagation::_incomingSourceIds(const RaruzazizTask &task,
                                                    const QList<TaskConnection> &connections) {
    return incomingSourceIds(task, connectionSources(connections));
}

void VariablePropagation::_replacePropagatedVariablesInPlace(RaruzazizTask &task,
                                                             const QList<TaskScalarVariable> &list) {
    task.scalarVariables = list; // safe when list is the task's own
}

void VariablePropagation::refresh(QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections, bool aclMode) {
    const QList<RaruzazizTask *> order = _topologicalOrder(tasks, connections);
    Working working;
    const Incoming incoming = connectionSources(connections);
    // The second pass lets a task placed before one of its sources (on or after a cycle) see that source.
    propagationPass(order, incoming, working, aclMode);
    propagationPass(order, incoming, working, aclMode);
    for (RaruzazizTask &task : tasks)
        _replacePropagatedVariablesInPlace(task, working.value(task.id));
}

void VariablePropagation::refreshAligned(QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections,
                                         const std::optional<QString> &projectPath, DuckDbManager &manager) {
    refresh(tasks, connections, false);
    QHash<QString, QString> alignedTypes;
    for (const RaruzazizTask &task : tasks)
        if (task.type == QLatin1String("Set Variable"))
            for (const TaskScalarVariable &variable :
                 TaskVariableDefinitions::setVariableDefinitionsAligned(task, projectPath, manager))
                alignedTypes.insert(variable.qualifiedName, variable.dataType);
    if (alignedTypes.isEmpty())
        return;
    for (RaruzazizTask &task : tasks) {
        QList<TaskScalarVariable> corrected;
        for (const TaskScalarVariable &variable : task.scalarVariables)
            corrected.append(alignedTypes.contains(variable.qualifiedName)
                                 ? variable.copyWith(alignedTypes.value(variable.qualifiedName))
                                 : variable);
        _replacePropagatedVariablesInPlace(task, corrected);
    }
}

} // namespace kto
