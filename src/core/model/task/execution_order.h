#pragma once

#include "model/task/raruzaziz_task.h"

#include <QList>
#include <QPointF>
#include <QString>

namespace kto {

// What the run order needs of a task: its id and its place on the canvas.
struct TaskPlacement {
    QString id;
    QPointF position;
};

// Indexes into `tasks` in run order: Kahn's order where, among the ready tasks, the one highest on the
// canvas runs first, then the leftmost; equal positions keep task-list order. Tasks on a cycle or behind
// one, and behind a connection from an unknown id, are left out; a connection to an unknown id is ignored.
QList<qsizetype> executionOrderIndexes(const QList<TaskPlacement> &tasks, const QList<TaskConnection> &connections);

// The one run order of a flow, shared by the generators, the runners and the automatic layout. Works on
// any task record with `id` and `position` members.
template <typename Task>
QList<Task> determineExecutionOrder(const QList<Task> &tasks, const QList<TaskConnection> &connections) {
    QList<TaskPlacement> placements;
    placements.reserve(tasks.size());
    for (const Task &task : tasks)
        placements.append({task.id, task.position});
    QList<Task> ordered;
    for (qsizetype index : executionOrderIndexes(placements, connections))
        ordered.append(tasks.at(index));
    return ordered;
}

} // namespace kto
