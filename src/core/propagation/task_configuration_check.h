#pragma once

#include "model/task/task_type.h"

#include <QString>
#include <optional>

namespace kto {

class RaruzazizTask;

// Whether a task's configuration lets its step do its work at all. A task that lacks it keeps its field
// mark on the canvas and stops the run at its own step, wherever it stands in the flow: its step would
// otherwise run as a comment or a statement that does nothing, and the run would report work not done.
struct TaskConfigurationCheck {
    // What the task lacks, as the end of "… is not configured: <what>", or none when its step can be written.
    static std::optional<QString> missingConfiguration(TaskType type, const QString &inputData);
    // The same for a canvas task, which names its type by its display name.
    static bool lacksConfiguration(const RaruzazizTask &task);
};

} // namespace kto
