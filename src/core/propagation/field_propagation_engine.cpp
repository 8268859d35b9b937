#include "propagation/field_propagation_engine.h"

#include "propagation/field_propagation_manager.h"
#include "propagation/field_propagation_rules.h"
#include "propagation/field_propagation_status.h"
#include "propagation/field_rule_helpers.h"
#include "propagation/task_field_rules.h"
#include "propagation/task_rule_groups.h"
#include "variables/variable_propagation.h"
#include "text/json.h"

#include <QSet>
#include <mutex>

namespace kto {

namespace {

// The variables subsystem's propagation unless a caller installs another.
VariableRefresh &installedRefresh() {
    static VariableRefresh refresh = &VariablePropagation::refresh;
    return refresh;
}

// Run paths install the refresh on worker threads while the page may be propagating.
std::mutex &refreshMutex() {
    static std::mutex mutex;
    return mutex;
}

QSet<QString> nameSet(const FieldList &fields) {
    QSet<QString> names;
    for (const AclField &field : fields)
        names.insert(field.name());
    return names;
}

// Each handler below takes one connection's source fields into its target and says whether the walk goes on
// from the target.

bool handleMultiInputTarget(const RaruzazizTask &source, const FieldList &outputs, RaruzazizTask &target,
                            QList<RaruzazizTask> &allTasks) {
    FieldPropagationRules::smartSetIncomingFields(target, source.id, outputs);
    const bool isJoin = target.type == QLatin1String("Join Table");
    if (!target.inputData.isEmpty()) {
        if (isJoin)
            FieldPropagationEngine::_recalculateTaskOutputFields(target);
        else
            FieldPropagationManager::applyFieldPropagationRules(target);
    }
    FieldPropagationStatus::updateTaskFieldPropagationStatus(target, allTasks);
    if (target.getOutputFields().isEmpty())
        return false;
    return isJoin ? FieldPropagationRules::isJoinTaskComplete(target, allTasks) : target.inputConnections.size() >= 2;
}

bool handleAppendTarget(RaruzazizTask &target, QList<RaruzazizTask> &allTasks) {
    target.clearInputFieldLists();
    for (const QString &id : target.inputConnections) {
        const RaruzazizTask *upstream = findTaskById(allTasks, id);
        if (!upstream)
            propagationDiagnostic(QStringLiteral("WARNING: Append input ") + id + QStringLiteral(" of ") + target.name +
                                  QStringLiteral(" not found"));
        else if (upstream->hasOutputFields())
            target.addInputFieldList(upstream->getOutputFields());
    }
    FieldPropagationManager::applyFieldPropagationRules(target);
    FieldPropagationStatus::updateTaskFieldPropagationStatus(target, allTasks);
    return true;
}

bool handleSingleInputTarget(const RaruzazizTask &source, const FieldList &incoming, RaruzazizTask &target,
                             QList<RaruzazizTask> &allTasks) {
    const FieldList old = target.getPrimaryInputFields();
    const bool differ = source.type == QLatin1String("Append")
                            ? !FieldPropagationStatus::areFieldListsEqualByUniqueNames(old, incoming)
                            : !FieldPropagationEngine::_areFieldListsEqual(old, incoming);
    if (differ && !old.isEmpty() && nameSet(old) != nameSet(incoming)) {
        target.fieldPropagationStatus = kFieldFlowNeedsAttention;
        return false;
    }
    target.setPrimaryInputFields(incoming);
    if (FieldPropagationEngine::_shouldRecalculateOutputAfterInputUpdate(target))
        FieldPropagationEngine::_recalculateTaskOutputFields(target);
    FieldPropagationStatus::updateTaskFieldPropagationStatus(target, allTasks);
    return true;
}

// A source that gives no fields leaves none with the one-input tasks it feeds: they hold nothing stale to
// offer, their output follows from no input, and the emptiness goes on down. Their own status rule then
// says they need attention.
bool handleTargetOfEmptySource(const RaruzazizTask &source, RaruzazizTask &target, QList<RaruzazizTask> &allTasks) {
    if (TaskRuleGroups::isVariableInputTask(target.type))
        return handleAppendTarget(target, allTasks);
    if (TaskRuleGroups::isMultiInputTask(target.type) || TaskRuleGroups::ignoresUpstreamPropagatedFields(target.type) ||
        target.inputConnections.value(0) != source.id || target.getPrimaryInputFields().isEmpty())
        return false;
    target.setPrimaryInputFields({});
    if (!TaskRuleGroups::isExportTask(target.type))
        target.setOutputFields(FieldPropagationRules::calculateOutputFields(target, {}));
    FieldPropagationStatus::updateTaskFieldPropagationStatus(target, allTasks);
    return true;
}

// One walk from its seeds over the tasks downstream of them. A task is walked from once, after every task
// upstream of it in the walk has been, so it passes on the fields all its inputs give: the tasks after a
// join of two branches see both branches' final fields, and no task is walked again for each path that
// reaches it. A cycle (possible only in a loaded document) is entered at its first task met; each of its
// tasks is still walked from once.
class Walk {
public:
    Walk(QList<RaruzazizTask> &allTasks, const QList<TaskConnection> &connections)
        : allTasks_(allTasks), connections_(connections) {
        for (qsizetype i = 0; i < connections.size(); ++i)
            outgoing_[connections.at(i).sourceTaskId].append(i);
    }

