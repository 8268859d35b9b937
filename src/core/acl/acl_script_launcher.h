#pragma once

// Starts ACL Zivavador on a batch of a project and reports how it ended. The program is started directly
// with an argument list, never through a command shell, in the project's folder.

#include "acl/acl_run_record.h"
#include "model/settings/app_settings.h"

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <functional>
#include <optional>

class QTimer;

namespace kto {

// A running ACL program: its process, program name and the user it runs as.
struct AclProcessInfo {
    qint64 pid = 0;
    QString program;
    QString user;
    // "ACLWin.exe (pid 4242, user auditor)".
    QString description() const;
};

struct AclProcessResult {
    int exitCode = 0;
    QString standardOutput;
    QString standardError;
    // False for a program another session started: only its parent learns its exit code.
    bool exitCodeKnown = true;
};

class AclScriptLauncher {
public:
    static QStringList buildProcessArgs(const QString &projectPath, bool scriptMode, const QString &batch);
    static void logLaunchCommand(const QString &executable, const QStringList &arguments, const QString &projectPath,
                                 bool scriptMode, const QString &batch, const QString &workingFolder);
    // Whether a process named ACLWin.exe or ACLScript.exe (any case) runs as this user.
    static bool isAclProcessRunning() { return runningAclProcess().has_value(); }
    // The first such process, if any. Another user's ACL holds none of this user's projects, and its
    // process is not this user's to wait for.
    static std::optional<AclProcessInfo> runningAclProcess();
    // All of them, from the process table itself (no probe).
    static QList<AclProcessInfo> runningAclProcesses();
    // Replaces the look at the process table (an empty probe restores it). Tests run stand-ins of the
    // program side by side, and one test's stand-in must not count as ACL holding another's project.
    static void setProcessProbe(std::function<std::optional<AclProcessInfo>()> probe);
    // None when the file exists.
    static std::optional<QString> missingExecutableMessage(const QString &executablePath);
    static std::optional<QString> resolveFromSettings(const AppSettings &settings);
    // In script mode "ACLScript.exe" beside the configured file; otherwise the trimmed path.
    static QString resolveExecutablePath(const QString &configuredPath, bool scriptMode);
    static QString formatProcessFailure(const AclProcessResult &result);
    // The checks made before a start: the executable, and in script mode no running ACL. Throws
    // AclStateError with the user's message; returns the executable.
    static QString checkedExecutable(const AppSettings &settings);

    static inline const QString kCloseAclFirst = QStringLiteral(
        "ACL Script mode requires the project to be fully closed.\n\nACLWin.exe and/or ACLScript.exe is still running, "
        "which usually means the .ACL project (or a temp lock) is still open.\n\nClose ACL completely (File \u2192 "
        "Exit), "
        "confirm it is gone in Task Manager, then run again.");
};

// One start of ACL Zivavador on a batch; finished() comes once, with the result, when the program has
// ended (a program that could not be started ends with failedToStart()). The application never stops
// ACL: a program killed mid-step leaves half-written data files. So the program runs in a session of its
// own, writes its output to files rather than to pipes that would break when we go, and goes on when
// this object is destroyed.
class AclBatchProcess : public QObject {
    Q_OBJECT
public:
    explicit AclBatchProcess(QObject *parent = nullptr);
    ~AclBatchProcess() override;

    // Throws AclStateError for the refusals of AclScriptLauncher::checkedExecutable.
    void start(const QString &projectPath, const QString &batch, const AppSettings &settings);
    bool isRunning() const;
    // The program's result once it has ended.
    const std::optional<AclProcessResult> &result() const { return result_; }

    // A run left going when its project was closed: kept, without an owner, for the page that opens the
    // project again in this session, which takes it over (running or ended) with takeLeftRun.
    static void keepLeftRun(const QString &projectPath, AclBatchProcess *process);
    static AclBatchProcess *takeLeftRun(const QString &projectPath);

    // A program of a run another session started and recorded, still running: followed until its
    // process has gone, then finished() with what its output files hold, and its exit code when the
    // session that started it, still running, has written it beside them.
    static AclBatchProcess *adopt(const AclRunRecord &record, QObject *parent = nullptr);
    // The running program's process id (0 before the start and after the end) and its output files'
    // common path.
    qint64 processId() const;
    const QString &outputBase() const { return outputBase_; }
    // What the program of an ended run wrote to its output files, and its exit code when the session that
    // started it wrote it there.
    static AclProcessResult readOutput(const QString &outputBase);
    // The output files of an ended run and their folder.
    static void removeOutput(const QString &outputBase);
    // The output folders of ended runs that the session which read them left behind (it exited before
    // their followers' grace was over): how many. Running runs' folders are never touched.
    static int removeLeftOutput();
    // Written beside an ended run's output by the session that started it: the exit code.
    static void writeExitCode(const QString &outputBase, int exitCode);

signals:
    void finished(const kto::AclProcessResult &result);
    void failedToStart(const QString &error);

private:
    QString outputFile(const char *suffix) const;
    void reportAdoptedEnd();

    QProcess *process_; // never destroyed while its program runs: QProcess would kill it
    bool reported_ = false;
    std::optional<AclProcessResult> result_;
    QString outputBase_;
    qint64 adoptedPid_ = 0; // the program of an adopted run, watched through its process id
    QString adoptedStart_;
    QTimer *adoptedPoll_ = nullptr;
    std::function<bool()> adoptedOwnerRunning_; // the Korvel process that started the adopted run still runs
    qint64 adoptedEndSeenMs_ = -1;              // when the adopted program was seen gone
};

} // namespace kto
