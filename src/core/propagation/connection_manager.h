#pragma once

#include "model/task/raruzaziz_task.h"

namespace kto {

// What new, moved and deleted connections do to field lists and statuses.
struct ConnectionManager {
    static void handleNewConnection(RaruzazizTask &source, RaruzazizTask &target, QList<RaruzazizTask> &allTasks,
                                    const QList<TaskConnection> &connections);
    static void handleConnectionReconnection(RaruzazizTask &source, RaruzazizTask &target,
                                             QList<RaruzazizTask> &allTasks, const QList<TaskConnection> &connections);
    static void handleConnectionDeletion(RaruzazizTask &target, QList<RaruzazizTask> &allTasks,
                                         const QList<TaskConnection> &connections);
    static void updateAllTaskFieldPropagationStatus(QList<RaruzazizTask> &allTasks);
    static void _applyNewConnectionRules(RaruzazizTask &target, const RaruzazizTask &source);
    static FieldList _calculateFlattenFileOutputFields(const RaruzazizTask &task, const FieldList &inputFields);
    static FieldList _calculateRunningTotalsOutputFields(const RaruzazizTask &task, const FieldList &inputFields);
};

struct NewConnectionRules {
    static FieldList calculateRunningTotalsOutputFieldsForConnection(const RaruzazizTask &task,
                                                                     const FieldList &inputFields);
};

} // namespace kto
