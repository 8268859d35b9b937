#include "interpreter/commands/external_script_run_service.h"

#include "interpreter/script_failure.h"
#include "platform/child_process_group.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "text/sql_text.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <deque>
#include <optional>

namespace kto {

namespace {

constexpr int kTailLineCount = 50;
constexpr int kStopPollMs = 50;
// A line of the tail keeps at most its last this many characters; the console gets a longer one in pieces of this.
constexpr qsizetype kLineChars = 2000;
constexpr qsizetype kConsolePieceChars = 64 * 1024;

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

// One output of the program as it comes: passed on to the console line by line, and of it only the last lines are
// kept, each cut to its end, so that an output of any size takes a bounded amount of memory. Line ends as tailLines
// reads them (CR LF, CR, LF).
class OutputTail {
public:
    void take(const QByteArray &bytes) {
        const QString text = decoder_.decode(bytes);
        for (const QChar c : text) {
            if (c == QLatin1Char('\n') && afterCarriageReturn_) {
                afterCarriageReturn_ = false;
                continue;
            }
            afterCarriageReturn_ = c == QLatin1Char('\r');
            if (c == QLatin1Char('\n') || afterCarriageReturn_) {
                endLine();
                continue;
            }
            if (!c.isSpace())
                anyText_ = true;
            line_ += c;
            console_ += c;
            if (line_.size() > 2 * kLineChars) {
                line_.remove(0, line_.size() - kLineChars);
                linesCut_ = true;
            }
            if (console_.size() >= kConsolePieceChars)
                flushConsole();
        }
        flushConsole();
    }

    // The last lines; a word at their end when lines were left out or cut.
    QString finish() {
        take(QByteArray()); // whatever the decoder still holds
        if (line_.size() > kLineChars) {
            line_ = line_.right(kLineChars);
            linesCut_ = true;
        }
        lines_.push_back(line_);
        if (!console_.isEmpty()) {
            printLine(console_);
            console_.clear();
        }
        if (!anyText_)
            return {};
        while (lines_.size() > size_t(kTailLineCount))
            lines_.pop_front();
        QString text;
        for (size_t i = 0; i < lines_.size(); ++i)
            text += (i ? QStringLiteral("\n") : QString()) + lines_[i];
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        // A final line break leaves an empty last piece, which is no line of the output.
        const qint64 pieces = endedLines_ + 1;
        const qint64 lines = line_.isEmpty() ? endedLines_ : pieces;
        const qint64 keptLines = std::min<qint64>(pieces, kTailLineCount) - (line_.isEmpty() ? 1 : 0);
        QStringList cut;
        if (lines > keptLines)
            cut << QStringLiteral("the last %1 of its %2 lines are kept").arg(keptLines).arg(lines);
        if (linesCut_)
            cut << QStringLiteral("a line longer than %1 characters keeps its last %1").arg(kLineChars);
        if (!cut.isEmpty())
            text += QStringLiteral("\n  (output cut: ") + cut.join(QStringLiteral("; ")) + QLatin1Char(')');
        return text;
    }

private:
    void endLine() {
        ++endedLines_;
        if (line_.size() > kLineChars) {
            line_ = line_.right(kLineChars);
            linesCut_ = true;
        }
        lines_.push_back(line_);
        if (lines_.size() > size_t(kTailLineCount))
            lines_.pop_front();
        line_.clear();
        console_ += QLatin1Char('\n');
        completeLines_ = console_.size();
    }
    // Complete lines go to the console at once; a line longer than a piece goes in pieces.
    void flushConsole() {
        if (console_.size() >= kConsolePieceChars && completeLines_ == 0) {
            printLine(console_);
            console_.clear();
            return;
        }
        if (completeLines_ == 0)
            return;
        printLine(console_.left(completeLines_ - 1));
        console_.remove(0, completeLines_);
        completeLines_ = 0;
    }

    QStringDecoder decoder_{QStringDecoder::System};
    std::deque<QString> lines_;
    QString line_;
    QString console_;
    qsizetype completeLines_ = 0; // how much of console_ is complete lines
    qint64 endedLines_ = 0;
    bool afterCarriageReturn_ = false;
    bool anyText_ = false;
    bool linesCut_ = false;
};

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
    OutputTail out, err;
    // Read as each piece comes, also while waiting for the end, so nothing piles up in the process's buffers.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] { out.take(process.readAllStandardOutput()); });
    QObject::connect(&process, &QProcess::readyReadStandardError, [&] { err.take(process.readAllStandardError()); });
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
                out.finish();
                err.finish();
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
    out.take(process.readAllStandardOutput());
    err.take(process.readAllStandardError());
    const QString stdoutTail = out.finish();
    const QString stderrTail = err.finish();
    if (process.exitStatus() != QProcess::NormalExit)
        throw plainFailure(QStringLiteral("External Script ended abnormally: ") + path);

    ExternalScriptRunResult result;
    result.exitCode = process.exitCode();
    manager.execute(QStringLiteral("SET VARIABLE ") + sqlQuoteIdentifier(variableName) + QStringLiteral(" = ") +
                    QString::number(result.exitCode) + QLatin1Char(';'));
    result.scriptPath = path;
    result.workingDirectory = file.absolutePath();
    result.stdoutTail = stdoutTail;
    result.stderrTail = stderrTail;
    result.elapsedMs = elapsed;
    result.statusVariableName = variableName;
    return result;
}

} // namespace kto
