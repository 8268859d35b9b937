#pragma once

#include "model/codecs/join_config_access.h"
#include "model/flow/flow_notice_view.h"
#include "model/task/raruzaziz_task.h"

#include <QList>
#include <functional>

namespace kto {

struct WorkflowFileLoaderCallbacks {
    std::function<bool()> isMounted;                // the page is still shown
    std::function<void()> notifyStartupFileHandled; // the host forgets its start-up path
    std::function<void(const TaskConnection &)> addConnection;
    std::function<void(const RaruzazizTask &)> addTask;
    std::function<void()> clearFlow; // tasks and connections; groups and live data view stay
    std::function<QString()> aclProjectName;
    std::function<QString()> aclProjectPath;
    std::function<QList<TaskConnection> &()> connections;
    std::function<QList<RaruzazizTask> &()> tasks;
    std::function<void(int)> reportMigratedExportTasks; // called only with a count above 0
    std::function<void()> loadAclProjectData;
    std::function<void(RaruzazizTask &)> loadTableFields;
    std::function<void(RaruzazizTask &)> restoreImportDataOutputFields; // when the task's list is empty
    std::function<void()> refreshAllTaskFields;                         // may throw; logged
    std::function<void()> resetHistory;
    std::function<void(const QString &path, const QString &name)> setAclProject;
    std::function<void(qint64)> setTaskCounter;
    std::function<void(const QString &path, const QString &flowName)> setWorkflowFile;
    std::function<void()> refresh;
    std::function<void(int milliseconds, const std::function<void()> &)> afterDelay;
};

class WorkflowFileLoader {
public:
    // Loads a flow JSON file named on the command line. The file is read and every task and connection
    // built before the page is touched; a failure is logged ("ERROR loading workflow from file: ...") and
    // rethrown with the page unchanged. Connections whose ends are not tasks of the flow are dropped with
    // the import sanitizer's warning. The field refresh, history reset and notice follow through
    // afterDelay (200 ms); view and callbacks must stay valid until then.
    static void loadWorkflowFromFileDirect(FlowNoticeView &view, const QString &path,
                                           const WorkflowFileLoaderCallbacks &callbacks,
                                           const JoinConfigParser &parseJoin);

    // The flow name for a file without workflowName: the last path part with every ".kto" removed.
    static QString flowNameFromPath(const QString &path);
};

} // namespace kto
