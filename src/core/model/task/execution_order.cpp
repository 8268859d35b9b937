#include "model/task/execution_order.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <vector>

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

    // The ready tasks, highest on the canvas first, then leftmost; of two at one place the one ready first.
    // A heap keeps that order at the cost of a logarithm per task, where sorting the whole ready list
    // again for each task made a flow of many sources cost their square.
    struct Ready {
        QPointF position;
        qsizetype sequence;
        qsizetype index;
    };
    const auto after = [](const Ready &a, const Ready &b) {
        if (a.position.y() != b.position.y())
            return a.position.y() > b.position.y();
        if (a.position.x() != b.position.x())
            return a.position.x() > b.position.x();
        return a.sequence > b.sequence;
    };
    std::vector<Ready> ready;
    qsizetype sequence = 0;
    const auto makeReady = [&](qsizetype index) {
        ready.push_back({tasks.at(index).position, sequence++, index});
        std::push_heap(ready.begin(), ready.end(), after);
    };
    QSet<QString> readyIds;
    for (const TaskPlacement &task : tasks)
        if (inDegree.value(task.id) == 0 && !readyIds.contains(task.id)) {
            readyIds.insert(task.id);
            makeReady(firstIndex.value(task.id));
        }

    QList<qsizetype> order;
    while (!ready.empty()) {
        std::pop_heap(ready.begin(), ready.end(), after);
        const qsizetype index = ready.back().index;
        ready.pop_back();
        order.append(index);
        for (const QString &next : successors.value(tasks.at(index).id)) {
            // A target that is no task has nothing to run and nothing behind it.
            if (--inDegree[next] == 0 && firstIndex.contains(next))
                makeReady(firstIndex.value(next));
        }
    }
    return order;
}

} // namespace kto
