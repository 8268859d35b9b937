#pragma once

#include "runner/task_tracker.h"

#include <QHash>
#include <QStringList>
#include <mutex>

namespace kto::testing {

// Every status change of a run, from the run and from the command-log watch's thread.
class RecordingStatuses : public TaskStatusSink {
public:
    std::mutex mutex;
    QHash<QString, TaskStatus> last;
    QStringList changedIds; // in the order of the changes
    void setTaskStatus(const QString &id, TaskStatus status) override {
        std::lock_guard lock(mutex);
        last.insert(id, status);
        changedIds.append(id);
    }
};

} // namespace kto::testing
