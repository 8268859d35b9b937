#include "propagation/connection_manager.h"

#include "model/codecs/benford_task_config.h"
#include "model/codecs/export_data_config.h"
#include "propagation/field_propagation_engine.h"
#include "propagation/field_propagation_manager.h"
#include "propagation/field_propagation_rules.h"
#include "propagation/field_propagation_status.h"
#include "propagation/field_rule_helpers.h"
#include "propagation/task_configuration_check.h"
#include "propagation/task_rule_groups.h"

#include <QSet>

namespace kto {

void ConnectionManager::handleNewConnection(RaruzazizTask &source, RaruzazizTask &target,
                                            QList<RaruzazizTask> &allTasks, const QList<TaskConnection> &connections) {
    _applyNewConnectionRules(target, source);
    // Connected, a task still lacks what its step needs until it is configured.
    target.fieldPropagationStatus = ExportDataConfig::exportTaskLacksFolder(target.type, target.inputData) ||
                                            TaskConfigurationCheck::lacksConfiguration(target)
                                        ? kFieldFlowNeedsAttention
                                        : kFieldFlowComplete;
    FieldPropagationEngine::propagateFieldsToConnectedTasksRespectingModifiers(target, allTasks, connections);
}

void ConnectionManager::_applyNewConnectionRules(RaruzazizTask &target, const RaruzazizTask &source) {
    const FieldList incoming = source.getOutputFields();
    if (!TaskRuleGroups::ignoresUpstreamPropagatedFields(target.type))
        target.setPrimaryInputFields(incoming);
    static const QSet<QString> keepOutput = {
        "Open Table",      "Input",       "Import Data",     "Do Script",           "Do SCRIPT",     "Do Flow",
        "External Script", "Export Data", "Export to Excel", "Export to Delimited", "Export to PNG", "Visualization"};
    const QString &type = target.type;
    if (keepOutput.contains(type))
        return;
    if (type == QLatin1String("Running Totals"))
        target.setOutputFields(target.inputData.isEmpty() ? FieldList{}
                                                          : _calculateRunningTotalsOutputFields(target, incoming));
    else if (type == QLatin1String("Benford Analysis"))
        target.setOutputFields(target.inputData.trimmed().isEmpty() ? FieldList{} : benfordWorkflowOutputFields());
    else if (type == QLatin1String("Flatten File"))
        target.setOutputFields(_calculateFlattenFileOutputFields(target, incoming));
    else
        target.setOutputFields(incoming);
}

void ConnectionManager::handleConnectionReconnection(RaruzazizTask &source, RaruzazizTask &target,
                                                     QList<RaruzazizTask> &allTasks,
                                                     const QList<TaskConnection> &connections) {
    FieldPropagationRules::setIncomingFields(target, source.id, source.getOutputFields(), allTasks);
    FieldPropagationManager::applyFieldPropagationRules(target);
    target.fieldPropagationStatus =
        FieldPropagationStatus::hasFieldMismatch(target, allTasks) || TaskConfigurationCheck::lacksConfiguration(target)
            ? kFieldFlowNeedsAttention
            : kFieldFlowComplete;
    FieldPropagationEngine::propagateFieldsToConnectedTasksRespectingModifiers(target, allTasks, connections);
}

void ConnectionManager::handleConnectionDeletion(RaruzazizTask &target, QList<RaruzazizTask> &allTasks,
                                                 const QList<TaskConnection> &connections) {
    const TaskIdIndexScope index(allTasks);
    const bool multiInput = TaskRuleGroups::isMultiInputTask(target.type);
    if (multiInput) {
        FieldPropagationRules::rebuildJoinTableInputFieldLists(target, allTasks);
        FieldPropagationManager::applyFieldPropagationRules(target);
    }
    FieldPropagationStatus::updateTaskFieldPropagationStatus(target, allTasks);
    const QString id = target.id;
    for (RaruzazizTask &other : allTasks)
        if (other.id != id)
            FieldPropagationStatus::updateTaskFieldPropagationStatus(other, allTasks);
    if (multiInput && target.fieldPropagationStatus == kFieldFlowComplete)
        FieldPropagationEngine::propagateFieldsToConnectedTasksRespectingModifiers(target, allTasks, connections);
}

void ConnectionManager::updateAllTaskFieldPropagationStatus(QList<RaruzazizTask> &allTasks) {
    const TaskIdIndexScope index(allTasks);
    for (RaruzazizTask &task : allTasks)
        FieldPropagationStatus::updateTaskFieldPropagationStatus(task, allTasks);
}

FieldList ConnectionManager::_calculateFlattenFileOutputFields(const RaruzazizTask &task,
                                                               const FieldList &inputFields) {
    return field_rules::flattenFileOutputFields(task.inputData, inputFields);
}

FieldList ConnectionManager::_calculateRunningTotalsOutputFields(const RaruzazizTask &task,
                                                                 const FieldList &inputFields) {
    return field_rules::runningTotalsOutputFields(inputFields,
                                                  field_rules::runningTotalFieldNames(task.inputData, false));
}

FieldList NewConnectionRules::calculateRunningTotalsOutputFieldsForConnection(const RaruzazizTask &task,
                                                                              const FieldList &inputFields) {
    return ConnectionManager::_calculateRunningTotalsOutputFields(task, inputFields);
}

} // namespace kto
