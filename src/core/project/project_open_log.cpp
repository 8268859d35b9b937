#include "project/project_open_log.h"

#include <QLoggingCategory>
#include <cstdio>

namespace kto {

void ProjectOpenLog::logError(const QString &title, const QString &error, const QString &stackTrace) {
    log(QStringLiteral("ERROR: ") + title);
    if (!error.isEmpty())
        log(QStringLiteral("  Error details: ") + error);
    if (!stackTrace.isEmpty())
        log(QStringLiteral("  Stack trace: ") + stackTrace);
}

namespace {

Q_LOGGING_CATEGORY(commandLogCategory, "kto.commandlog", QtInfoMsg)

class StdoutProjectOpenLog : public ProjectOpenLog {
public:
    void log(const QString &message) override { printProjectLine(message); }
};

} // namespace

ProjectOpenLog &stdoutProjectOpenLog() {
    static StdoutProjectOpenLog log;
    return log;
}

void printProjectLine(const QString &line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void debugProjectLine(const QString &line) { qCDebug(commandLogCategory).noquote() << line; }

} // namespace kto

namespace kto {

QString utcDiagnosticTime(const QDateTime &time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char('Z');
}

} // namespace kto
