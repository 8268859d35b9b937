#pragma once

#include "model/task/raruzaziz_task.h"
#include "runner/script_run.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace kto {

// The script cut at its step markers: one section per step number. Tasks are told apart by the step
// that stands for them, never by name, so two tasks with one name each keep their own section.
struct TaskSections {
    QHash<int, QString> byStep;
    QHash<int, QString> stepNames; // the name each marker carries (the step id of its statements)
    QString headerComments;
};

// A looping group's block belongs to its first member; the others get the "-- (Executed inside Flow
// loop with ...)" comment, and a block without a marker is never run.
TaskSections parseSqlCodeBySteps(const QString &sqlCode);

// Takes the group's preamble (its comment lines and DROP TABLE IF EXISTS statements) off the end of
// the buffer of the task written before a BEGIN GROUP LOOP and returns it; empty when there is none.
QString peelTrailingGroupPreamble(QString &buffer);

// Receives every status change; called from the run and from the command-log watch's thread.
class TaskStatusSink {
public:
    virtual ~TaskStatusSink() = default;
    virtual void setTaskStatus(const QString &taskId, TaskStatus status) = 0;
};

struct TrackedRunRequest {
    QString sqlCode;
    QHash<int, QString> stepTaskIds;     // step number to task id, as the generation numbered them
    QList<RaruzazizTask> executionOrder; // runnable tasks in run order, with their current statuses
    std::optional<QString> flowId;
    bool continueIncompleteOnly = false;
    std::optional<QSet<QString>> onlyTaskIds;
    std::function<bool()> shouldAbort;
    std::function<void(const QString &, int, int)> onGroupLoopProgress;
    std::function<void(const QString &)> onGroupLoopComplete;
    std::function<void()> onTrackingStopped;
    ScriptRunFeedback *feedback = nullptr; // each section's failure dialog
    InterpreterServices services;
    TaskStatusSink *statuses = nullptr;
    std::chrono::milliseconds watchInterval{1000};
};

struct TrackedRunResult {
    ScriptRunResult run; // the sums over the sections that ran
    bool stoppedOnError = false;
    std::optional<QString> failedTaskName;
    std::optional<QString> failedTaskId;

    // The run's eight keys with "stoppedOnError" and "failedTaskName".
    QVariantMap toVariantMap() const;
};

// Runs the script section by section in run order, each as its own interpreter run whose step id is
// the task's name, and keeps every task's status: in progress before its section, completed when it
// ran clean, failed at the first error, after which nothing runs. Stop is asked before every task.
// A watch on the command log (its own connection) moves statuses along while a long section runs.
TrackedRunResult executeSqlCodeWithTaskTracking(DuckDbManager &manager, const TrackedRunRequest &request);

} // namespace kto
