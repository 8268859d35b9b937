#pragma once

#include "scheduler/kto_scheduler_service.h"

#include <QDateTime>
#include <QStringList>

namespace kto {

// The system scheduler over the user's crontab. Each entry is one block of lines between marker
// comments: the entry's payload as JSON in a comment, then the cron lines that start the run (commented
// out while the entry is disabled). The crontab is always read and written whole, and every line outside
// the application's blocks is kept as it was. A run writes its end time and exit code to a state file of
// its own, which the listing reads back as the last run, and its output to a log of its own (each run
// replaces the last one's), where the listing finds why a failed run failed.
class CrontabSchedulerBackend : public SchedulerBackend {
public:
    struct Options {
        QString crontabProgram = QStringLiteral("crontab");
        QString stateFolder; // empty: "scheduler" in the application-support folder
        QString logFolder;   // empty: the application's log folder, "logs" in the application-support folder
    };
    CrontabSchedulerBackend();
    explicit CrontabSchedulerBackend(Options options);

    QList<SchedulerEntryRow> listEntries() override;
    void saveEntry(const SchedulerEntryPayload &payload) override;
    void deleteEntry(const QString &taskName, const QString &taskPath) override;

    // The lines of one entry's block (pure; `stateFile` receives the run's end and exit code, `logFile`
    // the run's output through the program's "--log").
    static QStringList blockLines(const SchedulerEntryPayload &payload, const QString &crontabProgram,
                                  const QString &stateFile, const QString &logFile);
    // The command text of one cron line: the argument vector single-quoted for /bin/sh, written without
    // any "%" (which cron turns into a line break) or backslash-escape that cron would rewrite.
    static QString shellWord(const QString &argument);
    // When the entry runs next after `now`; none for start-up runs and disabled entries.
    static std::optional<QDateTime> nextRun(const SchedulerEntryPayload &payload, const QDateTime &now);
    // The entry's triggers in words, as the listing shows them.
    static QString summary(const SchedulerEntryPayload &payload);
    // The stable id that marks every line of an entry's block.
    static QString entryId(const QString &taskName, const QString &taskPath);

private:
    QString readCrontab(const QString &action) const;
    void writeCrontab(const QString &text, const QString &action) const;
    QString stateFile(const QString &id) const;
    QString logFile(const QString &id) const;

    Options options_;
};

} // namespace kto
