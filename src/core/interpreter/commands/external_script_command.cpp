#include "interpreter/commands/external_script_command.h"

#include "interpreter/commands/command_text.h"
#include "interpreter/script_failure.h"

#include <QRegularExpression>

namespace kto {

QString buildExternalScriptCommand(const ExternalScriptCommandOptions &options) {
    return QStringLiteral("RUN EXTERNAL SCRIPT\nPATH = '") + doubleSingleQuotes(options.path.trimmed()) +
           QStringLiteral("'\nSTATUS_TASK = '") + doubleSingleQuotes(options.statusTask.trimmed()) +
           QStringLiteral("';");
}

ExternalScriptCommandOptions parseExternalScriptCommand(const QString &text) {
    static const QRegularExpression start(QStringLiteral("^RUN\\s+EXTERNAL\\s+SCRIPT"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression pathLine(QStringLiteral("^PATH\\s*=\\s*'(.*)'\\s*$"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression taskLine(QStringLiteral("^STATUS_TASK\\s*=\\s*'(.*)'\\s*$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = text.trimmed();
    if (!start.match(trimmed).hasMatch())
        throw formatFailure(QStringLiteral("Expected command to start with RUN EXTERNAL SCRIPT"));
    ExternalScriptCommandOptions options;
    for (const QString &line : commandLines(trimmed)) {
        const auto unquoted = [](const QRegularExpressionMatch &m) {
            return m.captured(1).replace(QStringLiteral("''"), QStringLiteral("'"));
        };
        if (const QRegularExpressionMatch m = pathLine.match(line); m.hasMatch())
            options.path = unquoted(m);
        else if (const QRegularExpressionMatch t = taskLine.match(line); t.hasMatch())
            options.statusTask = unquoted(t);
    }
    options.path = options.path.trimmed();
    options.statusTask = options.statusTask.trimmed();
    if (options.path.isEmpty())
        throw formatFailure(QStringLiteral("RUN EXTERNAL SCRIPT missing PATH"));
    if (options.statusTask.isEmpty())
        throw formatFailure(QStringLiteral("RUN EXTERNAL SCRIPT missing STATUS_TASK"));
    return options;
}

} // namespace kto
