/*
 * Turns the lines of a status log into task states, which are read and set only through the hooks.
 * A repeating timer drives checkStatusLog, which asks StatusLogReader for names not seen yet,
 * hands each to handleTaskCompletion and then lets settleIfCompleted decide whether the run is
 * over. startMonitoring deletes the log, so a run note has to be written after it, while
 * resumeMonitoring keeps both the log and the states. programEnded makes the last reads and closes
 * a watch that is still open with one of the two signals.
 */
#include "acl/acl_run_monitor.h"

#include "acl/acl_project_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <iostream>

namespace kto {

namespace {

void say(const QString &line) { std::cout << "[AclRunMonitor] " << line.toStdString() << std::endl; }

QString projectFolder(const QString &projectPath) { return QFileInfo(projectPath).absolutePath(); }

} // namespace

// The log sits beside the project file, so /p/a.acl and /p/b.acl both give /p/KTO_Status.log; the
// file name in the run note tells their runs apart.
QString StatusLogReader::getStatusLogFile(const QString &projectPath) {
    return QDir(projectFolder(projectPath)).filePath(QStringLiteral("KTO_Status.log"));
}

void StatusLogReader::clearForNewRunSync(const QString &projectPath) {
    if (projectPath.isEmpty())
        return;
    const QString log = getStatusLogFile(projectPath);
    if (!QFileInfo::exists(log))
        return;
    if (QFile::remove(log))
        say(QStringLiteral("Cleared KTO_Status.log for new run: ") + log);
    else
        say(QStringLiteral("Error clearing KTO_Status.log: cannot delete ") + log);
}

// The lazy middle and the closing anchor make only the last word the marker: "Status A Complete
// Complete" gives "A Complete", and "Status Complete" has no name left and gives none.
std::optional<QString> StatusLogReader::completedTaskName(const QString &line) {
    static const QRegularExpression pattern(QStringLiteral("^Status\\s+(\\S(?:.*?\\S)?)\\s+Complete$"));
    const QRegularExpressionMatch match = pattern.match(trimAclLine(line));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QStringList StatusLogReader::readCompletedTasks(const QString &projectPath, const QSet<QString> &seen, bool wholeFile) {
    if (projectPath.isEmpty())
        return {};
    QFile file(getStatusLogFile(projectPath));
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("Error reading KTO_Status.log: ") + file.errorString());
        return {};
    }
    QStringList names;
    // A line still being appended has no line break yet; it is read whole at the next poll.
    QByteArray bytes = file.readAll();
    // Without any line break lastIndexOf gives -1, so the cut leaves nothing. Cutting before
    // decoding also keeps a half-written UTF-8 character out of the text, as a line break byte is
    // never part of one.
    if (!wholeFile && !bytes.endsWith('\n'))
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
    for (const QString &line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        const std::optional<QString> name = completedTaskName(line);
        // Each read starts again at the top of the log, so names from earlier reads (seen) and
        // from this one (names) both have to be passed over.
        if (name && !seen.contains(*name) && !names.contains(*name))
            names.append(*name);
    }
    return names;
}

namespace {
// Writer and reader share these prefixes; changing one makes the notes in existing logs
// unreadable.
const QString kNoteProject = QStringLiteral("KTO run of project: ");
const QString kNoteFlow = QStringLiteral("KTO run of flow: ");
const QString kNoteTask = QStringLiteral("KTO run task: ");
} // namespace

bool StatusLogReader::writeRunNote(const QString &projectPath, const AclRunNote &note) {
    QFile file(getStatusLogFile(projectPath));
    if (!file.open(QIODevice::Append)) {
        say(QStringLiteral("Error writing the run note to KTO_Status.log: ") + file.errorString());
        return false;
    }
    // The project line has to precede the flow line, because readRunNote copies the project name
    // into the note when it meets the flow.
    QString text = kNoteProject + QFileInfo(projectPath).fileName() + QStringLiteral("\r\n") + kNoteFlow +
                   note.flowName + QStringLiteral("\r\n");
    // The reader ends the id at the first blank, so an id must not contain one; a name may.
    for (const AclRunTask &task : note.order)
        text += kNoteTask + task.id + QLatin1Char(' ') + task.name + QStringLiteral("\r\n");
    return file.write(text.toUtf8()) >= 0;
}

