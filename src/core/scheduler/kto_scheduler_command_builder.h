#pragma once

#include "scheduler/kto_scheduled_task.h"

#include <QStringList>

namespace kto {

// What an argument string names, each part possibly absent.
struct ScheduledRunArguments {
    std::optional<QString> itemName;
    std::optional<KtoScheduleItemType> itemType;
    std::optional<QString> logPath;
    std::optional<QString> projectPath;
};

// The batch command line a scheduled run starts the program with, as an argument list and as the
// quoted argument string kept in the entry's arguments.
class KtoSchedulerCommandBuilder {
public:
    // The project path as this system writes it: what a scheduled run really starts.
    static QStringList buildArgumentList(const QString &itemName, KtoScheduleItemType itemType,
                                         const QString &projectPath);
    static QString buildArgumentString(const QString &itemName, KtoScheduleItemType itemType,
                                       const QString &projectPath);
    static ScheduledRunArguments parseArgumentString(const std::optional<QString> &text);

    static QString quoteForWindows(const QString &argument);
    static QStringList tokenizeWindowsCommandLine(const QString &text);
};

} // namespace kto
