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
// Windows-form argument string kept in the entry's description and arguments.
class KtoSchedulerCommandBuilder {
public:
    // The project path written with backslashes, as the stored Windows-form string has it.
    static QStringList buildArgumentList(const QString &itemName, KtoScheduleItemType itemType,
                                         const QString &projectPath);
    // The same arguments with the path as this system writes it: what a scheduled run really starts.
    static QStringList buildNativeArgumentList(const QString &itemName, KtoScheduleItemType itemType,
                                               const QString &projectPath);
    static QString buildArgumentString(const QString &itemName, KtoScheduleItemType itemType,
                                       const QString &projectPath);
    static ScheduledRunArguments parseArgumentString(const std::optional<QString> &text);

    static QString quoteForWindows(const QString &argument);
    static QStringList tokenizeWindowsCommandLine(const QString &text);
};

} // namespace kto
