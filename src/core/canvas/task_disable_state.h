#pragma once

#include "model/task/raruzaziz_task.h"

#include <QHash>
#include <QSet>
#include <optional>

namespace kto {

// Which tasks are switched off by their user and which are blocked behind such a task, with the reason;
// computed afresh from the lists whenever needed, never stored.
class TaskDisableState {
public:
    static TaskDisableState compute(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections);

    bool isUserDisabled(const QString &taskId) const { return disabled_.contains(taskId); }
    bool isBlocked(const QString &taskId) const { return blocked_.contains(taskId) && !disabled_.contains(taskId); }
    bool isInactive(const QString &taskId) const { return disabled_.contains(taskId) || blocked_.contains(taskId); }
    // "This task is disabled and will not run", the block reason, or none for a runnable task.
    std::optional<QString> tooltipFor(const QString &taskId) const;

private:
    QSet<QString> disabled_;
    QSet<QString> blocked_;
    QHash<QString, QString> reasons_;
};

} // namespace kto
