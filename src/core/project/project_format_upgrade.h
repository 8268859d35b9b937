#pragma once

#include <QString>
#include <sys/stat.h>
#include <functional>
#include <mutex>
#include <optional>

namespace kto {

class Connection;

// The engine's storage format that a project file is in, read from its main header; none for a file too short to
// have one or no engine file at all.
std::optional<quint64> projectStorageFormat(const QString &path);

// From this format on, the engine writes the database file's identifier and checkpoint iteration into every
// write-ahead log and refuses to replay another file's log; new projects are made in it.
constexpr quint64 kFormatWithLogIdentity = 67;

// Whether opening the project for writing rewrites it first (see ProjectFormatUpgrade): a project of an older
// format, told so read-only, closed whole (no write-ahead log beside it), with one name, that this process may
// write and has not already failed to rewrite as it is now. A file that is no project is never rewritten.
bool projectFormatUpgradeDue(const QString &projectPath);

// Rewrites a project made in an older format into the one above, so that from then on its write-ahead log is
// judged by its identity. The copy is made beside it, checked table by table against the original, and put in its
// place by one rename, so the project's name always names either the original or the whole copy. A failure
// (a full disk, an object the engine cannot copy) or a stop leaves the original as it was.
class ProjectFormatUpgrade {
public:
    enum class Outcome { rewritten, kept, stopped };
    struct Result {
        Outcome outcome = Outcome::kept;
        QString text;                    // what was done or why it was not, for the open's log and the window
        std::optional<QString> leftover; // the unfinished copy of an earlier rewrite, removed first
    };
    // Told on the rewriting thread as each step begins.
    using StepReport = std::function<void(const QString &step)>;

    explicit ProjectFormatUpgrade(QString projectPath, StepReport step = {});

    // Only for a project closed whole and held under the caller's lock.
    Result run();
    // The same under the project's lock, taken here (ProjectInUseException when another process holds it).
    Result runUnderLock();
    // Stops the rewrite from any thread while its copy is being made, and true; false once the whole copy is
    // taking the original's place, which then goes on to its end.
    bool stop();

private:
    Result runOn(const QString &file, const QString &copy, const struct stat &original,
                 const std::function<Result(const QString &)> &kept);
    void step(const QString &text);
    void throwIfStopped();
    bool stopRequested();

    QString projectPath_;
    StepReport step_;
    std::mutex mutex_; // the connection being used, the stop and the point past which it cannot be stopped
    Connection *working_ = nullptr;
    bool stopRequested_ = false;
    bool committed_ = false;
};

// Said with a rewrite: what the user may rely on no longer.
inline const QString kOlderEnginesCannotOpen =
    QStringLiteral("Releases of this program, and other programs, built on an engine older than version 1.4 cannot "
                   "open it any more.");

// Removes the copy that a rewrite cut short (a kill) left beside the project, and says so; none when there was none.
// Only under the project's lock, where no rewrite can be going on.
std::optional<QString> removeUnfinishedFormatCopy(const QString &projectPath);

// ProjectFormatUpgrade(projectPath).run(), for the open's log.
QString upgradeProjectFormat(const QString &projectPath);

} // namespace kto
