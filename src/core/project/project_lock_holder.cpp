/*
 * Finds out who holds a project from the process number in the engine's refusal, and words it for
 * the user. fromEngineError picks out the number, fromProcess reads that process's program and
 * arguments from /proc, classify turns them into a kind, and inUseMessage chooses its text by that
 * kind. Where a step learns nothing, the holder goes back without a kind being set, and the
 * message stays general.
 */
#include "project/project_lock_holder.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace kto {

namespace {

// The installed program's file name; a window and a batch run are the same program.
const QString kKorvelProgram = QStringLiteral("korvel");

// Arguments that make the program run without a window, or ask it to.
bool asksForBatch(const QString &argument) {
    static const QStringList options = {QStringLiteral("--run-script"), QStringLiteral("/s"),
                                        QStringLiteral("--run-flow"),   QStringLiteral("/f"),
                                        QStringLiteral("--script-id"),  QStringLiteral("--flow-id")};
    return options.contains(argument);
}

} // namespace

// Judges by its parameters alone and reads nothing from the system. Without a program name only
// the process number is filled in.
ProjectLockHolder ProjectLockHolder::classify(qint64 pid, const QString &programName, const QStringList &arguments) {
    ProjectLockHolder holder;
    holder.pid = pid;
    holder.programName = programName;
    if (programName.isEmpty())
        return holder;
    if (programName != kKorvelProgram) {
        holder.kind = Kind::otherProgram;
        return holder;
    }
    // The program decides on a window by its arguments; "--batch" always means a batch run, and without
    // any batch option it is always a window.
    const QStringList options = arguments.mid(1);
    // Asked first because it settles the matter alone: "korvel --batch --run-flow x" is a batch
    // run, "korvel --run-flow x" may be either and becomes korvelProcess, and plain "korvel" is a
    // window.
    if (options.contains(QStringLiteral("--batch")))
        holder.kind = Kind::batchRun;
    else if (std::any_of(options.cbegin(), options.cend(), asksForBatch))
        holder.kind = Kind::korvelProcess;
    else
        holder.kind = Kind::window;
    return holder;
}

ProjectLockHolder ProjectLockHolder::fromEngineError(const QString &engineError) {
    // Expects the number in the form "(PID 4711)". Digits too many for 64 bits convert to 0, which
    // fromProcess turns away.
    static const QRegularExpression pidPattern(QStringLiteral(R"(\(PID (\d+)\))"));
    const QRegularExpressionMatch match = pidPattern.match(engineError);
    return match.hasMatch() ? fromProcess(match.captured(1).toLongLong()) : ProjectLockHolder();
}

ProjectLockHolder ProjectLockHolder::fromProcess(qint64 pid) {
    ProjectLockHolder unknown;
    unknown.pid = pid;
    const QString folder = QStringLiteral("/proc/") + QString::number(pid);
    QFile cmdline(folder + QStringLiteral("/cmdline"));
    // The holder may have ended since the engine's refusal; its folder in /proc is then gone and
    // only the number is returned.
    if (pid <= 0 || !cmdline.open(QIODevice::ReadOnly))
        return unknown;
    QStringList arguments;
    // Linux ends each argument with a zero byte, so "korvel\0--batch\0" splits into three pieces,
    // the last one empty. Only that one is removed below; an empty argument before it stays.
    for (const QByteArray &argument : cmdline.readAll().split('\0'))
        arguments << QString::fromLocal8Bit(argument);
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    // The executable itself where we may read it, else the name the process was started under.
    QString program = QFileInfo(QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget()).fileName();
    if (program.isEmpty() && !arguments.isEmpty())
        program = QFileInfo(arguments.first()).fileName();
    // Linux adds these 10 characters to the link when the executable was removed or replaced while
    // running, as an update does. Left on, they would make a running korvel count as another
    // program.
    if (program.endsWith(QLatin1String(" (deleted)")))
        program.chop(10);
    return classify(pid, program, arguments);
}

QString ProjectLockHolder::inUseMessage(const QString &path) const {
    const QString process = QStringLiteral(" (process ") + QString::number(pid) + QStringLiteral("): ");
    switch (kind) {
    case Kind::batchRun:
        return QStringLiteral("The project is in use by a batch run of Korvel Zivavador") + process + path +
               QStringLiteral(". Wait for the run to finish, and try again.");
    case Kind::window:
        return QStringLiteral("The project is open in another Korvel Zivavador window") + process + path +
               QStringLiteral(". Close it there, and try again.");
    case Kind::korvelProcess:
        return QStringLiteral("The project is in use by another Korvel Zivavador process") + process + path +
               QStringLiteral(". Close it there, or wait for its run to finish, and try again.");
    case Kind::otherProgram:
        return QStringLiteral("The project is in use by another program, ") + programName + process + path +
               QStringLiteral(". Close it there, and try again.");
    // Leaves the switch for the general text below, which names no process number.
    case Kind::unknown: break;
    }
    return QStringLiteral("The project is in use by another process: ") + path +
           QStringLiteral(". Close it there, or wait for its run to finish, and try again.");
}

} // namespace kto
