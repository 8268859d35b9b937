#include "acl/acl_script_launcher.h"

#include "acl/acl_project_parser.h"
#include "acl/tamsor_script_bridge.h"
#include "platform/child_process_signals.h"

#include <QDir>
#include <QHash>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace kto {

namespace {

void say(const QString &line) { std::cout << line.toStdString() << std::endl; }

bool isAclImageName(const QString &path) {
    const QString name = QFileInfo(path.trimmed()).fileName().toLower();
    return name == QLatin1String("aclwin.exe") || name == QLatin1String("aclscript.exe");
}

} // namespace

QStringList AclScriptLauncher::buildProcessArgs(const QString &projectPath, bool scriptMode, const QString &batch) {
    QStringList arguments{projectPath};
    if (scriptMode)
        arguments.append(QStringLiteral("/X"));
    arguments.append(batch);
    return arguments;
}

void AclScriptLauncher::logLaunchCommand(const QString &executable, const QStringList &arguments,
                                         const QString &projectPath, bool scriptMode, const QString &batch,
                                         const QString &workingFolder) {
    QString command = QLatin1Char('"') + executable + QLatin1Char('"');
    for (const QString &argument : arguments)
        command += QLatin1Char(' ') +
                   (argument.contains(QLatin1Char(' ')) ? QLatin1Char('"') + argument + QLatin1Char('"') : argument);
    say(QString());
    say(QStringLiteral("========== ACL LAUNCH =========="));
    say(QStringLiteral("Command: ") + command);
    say(QStringLiteral("Exe:     ") + executable);
    say(QStringLiteral("Project: ") + projectPath);
    say(QStringLiteral("Batch:   ") + batch);
    if (scriptMode)
        say(QStringLiteral("Flags:   /X (enable EXECUTE)"));
    say(QStringLiteral("Cwd:     ") + workingFolder);
    say(QStringLiteral("Mode:    ") +
        (scriptMode ? QStringLiteral("ACLScript (script mode)") : QStringLiteral("ACLWin (full application)")));
    say(QStringLiteral("================================"));
    say(QString());
}

namespace {
std::function<std::optional<AclProcessInfo>()> &processProbe() {
    static std::function<std::optional<AclProcessInfo>()> probe;
    return probe;
}

QString userName(uint uid) {
#ifdef Q_OS_UNIX
    struct passwd entry {};
    struct passwd *found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid_t(uid), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
#endif
    return QString::number(uid);
}

uint currentUser() {
#ifdef Q_OS_UNIX
    return uint(::getuid());
#else
    return 0;
#endif
}
} // namespace

QString AclProcessInfo::description() const {
    return program + QStringLiteral(" (pid ") + QString::number(pid) + QStringLiteral(", user ") + user +
           QLatin1Char(')');
}

void AclScriptLauncher::setProcessProbe(std::function<std::optional<AclProcessInfo>()> probe) {
    processProbe() = std::move(probe);
}

std::optional<AclProcessInfo> AclScriptLauncher::runningAclProcess() {
    if (processProbe())
        return processProbe()();
    const QList<AclProcessInfo> running = runningAclProcesses();
    return running.isEmpty() ? std::nullopt : std::optional<AclProcessInfo>(running.first());
}

QList<AclProcessInfo> AclScriptLauncher::runningAclProcesses() {
    QList<AclProcessInfo> running;
    // The process table of this machine: each of this user's processes, by its program name or its
    // first argument.
    const QDir proc(QStringLiteral("/proc"));
    const uint self = currentUser();
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || QFileInfo(proc.filePath(entry)).ownerId() != self)
            continue;
        QString program;
        QFile comm(proc.filePath(entry + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            program = QString::fromLocal8Bit(comm.readAll()).trimmed();
        if (!isAclImageName(program)) {
            QFile cmdline(proc.filePath(entry + QStringLiteral("/cmdline")));
            program = cmdline.open(QIODevice::ReadOnly)
                          ? QFileInfo(QString::fromLocal8Bit(cmdline.readAll().split('\0').value(0))).fileName()
                          : QString();
        }
        if (isAclImageName(program))
            running.append({pid, program, userName(self)});
    }
    return running;
}

