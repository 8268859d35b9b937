// The builder controller's ACL mode: the ACL project's lists, ACLScript generation and runs in ACL.

#include "builder/builder_controller.h"

#include "acl/acl_data_file_loader.h"
#include "acl/acl_generator.h"
#include "acl/acl_project_access.h"
#include "acl/acl_generators/acl_task_generators.h"
#include "acl/acl_project_parser.h"
#include "acl/acl_run_dialogs.h"
#include "acl/acl_run_monitor.h"
#include "acl/acl_run_record.h"
#include "acl/acl_script_launcher.h"
#include "importers/print_report/print_report_acl_command.h"
#include "acl/tamsor_script_bridge.h"
#include "importers/excel/excel_import_config.h"
#include "model/task/execution_order.h"
#include "model/task/generator_task.h"
#include "runner/flow_script.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <iostream>
#include <utility>

namespace kto {

namespace {

// A failure as the user reads it: a refusal behind "Bad state: ", anything else behind "Exception: ".
QString failureText(const std::exception &error) {
    if (const auto *refusal = dynamic_cast<const AclStateError *>(&error))
        return QStringLiteral("Bad state: ") + refusal->message();
    return QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
}

QString quoted(const QString &name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// A run whose exit code is not known here (another process started it) failed when ACL wrote to its
// error output: that is all there is to go by, and it must not pass for a clean end.
bool aclRunWroteError(const AclProcessResult &result) {
    return !result.exitCodeKnown && !result.standardError.trimmed().isEmpty();
}

// A run that ended without its session: failed by its exit code where the session that started it wrote
// that down, else by its error output.
bool aclRunFailed(const AclProcessResult &result) {
    return result.exitCodeKnown ? result.exitCode != 0 : aclRunWroteError(result);
}

// The program's own words with its exit code, the code said once.
QString failureWithExitCode(const AclProcessResult &result) {
    QString failure = AclScriptLauncher::formatProcessFailure(result);
    if (!result.exitCodeKnown)
        return result.standardError.trimmed();
    if (failure == QStringLiteral("Exit code ") + QString::number(result.exitCode))
        return failure;
    return failure + QStringLiteral(" (exit code %1)").arg(result.exitCode);
}

// A run whose end this session did not see: what is not known, and where ACL wrote what it met.
const QString kEarlierSession = QStringLiteral("in an earlier session of Korvel");

// `origin`: where the run was started ("in an earlier session of Korvel").
QString exitCodeUnknownText(const QString &project, const QString &origin = kEarlierSession) {
    return QStringLiteral("ACL was started ") + origin +
           QStringLiteral(", so its exit code is not known here; ACL's own log ") +
           quoted(QFileInfo(project).completeBaseName() + QStringLiteral(".LOG")) +
           QStringLiteral(" in the project folder shows any error it met.");
}

// A failure's notice stays until the user dismisses it; the failing task's details keep it after that.
constexpr int kStickyNotice = 0;

const QString kMonitoringStoppedNotice = QStringLiteral(
    "File monitoring stopped. ACL is still running; the tasks keep their last known states and are no longer updated.");

const QString kSettingsErrorTitle = QStringLiteral("ACL Settings Error");
const QString kSettingsErrorText =
    QStringLiteral("ACL executable path is not set. Please configure it in App Settings.");

} // namespace

void BuilderController::openAclProject(const QString &path, const QString &name) {
    session_.aclProjectPath = path;
    session_.projectName = name;
    emit projectChanged();
    takeOverLastAclRun(); // before the lists: a run still going holds the file, which must not be rewritten
    loadAclProjectData();
    if (const std::optional<QString> readOnly = readOnlyProjectReason())
        showNotice(aclReadOnlyOpenNotice(path, *readOnly), NoticeTone::warning, kStickyNotice);
    if (!aclRunElsewhereWatch_) {
        aclRunElsewhereWatch_ = new QTimer(this);
        connect(aclRunElsewhereWatch_, &QTimer::timeout, this, &BuilderController::followAclRunStartedElsewhere);
    }
    aclRunElsewhereWatch_->start(aclPollInterval_);
}

void BuilderController::setAclPollInterval(std::chrono::milliseconds interval) {
    aclPollInterval_ = interval;
    if (aclRunElsewhereWatch_ && aclRunElsewhereWatch_->isActive())
        aclRunElsewhereWatch_->start(interval);
}

void BuilderController::followAclRunStartedElsewhere() {
    if (session_.aclProjectPath.value_or(QString()).isEmpty() || aclProcess_)
        return;
    // Only a run of this project: one of another project of the folder is refused at Run, not followed.
    if (const std::optional<AclRunRecord> record = aclRunElsewhere();
        record && QFileInfo(record->projectPath) == QFileInfo(*session_.aclProjectPath))
        takeOverLastAclRun();
}

void BuilderController::loadAclProjectData() {
    const QString path = session_.aclProjectPath.value_or(QString());
    if (path.isEmpty())
        return;
    // ACL works on the file while it runs; the stub is put back after the run. A read-only project is
    // said so at its open, and nothing runs in it that needs the stub.
    if (!isAclRunInProgress() && !readOnlyProjectReason()) {
        try {
            TamsorScriptBridge::ensureStubInProject(path);
        } catch (const std::exception &error) {
            showNotice(QStringLiteral("Could not write TamsorScript stub (DO SCRIPT ") +
                           TamsorScriptBridge::kFlowScriptFileName + QStringLiteral("): ") + failureText(error),
                       NoticeTone::warning);
        }
    }
    // The loader leaves out the flows' working tables ("Task...", "t_temp...").
    AclProjectLists lists = AclProjectDataLoader::loadAclProjectData(path);
    session_.aclTableNames = std::move(lists.tableNames);
    session_.aclScriptNames = std::move(lists.scriptNames);
    session_.aclFlowNames = std::move(lists.flowNames);
    session_.aclLogNames = std::move(lists.logFileNames);
    emit projectListsChanged();
}

std::optional<QString> BuilderController::generateAclCodeString(QString *error, QSet<QString> *reporting,
                                                                QStringList *filterNotes) {
    auto fail = [&](const QString &reason) -> std::optional<QString> {
        if (error)
            *error = reason;
        std::cout << "Error generating ACL code: " << reason.toStdString() << std::endl;
        return std::nullopt;
    };
    if (flow_.tasks.isEmpty())
        return fail(QStringLiteral("Exception: No tasks to generate code from"));
    if (!session_.projectName || session_.projectName->isEmpty())
        return fail(QStringLiteral("Exception: Please select an ACL project file first"));
    // Disabled tasks and everything behind them stay out of the script, as in a Quindle run.
    const QList<RaruzazizTask> runnable = runnableTasks(flow_.tasks, flow_.connections);
    QSet<QString> runnableIds;
    for (const RaruzazizTask &task : runnable)
        runnableIds.insert(task.id);
    AclScriptRequest request;
    for (const RaruzazizTask &task : runnable)
        request.tasks.append(generator::buildGeneratorTask(task, flow_.connections, runnableIds));
    request.projectName = *session_.projectName;
    request.settings = settings_;
    if (settings_.useCustomHeader)
        request.customHeader = settings_.customHeader;
    request.flowName = flow_.flowName;
    request.aclProjectPath = session_.aclProjectPath.value_or(QString());
    if (const QHash<QString, QString> codes = buildPrintReportAclCodeByTaskId(runnable, filterNotes); !codes.isEmpty())
        request.printReportCodeByTaskId = codes;
    try {
        AclScript script = AclGenerator::generateAclScript(request);
        if (reporting)
            *reporting = std::move(script.reportingTaskIds);
        return script.text;
    } catch (const std::exception &failure) {
        return fail(failureText(failure));
    }
}

void BuilderController::generateAclCode() {
    QString error;
    QStringList filterNotes;
    const std::optional<QString> script = generateAclCodeString(&error, nullptr, &filterNotes);
    // Said before the user takes the script: ACL's import keeps other lines than the reader.
    if (script && !filterNotes.isEmpty())
        showNotice(filterNotes.join(QLatin1Char('\n')), NoticeTone::warning, kStickyNotice);
    if (!script) {
        showNotice(QStringLiteral("Error generating ACL code: ") + error, NoticeTone::error);
        return;
    }
    if (!aclDialogs_) {
        showNotice(QStringLiteral("Error generating ACL code: the code dialog is not available here"),
                   NoticeTone::error);
        return;
    }
    // The status steps and the stub belong to a run; the shown and saved script goes without them.
    QStringList shown;
    for (const QString &line : script->split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("^BATCH    TamsorScript")) ||
            trimmed.startsWith(QLatin1String("[PARENT_FOLDER_ID]")) ||
            trimmed.startsWith(QLatin1String("EXECUTE 'cmd /c echo Status")))
            continue;
        shown.append(line);
    }
    const QString text = shown.join(QLatin1Char('\n'));
    switch (aclDialogs_->showGeneratedCode(text)) {
    case AclCodeDialogChoice::close: return;
    case AclCodeDialogChoice::runInAcl: runAclScript(); return;
    case AclCodeDialogChoice::saveAsScript: break;
    }
    if (isAclRunInProgress()) {
        // ACL has the project file open; it would overwrite the new script, or we its work.
        showNotice(QStringLiteral("ACL is still running. Save the script once it has finished."), NoticeTone::warning);
        return;
    }
    const std::optional<QString> name = aclDialogs_->askScriptName();
    const QString path = session_.aclProjectPath.value_or(QString());
    if (!name || name->isEmpty() || path.isEmpty())
        return;
    if (AclProjectParser::getScriptNames(path).contains(*name) && !aclDialogs_->askOverwriteScript(*name))
        return;
    bool unchanged = false;
    if (AclProjectParser::saveScript(path, *name, text, &unchanged)) {
        loadAclProjectData();
        showNotice(QStringLiteral("Script ") + quoted(*name) +
                       (unchanged ? QStringLiteral(" has no changes to save: nothing was changed")
                                  : QStringLiteral(" saved successfully")),
                   NoticeTone::success);
    } else {
        showNotice(QStringLiteral("Error saving script ") + quoted(*name), NoticeTone::error);
    }
}