std::optional<AclRunNote> StatusLogReader::readRunNote(const QString &projectPath) {
    QFile file(getStatusLogFile(projectPath));
    if (projectPath.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<AclRunNote> note;
    QString project;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = trimAclLine(raw);
        if (line.startsWith(kNoteProject)) {
            project = line.mid(kNoteProject.size());
        } else if (line.startsWith(kNoteFlow)) {
            // A flow line starts a fresh note without tasks, so the last note in a log wins, and
            // task lines before any flow line are dropped.
            note = AclRunNote{project, line.mid(kNoteFlow.size()), {}};
        } else if (note && line.startsWith(kNoteTask)) {
            const QString rest = line.mid(kNoteTask.size());
            const qsizetype blank = rest.indexOf(QLatin1Char(' '));
            // For "t1 Load Data" blank is 2, giving id "t1" and name "Load Data". Lines with no
            // blank (-1) or no id (0) are skipped.
            if (blank > 0)
                note->order.append({rest.left(blank), rest.mid(blank + 1)});
        }
    }
    // A file name read on a system that does not tell case apart may differ in case only.
    if (note && note->projectFile.compare(QFileInfo(projectPath).fileName(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return note;
}

AclRunMonitor::AclRunMonitor(QString projectPath, QList<AclRunTask> order, Hooks hooks,
                             std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent), projectPath_(std::move(projectPath)), order_(std::move(order)), hooks_(std::move(hooks)),
      interval_(interval), timer_(new QTimer(this)) {
    timer_->setInterval(interval_);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (monitoring_)
            checkStatusLog();
    });
}

AclRunMonitor::~AclRunMonitor() = default;

// An empty order counts as completed, so its first poll already emits runCompleted.
bool AclRunMonitor::startMonitoring() {
    if (projectPath_.isEmpty()) {
        say(QStringLiteral("Cannot start monitoring: No ACL project path set"));
        return false;
    }
    if (monitoring_) {
        say(QStringLiteral("File monitoring already active - stopping previous monitoring"));
        stopMonitoring();
    }
    if (!QFileInfo(projectFolder(projectPath_)).isDir()) {
        say(QStringLiteral("Project directory does not exist: ") + projectFolder(projectPath_));
        return false;
    }
    for (const AclRunTask &task : order_)
        hooks_.setStatus(task.id, TaskStatus::notProcessed);
    if (!order_.isEmpty())
        hooks_.setStatus(order_.first().id, TaskStatus::inProgress);
    // What an earlier watch left is reset here: a name still in seen_ would hide the new run's
    // line for it, and ended_ still set would make programEnded return at once.
    monitoring_ = true;
    ended_ = false;
    finalRead_ = false;
    seen_.clear();
    inferred_.clear();
    StatusLogReader::clearForNewRunSync(projectPath_);
    timer_->start();
    return true;
}

// seen_ is left alone: a new monitor replays the whole log, a stopped one handles only new names.
// As the log is read before the return, runCompleted may be emitted inside this call, so connect
// to it first and do not take true to mean that the watch still goes on.
bool AclRunMonitor::resumeMonitoring() {
    if (projectPath_.isEmpty() || !QFileInfo(projectFolder(projectPath_)).isDir())
        return false;
    monitoring_ = true;
    timer_->start();
    say(QStringLiteral("Status log monitoring resumed"));
    checkStatusLog();
    return true;
}

// Emits neither signal, so whoever stops the watch has to deal with its end.
void AclRunMonitor::stopMonitoring(bool keepStates) {
    timer_->stop();
    monitoring_ = false;
    if (keepStates) {
        say(QStringLiteral("Status log monitoring stopped - task states kept while ACL runs"));
        return;
    }
    for (const AclRunTask &task : order_)
        if (hooks_.statusOf(task.id) == TaskStatus::inProgress)
            hooks_.setStatus(task.id, TaskStatus::notProcessed);
    say(QStringLiteral(
        "Status log monitoring stopped - in-progress tasks reset to not started, completed tasks preserved"));
}

void AclRunMonitor::checkStatusLog() {
    if (projectPath_.isEmpty() || !monitoring_)
        return;
    // The list is complete before the loop starts, so growing seen_ inside it changes nothing. A
    // name that matches no task is entered too, and so is logged once rather than at each poll.
    for (const QString &name : StatusLogReader::readCompletedTasks(projectPath_, seen_, finalRead_)) {
        // Entered before it is handled, so the handling runs once per run whatever the ticks do.
        seen_.insert(name);
        say(QStringLiteral("reported complete: ") + name);
        handleTaskCompletion(name);
    }
    // Every line of this read is handled before the end is decided: lines may stand in any order.
    settleIfCompleted();
}

void AclRunMonitor::settleIfCompleted() {
    if (!monitoring_ || !allCompleted())
        return;
    const bool programGoesOn = hooks_.programRunning && hooks_.programRunning();
    // A completion that was only inferred is held back while its own line can still come: as long
    // as the program runs, and after its end until the final read. With no programRunning hook and
    // no reported end, nothing is waited for.
    if (!inferred_.isEmpty() && !finalRead_ && (ended_ || programGoesOn))
        return;
    // The watch closes before the signal, so a slot finds isMonitoring() false and no later poll
    // emits it again.
    finish();
    emit runCompleted();
}

bool AclRunMonitor::allCompleted() const {
    for (const AclRunTask &task : order_)
        if (hooks_.statusOf(task.id) != TaskStatus::completed)
            return false;
    return true;
}

// In the order Load, Clean, Join a line for Join completes all three and enters Load and Clean in
// inferred_; a later line for Clean takes only Clean out again. A line for Load alone completes
// Load and puts Clean in progress.
void AclRunMonitor::handleTaskCompletion(const QString &taskName) {
    // The exact name first; failing that, the first task whose name starts with the reported one or is
    // the start of it (a name the script or ACL shortened).
    qsizetype position = -1;
    // Exact names need a pass of their own: with "Join 2" ahead of "Join", one pass testing both
    // rules would give the line for "Join" to "Join 2".
    for (qsizetype i = 0; i < order_.size() && position < 0; ++i)
        if (order_.at(i).name == taskName)
            position = i;
    // When several tasks fit, the earliest in the order wins: "Load" goes to "Load A" even if
    // "Load B" follows.
    for (qsizetype i = 0; i < order_.size() && position < 0; ++i)
        if (order_.at(i).name.startsWith(taskName) || taskName.startsWith(order_.at(i).name))
            position = i;
    if (position < 0) {
        QStringList names;
        for (const AclRunTask &task : order_)
            names.append(task.name);
        say(QStringLiteral("ignored status line for ") + taskName + QStringLiteral("; the run's tasks: ") +
            names.join(QStringLiteral(", ")));
        return;
    }
    inferred_.remove(order_.at(position).id); // its own line came after all
    hooks_.setStatus(order_.at(position).id, TaskStatus::completed);
    // Tasks before it whose lines were missed have run too; the run's end names them.
    for (qsizetype i = 0; i < position; ++i) {
        const TaskStatus status = hooks_.statusOf(order_.at(i).id);
        // A failed task keeps its state here; a line of its own would still turn it to completed.
        if (status != TaskStatus::completed && status != TaskStatus::failed) {
            hooks_.setStatus(order_.at(i).id, TaskStatus::completed);
            inferred_.insert(order_.at(i).id);
        }
    }
    // The next task goes in progress unless its own line came first.
    if (position + 1 < order_.size() && hooks_.statusOf(order_.at(position + 1).id) == TaskStatus::notProcessed)
        hooks_.setStatus(order_.at(position + 1).id, TaskStatus::inProgress);
}

QStringList AclRunMonitor::completedWithoutReport() const {
    const QSet<QString> ids = completedWithoutReportIds();
    QStringList names;
    for (const AclRunTask &task : order_)
        if (ids.contains(task.id))
            names.append(task.name);
    return names;
}

// inferred_ outlives the watch, so a slot of runCompleted can still ask. The status is checked
// again because it may have been changed through other means since.
QSet<QString> AclRunMonitor::completedWithoutReportIds() const {
    QSet<QString> ids;
    for (const AclRunTask &task : order_)
        if (inferred_.contains(task.id) && hooks_.statusOf(task.id) == TaskStatus::completed)
            ids.insert(task.id);
    return ids;
}

void AclRunMonitor::finish() {
    timer_->stop();
    monitoring_ = false;
}

// ended_ is set before the first read, so that settleIfCompleted waits for inferred tasks although
// the program no longer runs.
void AclRunMonitor::programEnded() {
    if (!monitoring_ || ended_)
        return;
    ended_ = true;
    checkStatusLog();
    if (!monitoring_)
        return;
    // The poll timer goes on meanwhile and may complete the run first, hence the check inside.
    // With this as context, the call is dropped if the monitor is destroyed earlier.
    QTimer::singleShot(interval_, this, [this] {
        if (!monitoring_)
            return;
        // From here a last line without a line break counts and inferred tasks no longer hold the
        // run open: if only Join of Load, Clean, Join was reported, this read ends the run as
        // completed.
        finalRead_ = true;
        checkStatusLog();
        if (!monitoring_)
            return;
        // ACL reports only what completed: a task it never reported is not known to have failed, so
        // it is left not processed.
        QStringList unreported;
        for (const AclRunTask &task : order_)
            if (hooks_.statusOf(task.id) != TaskStatus::completed)
                unreported.append(task.name);
        stopMonitoring();
        say(QStringLiteral("ACL ended; never reported: ") + unreported.join(QStringLiteral(", ")));
        emit runEndedIncomplete(unreported);
    });
}

} // namespace kto
