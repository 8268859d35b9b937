/*
 * Rewrites a project file of an older storage format by way of an in-memory engine, which attaches
 * the original read-only, fills a hidden copy beside it and compares the two before the copy is
 * renamed over the original. projectFormatUpgradeDue decides whether a rewrite is worth starting
 * and asks the record of failures that run() keeps. A stop from another thread and the rewriting
 * thread meet under mutex_: a stop wins until committed_ is set, and comes too late after that. A
 * failure or a stop on the way removes the copy.
 */
#include "project/project_format_upgrade.h"

#include "engine/database.h"
#include "platform/user_folders.h"
#include "project/database_contents.h"
#include "project/project_file_check.h"
#include "project/project_file_lock.h"
#include "project/write_ahead_log_guard.h"
#include "text/count_text.h"
#include "text/sql_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QtEndian>
#include <cstdio>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kto {

namespace {

constexpr qint64 kFormatOffset = 12; // after the header's checksum and the magic "DUCK"

// Hidden beside the original, so that a kill during the rewrite leaves no second project in the user's view; the
// same folder, so that the whole copy takes the original's place by a rename.
QString copyPathFor(const QString &file) {
    const QFileInfo info(file);
    // "/data/sales.db" gives "/data/.sales.db.format-rewrite".
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".format-rewrite"));
}

// Where earlier releases made the copy, in plain view.
QString visibleCopyPathFor(const QString &file) { return file + QStringLiteral(".format_new"); }

// The copy's own log goes with it, since a log left behind would lie beside the next copy, which
// gets the same name. A file that is not there is no error.
void removeCopy(const QString &copy) {
    QFile::remove(copy);
    QFile::remove(copy + QStringLiteral(".wal"));
}

QString canonicalOf(const QString &projectPath) {
    // Qt gives an empty canonical path for a file that does not exist; the path then goes on as it
    // was given.
    const QString canonical = QFileInfo(projectPath).canonicalFilePath();
    return canonical.isEmpty() ? projectPath : canonical;
}

// A file, or a folder for the names in it.
bool syncFile(const QString &path) {
    // Opened for reading because a folder cannot be opened for writing, and fsync works on such a
    // descriptor too.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return synced;
}

// What tells the file that failed to be rewritten from the same name rewritten or replaced since.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    nlink_t links = 0;
    bool operator==(const FileIdentity &other) const {
        return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
    }
};

std::optional<FileIdentity> identityOf(const QString &path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino, qint64(info.st_size),
                        qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, info.st_nlink};
}

// A rewrite that failed (a full disk) would fail again at each open of the same file, and each time the user would
// wait for it: the failure is kept in the user's support folder, by the file's device and inode (which its own
// sessions keep), with the engine's version and the disk's free space at the time. It is tried again with another
// engine, or once the disk has gained room for a copy of the file.
struct FailedRewrite {
    FileIdentity identity;
    QString engine;
    qint64 freeBytes = 0;
};

QString failuresPath() { return QDir(UserFolders::appSupport()).filePath(QStringLiteral("format-rewrite-failures")); }

std::mutex failuresMutex;

// A record that is missing or cannot be read counts as no failures, so the worst that follows is
// one more try.
QList<FailedRewrite> readFailures() {
    QList<FailedRewrite> failures;
    QFile file(failuresPath());
    if (!file.open(QIODevice::ReadOnly))
        return failures;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Each line holds device, inode, engine and free bytes, separated by single blanks. The
        // empty piece after the last line break has one field and is dropped here, as is any
        // damaged line. Size and time are not stored and stay 0, which is why records are matched
        // with sameFile.
        if (fields.size() != 4)
            continue;
        FailedRewrite failure;
        failure.identity.device = dev_t(fields[0].toULongLong());
        failure.identity.inode = ino_t(fields[1].toULongLong());
        failure.engine = QString::fromUtf8(fields[2]);
        failure.freeBytes = fields[3].toLongLong();
        failures.append(failure);
    }
    return failures;
}

void writeFailures(const QList<FailedRewrite> &failures) {
    QDir().mkpath(UserFolders::appSupport());
    // QSaveFile writes to a temporary file and puts it in place at commit, so a write that breaks
    // off leaves the earlier record whole.
    QSaveFile file(failuresPath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const FailedRewrite &failure : failures)
        file.write(QByteArray::number(quint64(failure.identity.device)) + ' ' +
                   QByteArray::number(quint64(failure.identity.inode)) + ' ' + failure.engine.toUtf8() + ' ' +
                   QByteArray::number(failure.freeBytes) + '\n');
    file.commit();
}