void BuilderController::showAclSettingsError(const QString &title, const QString &text) {
    if (!aclDialogs_) {
        showNotice(text, NoticeTone::error);
        return;
    }
    if (aclDialogs_->askGoToSettings(title, text))
        aclDialogs_->openAclSettings();
}

bool BuilderController::aclPreconditionsMet(bool forFlowRun) {
    if (settings_.aclExecutablePath.value_or(QString()).trimmed().isEmpty()) {
        showAclSettingsError(kSettingsErrorTitle, kSettingsErrorText);
        return false;
    }
    if (session_.aclProjectPath.value_or(QString()).isEmpty()) {
        showNotice(QStringLiteral("No ACL project selected. Please select an ACL project first."), NoticeTone::error);
        return false;
    }
    // ACL could write nothing there: its end would be no success, so it is not started.
    if (refuseRunInReadOnlyProject())
        return false;
    // A run of this project that another session started (and left going) holds its status log too.
    if (isAclRunInProgress() || aclRunElsewhere()) {
        showNotice(aclStillRunningText(), NoticeTone::warning);
        return false;
    }
    if (!forFlowRun)
        return true;
    if (const std::optional<AclProcessInfo> running = AclScriptLauncher::runningAclProcess()) {
        if (settings_.aclRunInScriptMode) {
            dialogs_.showMessage(QStringLiteral("Close ACL First"), AclScriptLauncher::kCloseAclFirst);
            return false;
        }
        if (!aclDialogs_ || !aclDialogs_->askContinueWhileAclRunning(running->description()))
            return false;
    }
    return true;
}

