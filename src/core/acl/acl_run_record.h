#pragma once

// What a later session needs to know of a flow run it did not start: the ACL program's process and its
// start, the status log it writes, the project, flow and tasks, and where its output goes. Written when
// the run starts, in this user's application folder, and removed once a session has seen the run end; a
// session that exits while ACL runs (or dies) leaves it for the next one.

#include "acl/acl_run_monitor.h"

#include <QString>
#include <optional>

namespace kto {

struct AclRunRecord {
    qint64 pid = 0;
    QString processStart; // the process's start as the system tells it: a reused process id differs here
    QString projectPath;
    QString statusLog;
    QString flowName;
    QList<AclRunTask> order;
    QString outputBase;  // the program's output files: outputBase + ".out" and ".err"
    qint64 ownerPid = 0; // the Korvel process that started it, and that process's start
    QString ownerStart;

    // The record of the project's run, if one is kept.
    static std::optional<AclRunRecord> load(const QString &projectPath);
    // False when it could not be written.
    bool save() const;
    // A recorded run still going that writes `statusLog` (projects of one folder share it), if any.
    static std::optional<AclRunRecord> runningOnStatusLog(const QString &statusLog);
    // Removes the project's record when it is the record of the process `pid`.
    static void remove(const QString &projectPath, qint64 pid);

    // The process still runs and is the one recorded (not another that was given its id since).
    bool processRunning() const;
    // The Korvel process that started it still runs (a window of it may still follow the run).
    bool ownerRunning() const;
    AclRunNote note() const;
};

// The start of a running process, or none when it has ended (a process that has ended but was not yet
// reaped counts as ended).
std::optional<QString> processStartOf(qint64 pid);

} // namespace kto
