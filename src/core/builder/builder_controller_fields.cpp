#include "builder/builder_controller.h"

#include "builder/field_flow_update.h"
#include "propagation/field_propagation_manager.h"

namespace kto {

bool BuilderController::applyFieldFlowUpdate(const QString &taskId) {
    RaruzazizTask *task = flow_.task(taskId);
    if (!task)
        return false;
    const FieldFlowUpdatePlan plan = fieldFlowUpdatePlan(*task, flow_.tasks);
    task->setPrimaryInputFields(plan.proposed);
    FieldPropagationManager::applyFieldPropagationRules(*task);
    FieldPropagationManager::updateTaskFieldPropagationStatus(*task, flow_.tasks);
    task->updateSettingsStatus();
    FieldPropagationManager::propagateFieldsToConnectedTasksRespectingModifiers(*task, flow_.tasks, flow_.connections);
    resetTaskAndDownstreamStatuses(taskId);
    markEdited();
    return true;
}

bool BuilderController::acceptJoinFieldUpdate(const QString &taskId) {
    RaruzazizTask *task = flow_.task(taskId);
    if (!task)
        return false;
    FieldPropagationManager::acceptJoinTableIncomingFieldChanges(*task, flow_.tasks, flow_.connections);
    if (RaruzazizTask *updated = flow_.task(taskId))
        updated->updateSettingsStatus();
    resetTaskAndDownstreamStatuses(taskId);
    markEdited();
    return true;
}

} // namespace kto