void BuilderController::endAclLaunch() {
    if (aclLaunchFromCanvas_) {
        aclLaunchFromCanvas_ = false;
        run_.endFlowRun();
    }
    emit runStateChanged();
}

void BuilderController::runAclScript() { startAclFlowRun(false); }

void BuilderController::startAclFlowRun(bool fromCanvas) {
    // Only the canvas launch owns the page's run state; a refused menu run leaves a canvas run as it is.
    const auto endLaunch = [this, fromCanvas] {
        if (fromCanvas)
            endAclLaunch();
        else
            emit runStateChanged();
    };
    if (!aclPreconditionsMet(false)) {
        endLaunch();
        return;
    }
    if (workspace_.viewMode == UiViewMode::viewCode && workspace_.currentAclScriptName) {
        endLaunch();
        runAclScriptByName(*workspace_.currentAclScriptName);
        return;
    }
    if (!aclPreconditionsMet(true)) {
        endLaunch();
        return;
    }
    const QString project = *session_.aclProjectPath;
    auto refuse = [this, endLaunch](const QString &text) {
        showNotice(text, NoticeTone::error, kStickyNotice);
        endLaunch();
    };
    if (flow_.tasks.isEmpty())
        return refuse(QStringLiteral("No tasks to run. Please create some tasks first."));
    QSet<QString> reporting;
    QStringList filterNotes;
    const std::optional<QString> script = generateAclCodeString(nullptr, &reporting, &filterNotes);
    if (!script || script->isEmpty())
        return refuse(QStringLiteral("Could not generate ACL code. Check task connections."));
    // Said as the run starts, before its table is relied on: ACL's import keeps other lines than the reader.
    if (!filterNotes.isEmpty())
        showNotice(filterNotes.join(QLatin1Char('\n')), NoticeTone::warning, kStickyNotice);
    if (!QFileInfo::exists(project))
        return refuse(QStringLiteral("ACL project file not found"));
    try {
        TamsorScriptBridge::writeFlowScript(project, *script);
        TamsorScriptBridge::prepareProjectForFlowRun(project);
        emit runNoticesCleared(); // the notices of the run before belong to it
        startAclMonitor(reporting);
        aclProcess_ = new AclBatchProcess(this);
        aclFlowRunActive_ = true;
        AclBatchProcess *process = aclProcess_;
        connect(process, &AclBatchProcess::finished, this, [this, process, project](const AclProcessResult &result) {
            finishAclFlowRun(result, project);
            process->deleteLater();
        });
        connect(process, &AclBatchProcess::failedToStart, this, [this, process, refuse](const QString &error) {
            if (aclProcess_ == process)
                aclProcess_ = nullptr;
            aclFlowRunActive_ = false;
            process->deleteLater();
            stopFileMonitoring();
            refuse(QStringLiteral("Failed to run ACL script: Exception: ") + error);
        });
        process->start(project, QStringLiteral("/b") + TamsorScriptBridge::kStubName, settings_);
        recordAclRun(process);
        emit runStateChanged();
    } catch (const std::exception &error) {
        if (aclProcess_) {
            aclProcess_->deleteLater();
            aclProcess_ = nullptr;
        }
        aclFlowRunActive_ = false;
        if (aclMonitor_)
            aclMonitor_->stopMonitoring();
        refuse(QStringLiteral("Failed to run ACL script: ") + failureText(error));
    }
}

void BuilderController::recordAclRun(const AclBatchProcess *process) {
    AclRunRecord record;
    record.pid = process->processId();
    record.processStart = processStartOf(record.pid).value_or(QString());
    if (record.pid == 0 || record.processStart.isEmpty())
        return; // it has not started, or has ended already
    record.projectPath = aclRunProject_;
    record.statusLog = StatusLogReader::getStatusLogFile(aclRunProject_);
    record.flowName = aclRunFlow_;
    record.order = aclMonitor_ ? aclMonitor_->order() : QList<AclRunTask>();
    record.outputBase = process->outputBase();
    record.ownerPid = QCoreApplication::applicationPid();
    record.ownerStart = processStartOf(record.ownerPid).value_or(QString());
    aclRunPid_ = record.pid;
    if (!record.save())
        std::cout << "Could not record the ACL run for a later session" << std::endl;
}

std::optional<AclRunRecord> BuilderController::aclRunElsewhere() const {
    const QString project = session_.aclProjectPath.value_or(QString());
    // The open project's run, or one of another project of its folder: both write the one status log.
    std::optional<AclRunRecord> record = AclRunRecord::load(project);
    if (!record || !record->processRunning())
        record = AclRunRecord::runningOnStatusLog(StatusLogReader::getStatusLogFile(project));
    if (!record || (aclProcess_ && record->pid == aclProcess_->processId()) || !record->processRunning())
        return std::nullopt;
    return record;
}

QString BuilderController::aclStillRunningText() const {
    QString flow = aclFlowRunActive_ && isAclRunInProgress() ? aclRunFlow_ : QString();
    QString whose = QStringLiteral(" of this project");
    if (flow.isEmpty())
        if (const std::optional<AclRunRecord> other = aclRunElsewhere()) {
            flow = other->flowName;
            if (QFileInfo(other->projectPath) != QFileInfo(session_.aclProjectPath.value_or(QString())))
                whose = QStringLiteral(" of the project ") + quoted(QFileInfo(other->projectPath).fileName()) +
                        QStringLiteral(", which shares this folder's status log");
        }
    return (flow.isEmpty() ? QStringLiteral("ACL is still running")
                           : QStringLiteral("ACL is still running the flow ") + quoted(flow) + whose) +
           QStringLiteral(". Wait for it to finish before starting another run.");
}