std::optional<QString> AclScriptLauncher::missingExecutableMessage(const QString &executablePath) {
    const QString path = executablePath.trimmed();
    if (path.isEmpty())
        return QStringLiteral("ACL executable path is not set.");
    if (QFileInfo(path).isFile())
        return std::nullopt;
    return aclPathFileName(path) + QStringLiteral(" was not found at:\n") + path +
           QStringLiteral("\n\nIt should sit next to aclwin.exe in your ACL installation folder.");
}

std::optional<QString> AclScriptLauncher::resolveFromSettings(const AppSettings &settings) {
    const QString configured = settings.aclExecutablePath.value_or(QString()).trimmed();
    if (configured.isEmpty())
        return std::nullopt;
    return resolveExecutablePath(configured, settings.aclRunInScriptMode);
}

QString AclScriptLauncher::resolveExecutablePath(const QString &configuredPath, bool scriptMode) {
    QString path = configuredPath.trimmed();
    if (!scriptMode || path.isEmpty())
        return path;
    // Either separator may stand in a stored Windows path.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return cut < 0 ? QStringLiteral("ACLScript.exe") : path.left(cut + 1) + QStringLiteral("ACLScript.exe");
}

QString AclScriptLauncher::formatProcessFailure(const AclProcessResult &result) {
    if (!result.standardError.trimmed().isEmpty())
        return result.standardError.trimmed();
    if (!result.standardOutput.trimmed().isEmpty())
        return result.standardOutput.trimmed();
    return QStringLiteral("Exit code ") + QString::number(result.exitCode);
}

QString AclScriptLauncher::checkedExecutable(const AppSettings &settings) {
    const std::optional<QString> executable = resolveFromSettings(settings);
    if (!executable || executable->isEmpty())
        throw AclStateError(QStringLiteral("ACL executable path is not set."));
    if (const std::optional<QString> missing = missingExecutableMessage(*executable))
        throw AclStateError(*missing);
    if (settings.aclRunInScriptMode && isAclProcessRunning())
        throw AclStateError(kCloseAclFirst);
    return *executable;
}

namespace {

// The left runs' owner, itself never destroyed: at our exit a run still going must not be taken down.
QHash<QString, AclBatchProcess *> &leftRuns() {
    static auto *runs = new QHash<QString, AclBatchProcess *>;
    return *runs;
}

QString readText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// Removes one output file, and its private folder once the folder is empty.
void removeFile(const QString &path) {
    QFile::remove(path);
    QDir().rmdir(QFileInfo(path).absolutePath());
}

// A window of another process may follow the run and learn its end only by reading these files after
// the program has gone (its poll runs at 250 ms): they stay a while after this process has read them.
constexpr int kFollowersGraceMs = 5000;

} // namespace

AclProcessResult AclBatchProcess::readOutput(const QString &outputBase) {
    AclProcessResult result;
    result.exitCodeKnown = false;
    if (outputBase.isEmpty())
        return result;
    result.standardOutput = readText(outputBase + QStringLiteral(".out"));
    result.standardError = readText(outputBase + QStringLiteral(".err"));
    bool ok = false;
    const int code = readText(outputBase + QStringLiteral(".exit")).trimmed().toInt(&ok);
    if (ok) {
        result.exitCode = code;
        result.exitCodeKnown = true;
    }
    return result;
}

void AclBatchProcess::writeExitCode(const QString &outputBase, int exitCode) {
    if (outputBase.isEmpty())
        return;
    // Renamed into place, so a follower never reads half of it.
    QSaveFile file(outputBase + QStringLiteral(".exit"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray::number(exitCode));
        file.commit();
    }
}

