#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

class DuckDbManager;

// The state of a project file at one phase of opening.
struct KtoProjectOpenDiagnostics {
    QString dbPath;
    QString phase;
    bool dbExists = false;
    qint64 dbSizeBytes = 0;
    std::optional<QDateTime> dbModifiedUtc;
    bool walExists = false;
    qint64 walSizeBytes = 0;
    std::optional<QDateTime> walModifiedUtc;
    bool managerOpen = false;
    std::optional<QString> managerPath;
    std::optional<QString> error;
    std::optional<QString> stackTrace;

    QStringList describe() const;
};

// The question the write-ahead-log recovery dialog asks; the application shell implements it.
class WalRecoveryPrompt {
public:
    virtual ~WalRecoveryPrompt() = default;
    // True to back the log up and open again, false to give up.
    virtual bool confirmRecovery(const QString &projectPath, const QString &errorText) = 0;
    // A recovery attempt failed; the prompt is asked again afterwards.
    virtual void recoveryFailed(const QString &errorText) = 0;
};

namespace KtoProjectOpenSupport {

// Proves the file opens. A log the engine cannot replay leads through the prompt (when there is one):
// true when the recovery reopened the file, false when the user declined. Other failures are thrown.
bool verifyProjectOpenable(DuckDbManager &manager, const QString &path, WalRecoveryPrompt *prompt);
bool isWalReplayError(const QString &errorText);
KtoProjectOpenDiagnostics collectDiagnostics(DuckDbManager &manager, const QString &path, const QString &phase,
                                             const std::optional<QString> &error = {},
                                             const std::optional<QString> &stackTrace = {});
QString walPathFor(const QString &path);
// Copies the log beside itself, then removes it; none when there is no log. The log is never removed
// without its copy.
std::optional<QString> backupAndRemoveWal(DuckDbManager &manager, const QString &path);
bool retryOpenAfterWalRemoval(DuckDbManager &manager, const QString &path);
// What the recovery dialog runs once confirmed: close, back up, reopen. A failure is recorded with the
// phase "recovery_failed" and thrown.
void recoverWal(DuckDbManager &manager, const QString &path);

} // namespace KtoProjectOpenSupport

namespace QuindleProjectOpener {
// The project name shown for a file: its name up to the last ".".
QString projectNameFromPath(const QString &path);
} // namespace QuindleProjectOpener

namespace QuindleProjectCreator {
QString projectFilePath(const QString &folder, const QString &name);
// Opens (creating) folder/name.kto and gives it the kto_meta schema; an existing file is completed, not
// replaced. A failure is thrown and a file this call created is removed again. Returns the path.
QString createProjectFile(DuckDbManager &manager, const QString &folder, const QString &name);
} // namespace QuindleProjectCreator

} // namespace kto