void BuilderController::finishAclFlowRun(const AclProcessResult &result, const QString &project) {
    aclProcess_ = nullptr;
    aclFlowRunActive_ = false;
    AclRunRecord::remove(project, std::exchange(aclRunPid_, 0)); // seen to its end: no later session follows it
    if (!aclTakenOverNotice_.isEmpty())
        emit noticeWithdrawn(std::exchange(aclTakenOverNotice_, QString())); // its end is told now
    // The project the run was started on: another one may have been opened meanwhile.
    try {
        TamsorScriptBridge::finalizeProjectAfterFlowRun(project);
    } catch (const std::exception &error) {
        std::cout << "Could not tidy the ACL project after the run: " << error.what() << std::endl;
    }
    const bool failed = result.exitCode != 0 || aclRunWroteError(result);
    if (project != session_.aclProjectPath.value_or(QString())) {
        // Its tasks have left the canvas: the run is told in a word, nothing of the open flow is marked.
        if (!failed)
            showNotice(
                QStringLiteral("The ACL run of the previous project ") + quoted(QFileInfo(project).fileName()) +
                    QStringLiteral(" has ended.") +
                    (result.exitCodeKnown ? QString() : QLatin1Char(' ') + exitCodeUnknownText(project, aclRunOrigin_)),
                NoticeTone::warning);
        else
            showNotice(QStringLiteral("Error executing ACL script in the previous project ") +
                           quoted(QFileInfo(project).fileName()) + QStringLiteral(": ") + failureWithExitCode(result),
                       NoticeTone::error, kStickyNotice);
        loadAclProjectData(); // the open project's stub, held back while ACL ran
        endAclLaunch();
        return;
    }
    loadAclProjectData();
    aclExitCode_ = result.exitCode;
    aclExitCodeKnown_ = result.exitCodeKnown;
    aclFailure_ = failed ? failureWithExitCode(result) : QString();
    // ACL may end with 0 after an error it wrote out; its words belong in the end notice all the same.
    aclErrorAtZero_ = !failed ? result.standardError.trimmed() : QString();
    if (aclMonitor_ && aclMonitor_->isMonitoring()) {
        // The log is read once more; the run's end is told once, from that last read.
        aclMonitor_->programEnded();
    } else if (aclAllReported_) {
        announceAclRunEnd(QStringList());
    } else if (failed) {
        if (aclMonitor_)
            aclMonitor_->stopMonitoring(); // a task left in progress by a stopped watch is not known to run
        reportAclRunFailure(std::nullopt);
    } else {
        // Nobody followed the run to its end: what ACL did after the watch stopped is not known.
        if (aclMonitor_)
            aclMonitor_->stopMonitoring();
        QString text = QStringLiteral("ACL finished the run, but file monitoring had been stopped: the task states "
                                      "after that point are not known.");
        if (!aclExitCodeKnown_)
            text += QLatin1Char(' ') + exitCodeUnknownText(project, aclRunOrigin_);
        showNotice(withAclErrorAtZero(text), NoticeTone::warning, kStickyNotice);
    }
    endAclLaunch();
}

