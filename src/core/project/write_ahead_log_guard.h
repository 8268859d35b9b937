#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

class ProjectFileLock;

// The files the engine and this program keep beside a project (its write-ahead log, the command-log
// journal, the lock file) are opened by name and written to. One that is a symbolic link, a file with more
// than one hard link or no plain file would have them written into whatever it names, outside the
// project: the project is then not opened.
std::optional<QString> projectSidecarRefusal(const QString &projectPath);

// What the engine's write-ahead log holds, read from its layout: a version entry, then entries of a size,
// a checksum and a body, each change ending in a flush entry. The engine replays the changes whose flush
// entry it reaches and drops the rest without a word.
struct WriteAheadLogReadout {
    enum class State { whole, cutShort, unreadable, empty };
    State state = State::whole;
    qint64 size = 0;
    qint64 replayable = 0; // bytes up to the end of the last complete change
};
WriteAheadLogReadout readWriteAheadLog(const QString &walPath);

// Around the engine's open of a project whose write-ahead log is there: the log is copied before the
// engine replays it, and the copy is kept when the replay fails or drops work. A log that no session of
// this project left (the lock file shows that the last writer closed the project whole) is not this
// project's: it is put aside before the engine could apply it.
class WriteAheadLogReplay {
public:
    // Before the engine opens the project, with the project's lock held (null where none can be held).
    WriteAheadLogReplay(const QString &projectPath, const ProjectFileLock *lock);

    // Said to the user once the project is open: what was put aside, what the replay dropped.
    QStringList opened();
    // Added to the engine's refusal of the open: where the copy of the log is.
    QString failedNote() const;

private:
    QString walPath_;
    std::optional<WriteAheadLogReadout> readout_;
    QString copyPath_;
    QString setAsidePath_;
};

} // namespace kto
