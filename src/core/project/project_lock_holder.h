#pragma once

#include "engine/duckdb_exception.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

// Who holds a project file's write lock, as far as this machine's process table tells.
struct ProjectLockHolder {
    enum class Kind {
        unknown,       // the engine named no process, or it is gone or hidden from us
        batchRun,      // this application started with --batch
        window,        // this application started without any batch option
        korvelProcess, // this application with batch options but no --batch: its own arguments decide
        otherProgram,
    };
    Kind kind = Kind::unknown;
    qint64 pid = 0;
    QString programName; // the holder's executable file name, when known

    // The process the engine's lock error names ("... (PID 123) ..."), looked up in /proc.
    static ProjectLockHolder fromEngineError(const QString &engineError);
    // A process id looked up in /proc; unknown when it is 0, gone or hidden from us.
    static ProjectLockHolder fromProcess(qint64 pid);
    // The same for a process id and the executable name and arguments it was started with.
    static ProjectLockHolder classify(qint64 pid, const QString &programName, const QStringList &arguments);

    // Why the project at `path` cannot be opened while this holder has it.
    QString inUseMessage(const QString &path) const;
};

// A project that another process holds open; the message says which kind of process that is.
class ProjectInUseException : public DuckDbException {
public:
    explicit ProjectInUseException(const QString &message) : DuckDbException(message) {}
};

} // namespace kto
