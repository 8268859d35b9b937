#include "interpreter/commands/external_script_run_service.h"

#include "interpreter/script_failure.h"
#include "platform/child_process_group.h"
#include "project/duckdb_manager.h"
#include "text/sql_text.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <optional>

namespace kto {

namespace {

constexpr int kTailLineCount = 50;
constexpr int kStopPollMs = 50;

ScriptFailure stateFailure(const QString &message) { return {ScriptFailure::Kind::state, message}; }

// The interpreter a script's first line names ("#!/bin/bash", "#!/usr/bin/env bash -e" gives "/usr/bin/env" and
// the one argument "bash -e", as the system reads that line), or none without such a line.
std::optional<std::pair<QString, QStringList>> shebangOf(const QString &filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString line = QString::fromLocal8Bit(file.readLine(4096)).trimmed();
    if (!line.startsWith(QLatin1String("#!")))
        return std::nullopt;
    const QString rest = line.mid(2).trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    const qsizetype blank = rest.indexOf(QRegularExpression(QStringLiteral("\\s")));
    if (blank < 0)
        return std::pair{rest, QStringList()};
    return std::pair{rest.left(blank), QStringList{rest.mid(blank).trimmed()}};
}

// The program and its arguments; never a shell command line, so the path cannot change what runs. A ".sh" file
// runs by the interpreter its first line names, else by /bin/sh.
std::pair<QString, QStringList> commandFor(const QFileInfo &file, const QString &path) {
    const QString lower = path.toLower();
    if (lower.endsWith(QLatin1String(".bat")) || lower.endsWith(QLatin1String(".cmd")))
        throw stateFailure(QStringLiteral("External Script .bat and .cmd files need the Windows command shell, "
                                          "which this system does not have: ") +
                           path);
    if (lower.endsWith(QLatin1String(".sh"))) {
        if (std::optional<std::pair<QString, QStringList>> interpreter = shebangOf(file.absoluteFilePath()))
            return {interpreter->first, interpreter->second << file.absoluteFilePath()};
        return {QStringLiteral("/bin/sh"), {file.absoluteFilePath()}};
    }
    if (!file.isExecutable())
        throw stateFailure(QStringLiteral("External Script supports executable files and .sh files only: ") + path);
    return {file.absoluteFilePath(), {}};
}

} // namespace

QString ExternalScriptRunService::tailLines(const QString &output) {
    QString text = output;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.trimmed().isEmpty())
        return {};
    QStringList pieces = text.split(QLatin1Char('\n'));
    if (pieces.size() > kTailLineCount)
        text = pieces.mid(pieces.size() - kTailLineCount).join(QLatin1Char('\n'));
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

ExternalScriptRunResult ExternalScriptRunService::execute(DuckDbManager &manager,
                                                          const ExternalScriptCommandOptions &options,
                                                          const std::function<bool()> &shouldStop) {
    const QString path = options.path.trimmed();
    if (path.isEmpty())
        throw stateFailure(QStringLiteral("External Script path is empty."));
    const QFileInfo file(path);
    if (!file.isFile())
        throw stateFailure(QStringLiteral("External Script file not found: ") + path);
    const auto [program, arguments] = commandFor(file, path);
    const QString variableName = QStringLiteral("vScriptStatus.") + options.statusTask.trimmed();

    QProcess process;
    process.setWorkingDirectory(file.absolutePath());
    ChildProcessGroup::prepare(process);
    QElapsedTimer stopwatch;
    stopwatch.start();
    process.start(program, arguments);
    if (!process.waitForStarted())
        throw plainFailure(QStringLiteral("External Script could not be started (") + program + QStringLiteral("): ") +
                           process.errorString());
    {
        ChildProcessGroup group(process.processId());
        while (!process.waitForFinished(kStopPollMs)) {
            if (process.state() == QProcess::NotRunning)
                break;
            if ((shouldStop && shouldStop()) || manager.runStopRequested()) {
                const bool killed = group.stop([&](int ms) { return process.waitForFinished(ms); });
                throw plainFailure(QStringLiteral("External Script was stopped: ") + path +
                                   (killed
                                        ? QStringLiteral(" (it or what it started was still running %1 seconds after "
                                                         "SIGTERM, and was killed)")
                                              .arg(ChildProcessGroup::kGraceSeconds)
                                        : QStringLiteral(" (it and what it started were sent SIGTERM and ended)")));
            }
        }
    }
    const qint64 elapsed = stopwatch.elapsed();
    if (process.exitStatus() != QProcess::NormalExit)
        throw plainFailure(QStringLiteral("External Script ended abnormally: ") + path);

    ExternalScriptRunResult result;
    result.exitCode = process.exitCode();
    manager.execute(QStringLiteral("SET VARIABLE ") + sqlQuoteIdentifier(variableName) + QStringLiteral(" = ") +
                    QString::number(result.exitCode) + QLatin1Char(';'));
    result.scriptPath = path;
    result.workingDirectory = file.absolutePath();
    result.stdoutTail = tailLines(QString::fromLocal8Bit(process.readAllStandardOutput()));
    result.stderrTail = tailLines(QString::fromLocal8Bit(process.readAllStandardError()));
    result.elapsedMs = elapsed;
    result.statusVariableName = variableName;
    return result;
}

} // namespace kto
