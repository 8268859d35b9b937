#include "model/task/execution_order.h"

#include <QHash>
#include <algorithm>

namespace kto {

QList<qsizetype> executionOrderIndexes(const QList<TaskPlacement> &tasks, const QList<TaskConnection> &connections) {
    QHash<QString, qsizetype> firstIndex; // a duplicated id resolves to its first task
    QHash<QString, QStringList> successors;
    QHash<QString, int> inDegree;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (!firstIndex.contains(tasks.at(i).id))
            firstIndex.insert(tasks.at(i).id, i);
        successors[tasks.at(i).id];
        inDegree[tasks.at(i).id];
    }
    for (const TaskConnection &connection : connections) {
        if (successors.contains(connection.sourceTaskId))
            successors[connection.sourceTaskId].append(connection.targetTaskId);
        ++inDegree[connection.targetTaskId];
    }

    auto higherThenLeft = [&](const QString &a, const QString &b) {
        const QPointF &pa = tasks.at(firstIndex.value(a)).position;
        const QPointF &pb = tasks.at(firstIndex.value(b)).position;
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    };
    QStringList ready;
    for (const TaskPlacement &task : tasks)
        if (inDegree.value(task.id) == 0 && !ready.contains(task.id))
            ready.append(task.id);
    std::stable_sort(ready.begin(), ready.end(), higherThenLeft);

    QList<qsizetype> order;
    while (!ready.isEmpty()) {
        const QString id = ready.takeFirst();
        order.append(firstIndex.value(id));
        for (const QString &next : successors.value(id)) {
            // A target that is no task has nothing to run and nothing behind it.
            if (--inDegree[next] == 0 && firstIndex.contains(next)) {
                ready.append(next);
                std::stable_sort(ready.begin(), ready.end(), higherThenLeft);
            }
        }
    }
    return order;
}

} // namespace kto