bool sameFile(const FileIdentity &a, const FileIdentity &b) { return a.device == b.device && a.inode == b.inode; }

qint64 freeBytesBeside(const QString &path) { return QStorageInfo(QFileInfo(path).absolutePath()).bytesAvailable(); }

bool failedBefore(const FileIdentity &identity, const QString &path) {
    std::lock_guard lock(failuresMutex);
    // The size is the file's present one, the free space that of the failed try. A file of 200 MB
    // that failed with 50 MB free is held back until 250 MB are free; another engine version lifts
    // the hold at once.
    for (const FailedRewrite &failure : readFailures())
        if (sameFile(failure.identity, identity))
            return failure.engine == Database::libraryVersion() &&
                   freeBytesBeside(path) < failure.freeBytes + identity.size;
    return false;
}

// Keeps one record for a file by dropping the older one first. The free space is measured here, so
// the unfinished copy must be gone before the call, or the room it takes would be missing from the
// figure. The mutex is held from reading to writing, so that threads do not overwrite each other's
// records.
void rememberFailure(const FileIdentity &identity, const QString &path) {
    std::lock_guard lock(failuresMutex);
    QList<FailedRewrite> failures = readFailures();
    failures.removeIf([&](const FailedRewrite &failure) { return sameFile(failure.identity, identity); });
    failures.append({identity, Database::libraryVersion(), freeBytesBeside(path)});
    writeFailures(failures);
}

void forgetFailure(const FileIdentity &identity) {
    std::lock_guard lock(failuresMutex);
    QList<FailedRewrite> failures = readFailures();
    // The record is written again only when something was taken out of it, so the usual rewrite
    // without an earlier failure writes nothing.
    if (failures.removeIf([&](const FailedRewrite &failure) { return sameFile(failure.identity, identity); }) > 0)
        writeFailures(failures);
}

// Not derived from std::exception, so that the handler for failures does not catch it and a stop
// is never recorded as a failed rewrite.
struct StoppedUpgrade {};

QString stoppedText() {
    return QStringLiteral("The rewrite of the project file in the current storage format was stopped; the file is as "
                          "it was.");
}

} // namespace

std::optional<quint64> projectStorageFormat(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The first 20 bytes: 8 of checksum, the magic at 8 to 11 and the format number,
    // little-endian, at 12 to 19.
    const QByteArray head = file.read(kFormatOffset + 8);
    if (head.size() < kFormatOffset + 8 || head.mid(8, 4) != "DUCK")
        return std::nullopt;
    return qFromLittleEndian<quint64>(head.constData() + kFormatOffset);
}

bool projectFormatUpgradeDue(const QString &projectPath) {
    const std::optional<quint64> format = projectStorageFormat(projectPath);
    if (!format || *format >= kFormatWithLogIdentity || QFileInfo::exists(projectPath + QStringLiteral(".wal")) ||
        projectReadOnlyReason(projectPath))
        return false;
    // stat follows a symbolic link, so this is the same device and inode that run() records for
    // the file the link leads to.
    const std::optional<FileIdentity> identity = identityOf(projectPath);
    if (!identity || identity->links > 1 || failedBefore(*identity, projectPath))
        return false;
    // What the open refuses it refuses first, before a lock file is written beside the project.
    if (projectSidecarRefusal(projectPath) || projectFileDamageReason(projectPath))
        return false;
    return holdsProjectTables(projectPath) == true;
}

ProjectFormatUpgrade::ProjectFormatUpgrade(QString projectPath, StepReport step)
    : projectPath_(std::move(projectPath)), step_(std::move(step)) {}

// Checks for a stop before announcing the step, so a stop that fell between two steps ends the
// work here and the new step is not reported.
void ProjectFormatUpgrade::step(const QString &text) {
    throwIfStopped();
    if (step_)
        step_(text);
}

void ProjectFormatUpgrade::throwIfStopped() {
    std::lock_guard lock(mutex_);
    if (stopRequested_)
        throw StoppedUpgrade();
}

bool ProjectFormatUpgrade::stopRequested() {
    std::lock_guard lock(mutex_);
    return stopRequested_;
}