int AclBatchProcess::removeLeftOutput() {
    int removed = 0;
    const QDir temp(QDir::tempPath());
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-kFollowersGraceMs);
    for (const QFileInfo &folder :
         temp.entryInfoList({QStringLiteral("kto-acl-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // Only an ended run has its exit code written; one still running, or never read, is left alone.
        const QFileInfo exit(QDir(folder.absoluteFilePath()).filePath(QStringLiteral("acl.exit")));
        if (!folder.isWritable() || !exit.exists() || exit.lastModified().toUTC() > before)
            continue;
        removeOutput(QDir(folder.absoluteFilePath()).filePath(QStringLiteral("acl")));
        removed += !QFileInfo::exists(folder.absoluteFilePath());
    }
    return removed;
}

AclBatchProcess::AclBatchProcess(QObject *parent) : QObject(parent), process_(new QProcess) {
    connect(process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        if (reported_)
            return;
        reported_ = true;
        AclProcessResult result;
        result.exitCode = status == QProcess::CrashExit && exitCode == 0 ? -1 : exitCode;
        result.standardOutput = readText(outputFile("out"));
        result.standardError = readText(outputFile("err"));
        writeExitCode(outputBase_, result.exitCode);
        QTimer::singleShot(kFollowersGraceMs, [base = outputBase_] { removeOutput(base); });
        if (status == QProcess::CrashExit && result.standardError.trimmed().isEmpty())
            result.standardError = QStringLiteral("ACL ended abnormally: ") + process_->errorString();
        say(QStringLiteral("[AclScriptLauncher] finished exitCode=") + QString::number(result.exitCode));
        if (!result.standardOutput.trimmed().isEmpty())
            say(QStringLiteral("[AclScriptLauncher] stdout:\n") + result.standardOutput.trimmed());
        if (!result.standardError.trimmed().isEmpty())
            say(QStringLiteral("[AclScriptLauncher] stderr:\n") + result.standardError.trimmed());
        result_ = result;
        emit finished(result);
    });
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || reported_)
            return;
        reported_ = true;
        removeOutput(outputBase_);
        emit failedToStart(process_->errorString());
    });
}

// Nothing is reported once the owner has gone; a program still running goes on, and its QProcess stays
// until the program ends (at our own exit it is never destroyed, so never kills it).
AclBatchProcess::~AclBatchProcess() {
    for (auto it = leftRuns().begin(); it != leftRuns().end();)
        it = it.value() == this ? leftRuns().erase(it) : std::next(it);
    process_->disconnect(this);
    if (process_->state() == QProcess::NotRunning) {
        delete process_;
        return;
    }
    say(QStringLiteral("[AclScriptLauncher] ACL goes on running on its own (pid ") +
        QString::number(process_->processId()) + QLatin1Char(')'));
    connect(process_, &QProcess::finished, process_,
            [process = process_, base = outputBase_](int exitCode, QProcess::ExitStatus status) {
                writeExitCode(base, status == QProcess::CrashExit && exitCode == 0 ? -1 : exitCode);
                QTimer::singleShot(kFollowersGraceMs, [base] { removeOutput(base); });
                process->deleteLater();
            });
}

bool AclBatchProcess::isRunning() const {
    if (adoptedPid_ != 0)
        return !reported_;
    return process_->state() != QProcess::NotRunning;
}

qint64 AclBatchProcess::processId() const { return adoptedPid_ != 0 ? adoptedPid_ : process_->processId(); }

AclBatchProcess *AclBatchProcess::adopt(const AclRunRecord &record, QObject *parent) {
    auto *adopted = new AclBatchProcess(parent);
    adopted->adoptedPid_ = record.pid;
    adopted->adoptedStart_ = record.processStart;
    adopted->outputBase_ = record.outputBase;
    adopted->adoptedOwnerRunning_ = [record] { return record.ownerRunning(); };
    adopted->adoptedPoll_ = new QTimer(adopted);
    adopted->adoptedPoll_->setInterval(250);
    connect(adopted->adoptedPoll_, &QTimer::timeout, adopted, [adopted] {
        if (processStartOf(adopted->adoptedPid_) == adopted->adoptedStart_)
            return;
        // The session that started it, still running, writes its exit code once it has reaped it: a
        // moment is given for that, so a clean end is not taken for an unknown one.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (adopted->adoptedEndSeenMs_ < 0)
            adopted->adoptedEndSeenMs_ = now;
        const bool exitWritten = QFileInfo::exists(adopted->outputBase_ + QStringLiteral(".exit"));
        const bool ownerGone = !adopted->adoptedOwnerRunning_ || !adopted->adoptedOwnerRunning_();
        if (exitWritten || ownerGone || now - adopted->adoptedEndSeenMs_ > 2000)
            adopted->reportAdoptedEnd();
    });
    adopted->adoptedPoll_->start();
    say(QStringLiteral("[AclScriptLauncher] following ACL started in an earlier session (pid ") +
        QString::number(record.pid) + QLatin1Char(')'));
    return adopted;
}

