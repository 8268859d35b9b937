#pragma once

// Follows an ACL run through the status log: the generated script appends "Status <task>  Complete" to
// KTO_Status.log after each step, and the monitor reads the log once a second and marks the tasks. One
// monitor watches one run; the next run gets a new one.

#include "model/task/task_status.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

class QTimer;

namespace kto {

// A task of the run's order, as the log names it.
struct AclRunTask {
    QString id;
    QString name;
};

// Which flow a status log belongs to and the tasks of its run, written at the top of the log before ACL
// starts: a project opened again, even in a later session, tells what its last run reported.
struct AclRunNote {
    QString projectFile; // the project's file name: projects of one folder share the log
    QString flowName;
    QList<AclRunTask> order;
};

class StatusLogReader {
public:
    static QString getStatusLogFile(const QString &projectPath);
    // Deletes the log, so a run never reads the lines of an earlier one.
    static void clearForNewRunSync(const QString &projectPath);
    // The task a log line reports complete: the line, trimmed, is "Status", blanks, the name (blanks
    // inside it allowed), blanks and "Complete". None for any other line.
    static std::optional<QString> completedTaskName(const QString &line);
    // The names reported complete that are not in `seen`, each once, in the order of their first line.
    // A last line without its line break may still be being written and waits for the next read, unless
    // `wholeFile` asks for it (the read after the program has ended). A missing or unreadable log gives none.
    static QStringList readCompletedTasks(const QString &projectPath, const QSet<QString> &seen,
                                          bool wholeFile = false);
    // The note's lines ("KTO run of project: ", "KTO run of flow: ", "KTO run task: " with the id and the
    // name) are never status lines. False when the log could not be written.
    static bool writeRunNote(const QString &projectPath, const AclRunNote &note);
    // None without a log or a note in it, or when the note is another project's.
    static std::optional<AclRunNote> readRunNote(const QString &projectPath);
};

class AclRunMonitor : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<TaskStatus(const QString &taskId)> statusOf;
        std::function<void(const QString &taskId, TaskStatus status)> setStatus;
        // Whether the program of the watched run is still going; none: no program is watched.
        std::function<bool()> programRunning;
    };

    AclRunMonitor(QString projectPath, QList<AclRunTask> order, Hooks hooks,
                  std::chrono::milliseconds interval = std::chrono::seconds(1), QObject *parent = nullptr);
    ~AclRunMonitor() override;

    // Every task of the order not processed, the first in progress, the log deleted, the poll started.
    // False (nothing changed) without a project path or when the project's folder is gone.
    bool startMonitoring();
    // Watching again after a stop, for a run the program still goes on with: the tasks keep their states
    // and the log its lines, which are read at once, those written while nobody watched included.
    bool resumeMonitoring();
    // Stops watching: tasks in progress go back to not processed, completed and failed ones stay. With
    // `keepStates` (the program still runs unwatched) every task keeps the state last known.
    void stopMonitoring(bool keepStates = false);
    // The program has ended: the log is read once more, after one more poll period for lines still
    // being appended, and watching stops; tasks never reported keep no progress mark and none is failed.
    void programEnded();
    // One read of the log, each new name handled in turn.
    void checkStatusLog();

    bool isMonitoring() const { return monitoring_; }
    const QList<AclRunTask> &order() const { return order_; }
    const QSet<QString> &seenTaskNames() const { return seen_; }
    // Tasks marked completed without a status line of their own, because a later task reported: their
    // names, in run order.
    QStringList completedWithoutReport() const;
    QSet<QString> completedWithoutReportIds() const;

signals:
    // The order's tasks are all completed; watching has stopped.
    void runCompleted();
    // The program ended with tasks never reported (named here); watching has stopped.
    void runEndedIncomplete(const QStringList &unreportedTaskNames);

private:
    void handleTaskCompletion(const QString &taskName);
    bool allCompleted() const;
    // Ends the watch once every task is completed; a task completed only because a later one reported
    // waits for its own line while the program runs, as the steps append their lines asynchronously.
    void settleIfCompleted();
    void finish();

    QString projectPath_;
    QList<AclRunTask> order_;
    Hooks hooks_;
    std::chrono::milliseconds interval_;
    QTimer *timer_;
    QSet<QString> seen_;
    QSet<QString> inferred_; // ids of the tasks completed by a later task's line
    bool monitoring_ = false;
    bool ended_ = false;
    bool finalRead_ = false;
};

} // namespace kto
