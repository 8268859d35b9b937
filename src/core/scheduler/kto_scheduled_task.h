#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTime>
#include <optional>
#include <utility>

namespace kto {

// How often a scheduled run starts; stored and compared by value name.
enum class KtoScheduleType { oneTime, daily, weekly, monthly, atStartup, atLogon };

QString scheduleTypeName(KtoScheduleType type);
QString scheduleTypeLabel(KtoScheduleType type);
std::optional<KtoScheduleType> scheduleTypeFromName(const QString &name);

// What a scheduled run starts: a saved flow or a saved SQL script.
enum class KtoScheduleItemType { flow, script };

QString scheduleItemTypeName(KtoScheduleItemType type);
QString scheduleItemTypeLabel(KtoScheduleItemType type);
// "flow" or "script" in any letter case; anything else gives none.
std::optional<KtoScheduleItemType> scheduleItemTypeFromJson(const std::optional<QString> &text);

// Local date and time texts of scheduled runs: the stored "yyyy-MM-dd HH:mm" start and display forms.
struct SchedulerLocalTime {
    static std::optional<std::pair<QDate, QTime>> parseStartAt(const std::optional<QString> &text);
    static std::optional<QDateTime> parsePcTimestamp(const std::optional<QString> &text);
    static QString formatStartAt(const QDate &date, const QTime &time);
    // "Mar 7, 2025 6:05 PM" in the default locale's abbreviated-month date and short time forms.
    static QString formatForDisplay(const QDate &date, const QTime &time);
    static std::optional<QString> formatStoredForDisplay(const std::optional<QString> &text);
    // The display form, or an em dash for none.
    static QString formatPcTimestamp(const std::optional<QDateTime> &value);
};

// The prefix of every description the application writes into a scheduler entry.
inline constexpr const char *kKtoSchedulerDescriptionPrefix = "KTO_SCHEDULER:v1|";
// The folder (namespace) of the application's entries.
inline constexpr const char *kKtoSchedulerFolder = "\\KTO\\";

// One scheduled run as the editor edits it.
struct KtoScheduledTaskDefinition {
    QString taskName;
    QString executable;
    QString projectPath;
    KtoScheduleItemType itemType = KtoScheduleItemType::flow;
    QString itemName;
    KtoScheduleType scheduleType = KtoScheduleType::daily;
    QDate startDate;
    QTime startTime;
    bool enabled = true;
    QList<int> daysOfWeek; // 1 Monday ... 7 Sunday, ascending
    std::optional<int> dayOfMonth;
    std::optional<int> repeatEveryMinutes;
    std::optional<int> repeatEveryHours;
    std::optional<int> repetitionDurationHours;

    // The first problem, checked in the order the user meets the fields; none when the run can be saved.
    // `now` is the clock the one-time check compares with.
    std::optional<QString> validate(const QDateTime &now = QDateTime::currentDateTime()) const;

    // "KTO_SCHEDULER:v1|" + the compact description JSON (keys in their fixed order).
    QString toDescription() const;
    // The description JSON text, keys in their fixed order.
    QString toMetadataJsonText() const;

    static std::optional<QJsonObject> parseDescription(const std::optional<QString> &description);
    static std::optional<QString> startAtLocalFromMeta(const std::optional<QJsonObject> &meta);
    static std::optional<KtoScheduleType> scheduleTypeFromMeta(const std::optional<QJsonObject> &meta);
};

// One entry as the scheduler lists it.
struct KtoScheduledTaskInfo {
    QString taskName;
    QString taskPath = QString::fromLatin1(kKtoSchedulerFolder);
    std::optional<QString> projectPath;
    std::optional<KtoScheduleItemType> itemType;
    std::optional<QString> itemName;
    QString scheduleSummary;
    bool enabled = false;
    std::optional<QDateTime> lastRunTime;
    std::optional<QDateTime> nextRunTime;
    std::optional<int> lastRunResult;
    std::optional<QString> lastRunReason; // why the last run failed, when its output says
    std::optional<KtoScheduleType> scheduleType;
    std::optional<QString> startAtLocal;
    QList<int> daysOfWeek;
    std::optional<int> dayOfMonth;
    std::optional<int> repeatEveryMinutes;
    std::optional<int> repeatEveryHours;
    std::optional<int> repetitionDurationHours;

    QString displayName() const;
    QString lastRunResultLabel() const;
    // The failure's reason as the result cell shows it: what went wrong first, then where the run was (the
    // statement's place in the script), without the call stack; empty without a reason.
    QString lastRunReasonShown() const;
    std::optional<std::pair<QDate, QTime>> parsedStartAt() const;
    bool sameEntry(const KtoScheduledTaskInfo &other) const {
        return taskName == other.taskName && taskPath == other.taskPath;
    }
};

} // namespace kto
