#pragma once

#include <QString>

namespace kto {

// Where the project open steps and diagnostics go. The application shell plugs its start-up log in;
// until then they go to standard output.
class ProjectOpenLog {
public:
    virtual ~ProjectOpenLog() = default;
    virtual void log(const QString &message) = 0;
    // Writes "ERROR: " + title, then the error and the stack trace when given.
    virtual void logError(const QString &title, const QString &error = {}, const QString &stackTrace = {});
};

// The fallback sink: every line to standard output.
ProjectOpenLog &stdoutProjectOpenLog();

// One diagnostic line of the project database layer, on standard output.
void printProjectLine(const QString &line);
// A line only a developer needs (what the command log writer has put in the file): the debug output of
// the logging category "kto.commandlog", off unless QT_LOGGING_RULES turns it on, never standard output.
void debugProjectLine(const QString &line);

} // namespace kto

#include <QDateTime>

namespace kto {

// A time for diagnostics: UTC date, blank, time of day with milliseconds, trailing Z.
QString utcDiagnosticTime(const QDateTime &time);

} // namespace kto
