#include "project/project_file_lock.h"

#include "project/project_lock_holder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kto {

namespace {

// Closes the descriptor unless it was handed on.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

qint64 holderPid(int fd) {
    char text[32] = {};
    const ssize_t read = ::pread(fd, text, sizeof text - 1, 0);
    return read > 0 ? QByteArray(text, int(read)).trimmed().toLongLong() : 0;
}

bool writePid(int fd) {
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) == pid.size();
}

enum class Naming { same, other, gone };

// Whether the path still names the file the descriptor has open: a holder removes the file as it lets
// go, so a descriptor opened just before that holds a file nobody else will ever look at.
Naming namedBy(int fd, const QByteArray &path) {
    struct stat open {};
    struct stat named {};
    if (::stat(path.constData(), &named) != 0)
        return Naming::gone;
    if (::fstat(fd, &open) != 0)
        return Naming::other;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino ? Naming::same : Naming::other;
}

[[noreturn]] void failLock(const QString &lockPath, int error) {
    throw DuckDbException(QStringLiteral("Could not lock the project with ") + lockPath + QStringLiteral(": ") +
                          QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

QString ProjectFileLock::lockFilePath(const QString &projectPath) {
    // The same file whichever link or spelling the project was opened by; hidden, as it is no file of the
    // user's and only means something while it is held.
    const QString canonical = QFileInfo(projectPath).canonicalFilePath();
    const QFileInfo project(canonical.isEmpty() ? QFileInfo(projectPath).absoluteFilePath() : canonical);
    return project.dir().filePath(QLatin1Char('.') + project.fileName() + QStringLiteral(".lock"));
}

std::unique_ptr<ProjectFileLock> ProjectFileLock::acquire(const QString &projectPath, Access access) {
    const QString lockPath = lockFilePath(projectPath);
    const QByteArray name = QFile::encodeName(lockPath);
    const bool write = access == Access::write;
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Close-on-exec: a program the project starts (an external script) must not hold it after us. Never
        // through a link: the pid would be written into whatever file it names.
        Descriptor file{::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666)};
        if (file.fd < 0 && errno == EACCES && !write)
            file.fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // a folder it may not write
        struct stat opened {};
        if (file.fd >= 0 && (::fstat(file.fd, &opened) != 0 || !S_ISREG(opened.st_mode)))
            failLock(lockPath, EINVAL);
        // A second name of the file (a hard link made since the project's files were checked) would get the pid.
        if (file.fd >= 0 && opened.st_nlink > 1)
            throw DuckDbException(QStringLiteral("Could not lock the project with %1: it has %2 hard links, so "
                                                 "writing it would write another file too. Remove it, and open "
                                                 "the project again.")
                                      .arg(lockPath)
                                      .arg(opened.st_nlink));
        if (file.fd < 0) {
            const int error = errno;
            // Where nobody can create the lock file, nobody can hold it either.
            if (error == EACCES || error == EROFS || error == EPERM || error == ENOENT)
                return nullptr;
            failLock(lockPath, error);
        }
        if (::flock(file.fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK)
                throw ProjectInUseException(
                    ProjectLockHolder::fromProcess(holderPid(file.fd)).inUseMessage(projectPath));
            if (error == EINTR)
                continue;
            return nullptr; // a file system without flock
        }
        if (namedBy(file.fd, name) != Naming::same)
            continue;
        // The file names the writer. A reader leaves what an earlier writer left there: the next writer
        // learns from it that the session before did not close the project whole.
        const bool unfinished = holderPid(file.fd) > 0;
        if (write && !writePid(file.fd))
            failLock(lockPath, errno);
        return std::unique_ptr<ProjectFileLock>(new ProjectFileLock(file.release(), lockPath, write, unfinished));
    }
    failLock(lockPath, EAGAIN);
}

ProjectFileLock::ProjectFileLock(int descriptor, QString path, bool write, bool followsUnfinishedWriter)
    : descriptor_(descriptor), path_(std::move(path)), write_(write),
      followsUnfinishedWriter_(followsUnfinishedWriter) {}

ProjectFileLock::~ProjectFileLock() {
    // The last holder removes the file while it still holds it, so nobody can take the old one after us;
    // one that opened it meanwhile sees it gone and tries again. A file naming a writer that left work
    // beside the project stays.
    const QByteArray name = QFile::encodeName(path_);
    const bool keep = write_ ? keepAfterRelease_ : holderPid(descriptor_) > 0;
    if (!keep && ::flock(descriptor_, LOCK_EX | LOCK_NB) == 0 && namedBy(descriptor_, name) == Naming::same)
        ::unlink(name.constData());
    ::close(descriptor_);
}

} // namespace kto