    // Seeds are walked from whatever their inputs; the given task stands for its id, in the list or not.
    void run(const QList<RaruzazizTask *> &seeds) {
        QHash<QString, RaruzazizTask *> seedTasks;
        QStringList order;           // the walk's tasks in the order they were met
        QHash<QString, int> waiting; // connections from tasks of the walk not walked yet
        QSet<QString> inWalk;
        for (RaruzazizTask *seed : seeds)
            if (!inWalk.contains(seed->id)) {
                seedTasks.insert(seed->id, seed);
                inWalk.insert(seed->id);
                order.append(seed->id);
            }
        active_ = inWalk;
        for (qsizetype next = 0; next < order.size(); ++next)
            for (const qsizetype c : outgoing_.value(order.at(next))) {
                const QString &target = connections_.at(c).targetTaskId;
                if (!findTaskById(allTasks_, target))
                    continue;
                ++waiting[target];
                if (!inWalk.contains(target)) {
                    inWalk.insert(target);
                    order.append(target);
                }
            }
        QList<QString> ready;
        for (const QString &id : order)
            if (waiting.value(id) == 0)
                ready.append(id);
        QSet<QString> done;
        qsizetype nextReady = 0, firstPending = 0;
        while (done.size() < order.size()) {
            QString id;
            if (nextReady < ready.size()) {
                id = ready.at(nextReady++);
            } else {
                while (done.contains(order.at(firstPending)))
                    ++firstPending;
                id = order.at(firstPending); // on a cycle
            }
            if (done.contains(id))
                continue;
            done.insert(id);
            RaruzazizTask *task = seedTasks.value(id, nullptr);
            if (!task)
                task = findTaskById(allTasks_, id);
            if (task && active_.contains(id))
                walkFrom(*task);
            for (const qsizetype c : outgoing_.value(id)) {
                const QString &target = connections_.at(c).targetTaskId;
                const auto left = waiting.find(target);
                if (left != waiting.end() && --*left == 0 && !done.contains(target))
                    ready.append(target);
            }
        }
    }

private:
    void walkFrom(RaruzazizTask &source) {
        const FieldList outputs = source.getOutputFields();
        for (const qsizetype c : outgoing_.value(source.id)) {
            const TaskConnection &connection = connections_.at(c);
            RaruzazizTask *target = findTaskById(allTasks_, connection.targetTaskId);
            if (!target) {
                propagationDiagnostic(QStringLiteral("ERROR: Target task ") + connection.targetTaskId +
                                      QStringLiteral(" not found in allTasks list"));
                continue;
            }
            try {
                bool onward = false;
                if (outputs.isEmpty())
                    onward = handleTargetOfEmptySource(source, *target, allTasks_);
                else if (TaskRuleGroups::isMultiInputTask(target->type))
                    onward = handleMultiInputTarget(source, outputs, *target, allTasks_);
                else if (TaskRuleGroups::isVariableInputTask(target->type))
                    onward = handleAppendTarget(*target, allTasks_);
                else
                    onward = handleSingleInputTarget(source, outputs, *target, allTasks_);
                if (onward)
                    active_.insert(target->id);
            } catch (const std::exception &error) {
                propagationDiagnostic(QStringLiteral("ERROR processing connection ") + source.id +
                                      QStringLiteral(" -> ") + connection.targetTaskId + QStringLiteral(": ") +
                                      QString::fromUtf8(error.what()));
            }
        }
    }