void AclBatchProcess::reportAdoptedEnd() {
    if (reported_)
        return;
    reported_ = true;
    adoptedPoll_->stop();
    AclProcessResult result = readOutput(outputBase_);
    // The window that started it, still open, reads the same files and removes them; a run nobody else
    // follows has its output removed here, once read.
    if (!adoptedOwnerRunning_ || !adoptedOwnerRunning_())
        removeOutput(outputBase_);
    say(QStringLiteral("[AclScriptLauncher] ACL of an earlier session has ended (pid ") + QString::number(adoptedPid_) +
        (result.exitCodeKnown ? QStringLiteral("; exit code ") + QString::number(result.exitCode) + QLatin1Char(')')
                              : QStringLiteral("; its exit code is not known here)")));
    result_ = result;
    emit finished(result);
}

QString AclBatchProcess::outputFile(const char *suffix) const {
    return outputBase_ + QLatin1Char('.') + QLatin1String(suffix);
}

void AclBatchProcess::removeOutput(const QString &outputBase) {
    if (outputBase.isEmpty())
        return;
    removeFile(outputBase + QStringLiteral(".out"));
    removeFile(outputBase + QStringLiteral(".err"));
    removeFile(outputBase + QStringLiteral(".exit"));
}

void AclBatchProcess::keepLeftRun(const QString &projectPath, AclBatchProcess *process) {
    process->disconnect(); // its page has gone; whoever takes it over listens anew
    process->setParent(nullptr);
    if (AclBatchProcess *earlier = leftRuns().take(projectPath); earlier && earlier != process)
        delete earlier; // an ended run nobody took over; a running one goes on by itself
    leftRuns().insert(projectPath, process);
}

AclBatchProcess *AclBatchProcess::takeLeftRun(const QString &projectPath) { return leftRuns().take(projectPath); }

void AclBatchProcess::start(const QString &projectPath, const QString &batch, const AppSettings &settings) {
    const QString executable = AclScriptLauncher::checkedExecutable(settings);
    const QString folder = QFileInfo(projectPath).absolutePath();
    const QStringList arguments = AclScriptLauncher::buildProcessArgs(projectPath, settings.aclRunInScriptMode, batch);
    AclScriptLauncher::logLaunchCommand(executable, arguments, projectPath, settings.aclRunInScriptMode, batch, folder);
    reported_ = false;
    result_.reset();
    removeLeftOutput();
    // A folder of our own, made under a name nobody can guess, readable by this user only: another user
    // can neither plant a link there that the output would be written through nor a file read back as ACL's.
    QTemporaryDir folderOfOutput(QDir(QDir::tempPath()).filePath(QStringLiteral("kto-acl-XXXXXX")));
    if (!folderOfOutput.isValid())
        throw AclStateError(QStringLiteral("Could not create a private folder for ACL's output: ") +
                            folderOfOutput.errorString());
    folderOfOutput.setAutoRemove(false); // it goes with the output files, once the program has ended
    outputBase_ = QDir(folderOfOutput.path()).filePath(QStringLiteral("acl"));
    process_->setStandardOutputFile(outputFile("out"));
    process_->setStandardErrorFile(outputFile("err"));
#ifdef Q_OS_UNIX
    // Its own session: a hang-up or interrupt meant for us does not reach it.
    process_->setChildProcessModifier([] {
        ::setsid();
        restoreSignalMaskInChild();
    });
#endif
    process_->setWorkingDirectory(folder);
    process_->setProgram(executable);
    process_->setArguments(arguments);
    process_->start();
}

} // namespace kto