// The flag is set before the interrupt, so that the error the interrupted statement throws is
// recognised as a stop. With no connection at work yet, the flag alone is enough: the first step()
// sees it. Neither this flag nor committed_ is ever cleared, so an object serves for one rewrite.
bool ProjectFormatUpgrade::stop() {
    std::lock_guard lock(mutex_);
    if (committed_)
        return false;
    stopRequested_ = true;
    if (working_)
        working_->interrupt();
    return true;
}

ProjectFormatUpgrade::Result ProjectFormatUpgrade::runUnderLock() {
    // Named so that the lock lives until run() has returned; a temporary would release it before
    // the rewrite began.
    const auto lock = ProjectFileLock::acquire(projectPath_, ProjectFileLock::Access::write);
    return run();
}

ProjectFormatUpgrade::Result ProjectFormatUpgrade::run() {
    // The copy takes the place of the file itself, never of a link to it; a file with another name (a hard
    // link the user made) keeps sharing its contents with it.
    const QString file = canonicalOf(projectPath_);
    struct stat original {};
    if (::stat(QFile::encodeName(file).constData(), &original) != 0 || original.st_nlink > 1)
        return {Outcome::kept,
                QStringLiteral("The project file stays in its storage format: it has more than one name.")};
    // Taken before the work, because after the rename the name leads to the copy's inode, while a
    // failure recorded earlier stands under the old one.
    const std::optional<FileIdentity> before = identityOf(file);
    const auto kept = [&](const QString &text) {
        if (before)
            rememberFailure(*before, file);
        // Megabytes are rounded up: 1,500,000 bytes are given as 2 MB.
        return Result{Outcome::kept,
                      text + QStringLiteral(" It is not tried again at each open: only once the disk has room for a "
                                            "copy of the file (%1 MB more free than now), or with another release of "
                                            "the engine.")
                                 .arg(groupedCount((QFileInfo(file).size() + 999999) / 1000000)),
                      {}};
    };
    const QString copy = copyPathFor(file);
    // Must come before runOn: the engine would open a copy left at this path instead of creating
    // an empty one.
    const std::optional<QString> leftover = removeUnfinishedFormatCopy(file);
    Result result = runOn(file, copy, original, kept);
    if (before && result.outcome == Outcome::rewritten)
        forgetFailure(*before);
    result.leftover = leftover;
    return result;
}