    QList<RaruzazizTask> &allTasks_;
    const QList<TaskConnection> &connections_;
    QHash<QString, QList<qsizetype>> outgoing_; // connection positions by source id, in list order
    QSet<QString> active_;                      // tasks the walk goes on from
};

} // namespace

void setVariableRefresh(VariableRefresh refresh) {
    std::lock_guard lock(refreshMutex());
    installedRefresh() = std::move(refresh);
}

void refreshWorkflowVariables(QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections, bool aclMode) {
    VariableRefresh refresh;
    {
        std::lock_guard lock(refreshMutex());
        refresh = installedRefresh();
    }
    if (!refresh)
        return;
    try {
        refresh(tasks, connections, aclMode);
    } catch (const std::exception &error) {
        propagationDiagnostic(QStringLiteral("Variable refresh failed: ") + QString::fromUtf8(error.what()));
    }
}

void FieldPropagationEngine::propagateFieldsToConnectedTasksRespectingModifiers(
    RaruzazizTask &source, QList<RaruzazizTask> &allTasks, const QList<TaskConnection> &connections) {
    try {
        walkFromSeeds({&source}, allTasks, connections);
    } catch (...) {
        refreshWorkflowVariables(allTasks, connections, false);
        throw;
    }
    refreshWorkflowVariables(allTasks, connections, false);
}

void FieldPropagationEngine::walkFromSeeds(const QList<RaruzazizTask *> &seeds, QList<RaruzazizTask> &allTasks,
                                           const QList<TaskConnection> &connections) {
    const TaskIdIndexScope index(allTasks);
    Walk(allTasks, connections).run(seeds);
}

bool FieldPropagationEngine::_shouldRecalculateOutputAfterInputUpdate(const RaruzazizTask &task) {
    static const QSet<QString> always = {"Extract Data", "Sort Data",        "Count",   "Total",
                                         "Statistics",   "Benford Analysis", "Comments"};
    return !task.inputData.isEmpty() || always.contains(task.type);
}

bool FieldPropagationEngine::_areFieldListsEqual(const FieldList &a, const FieldList &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.at(i).name() != b.at(i).name() || a.at(i).type() != b.at(i).type() ||
            a.at(i).decimals() != b.at(i).decimals())
            return false;
    return true;
}

void FieldPropagationEngine::_recalculateTaskOutputFields(RaruzazizTask &task) {
    static const QSet<QString> byTaskRules = {"Cross Tab", "Crosstab", "Duplicates",      "Summarize",
                                              "Unpivot",   "Unique",   "Text to Columns", "Extract Data",
                                              "Sort Data", "Python",   "Append"};
    if (task.type == QLatin1String("Join Table")) {
        FieldList all;
        for (const FieldList &list : task.inputFieldLists)
            all += list;
        if (!all.isEmpty())
            task.setOutputFields(FieldPropagationRules::calculateOutputFields(task, all));
        return;
    }
    if (byTaskRules.contains(task.type)) {
        const FieldList primary = task.getPrimaryInputFields();
        if (!primary.isEmpty() || task.type == QLatin1String("Append"))
            task.setOutputFields(FieldPropagationRules::calculateOutputFields(task, primary));
        return;
    }
    FieldPropagationRules::applyTypeRules(task);
}

} // namespace kto
