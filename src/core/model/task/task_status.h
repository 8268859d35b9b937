#pragma once

#include <QString>

namespace kto {

// A task's run status; the index order is stored.
enum class TaskStatus { notProcessed, inProgress, completed, failed };

// The member name alone, as the task properties dialog shows it ("completed").
inline QString taskStatusName(TaskStatus status) {
    switch (status) {
    case TaskStatus::inProgress: return QStringLiteral("inProgress");
    case TaskStatus::completed: return QStringLiteral("completed");
    case TaskStatus::failed: return QStringLiteral("failed");
    case TaskStatus::notProcessed: break;
    }
    return QStringLiteral("notProcessed");
}

inline QString taskStatusText(TaskStatus status) { return QStringLiteral("TaskStatus.") + taskStatusName(status); }

} // namespace kto