// Makes the copy, checks it and puts it in place. `original` supplies the mode and owner that the
// copy takes over; `kept` records a failure and words the result, and is called only after the
// copy has been removed.
ProjectFormatUpgrade::Result ProjectFormatUpgrade::runOn(const QString &file, const QString &copy,
                                                         const struct stat &original,
                                                         const std::function<Result(const QString &)> &kept) {
    const QString source = QStringLiteral("kto_format_source");
    const QString target = QStringLiteral("kto_format_target");
    try {
        Database memory;
        Connection conn(memory);
        {
            std::lock_guard lock(mutex_);
            working_ = &conn;
        }
        // Declared after the connection and so run before it is destroyed: stop(), which takes the
        // same mutex, can never interrupt a connection that is gone.
        const auto unhook = qScopeGuard([this] {
            std::lock_guard lock(mutex_);
            working_ = nullptr;
        });
        step(QStringLiteral("Copying the project's tables into the current format"));
        // Read-only, so that nothing the copying does can write to the original.
        conn.execute(QStringLiteral("ATTACH ") + duckDbSqlStringLiteral(file) + QStringLiteral(" AS ") + source +
                     QStringLiteral(" (READ_ONLY)"));
        conn.execute(QStringLiteral("ATTACH ") + duckDbSqlStringLiteral(copy) + QStringLiteral(" AS ") + target +
                     QStringLiteral(" (STORAGE_VERSION 'v1.4.0')"));
        conn.execute(QStringLiteral("COPY FROM DATABASE ") + source + QStringLiteral(" TO ") + target);
        step(QStringLiteral("Writing the copy to disk"));
        conn.execute(QStringLiteral("DETACH ") + target); // checkpoints the copy: the file alone holds it all
        // Attached anew from the disk, so that the comparison reads what the file holds and not
        // what the engine still had in memory from the copying.
        conn.execute(QStringLiteral("ATTACH ") + duckDbSqlStringLiteral(copy) + QStringLiteral(" AS ") + target +
                     QStringLiteral(" (READ_ONLY)"));
        step(QStringLiteral("Checking the copy against the original, table by table"));
        const QString difference =
            firstContentsDifference(databaseContents(conn, source), databaseContents(conn, target));
        // Thrown so that a difference takes the same way out as a failed statement: the copy is
        // removed and the difference is named in the result.
        if (!difference.isEmpty())
            throw DuckDbException(difference);
        conn.execute(QStringLiteral("DETACH ") + target);
        throwIfStopped(); // an interrupt that came between two statements
    } catch (const StoppedUpgrade &) {
        removeCopy(copy);
        return {Outcome::stopped, stoppedText()};
    } catch (const std::exception &error) {
        removeCopy(copy);
        // An interrupted statement arrives here as an ordinary engine error; only the flag tells
        // it from a real failure, which would hold back later tries.
        if (stopRequested())
            return {Outcome::stopped, stoppedText()};
        return kept(QStringLiteral("The project file stays in its storage format %1: its copy in the current format "
                                   "could not be made (%2).")
                        .arg(projectStorageFormat(file).value_or(0))
                        .arg(QString::fromUtf8(error.what())));
    }
    {
        std::lock_guard lock(mutex_);
        // Asked once more in the same locked block that sets committed_: a stop is either seen
        // here or finds committed_ set and returns false, so none is accepted and then ignored.
        if (stopRequested_) {
            removeCopy(copy);
            return {Outcome::stopped, stoppedText()};
        }
        committed_ = true; // from here it goes to its end
    }
    // Calls the report directly and not through step(), which could still throw for a stop.
    if (step_)
        step_(QStringLiteral("Putting the copy in the original's place"));
    // A log beside the copy would mean that the file alone is not complete, and the rename would
    // leave that log behind. The copy is synced before the rename, so that after a power cut the
    // project's name cannot lead to contents that never reached the disk.
    if (QFile::exists(copy + QStringLiteral(".wal")) ||
        ::chmod(QFile::encodeName(copy).constData(), original.st_mode & 07777) != 0 || !syncFile(copy)) {
        removeCopy(copy);
        return kept(QStringLiteral("The project file stays in its storage format: its copy could not be made whole."));
    }
    [[maybe_unused]] const int owned =
        ::chown(QFile::encodeName(copy).constData(), original.st_uid, original.st_gid); // only where we may
    if (std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(file).constData()) != 0) {
        removeCopy(copy);
        return kept(QStringLiteral("The project file stays in its storage format: its copy could not take its place."));
    }
    // The result is not used: the copy already has the project's name, and there is no original
    // left to go back to.
    syncFile(QFileInfo(file).absolutePath()); // the rename itself
    return {Outcome::rewritten, QStringLiteral("The project file was rewritten in the engine's current storage format, "
                                               "in which its write-ahead log names the file it belongs to.")};
}

std::optional<QString> removeUnfinishedFormatCopy(const QString &projectPath) {
    const QString file = canonicalOf(projectPath);
    qint64 bytes = 0;
    QStringList names;
    // Looks for up to four files: the hidden and the visible copy, each with its log.
    for (const QString &copy : {copyPathFor(file), visibleCopyPathFor(file)})
        for (const QString &each : {copy, copy + QStringLiteral(".wal")}) {
            const QFileInfo info(each);
            // Links and folders under these names are left alone, since a rewrite makes plain
            // files only.
            if (!info.exists() || info.isSymLink() || !info.isFile())
                continue;
            // Read before the removal, after which there is no file left to ask. A file that
            // cannot be removed is neither counted nor named in the message.
            const qint64 size = info.size();
            if (QFile::remove(each)) {
                bytes += size;
                names << info.fileName();
            }
        }
    if (names.isEmpty())
        return std::nullopt;
    return QStringLiteral("An earlier rewrite of the project file in the current storage format was cut short and "
                          "left its unfinished copy (%1, %2 MB); it was removed. The project file itself was not "
                          "touched by it.")
        .arg(names.join(QStringLiteral(", ")), groupedCount((bytes + 999999) / 1000000));
}

// Takes no lock itself and reports no steps. Only the text is handed on: the outcome and any note
// about a leftover copy are dropped.
QString upgradeProjectFormat(const QString &projectPath) { return ProjectFormatUpgrade(projectPath).run().text; }

} // namespace kto
