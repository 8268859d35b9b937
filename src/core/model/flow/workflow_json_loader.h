#pragma once

#include "model/flow/live_data_view_settings.h"
#include "model/settings/ui_view_mode.h"
#include "model/task/raruzaziz_task.h"
#include "text/json_fwd.h"

#include <QList>
#include <functional>

namespace kto {

// The builder page's lists and operations, in the order the loader takes them. The page owns the flow;
// the loader changes it only through these.
struct WorkflowJsonLoaderCallbacks {
    std::function<void(const TaskConnection &)> addConnection;
    std::function<void(const RaruzazizTask &)> addTask;
    std::function<void()> clearFlow; // tasks, connections, and the groups to an empty list
    std::function<QList<TaskConnection> &()> connections;
    std::function<QList<RaruzazizTask> &()> tasks;
    std::function<void(int)> reportMigratedExportTasks;   // called only with a count above 0
    std::function<void(RaruzazizTask &)> loadTableFields; // an Open Table task's fields from its table
    std::function<void(QList<RaruzazizTask> &, const QList<TaskConnection> &)> finishConnections;
    std::function<void()> resetHistory;          // the history's baseline becomes the shown flow; marks it saved
    std::function<void(const Json &)> setGroups; // the raw "groups" value (null when absent)
    std::function<void(const LiveDataViewSettings &)> setLiveDataView;
    std::function<void(qint64)> setTaskCounter;
    std::function<void(UiViewMode)> setViewMode;
    std::function<void(const QString &)> setFlowName;
    std::function<void(const std::function<void()> &)> runStateUpdate;

    // The completion after the synchronous part. Field propagation supplies the last three steps.
    std::function<void(const std::function<void()> &)> scheduleCompletion; // runs it later, once
    std::function<void(RaruzazizTask &)> restoreImportDataOutputFields;    // when the task's list is empty
    std::function<void()> reconcileFieldPropagation;                       // may throw; logged
    std::function<void()> refreshVariables;                                // may throw; logged
};

class WorkflowJsonLoader {
public:
    // Loads every stored flow and every sanitized import. The document is read in full first; an
    // unreadable one is logged ("Error loading workflow from JSON: ...") and rethrown with the page
    // untouched. Returns once the synchronous part is done and the completion is scheduled.
    static void loadWorkflowFromJson(const WorkflowJsonLoaderCallbacks &callbacks, const Json &document);

    // The tasks and connections the load would give the page, read without one. Throws as the load does.
    struct TasksAndConnections {
        QList<RaruzazizTask> tasks;
        QList<TaskConnection> connections;
    };
    static TasksAndConnections readTasksAndConnections(const Json &document);

    // The scheduled completion: table fields of Open Table tasks, restored Import Data fields, the field
    // propagation reconcile and the variable refresh, then the history reset (also after a failure).
    static void completeLoad(const WorkflowJsonLoaderCallbacks &callbacks);
};

} // namespace kto
