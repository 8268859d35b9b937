#pragma once

#include "scheduler/kto_scheduled_task.h"

#include <QList>
#include <QString>
#include <memory>
#include <stdexcept>

namespace kto {

// A scheduler failure; its message is shown to the user as it is.
class KtoSchedulerException : public std::runtime_error {
public:
    explicit KtoSchedulerException(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }

private:
    QString message_;
};

// Throws the user's message for a failed scheduler command (`action` is what the user asked for, such as
// "save the scheduled task"); an exit code of 0 is success whatever standard error holds.
void throwOnSchedulerFailure(int exitCode, const QString &standardOutput, const QString &standardError,
                             const QString &action);

// One entry as the system's scheduler lists it; empty texts where it has none.
struct SchedulerEntryRow {
    QString taskName;
    QString taskPath;
    bool enabled = false;
    QString executable;
    QString arguments; // the quoted argument string
    QString description;
    QString scheduleSummary;
    QString startBoundaryLocal; // "yyyy-MM-dd HH:mm"
    QString lastRunTime;        // "yyyy-MM-dd HH:mm:ss"
    QString nextRunTime;
    std::optional<int> lastRunResult;
    QString lastRunReason; // why the last run failed, as its output says; empty when it did not or says nothing
};

// What an entry is saved from: the definition resolved into the fields the scheduler writes.
struct SchedulerEntryPayload {
    QString taskName;
    QString taskPath;
    QString executable;
    QString arguments;
    QString description;
    bool enabled = true;
    KtoScheduleType scheduleType = KtoScheduleType::daily;
    QString startAtLocal;
    QList<int> daysOfWeek;
    std::optional<int> dayOfMonth;
    std::optional<int> repeatEveryMinutes;
    std::optional<int> repeatEveryHours;
    std::optional<int> repetitionDurationHours;
    // What the run starts, one argument each (the arguments above are the same, quoted into one text).
    QStringList nativeArguments;

    // The payload as one JSON object, keys in their fixed order.
    QString toJsonText() const;
    static std::optional<SchedulerEntryPayload> fromJsonText(const QString &text);
};

// The system's scheduler: lists, saves (creating or replacing the entry of the same name and folder)
// and deletes entries. Failures are KtoSchedulerException.
class SchedulerBackend {
public:
    virtual ~SchedulerBackend() = default;
    virtual QList<SchedulerEntryRow> listEntries() = 0;
    virtual void saveEntry(const SchedulerEntryPayload &payload) = 0;
    virtual void deleteEntry(const QString &taskName, const QString &taskPath) = 0;
};

// The one place that touches the system's scheduler. Synchronous: screens call it off the UI thread.
class KtoSchedulerService {
public:
    static QList<KtoScheduledTaskInfo> listTasks();
    // Saves the entry; when it had another name or folder before, the old entry is removed only after
    // its successor exists.
    static void createOrUpdateTask(const KtoScheduledTaskDefinition &definition,
                                   const std::optional<QString> &previousName = std::nullopt,
                                   const std::optional<QString> &previousPath = std::nullopt);
    static void deleteTask(const QString &taskName, const QString &taskPath);

    static KtoScheduledTaskInfo mapRow(const SchedulerEntryRow &row);
    static SchedulerEntryPayload taskPayload(const KtoScheduledTaskDefinition &definition);

    // The scheduler in use: the user's crontab unless one was set (tests set their own).
    static SchedulerBackend &backend();
    static void setBackend(std::unique_ptr<SchedulerBackend> backend);
};

} // namespace kto
