#pragma once

#include "batch/kto_cli_args.h"

#include <QString>
#include <optional>

namespace kto {

class DuckDbManager;
class StartupLogger;

// The copy of the batch output named with "--log": one time-stamped entry per line, appended and
// flushed at once. Writes nothing when the path is blank; a write that fails gives the reason.
class BatchLogSink {
public:
    explicit BatchLogSink(std::optional<QString> path) : path_(std::move(path)) {}
    std::optional<QString> writeln(const QString &line) const;

private:
    std::optional<QString> path_;
};

// One unattended run of a saved SQL script or flow of a project file. Every line goes to standard
// output and the log sink; the result is the process's exit code: 0 the run finished without errors,
// 1 an unexpected failure, 2 the arguments are invalid, 3 another process holds the project open,
// 4 the project, script or flow was not found (or a name matches several), 5 the run reported errors.
class KtoBatchRunner {
public:
    // The project is checkpointed and closed before this returns.
    static int run(const KtoCliArgs &args, StartupLogger &logger, DuckDbManager &manager);
};

} // namespace kto
