#pragma once

#include <QString>
#include <memory>

namespace kto {

// Keeps every other process of ours out of a project for as long as one has it open. The engine's own
// lock is a POSIX record lock, which a process loses the moment it closes any descriptor of the file
// (a file dialog guessing the project's type, a file-kind probe, a copy); this one is an flock on a
// file beside the project, ".<project file name>.lock", held through a descriptor only this object has, so no
// other open or close in the process can release it. The file names a writer's process id for the
// refusal message, and goes when the last holder lets go after a writer that closed the project whole: a
// writer killed, or one whose close left the engine's write-ahead log behind, leaves it naming that writer,
// which tells the next writer that a log beside the project may hold work of that session.
class ProjectFileLock {
public:
    // A writer excludes everyone; readers (a project attached or listed read-only) only exclude writers.
    enum class Access { write, read };

    // Throws ProjectInUseException naming the holder when another process holds the project against
    // `access`, DuckDbException when the lock file cannot be used. Null where no process can lock (a
    // folder nobody may create the file in, a file system without flock): there the engine's own lock is
    // the only one, as it always was.
    static std::unique_ptr<ProjectFileLock> acquire(const QString &projectPath, Access access);
    static QString lockFilePath(const QString &projectPath);

    // True when the lock file named a writer as this one took it: a session of that writer ended without
    // closing the project whole.
    bool followsUnfinishedWriter() const { return followsUnfinishedWriter_; }
    // Whether this writer's session leaves work beside the project (the write-ahead log): the file then
    // keeps naming it.
    void keepAfterRelease(bool keep) { keepAfterRelease_ = keep; }

    ~ProjectFileLock();
    ProjectFileLock(const ProjectFileLock &) = delete;
    ProjectFileLock &operator=(const ProjectFileLock &) = delete;

private:
    ProjectFileLock(int descriptor, QString path, bool write, bool followsUnfinishedWriter);

    int descriptor_;
    QString path_;
    bool write_;
    bool followsUnfinishedWriter_;
    bool keepAfterRelease_ = false;
};

} // namespace kto
