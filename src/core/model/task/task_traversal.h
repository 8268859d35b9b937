#pragma once

#include "model/task/raruzaziz_task.h"

#include <QList>
#include <QString>

namespace kto {

struct MergePointValidationResult {
    bool isValid = true;
    QString message;
};

class TaskTraversal {
public:
    // Every task reachable from `start` over connections, each once, in depth-first discovery order; the
    // start task only when a cycle leads back to it. Connections to unknown ids are not followed. The
    // pointers point into `tasks`.
    static QList<const RaruzazizTask *> findDownstreamTasks(const QList<TaskConnection> &connections,
                                                            const QList<RaruzazizTask> &tasks,
                                                            const RaruzazizTask &start);

    // "Run from here" may start only when every input of a Join Table or Append task it would run either
    // runs too or has completed.
    static MergePointValidationResult validateMergePoints(const QList<TaskConnection> &connections,
                                                          const QList<RaruzazizTask> &runTasks,
                                                          const QList<RaruzazizTask> &allTasks);
};

} // namespace kto
