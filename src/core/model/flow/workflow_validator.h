#pragma once

#include "model/flow/flow_notice_view.h"
#include "model/task/raruzaziz_task.h"

#include <QList>
#include <variant>

namespace kto {

// One row of the execution order dialog.
struct ExecutionOrderRow {
    int number = 0; // from 1
    QString name;
    QString description;
    quint32 color = 0; // the task's colour
};

// The page's view as the "Confirm order" check needs it; the app shows the real notice and dialog.
class WorkflowValidationView : public FlowNoticeView {
public:
    // The "Task Execution Order" dialog.
    virtual void showExecutionOrder(const QList<ExecutionOrderRow> &rows) = 0;
};

class WorkflowValidator {
public:
    // Requires a start task, orders the tasks, and shows the order or the failure.
    static void validateWorkflow(const QList<TaskConnection> &connections, WorkflowValidationView &view,
                                 const QList<RaruzazizTask> &tasks);

    // The ids in execution order, or the failure message. Tasks must not be empty.
    static std::variant<QStringList, QString> executionOrder(const QList<RaruzazizTask> &tasks,
                                                             const QList<TaskConnection> &connections);
    static QString describe(const RaruzazizTask &task, const QList<RaruzazizTask> &tasks,
                            const QList<TaskConnection> &connections);
};

} // namespace kto