void BuilderController::announceAclRunEnd(const QStringList &unreported) {
    if (aclExitCode_.value_or(0) != 0 || !aclFailure_.isEmpty()) {
        reportAclRunFailure(unreported);
        return;
    }
    QString text;
    NoticeTone tone = NoticeTone::success;
    if (unreported.isEmpty() && aclExitCodeKnown_) {
        text = QStringLiteral("ACL script executed successfully.");
    } else {
        // An end nobody here saw is no success: ACL may have failed after its last status line.
        text = unreported.isEmpty() ? QStringLiteral("ACL ended after every task reported complete.")
                                    : QStringLiteral("ACL ended without reporting these tasks complete: ") +
                                          unreported.join(QStringLiteral(", "));
        if (!aclExitCodeKnown_)
            text += (text.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ")) +
                    exitCodeUnknownText(aclRunProject_, aclRunOrigin_);
        tone = NoticeTone::warning;
    }
    const QStringList inferred = aclMonitor_ ? aclMonitor_->completedWithoutReport() : QStringList();
    if (!inferred.isEmpty()) {
        // A gap in the audit trail: the user must see it and the tiles it concerns.
        text += QStringLiteral(" No status line came for ") + inferred.join(QStringLiteral(", ")) +
                QStringLiteral("; marked completed because a later step reported.");
        tone = NoticeTone::warning;
    }
    if (!aclErrorAtZero_.isEmpty()) {
        text = withAclErrorAtZero(text);
        tone = NoticeTone::warning;
    }
    showNotice(text, tone, tone == NoticeTone::success ? 4 : kStickyNotice);
}

QString BuilderController::withAclErrorAtZero(const QString &text) const {
    if (aclErrorAtZero_.isEmpty())
        return text;
    return text + (text.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral(".")) +
           QStringLiteral(" ACL reported an error: ") + aclErrorAtZero_ +
           (aclExitCodeKnown_ ? QStringLiteral(" (exit code 0).") : QStringLiteral("."));
}

void BuilderController::reportAclRunFailure(const std::optional<QStringList> &unreported) {
    QString text = QStringLiteral("Error executing ACL script: ") + aclFailure_;
    if (unreported && unreported->isEmpty()) {
        text += QStringLiteral(". Every step had reported complete before ACL ended with this error.");
    } else if (unreported) {
        // ACL stops at the failing command: the first task it never reported is the one that failed, and
        // the tasks after it never ran.
        const QString failing = unreported->first();
        for (const AclRunTask &task : aclMonitor_ ? aclMonitor_->order() : QList<AclRunTask>())
            if (task.name == failing && aclRunStates_.value(task.id) != TaskStatus::completed) {
                aclFailedTaskId_ = task.id;
                setAclRunStatus(task.id, TaskStatus::failed);
                break;
            }
        text += QStringLiteral(". ACL stopped at ") + failing;
        if (unreported->size() > 1)
            text += QStringLiteral("; not run: ") + unreported->mid(1).join(QStringLiteral(", "));
        text += QLatin1Char('.');
    }
    if (!aclExitCodeKnown_)
        text += (text.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ")) +
                exitCodeUnknownText(aclRunProject_, aclRunOrigin_);
    showNotice(text, NoticeTone::error, kStickyNotice);
}

std::optional<QString> BuilderController::aclRunFailureFor(const QString &taskId) const {
    const RaruzazizTask *task = flow_.task(taskId);
    if (taskId.isEmpty() || taskId != aclFailedTaskId_ || !task || task->status != TaskStatus::failed)
        return std::nullopt;
    return aclFailure_;
}

QSet<QString> BuilderController::aclTasksCompletedWithoutReport() const {
    return aclMonitor_ ? aclMonitor_->completedWithoutReportIds() : QSet<QString>();
}

void BuilderController::startAclMonitor(std::optional<QSet<QString>> reporting) {
    if (aclMonitor_) {
        aclMonitor_->stopMonitoring();
        aclMonitor_->deleteLater();
        aclMonitor_ = nullptr;
    }
    aclExitCode_.reset();
    aclExitCodeKnown_ = true;
    aclFailure_.clear();
    aclErrorAtZero_.clear();
    aclFailedTaskId_.clear();
    aclAllReported_ = false;
    if (!reporting) {
        QSet<QString> ids;
        if (generateAclCodeString(nullptr, &ids))
            reporting = std::move(ids); // without a script every task is watched
    }
    const QList<RaruzazizTask> order =
        determineExecutionOrder(runnableTasks(flow_.tasks, flow_.connections), flow_.connections);
    // A task whose step writes no status line (a type the ACL mode skips) is never reported, so it is
    // not watched: waiting for it would leave a finished run unfinished.
    QList<AclRunTask> watched;
    for (const RaruzazizTask &task : order)
        if (!reporting || reporting->contains(task.id))
            watched.append({task.id, task.name});
    // Tasks outside this run's order keep no status of an earlier run.
    for (RaruzazizTask &task : flow_.tasks)
        task.status = TaskStatus::notProcessed;
    emit taskStatusesChanged();
    aclRunProject_ = session_.aclProjectPath.value_or(QString());
    aclRunFlow_ = flow_.flowName.value_or(QString());
    aclRunStates_.clear();
    aclMonitor_ = new AclRunMonitor(aclRunProject_, watched, aclRunHooks(), aclPollInterval_, this);
    AclRunMonitor *monitor = aclMonitor_;
    connectAclMonitor(monitor);
    if (monitor->startMonitoring())
        StatusLogReader::writeRunNote(aclRunProject_, {QFileInfo(aclRunProject_).fileName(), aclRunFlow_, watched});
    emit runStateChanged();
}

void BuilderController::connectAclMonitor(AclRunMonitor *monitor) {
    connect(monitor, &AclRunMonitor::runCompleted, this, [this] {
        aclAllReported_ = true;
        // Told here once the program has ended (the last lines came with its final read), else at its end.
        if (aclExitCode_)
            announceAclRunEnd(QStringList());
        calculateAclRecordCounts();
        loadAclProjectData();
        run_.clearSelectiveRun();
        emit runStateChanged();
    });
    connect(monitor, &AclRunMonitor::runEndedIncomplete, this, [this](const QStringList &unreported) {
        announceAclRunEnd(unreported);
        calculateAclRecordCounts();
        run_.clearSelectiveRun();
        emit runStateChanged();
    });
}

AclRunMonitor::Hooks BuilderController::aclRunHooks() {
    return {[this](const QString &id) { return aclRunStates_.value(id, TaskStatus::notProcessed); },
            [this](const QString &id, TaskStatus status) { setAclRunStatus(id, status); },
            [this] { return isAclRunInProgress(); }};
}

bool BuilderController::aclRunFlowShown() const {
    return !aclRunProject_.isEmpty() && session_.aclProjectPath == aclRunProject_ && flow_.flowName == aclRunFlow_;
}

void BuilderController::setAclRunStatus(const QString &taskId, TaskStatus status) {
    aclRunStates_.insert(taskId, status);
    if (aclRunFlowShown())
        applyRunStatus(taskId, status);
}

void BuilderController::showAclRunStates() {
    if (!aclRunFlowShown() || aclRunStates_.isEmpty())
        return;
    for (RaruzazizTask &task : flow_.tasks)
        if (const auto state = aclRunStates_.constFind(task.id); state != aclRunStates_.cend())
            task.status = *state;
    emit taskStatusesChanged();
}

void BuilderController::takeOverLastAclRun() {
    const QString project = session_.aclProjectPath.value_or(QString());
    AclBatchProcess *left = AclBatchProcess::takeLeftRun(project);
    std::optional<AclRunNote> note = StatusLogReader::readRunNote(project);
    // A run an earlier session started: its record tells whether ACL still runs it.
    bool earlierSession = false, endedElsewhere = false;
    aclRunOrigin_ = kEarlierSession;
    // A run that ended after its session had gone: what it wrote to its error output is told below, and
    // its record and output go only once told.
    std::optional<AclRunRecord> ended;
    AclProcessResult endedOutput;
    const auto forgetEnded = qScopeGuard([&ended, project] {
        if (!ended)
            return;
        AclRunRecord::remove(project, ended->pid);
        if (!ended->ownerRunning()) // else the window that started it reads the output too, and removes it
            AclBatchProcess::removeOutput(ended->outputBase);
    });
    if (const std::optional<AclRunRecord> record = AclRunRecord::load(project); !left && record) {
        earlierSession = true;
        // A window of Korvel still open started it: this process's own, or another's.
        if (record->ownerRunning())
            aclRunOrigin_ = record->ownerPid == QCoreApplication::applicationPid()
                                ? QStringLiteral("in another window of Korvel")
                                : QStringLiteral("by Korvel in another process (pid %1)").arg(record->ownerPid);
        note = record->note();
        if (record->processRunning()) {
            left = AclBatchProcess::adopt(*record);
            aclRunPid_ = record->pid;
        } else {
            endedElsewhere = true;
            ended = record;
            endedOutput = AclBatchProcess::readOutput(record->outputBase);
        }
    }
    if (!note || note->order.isEmpty()) {
        delete left; // nothing tells which flow it runs; a running program goes on by itself
        if (aclRunFailed(endedOutput))
            showNotice(QStringLiteral("The last ACL run of ") + quoted(ended->flowName) +
                           QStringLiteral(" has ended with an error: ") + failureWithExitCode(endedOutput) +
                           (endedOutput.exitCodeKnown ? QStringLiteral(".")
                                                      : QStringLiteral(". ") + exitCodeUnknownText(project)),
                       NoticeTone::error, kStickyNotice);
        return;
    }
    if (aclMonitor_) {
        aclMonitor_->stopMonitoring();
        aclMonitor_->deleteLater();
    }
    aclExitCode_.reset();
    aclExitCodeKnown_ = true;
    aclFailure_.clear();
    aclErrorAtZero_.clear();
    aclFailedTaskId_.clear();
    aclAllReported_ = false;
    aclRunProject_ = project;
    aclRunFlow_ = note->flowName;
    aclRunStates_.clear();
    aclMonitor_ = new AclRunMonitor(project, note->order, aclRunHooks(), aclPollInterval_, this);
    connectAclMonitor(aclMonitor_);
    if (left && left->isRunning()) {
        // The tiles of a run shown before belong to it, not to this one.
        if (aclRunFlowShown()) {
            for (RaruzazizTask &task : flow_.tasks)
                task.status = TaskStatus::notProcessed;
            emit taskStatusesChanged();
        }
        left->setParent(this);
        aclProcess_ = left;
        aclFlowRunActive_ = true;
        connect(left, &AclBatchProcess::finished, this, [this, left, project](const AclProcessResult &result) {
            finishAclFlowRun(result, project);
            left->deleteLater();
        });
        setAclRunStatus(note->order.first().id, TaskStatus::inProgress);
        aclMonitor_->resumeMonitoring();
        aclTakenOverNotice_ = QStringLiteral("ACL is still running the flow ") + quoted(note->flowName) +
                              (earlierSession ? QStringLiteral(", started ") + aclRunOrigin_
                                              : QStringLiteral(", left running when the project was closed")) +
                              QStringLiteral("; its tasks show what ACL has reported so far.");
        // Said once, for a while: the status bar and the tiles follow the run from here on, and a notice
        // left up for the whole run would stand over every view.
        showNotice(aclTakenOverNotice_, NoticeTone::warning, 8);
        emit runStateChanged();
        return;
    }
    aclMonitor_->resumeMonitoring();
    if (left && left->result()) {
        // It ended while the project was closed: its end is told now, from its status log.
        const AclProcessResult result = *left->result();
        delete left;
        finishAclFlowRun(result, project);
        return;
    }
    delete left;
    // A run of an earlier session: its log is all there is to tell.
    QStringList reported, unreported;
    for (const AclRunTask &task : note->order)
        (aclRunStates_.value(task.id) == TaskStatus::completed ? reported : unreported).append(task.name);
    if (aclMonitor_ && aclMonitor_->isMonitoring())
        aclMonitor_->stopMonitoring(true);
    for (const AclRunTask &task : note->order)
        if (aclRunStates_.value(task.id) == TaskStatus::inProgress)
            aclRunStates_.insert(task.id, TaskStatus::notProcessed); // nothing says it runs
    // Its exit code, where the session that started it wrote it down; else nothing is known of it here.
    const QString exitCodeText =
        endedOutput.exitCodeKnown ? QString() : QLatin1Char(' ') + exitCodeUnknownText(project);
    // An error ACL wrote although it ended with 0 is told, as a window following the run tells it.
    const QString errorAtZero = endedElsewhere && endedOutput.exitCodeKnown && !aclRunFailed(endedOutput) &&
                                        !endedOutput.standardError.trimmed().isEmpty()
                                    ? QStringLiteral(" ACL reported an error: ") + endedOutput.standardError.trimmed() +
                                          QStringLiteral(" (exit code 0).")
                                    : QString();
    if (endedElsewhere && aclRunFailed(endedOutput)) {
        // Told as a window following the run would have told it: the error in red, the first task ACL
        // never reported failed with it.
        aclExitCodeKnown_ = endedOutput.exitCodeKnown;
        aclFailure_ = failureWithExitCode(endedOutput);
        for (const AclRunTask &task : note->order)
            if (!unreported.isEmpty() && task.name == unreported.first()) {
                aclFailedTaskId_ = task.id;
                setAclRunStatus(task.id, TaskStatus::failed);
                break;
            }
        showNotice(QStringLiteral("The last ACL run of ") + quoted(note->flowName) +
                       QStringLiteral(" has ended with an error: ") + aclFailure_ +
                       (aclFailure_.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ")) +
                       (unreported.isEmpty()
                            ? QStringLiteral("Every task had reported complete before ACL wrote it")
                            : QStringLiteral("It reported complete: ") +
                                  (reported.isEmpty() ? QStringLiteral("none") : reported.join(QStringLiteral(", "))) +
                                  QStringLiteral("; never reported: ") + unreported.join(QStringLiteral(", "))) +
                       QStringLiteral(" (KTO_Status.log).") + exitCodeText,
                   NoticeTone::error, kStickyNotice);
    } else if (!unreported.isEmpty())
        showNotice(QStringLiteral("The last ACL run of ") + quoted(note->flowName) +
                       (endedElsewhere ? QStringLiteral(" has ended; it") : QString()) +
                       QStringLiteral(" reported complete: ") +
                       (reported.isEmpty() ? QStringLiteral("none") : reported.join(QStringLiteral(", "))) +
                       QStringLiteral("; never reported: ") + unreported.join(QStringLiteral(", ")) +
                       QStringLiteral(" (KTO_Status.log).") + (endedElsewhere ? exitCodeText : QString()) + errorAtZero,
                   NoticeTone::warning, kStickyNotice);
    else if (endedElsewhere) // it ended after its session had gone: nobody has told its end yet
        showNotice(QStringLiteral("The last ACL run of ") + quoted(note->flowName) +
                       QStringLiteral(" has ended; every task reported complete (KTO_Status.log).") + exitCodeText +
                       errorAtZero,
                   errorAtZero.isEmpty() && endedOutput.exitCodeKnown ? NoticeTone::success : NoticeTone::warning,
                   errorAtZero.isEmpty() && endedOutput.exitCodeKnown ? 6 : kStickyNotice);
    emit runStateChanged();
}

bool BuilderController::letAclRunOnClose(bool exiting) {
    const QString flow = aclFlowRunActive_ ? aclRunFlow_ : QString();
    const auto ended = [this] { return !isAclRunInProgress() && !isFileMonitoringActive(); };
    switch (aclDialogs_ ? aclDialogs_->askCloseWhileAclRuns(exiting, flow, ended) : AclRunningCloseChoice::cancel) {
    case AclRunningCloseChoice::cancel: return false;
    case AclRunningCloseChoice::wait: return aclDialogs_->waitForAclRunEnd(ended);
    case AclRunningCloseChoice::leaveRunning: return true; // handed on when the page goes
    }
    return false;
}

void BuilderController::leaveAclRunGoing() {
    if (!aclProcess_ || !aclProcess_->isRunning())
        return;
    if (aclFlowRunActive_)
        AclBatchProcess::keepLeftRun(aclRunProject_, aclProcess_); // the project opened again takes it over
    else
        delete aclProcess_; // its program goes on by itself
    aclProcess_ = nullptr;
    aclFlowRunActive_ = false;
}

void BuilderController::startFileMonitoring() {
    if (session_.aclProjectPath.value_or(QString()).isEmpty())
        return;
    if (aclMonitor_ && aclFlowRunActive_ && isAclRunInProgress()) {
        // The run goes on: its log holds the lines of the steps done so far, which a fresh start would
        // delete, and its tiles what was known when the watch stopped.
        emit noticeWithdrawn(kMonitoringStoppedNotice);
        aclMonitor_->resumeMonitoring();
        emit runStateChanged();
        return;
    }
    startAclMonitor();
}

void BuilderController::stopFileMonitoring() {
    if (session_.isQuindle())
        return stopRunStatusWatch();
    if (aclMonitor_ && aclMonitor_->isMonitoring() && isAclRunInProgress()) {
        // ACL goes on: the tiles keep what was last read, and the run's end is not told as a success.
        aclMonitor_->stopMonitoring(true);
        showNotice(kMonitoringStoppedNotice, NoticeTone::warning, 6);
    } else if (aclMonitor_) {
        aclMonitor_->stopMonitoring();
    }
    emit runStateChanged();
}

bool BuilderController::isFileMonitoringActive() const { return aclMonitor_ && aclMonitor_->isMonitoring(); }

bool BuilderController::isTaskProgressFollowed() const { return session_.isQuindle() || isFileMonitoringActive(); }

bool BuilderController::isAclRunInProgress() const { return aclProcess_ && aclProcess_->isRunning(); }

std::optional<QString> BuilderController::aclRunningTaskName() const {
    if (!aclFlowRunActive_ || !isAclRunInProgress() || !aclMonitor_)
        return std::nullopt;
    for (const AclRunTask &task : aclMonitor_->order())
        if (aclRunStates_.value(task.id) == TaskStatus::inProgress)
            return task.name;
    return std::nullopt;
}

void BuilderController::runAclScriptByName(const QString &name) {
    if (!aclPreconditionsMet(false))
        return;
    const QString project = *session_.aclProjectPath;
    auto *process = new AclBatchProcess(this);
    aclProcess_ = process;
    connect(process, &AclBatchProcess::finished, this, [this, process, name](const AclProcessResult &result) {
        aclProcess_ = nullptr;
        process->deleteLater();
        if (result.exitCode != 0) {
            showNotice(QStringLiteral("Error executing ACL script ") + quoted(name) + QStringLiteral(": ") +
                           AclScriptLauncher::formatProcessFailure(result),
                       NoticeTone::error, kStickyNotice);
        } else {
            showNotice(QStringLiteral("ACL script ") + quoted(name) + QStringLiteral(" executed successfully"),
                       NoticeTone::success);
            loadAclProjectData();
        }
        emit runStateChanged();
    });
    connect(process, &AclBatchProcess::failedToStart, this, [this, process, name](const QString &error) {
        aclProcess_ = nullptr;
        process->deleteLater();
        showNotice(QStringLiteral("Failed to run ACL script ") + quoted(name) + QStringLiteral(": Exception: ") + error,
                   NoticeTone::error, kStickyNotice);
        emit runStateChanged();
    });
    try {
        process->start(project, QStringLiteral("/b") + name, settings_);
        emit runStateChanged();
    } catch (const std::exception &error) {
        aclProcess_ = nullptr;
        process->deleteLater();
        showNotice(QStringLiteral("Failed to run ACL script ") + quoted(name) + QStringLiteral(": ") +
                       failureText(error),
                   NoticeTone::error, kStickyNotice);
    }
}

bool BuilderController::runAclImportScript(const std::function<AclImportLines()> &lines, QString *failure,
                                           const AclImportFinished &finished) {
    const auto refuse = [this, failure](const QString &message) {
        if (failure)
            *failure = message;
        else
            showNotice(message, NoticeTone::error);
        return false;
    };
    if (settings_.aclExecutablePath.value_or(QString()).trimmed().isEmpty()) {
        showAclSettingsError(kSettingsErrorTitle, kSettingsErrorText);
        return false;
    }
    if (session_.aclProjectPath.value_or(QString()).isEmpty() || !session_.projectName)
        return refuse(QStringLiteral("No ACL project open. Please open an ACL project first."));
    // The import writes into the project, which ACL must not hold open.
    if (isAclRunInProgress() || aclRunElsewhere() || AclScriptLauncher::isAclProcessRunning()) {
        dialogs_.showMessage(QStringLiteral("ACL Must Be Closed"),
                             QStringLiteral("Please close ACL completely (ACLWin / ACLScript) before importing. The "
                                            "project must not be open. Then try the import again."));
        return false;
    }
    const QString project = *session_.aclProjectPath;
    // A failure after the start is said once: by whoever waits for the end, else as a notice.
    const auto failed = [this, finished](const QString &error) {
        if (finished)
            finished(QStringLiteral("Import failed: ") + error);
        else
            showNotice(QStringLiteral("Import failed: ") + error, NoticeTone::error);
    };
    try {
        const AclImportLines import = lines();
        const QString script = generateAclScriptHeader(*session_.projectName) + import.lines + QStringLiteral("\nQUIT");
        TamsorScriptBridge::writeFlowScript(project, script);
        TamsorScriptBridge::prepareProjectForFlowRun(project);
        auto *process = new AclBatchProcess(this);
        aclProcess_ = process;
        connect(process, &AclBatchProcess::finished, this,
                [this, process, project, failed, import, finished](const AclProcessResult &result) {
                    aclProcess_ = nullptr;
                    process->deleteLater();
                    try {
                        TamsorScriptBridge::finalizeProjectAfterFlowRun(project);
                        loadAclProjectData();
                        const QString exitText =
                            QStringLiteral("ACL script finished with exit code ") + QString::number(result.exitCode);
                        const QString missing = QStringLiteral("ACL did not create the table ") + quoted(import.table) +
                                                QStringLiteral(": the project has no such table after the import.");
                        if (result.exitCode != 0 && finished)
                            failed(exitText + (result.standardError.trimmed().isEmpty()
                                                   ? QString()
                                                   : QStringLiteral(": ") + result.standardError.trimmed()));
                        else if (result.exitCode != 0)
                            showNotice(exitText, NoticeTone::warning);
                        else if (!AclProjectParser::getTable(project, import.table) && finished)
                            failed(missing);
                        else if (!AclProjectParser::getTable(project, import.table))
                            showNotice(missing, NoticeTone::error);
                        else {
                            showNotice(import.successText, NoticeTone::success);
                            if (finished)
                                finished(std::nullopt);
                        }
                    } catch (const std::exception &error) {
                        failed(failureText(error));
                    }
                    emit runStateChanged();
                });
        connect(process, &AclBatchProcess::failedToStart, this, [this, process, failed](const QString &error) {
            aclProcess_ = nullptr;
            process->deleteLater();
            failed(QStringLiteral("Exception: ") + error);
            emit runStateChanged();
        });
        process->start(project, QStringLiteral("/b") + TamsorScriptBridge::kStubName, settings_);
        emit runStateChanged();
        return true;
    } catch (const std::exception &error) {
        if (aclProcess_) {
            aclProcess_->deleteLater();
            aclProcess_ = nullptr;
        }
        return refuse(QStringLiteral("Import failed: ") + failureText(error));
    }
}

void BuilderController::runAclExcelImport(const ExcelImportConfig &config) {
    runAclImportScript([&config] {
        // The name is settled once, so the check after the run looks for the table the script imports to.
        ExcelImportConfig named = config;
        named.tableName = AclProjectParser::sanitizeFieldName(config.tableName);
        return AclImportLines{generateAclImportExcelScriptLines(named), named.tableName,
                              QStringLiteral("Excel import script ran. Sidebar refreshed.")};
    });
}

bool BuilderController::runAclPrintReportImport(const QString &json, QString *failure,
                                                const AclImportFinished &finished) {
    return runAclImportScript(
        [&json] {
            QString table;
            QString code = printReportAclCodeFromJson(json, &table);
            return AclImportLines{std::move(code), table,
                                  QStringLiteral("Print report imported successfully. Sidebar refreshed.")};
        },
        failure, finished);
}

void BuilderController::launchAclExecutable() {
    const QString path = settings_.aclExecutablePath.value_or(QString()).trimmed();
    if (path.isEmpty())
        return showAclSettingsError(kSettingsErrorTitle, kSettingsErrorText);
    if (!QFileInfo(path).isFile())
        return showAclSettingsError(
            QStringLiteral("ACL Executable Error"),
            QStringLiteral("ACL executable not found at the configured path. Please check App Settings."));
    // ACL opened on a project it could write nothing in would fail there later, without a word from here.
    if (refuseRunInReadOnlyProject())
        return;
    const QString project = session_.aclProjectPath.value_or(QString());
    QProcess launcher;
    launcher.setProgram(path);
    if (!project.isEmpty())
        launcher.setArguments({QDir::toNativeSeparators(project)});
    if (!launcher.startDetached()) {
        dialogs_.showMessage(QStringLiteral("ACL Launch Error"),
                             QStringLiteral("Failed to launch ACL:\n") + launcher.errorString());
        return;
    }
    showNotice(project.isEmpty() ? QStringLiteral("ACL started without a project: none is open here.")
                                 : QStringLiteral("ACL started with the project ") + project + QLatin1Char('.'),
               NoticeTone::success);
}

void BuilderController::calculateAclRecordCounts() { startRecordCountCalculation(); }

} // namespace kto
