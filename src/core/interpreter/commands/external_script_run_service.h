#pragma once

#include "interpreter/commands/external_script_command.h"

#include <QString>
#include <functional>

namespace kto {

class DuckDbManager;

struct ExternalScriptRunResult {
    qint64 exitCode = 0;
    QString scriptPath;
    QString workingDirectory;
    QString stdoutTail;
    QString stderrTail;
    qint64 elapsedMs = 0;
    QString statusVariableName; // "vScriptStatus.<task>", unquoted
};

// Runs an executable file, or a ".sh" file through the interpreter its first line names ("#!") or else
// /bin/sh, in the file's folder and stores its exit code in the session variable vScriptStatus.<task>.
// Windows batch files cannot run here and are refused. A non-zero exit code is a result here; the
// command reports it as a failure that does not stop the run.
class ExternalScriptRunService {
public:
    // `shouldStop` is polled while the child runs; when it turns true the child is killed and the run
    // fails without setting the variable.
    static ExternalScriptRunResult execute(DuckDbManager &manager, const ExternalScriptCommandOptions &options,
                                           const std::function<bool()> &shouldStop = {});

    // The last 50 lines of an output, line ends unified, trailing white space removed.
    static QString tailLines(const QString &output);
};

} // namespace kto
