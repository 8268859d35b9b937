#pragma once

#include <QString>

namespace kto {

struct ExternalScriptCommandOptions {
    QString path;
    QString statusTask;
    bool operator==(const ExternalScriptCommandOptions &) const = default;
};

// "RUN EXTERNAL SCRIPT", then PATH and STATUS_TASK lines with single-quoted values.
QString buildExternalScriptCommand(const ExternalScriptCommandOptions &options);
// Throws a format ScriptFailure for another command or a missing PATH or STATUS_TASK.
ExternalScriptCommandOptions parseExternalScriptCommand(const QString &text);

} // namespace kto
