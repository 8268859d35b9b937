#include "model/flow/workflow_validator.h"

#include <QHash>
#include <QQueue>

namespace kto {

namespace {

const QString kStartTaskMessage = QStringLiteral(
    "Workflow must start with at least one \"Open Table\", \"Import Data\", \"Do Script\", or \"Set Variable\" task");
const QString kCycleMessage = QStringLiteral("Workflow contains a cycle. Unable to determine execution order.");

bool isStartType(const QString &type) {
    static const QStringList types = {"Open Table", "Import Data", "Do SCRIPT", "Do Flow", "Set Variable"};
    return types.contains(type);
}

const RaruzazizTask *findTask(const QList<RaruzazizTask> &tasks, const QString &id) {
    for (const RaruzazizTask &task : tasks)
        if (task.id == id)
            return &task;
    return nullptr;
}

} // namespace

std::variant<QStringList, QString> WorkflowValidator::executionOrder(const QList<RaruzazizTask> &tasks,
                                                                     const QList<TaskConnection> &connections) {
    QHash<QString, QStringList> successors;
    QHash<QString, int> inDegree;
    for (const RaruzazizTask &task : tasks) {
        successors.insert(task.id, {});
        inDegree.insert(task.id, 0);
    }
    for (const TaskConnection &connection : connections) {
        if (auto it = successors.find(connection.sourceTaskId); it != successors.end())
            it->append(connection.targetTaskId);
        ++inDegree[connection.targetTaskId];
    }
    QQueue<QString> queue;
    bool hasStartType = false;
    for (const RaruzazizTask &task : tasks)
        if (inDegree.value(task.id) == 0) {
            queue.enqueue(task.id);
            hasStartType = hasStartType || isStartType(task.type);
        }
    if (!queue.isEmpty() && !hasStartType)
        return kStartTaskMessage;
    QStringList order;
    while (!queue.isEmpty()) {
        const QString id = queue.dequeue();
        if (successors.contains(id)) // a connection's target that is no task has no row
            order.append(id);
        for (const QString &next : successors.value(id))
            if (--inDegree[next] == 0)
                queue.enqueue(next);
    }
    if (order.size() < tasks.size())
        return kCycleMessage;
    return order;
}

QString WorkflowValidator::describe(const RaruzazizTask &task, const QList<RaruzazizTask> &tasks,
                                    const QList<TaskConnection> &connections) {
    if (task.type != QLatin1String("Join Table"))
        return task.inputData.isEmpty() ? task.type : task.type + QStringLiteral(" - ") + task.inputData;
    QStringList inputs;
    for (const TaskConnection &connection : connections) {
        if (connection.targetTaskId != task.id)
            continue;
        if (const RaruzazizTask *source = findTask(tasks, connection.sourceTaskId))
            inputs.append(source->type == QLatin1String("Open Table") && !source->inputData.isEmpty()
                              ? source->inputData
                              : source->name);
    }
    if (inputs.isEmpty())
        return task.type;
    return task.type + QStringLiteral(" - ") + inputs.mid(0, 2).join(QStringLiteral(", "));
}

void WorkflowValidator::validateWorkflow(const QList<TaskConnection> &connections, WorkflowValidationView &view,
                                         const QList<RaruzazizTask> &tasks) {
    if (tasks.isEmpty()) {
        view.showNotice(QStringLiteral("No tasks to validate"), NoticeTone::warning, 4);
        return;
    }
    const auto outcome = executionOrder(tasks, connections);
    if (const QString *failure = std::get_if<QString>(&outcome)) {
        view.showNotice(QStringLiteral("Validation error: Exception: ") + *failure, NoticeTone::error, 4);
        return;
    }
    QList<ExecutionOrderRow> rows;
    for (const QString &id : std::get<QStringList>(outcome)) {
        const RaruzazizTask *task = findTask(tasks, id);
        rows.append({static_cast<int>(rows.size()) + 1, task->name, describe(*task, tasks, connections), task->color});
    }
    view.showExecutionOrder(rows);
    view.showNotice(QStringLiteral("Workflow validated successfully! The order of operations is correct."),
                    NoticeTone::success, 4);
}

} // namespace kto
