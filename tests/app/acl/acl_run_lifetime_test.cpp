// An ACL run outlives what the user does in the window: closing the project or exiting asks first and
// never stops ACL, a run left going is followed again when the project is opened, and another view never
// changes what the run's tiles say. The stand-in for the ACL program runs as a real second process.

#include "../shell/modal_helper.h"
#include "acl/acl_project_dialogs.h"
#include "acl/acl_run_record.h"
#include "acl/acl_script_editor.h"
#include "acl/acl_script_launcher.h"
#include "builder/builder_page.h"
#include "builder/flow_name_dialog.h"
#include "builder/menu_bar_widget.h"
#include "builder/status_bar_widget.h"
#include "core/acl/acl_standin_support.h"
#include "pointer_gestures.h"
#include "project/duckdb_manager.h"
#include "shell/duckdb_project_file_service.h"
#include "shell/main_window.h"
#include "shell/recent_list_storage.h"
#include "shell/welcome_screen.h"
#include "support/temp_app_support.h"
#include "theme/theme_helper.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <unistd.h>

using namespace kto;
using test::waitFor;
using test::whenModal;
using test::whenModalNamed;
using S = TaskStatus;
using kto::testing::clickAt;
using kto::testing::clickMenuEntry;
using kto::testing::doubleClickSidebarEntry;

namespace {

// The notices the user sees on the widget's window.
QStringList noticesOn(QWidget *widget) {
    QStringList texts;
    for (QLabel *label : widget->window()->findChildren<QLabel *>("kto_notice"))
        if (label->isVisible())
            texts << label->text();
    return texts;
}

// Whether a notice showing `text` on the widget's window is red, as errors are.
bool noticeIsRed(QWidget *widget, const QString &text) {
    for (QLabel *label : widget->window()->findChildren<QLabel *>("kto_notice"))
        if (label->isVisible() && label->text() == text)
            return label->styleSheet().contains(ThemeHelper::getErrorColor().name(QColor::HexArgb));
    return false;
}

// Answers the next "ACL Is Still Running" question with `button`, keeping its text.
void answerAclRunning(const QString &button, QString *text) {
    whenModalNamed<QMessageBox>(QStringLiteral("aclRunningCloseQuestion"), [=](QMessageBox *box) {
        *text = box->windowTitle() + QLatin1Char('|') + box->text();
        for (QAbstractButton *b : box->buttons())
            if (b->text() == button)
                b->click();
    });
}

// Answers the next file dialog in the folder of `path`, the name field typed with `typed`.
void answerFileDialog(const QString &path, const QString &typed) {
    whenModal<QFileDialog>([path, typed](QFileDialog *dialog) {
        dialog->setDirectory(QFileInfo(path).absolutePath());
        if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
            name->setText(typed);
        else
            dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Set in a child process that plays an earlier session of the application: the parent test's project
// folder and application folder.
const char *const kEarlierFolder = "KTO_ACL_EARLIER_SESSION_FOLDER";
const char *const kEarlierSupport = "KTO_ACL_EARLIER_SESSION_SUPPORT";
// Set when the child runs the flow the project holds already rather than saving its own.
const char *const kEarlierRunsSavedFlow = "KTO_ACL_EARLIER_SESSION_RUNS_SAVED_FLOW";

class AclRunLifetimeTest : public test::TempAppSupport {
protected:
    QTemporaryDir documents, ownFolder;
    QString folderPath = qEnvironmentVariable(kEarlierFolder, ownFolder.path());
    QDir folder{folderPath};
    QString project;
    DuckDbManager manager;
    std::shared_ptr<DuckDbProjectFileService> service = std::make_shared<DuckDbProjectFileService>(manager);
    std::unique_ptr<MainWindow> window;
    kto::testing::StandinKnobs knobs;
    bool ran = false;

    void SetUp() override {
        TempAppSupport::SetUp();
        if (qEnvironmentVariableIsSet(kEarlierSupport))
            UserFolders::setAppSupportOverride(qEnvironmentVariable(kEarlierSupport));
        project = folder.filePath("Audit.ACL");
        if (!qEnvironmentVariableIsSet(kEarlierRunsSavedFlow))
            kto::testing::writeBytes(project, kto::testing::kClaimsProject);
        const QString standin = kto::testing::installAclStandin(folderPath);
        ASSERT_TRUE(AppSettings::update([&](AppSettings &s) {
            s.aclRaruzazizEnabled = true;
            s.aclExecutablePath = standin;
        }));
        AclScriptLauncher::setProcessProbe([] { return std::nullopt; });
        knobs.set("KTO_STANDIN_RECORDS", "3");
    }
    void TearDown() override {
        window.reset();
        // A run the test left going ends before the folder goes.
        if (ran)
            waitFor([&] { return recordedRunEnded(); }, 30000);
        AclScriptLauncher::setProcessProbe({});
        TempAppSupport::TearDown();
    }
    QString log() const { return folder.filePath("KTO_Status.log"); }
    QByteArray logText() const { return kto::testing::readBytes(log()); }
    BuilderPage *page() const { return window ? window->builderPage() : nullptr; }
    BuilderController &controller() const { return page()->controller(); }

    void startWindow() {
        window = std::make_unique<MainWindow>(StartupOptions{}, service,
                                              RecentListStorage(supportDir.path(), documents.path()));
        window->resize(1400, 900);
        window->show();
        ASSERT_TRUE(waitFor([&] { return window->welcomeScreen() && window->welcomeScreen()->isVisible(); }));
    }
    // The project opened from the welcome screen, as its recent entry does.
    void openProject() {
        whenModalNamed<QDialog>(QStringLiteral("aclProjectInfoDialog"), [](QDialog *d) { d->accept(); });
        window->handleModeSelection({AppMode::ACL_Raruzaziz, false, project});
        ASSERT_TRUE(waitFor([&] { return page() && page()->isVisible(); }));
        ASSERT_TRUE(waitFor([&] { return noticesOn(window.get()).contains("ACL project loaded: Audit"); }));
        controller().setAclPollInterval(std::chrono::milliseconds(50));
    }
    // The window on the project, a saved flow of four tasks run with the stand-in's delay per step, and
    // its first task reported complete; the tasks' ids in `ids`.
    void runUntilTheFirstTaskCompletes(const char *stepDelayMs, QStringList &ids) {
        startWindow();
        openProject();
        ids = saveFourTaskFlow();
        knobs.set("KTO_STANDIN_STEP_DELAY_MS", stepDelayMs);
        pressRun();
        ASSERT_TRUE(waitFor([&] { return statuses(ids).first() == S::completed; }, 20000));
    }
    // A saved flow of four tasks, "Claims review".
    QStringList saveFourTaskFlow() {
        whenModal<FlowNameDialog>([](FlowNameDialog *d) {
            d->field()->setText("Claims review");
            d->findChild<QPushButton *>("acceptButton")->click();
        });
        page()->runCommand(FrameCommand::newVisualFlow);
        BuilderController &c = controller();
        QStringList ids{
            c.addTask({.type = "Open Table", .position = {40, 0}, .name = "Task001", .inputData = "Claims"}),
            c.addTask({.type = "Extract Data", .position = {40, 100}, .name = "Task002", .inputData = "Amount"}),
            c.addTask({.type = "Extract Data", .position = {40, 200}, .name = "Task003", .inputData = "Vendor"}),
            c.addTask({.type = "Extract Data", .position = {40, 300}, .name = "Task004", .inputData = "Vendor"})};
        for (int i = 0; i + 1 < ids.size(); ++i)
            c.connectTasks(ids.at(i), ids.at(i + 1));
        whenModal<FlowNameDialog>([](FlowNameDialog *d) { d->findChild<QPushButton *>("acceptButton")->click(); });
        EXPECT_TRUE(c.saveFlow());
        return ids;
    }
    void pressRun() {
        ran = true;
        QAbstractButton *run = page()->menuBar()->findChild<QAbstractButton *>("pill_Run");
        if (!run)
            return page()->runCommand(FrameCommand::runCode);
        run->click();
    }
    QList<S> statuses(const QStringList &ids) const {
        QList<S> list;
        for (const QString &id : ids) {
            const RaruzazizTask *task = controller().flow().task(id);
            list.append(task ? task->status : S::failed);
        }
        return list;
    }
    bool standinRuns() const { return page() && controller().isAclRunInProgress(); }
    QAbstractButton *runPill() const { return page()->menuBar()->findChild<QAbstractButton *>("pill_Run"); }

    // An earlier session of the application in a process of its own: it runs the four-task flow and
    // exits with "Leave ACL Running" once ACL has reported the first task, or with `killed` is killed
    // then; ACL goes on.
    // The application in a process of its own, playing another session of this user's on the project: the
    // child test named.
    void startOtherSession(QProcess &child, const char *test, bool runsSavedFlow = false) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kEarlierFolder, folderPath);
        environment.insert(kEarlierSupport, supportDir.path());
        if (runsSavedFlow)
            environment.insert(kEarlierRunsSavedFlow, "1");
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(
            QCoreApplication::applicationFilePath(),
            {"--gtest_also_run_disabled_tests", QString("--gtest_filter=DISABLED_AclRunEarlierSession.") + test});
        ran = true;
    }
    void runEarlierSession(bool killed = false) {
        QProcess child;
        startOtherSession(child, killed ? "FollowsARunUntilKilled" : "LeavesARunGoingAtExit");
        if (killed) {
            ASSERT_TRUE(waitFor([&] { return logText().contains("Status Task001  Complete"); }, 60000));
            ASSERT_TRUE(waitFor([&] { return AclRunRecord::load(project).has_value(); }));
            child.kill(); // SIGKILL: the window goes without a word, ACL in its own session goes on
            ASSERT_TRUE(child.waitForFinished(10000));
            ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
            return;
        }
        ASSERT_TRUE(child.waitForFinished(120000));
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(child.exitCode(), 0) << "the earlier session failed";
        ran = true;
    }
    // The recorded ACL process of the project has ended.
    bool recordedRunEnded() const {
        const std::optional<AclRunRecord> record = AclRunRecord::load(project);
        return !record || !record->processRunning();
    }
    // File > Select ACL Project, the file dialog answered with `path`.
    void selectProject(const QString &path) {
        answerFileDialog(path, QFileInfo(path).fileName());
        whenModalNamed<QDialog>(QStringLiteral("aclProjectInfoDialog"), [](QDialog *d) { d->accept(); });
        clickMenuEntry(page()->menuBar()->menu("File"), "Select ACL Project");
    }
    QStringList flowTaskIds() const {
        QList<RaruzazizTask> tasks = controller().flow().tasks;
        std::sort(tasks.begin(), tasks.end(), [](const auto &a, const auto &b) { return a.name < b.name; });
        QStringList ids;
        for (const RaruzazizTask &task : tasks)
            ids << task.id;
        return ids;
    }
};

// File > Close ACL Project during a run asks first: Cancel keeps the project and the watch, "Leave ACL
// Running" goes to the welcome screen while ACL finishes every step and writes its data files; opening
// the project again while ACL still runs takes the run over, and the flow shows its progress to the end.
TEST_F(AclRunLifetimeTest, ClosingTheProjectDuringARunAsksAndLeavesACLRunning) {
    QStringList ids;
    ASSERT_NO_FATAL_FAILURE(runUntilTheFirstTaskCompletes("700", ids));

    QString asked;
    answerAclRunning("Cancel", &asked);
    clickMenuEntry(page()->menuBar()->menu("File"), "Close ACL Project");
    ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }));
    EXPECT_TRUE(asked.startsWith("ACL Is Still Running|ACL is still running the flow \"Claims review\"."))
        << asked.toStdString();
    EXPECT_TRUE(asked.contains("before closing the project")) << asked.toStdString();
    EXPECT_TRUE(controller().isFileMonitoringActive());
    EXPECT_TRUE(standinRuns());

    asked.clear();
    answerAclRunning("Leave ACL Running", &asked);
    clickMenuEntry(page()->menuBar()->menu("File"), "Close ACL Project");
    ASSERT_TRUE(
        waitFor([&] { return !page() && window->welcomeScreen() && window->welcomeScreen()->isVisible(); }, 10000));
    EXPECT_FALSE(logText().contains("Status Task004")) << "closed while ACL was at work";

    openProject();
    EXPECT_TRUE(waitFor([&] { return standinRuns(); }, 2000)) << "the run is taken over";
    const QString followed = "ACL is still running the flow \"Claims review\", left running when the project was "
                             "closed; its tasks show what ACL has reported so far.";
    EXPECT_TRUE(noticesOn(page()).contains(followed)) << noticesOn(page()).join("|").toStdString();
    // The status bar names the step ACL is at, before the flow is even shown.
    static const QRegularExpression runningStep("Running Task00[2-4]");
    EXPECT_TRUE(waitFor([&] { return runningStep.match(page()->statusBar()->plainText()).hasMatch(); }))
        << page()->statusBar()->plainText().toStdString();
    ASSERT_TRUE(doubleClickSidebarEntry(page(), "Claims review"));
    ASSERT_TRUE(waitFor([&] { return statuses(ids).first() == S::completed; }));
    ASSERT_NE(runPill(), nullptr);
    EXPECT_FALSE(runPill()->isEnabled()) << "Run while the taken-over run goes";
    ASSERT_TRUE(waitFor([&] { return !standinRuns() && !controller().isFileMonitoringActive(); }, 20000));
    EXPECT_TRUE(runPill()->isEnabled()) << "the run has ended";
    EXPECT_EQ(statuses(ids), (QList<S>{S::completed, S::completed, S::completed, S::completed}));
    EXPECT_TRUE(waitFor([&] { return noticesOn(page()).contains("ACL script executed successfully."); }))
        << noticesOn(page()).join("|").toStdString();
    EXPECT_FALSE(noticesOn(page()).contains(followed)) << "it ran; now it has ended";
    for (const char *task : {"Task001", "Task002", "Task003", "Task004"})
        EXPECT_TRUE(logText().contains(QByteArray("Status ") + task + "  Complete")) << task;
    for (const char *data : {"Task002.FIL", "Task003.FIL", "Task004.FIL"})
        EXPECT_TRUE(QFileInfo::exists(folder.filePath(data))) << data;
}

// The run ends while "ACL Is Still Running" is up: the question says ACL has finished, no longer offers
// to leave it running, and closes the project when asked.
TEST_F(AclRunLifetimeTest, TheQuestionSaysWhenTheRunEndsWhileItIsUp) {
    QStringList ids;
    ASSERT_NO_FATAL_FAILURE(runUntilTheFirstTaskCompletes("400", ids));
    QString asked, after;
    QStringList buttons;
    whenModalNamed<QMessageBox>(QStringLiteral("aclRunningCloseQuestion"), [&](QMessageBox *box) {
        asked = box->windowTitle() + '|' + box->text();
        waitFor([&] { return box->windowTitle() != "ACL Is Still Running"; }, 20000);
        after = box->windowTitle() + '|' + box->text();
        for (QAbstractButton *b : box->buttons())
            if (b->isVisible())
                buttons << b->text();
        buttons.sort();
        for (QAbstractButton *b : box->buttons())
            if (b->text() == (buttons.contains("Close Project") ? "Close Project" : "Cancel"))
                b->click();
    });
    clickMenuEntry(page()->menuBar()->menu("File"), "Close ACL Project");
    ASSERT_TRUE(waitFor([&] { return !after.isEmpty(); }, 30000));
    EXPECT_TRUE(
        waitFor([&] { return !page() && window->welcomeScreen() && window->welcomeScreen()->isVisible(); }, 5000));
    EXPECT_TRUE(asked.startsWith("ACL Is Still Running|")) << asked.toStdString();
    EXPECT_EQ(after,
              "ACL Has Finished|ACL has finished the run of the flow \"Claims review\".\n\nClose the project now?");
    EXPECT_EQ(buttons, (QStringList{"Cancel", "Close Project"}));
    EXPECT_TRUE(logText().contains("Status Task004  Complete"));
}

// Exit during a run: "Wait for ACL" keeps the window until ACL has finished, then exits; "Leave ACL
// Running" exits at once and ACL goes on to the end on its own, its QProcess never destroyed.
class AclRunExitTest : public AclRunLifetimeTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(AclRunExitTest, ExitingDuringARunWaitsForACLOrLeavesItRunning) {
    const QString answer = GetParam();
    startWindow();
    openProject();
    saveFourTaskFlow();
    knobs.set("KTO_STANDIN_STEP_DELAY_MS", "600");
    pressRun();
    ASSERT_TRUE(waitFor([&] { return logText().contains("Status Task001  Complete"); }, 20000));
    QString asked;
    answerAclRunning(answer, &asked);
    window->close();
    ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }));
    EXPECT_TRUE(asked.contains("before exiting")) << asked.toStdString();
    if (answer == "Wait for ACL") {
        EXPECT_TRUE(logText().contains("Status Task004  Complete")) << "the window waited";
        EXPECT_FALSE(window->isVisible());
    } else {
        EXPECT_FALSE(logText().contains("Status Task004"));
    }
    window.reset();
    EXPECT_TRUE(waitFor([&] { return logText().contains("Status Task004  Complete"); }, 20000))
        << logText().toStdString();
    for (const char *data : {"Task002.FIL", "Task003.FIL", "Task004.FIL"})
        EXPECT_TRUE(QFileInfo::exists(folder.filePath(data))) << data;
}

INSTANTIATE_TEST_SUITE_P(Answers, AclRunExitTest, ::testing::Values("Wait for ACL", "Leave ACL Running"));

// During and after a run, another view (a script, the canvas closed) and the flow opened again show what
// the status log said: no tile goes back to not processed and no line is said to be missing.
TEST_F(AclRunLifetimeTest, AnotherViewKeepsTheRunsTaskStates) {
    startWindow();
    openProject();
    const QStringList ids = saveFourTaskFlow();
    knobs.set("KTO_STANDIN_STEP_DELAY_MS", "600");
    pressRun();
    ASSERT_TRUE(waitFor([&] { return statuses(ids).at(1) == S::completed; }, 20000));
    // A script, then the flow again.
    ASSERT_TRUE(doubleClickSidebarEntry(page(), "Month End"));
    ASSERT_TRUE(waitFor([&] { return controller().workspace().viewMode == UiViewMode::viewCode; }));
    ASSERT_TRUE(doubleClickSidebarEntry(page(), "Claims review"));
    ASSERT_TRUE(waitFor([&] { return controller().workspace().viewMode == UiViewMode::viewFlow; }));
    EXPECT_EQ(statuses(ids).mid(0, 2), (QList<S>{S::completed, S::completed}));
    EXPECT_NE(statuses(ids).at(2), S::notProcessed);
    ASSERT_TRUE(waitFor([&] { return !standinRuns() && !controller().isFileMonitoringActive(); }, 20000));
    EXPECT_TRUE(waitFor([&] { return noticesOn(page()).contains("ACL script executed successfully."); }))
        << noticesOn(page()).join("|").toStdString();
    for (const QString &notice : noticesOn(page()))
        EXPECT_FALSE(notice.contains("No status line came")) << notice.toStdString();
    // After the run: the canvas closed and the flow opened again.
    controller().closeCurrentViewToBlank();
    ASSERT_EQ(controller().workspace().viewMode, UiViewMode::blank);
    ASSERT_TRUE(doubleClickSidebarEntry(page(), "Claims review"));
    ASSERT_TRUE(waitFor([&] { return controller().workspace().viewMode == UiViewMode::viewFlow; }));
    EXPECT_EQ(statuses(ids), (QList<S>{S::completed, S::completed, S::completed, S::completed}));
}

// Stop File Monitoring while ACL runs: the task last known in progress keeps its ring, which stops turning.
TEST_F(AclRunLifetimeTest, AfterStopFileMonitoringTheRingStandsStill) {
    startWindow();
    openProject();
    const QStringList ids = saveFourTaskFlow();
    knobs.set("KTO_STANDIN_STEP_DELAY_MS", "900");
    pressRun();
    ASSERT_TRUE(waitFor([&] { return statuses(ids).at(1) == S::inProgress; }, 20000));
    QWidget *surface = page()->findChild<QWidget *>("flowCanvasSurface");
    ASSERT_NE(surface, nullptr);
    const auto turns = [&] {
        const QImage before = surface->grab().toImage();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 250)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return surface->grab().toImage() != before;
    };
    EXPECT_TRUE(turns()) << "the ring turns while the log is watched";
    clickMenuEntry(page()->menuBar()->menu("Edit"), "Stop File Monitoring");
    ASSERT_TRUE(waitFor([&] { return !controller().isFileMonitoringActive(); }));
    ASSERT_TRUE(standinRuns());
    EXPECT_EQ(statuses(ids).at(1), S::inProgress) << "as last known";
    EXPECT_FALSE(turns());
}

// A project whose last run was cut off in an earlier session: its flow shows what the status log said,
// and a notice names the steps never reported.
TEST_F(AclRunLifetimeTest, ALogOfAnEarlierSessionIsShownOnTheFlow) {
    startWindow();
    openProject();
    const QStringList ids = saveFourTaskFlow();
    clickMenuEntry(page()->menuBar()->menu("File"), "Close ACL Project");
    ASSERT_TRUE(
        waitFor([&] { return !page() && window->welcomeScreen() && window->welcomeScreen()->isVisible(); }, 10000));
    // What the run had written when its session ended: the note of its flow, then two steps' lines.
    QByteArray text = "KTO run of project: Audit.ACL\r\nKTO run of flow: Claims review\r\n";
    for (int i = 0; i < ids.size(); ++i)
        text += "KTO run task: " + ids.at(i).toUtf8() + " Task00" + QByteArray::number(i + 1) + "\r\n";
    kto::testing::writeBytes(log(), text + "Status Task001  Complete\r\nStatus Task002  Complete\r\n");

    openProject();
    EXPECT_TRUE(noticesOn(page()).contains("The last ACL run of \"Claims review\" reported complete: Task001, "
                                           "Task002; never reported: Task003, Task004 (KTO_Status.log)."))
        << noticesOn(page()).join("|").toStdString();
    ASSERT_TRUE(doubleClickSidebarEntry(page(), "Claims review"));
    ASSERT_TRUE(waitFor([&] { return controller().workspace().viewMode == UiViewMode::viewFlow; }));
    EXPECT_EQ(statuses(ids), (QList<S>{S::completed, S::completed, S::notProcessed, S::notProcessed}));
}

// A notice of one project leaves with it: on Close and at the welcome screen, and when another project
// is opened in its place.
TEST_F(AclRunLifetimeTest, AProjectsNoticesLeaveWithIt) {
    const QString cutOff = "The last ACL run of \"Claims review\" reported complete: Task001; never reported: "
                           "Task002 (KTO_Status.log).";
    kto::testing::writeBytes(log(), "KTO run of project: Audit.ACL\r\nKTO run of flow: Claims review\r\n"
                                    "KTO run task: a Task001\r\n"
                                    "KTO run task: b Task002\r\nStatus Task001  Complete\r\n");
    const QString other = folder.filePath("Vendors.ACL");
    kto::testing::writeBytes(other, "@ACL1800\n");
    startWindow();
    openProject();
    ASSERT_TRUE(noticesOn(window.get()).contains(cutOff)) << noticesOn(window.get()).join("|").toStdString();
    clickMenuEntry(page()->menuBar()->menu("File"), "Close ACL Project");
    ASSERT_TRUE(waitFor([&] { return !page() && window->welcomeScreen() && window->welcomeScreen()->isVisible(); }));
    EXPECT_TRUE(noticesOn(window.get()).isEmpty()) << noticesOn(window.get()).join("|").toStdString();

    openProject();
    ASSERT_TRUE(noticesOn(window.get()).contains(cutOff));
    selectProject(other);
    ASSERT_TRUE(waitFor([&] { return noticesOn(window.get()).contains("ACL project loaded: Vendors"); }));
    EXPECT_FALSE(noticesOn(window.get()).contains(cutOff)) << noticesOn(window.get()).join("|").toStdString();
}

// Opening another project during a run asks as Close does: Cancel keeps the project and its watch;
// "Leave ACL Running" opens the other one, and coming back takes the run over to its successful end,
// Run disabled meanwhile, with no word of a stop or of steps never reported.
TEST_F(AclRunLifetimeTest, OpeningAnotherProjectDuringARunAsksAndComingBackTakesItOver) {
    const QString other = folder.filePath("Vendors.ACL");
    kto::testing::writeBytes(other, "@ACL1800\n");
    QStringList ids;
    // Steps long enough that going away and back, two questions and two opens, ends before the run does on a
    // busy sanitizer build too.
    ASSERT_NO_FATAL_FAILURE(runUntilTheFirstTaskCompletes("3000", ids));

    QString asked;
    answerAclRunning("Cancel", &asked);
    selectProject(other);
    ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }));
    EXPECT_TRUE(asked.startsWith("ACL Is Still Running|ACL is still running the flow \"Claims review\"."))
        << asked.toStdString();
    EXPECT_EQ(controller().session().aclProjectPath, project);
    EXPECT_TRUE(controller().isFileMonitoringActive());

    asked.clear();
    answerAclRunning("Leave ACL Running", &asked);
    selectProject(other);
    ASSERT_TRUE(waitFor([&] { return noticesOn(window.get()).contains("ACL project loaded: Vendors"); }));
    EXPECT_FALSE(asked.isEmpty());
    EXPECT_FALSE(logText().contains("Status Task004")) << "switched while ACL was at work";

    asked.clear();
    selectProject(project);
    ASSERT_TRUE(waitFor([&] { return controller().session().aclProjectPath == project; }));
    EXPECT_TRUE(asked.isEmpty()) << "Vendors runs nothing";
    EXPECT_TRUE(standinRuns()) << "the run is taken over";
    ASSERT_TRUE(doubleClickSidebarEntry(page(), "Claims review"));
    ASSERT_TRUE(waitFor([&] { return controller().workspace().viewMode == UiViewMode::viewFlow; }));
    EXPECT_EQ(statuses(ids).first(), S::completed);
    ASSERT_NE(runPill(), nullptr);
    EXPECT_FALSE(runPill()->isEnabled()) << "Run while the taken-over run goes";
    ASSERT_TRUE(waitFor([&] { return !standinRuns() && !controller().isFileMonitoringActive(); }, 60000));
    EXPECT_EQ(statuses(ids), (QList<S>{S::completed, S::completed, S::completed, S::completed}));
    EXPECT_TRUE(waitFor([&] { return noticesOn(page()).contains("ACL script executed successfully."); }))
        << noticesOn(page()).join("|").toStdString();
    for (const QString &notice : noticesOn(page())) {
        EXPECT_FALSE(notice.contains("monitoring")) << notice.toStdString();
        EXPECT_FALSE(notice.contains("never reported")) << notice.toStdString();
    }
    EXPECT_TRUE(runPill()->isEnabled());
}

// File > New > New ACL Project during a run: the chosen file is written only once the run's question is
// answered, so Cancel there leaves an existing project (and its backup) or a free name as it was.
class AclRunNewProjectTest : public AclRunLifetimeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AclRunNewProjectTest, NothingIsWrittenBeforeTheRunIsAskedAbout) {
    const bool existing = GetParam();
    const QString chosen = folder.filePath(existing ? "Vendors.ACL" : "Fresh.ACL");
    const QByteArray held = "@ACL1800\n^FORMAT Vendors VENDORS.FIL\nName ASCII 1 20\n";
    if (existing)
        kto::testing::writeBytes(chosen, held);
    const QStringList names{"Vendors*", "Fresh*"};
    const QStringList namesBefore = folder.entryList(names, QDir::Files);
    QStringList ids;
    ASSERT_NO_FATAL_FAILURE(runUntilTheFirstTaskCompletes("700", ids));

    answerFileDialog(chosen, QFileInfo(chosen).completeBaseName()); // ".ACL" is added, as for a typed name
    bool overwriteAsked = false;
    if (existing)
        whenModalNamed<QMessageBox>(QStringLiteral("aclProjectFileExists"), [&](QMessageBox *box) {
            overwriteAsked = true;
            for (QAbstractButton *b : box->buttons())
                if (b->text() == "Overwrite")
                    b->click();
        });
    bool runAsked = false;
    QByteArray bytesWhenAsked;
    QStringList namesWhenAsked;
    whenModalNamed<QMessageBox>(QStringLiteral("aclRunningCloseQuestion"), [&](QMessageBox *box) {
        runAsked = true;
        bytesWhenAsked = kto::testing::readBytes(chosen);
        namesWhenAsked = folder.entryList(names, QDir::Files);
        for (QAbstractButton *b : box->buttons())
            if (b->text() == "Cancel")
                b->click();
    });
    QMenu *newMenu = nullptr;
    for (QAction *action : page()->menuBar()->menu("File")->actions())
        if (action->text() == "New")
            newMenu = action->menu();
    ASSERT_NE(newMenu, nullptr);
    clickMenuEntry(newMenu, "New ACL Project");
    ASSERT_TRUE(waitFor([&] { return runAsked; }));
    EXPECT_EQ(overwriteAsked, existing);
    // The names tell a backup or a file of the new name; the bytes an existing project cut short.
    EXPECT_EQ(namesWhenAsked, namesBefore) << "written before the question";
    if (existing) {
        EXPECT_EQ(bytesWhenAsked, held) << "written before the question";
        EXPECT_EQ(kto::testing::readBytes(chosen), held);
    }
    EXPECT_EQ(folder.entryList(names, QDir::Files), namesBefore) << "a backup or an orphan was left";
    EXPECT_EQ(controller().session().aclProjectPath, project);
    EXPECT_TRUE(standinRuns());
    EXPECT_TRUE(controller().isFileMonitoringActive());
}

INSTANTIATE_TEST_SUITE_P(Chosen, AclRunNewProjectTest, ::testing::Bool());

// ACL's output goes to files in a folder of the run's own that only this user may enter: links and files
// planted under any name of the form the output once had are neither written through nor read back.
TEST_F(AclRunLifetimeTest, ACLsOutputGoesToAPrivateFolder) {
    QTemporaryDir planted;
    const QString victim = planted.filePath("victim.txt");
    kto::testing::writeBytes(victim, "keep me\n");
    const QDir temp(QDir::tempPath());
    QStringList plantedNames;
    for (int i = 0; i < 400; ++i) {
        const QString base = temp.filePath(QString("kto-acl-%1-%2").arg(QCoreApplication::applicationPid()).arg(i));
        if (QFileInfo::exists(base + ".out") || QFileInfo::exists(base + ".err"))
            continue;
        QFile::link(victim, base + ".out");
        kto::testing::writeBytes(base + ".err", "planted: not ACL's words\n");
        plantedNames << base + ".out" << base + ".err";
    }
    startWindow();
    openProject();
    saveFourTaskFlow();
    knobs.set("KTO_STANDIN_STDERR", "ACL's own warning");
    pressRun();
    ASSERT_TRUE(waitFor([&] { return AclRunRecord::load(project).has_value(); }, 10000));
    const QString base = AclRunRecord::load(project)->outputBase;
    const QFileInfo folderOfOutput(QFileInfo(base).absolutePath());
    EXPECT_TRUE(folderOfOutput.isDir());
    EXPECT_EQ(folderOfOutput.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_FALSE(plantedNames.contains(base + ".out"));
    ASSERT_TRUE(waitFor([&] { return !standinRuns() && !controller().isFileMonitoringActive(); }, 20000));
    QString said;
    EXPECT_TRUE(waitFor([&] {
        said = noticesOn(page()).join("|");
        return said.contains("ACL's own warning");
    })) << said.toStdString();
    EXPECT_FALSE(said.contains("planted")) << said.toStdString();
    EXPECT_EQ(kto::testing::readBytes(victim), "keep me\n") << "written through a planted link";
    EXPECT_TRUE(waitFor([&] { return !QFileInfo::exists(folderOfOutput.filePath()); }, 10000))
        << "the output goes with the run";
    for (const QString &name : plantedNames)
        QFile::remove(name);
}

// Projects of one folder share the status log: while a run of one goes, a run of the other is refused,
// naming the run, and the log keeps its lines.
TEST_F(AclRunLifetimeTest, AProjectOfTheSameFolderDoesNotRunOverTheLog) {
    const QString other = folder.filePath("Vendors.ACL");
    kto::testing::writeBytes(other, kto::testing::kClaimsProject);
    QStringList ids;
    ASSERT_NO_FATAL_FAILURE(runUntilTheFirstTaskCompletes("900", ids));
    QString asked;
    answerAclRunning("Leave ACL Running", &asked);
    selectProject(other);
    ASSERT_TRUE(waitFor([&] { return noticesOn(window.get()).contains("ACL project loaded: Vendors"); }));
    ASSERT_EQ(saveFourTaskFlow().size(), 4);
    ASSERT_EQ(controller().flow().tasks.size(), 4) << "a new flow while the other project's run goes";
    const QByteArray before = logText();
    ASSERT_NE(runPill(), nullptr);
    EXPECT_TRUE(runPill()->isEnabled()) << "this page runs nothing";
    pressRun();
    const QString refused = "ACL is still running the flow \"Claims review\" of the project \"Audit.ACL\", which "
                            "shares this folder's status log. Wait for it to finish before starting another run.";
    EXPECT_TRUE(waitFor([&] { return noticesOn(page()).contains(refused); }))
        << noticesOn(page()).join("|").toStdString();
    EXPECT_FALSE(standinRuns());
    EXPECT_TRUE(logText().startsWith(before)) << "the log was cleared under the run";
}

// A second window on the project while the first one's run goes on follows that run and says where it was
// started: in the other window, not in an earlier session.
TEST_F(AclRunLifetimeTest, ASecondWindowFollowsTheFirstWindowsRunAndSaysWhereItStarted) {
    QStringList ids;
    ASSERT_NO_FATAL_FAILURE(runUntilTheFirstTaskCompletes("600", ids));
    auto second =
        std::make_unique<MainWindow>(StartupOptions{}, service, RecentListStorage(supportDir.path(), documents.path()));
    second->resize(1400, 900);
    second->show();
    ASSERT_TRUE(waitFor([&] { return second->welcomeScreen() && second->welcomeScreen()->isVisible(); }));
    whenModalNamed<QDialog>(QStringLiteral("aclProjectInfoDialog"), [](QDialog *d) { d->accept(); });
    second->handleModeSelection({AppMode::ACL_Raruzaziz, false, project});
    BuilderPage *other = nullptr;
    ASSERT_TRUE(waitFor([&] { return (other = second->builderPage()) && other->isVisible(); }));
    other->controller().setAclPollInterval(std::chrono::milliseconds(50));
    const QString followed = "ACL is still running the flow \"Claims review\", started in another window of "
                             "Korvel; its tasks show what ACL has reported so far.";
    EXPECT_TRUE(waitFor([&] { return noticesOn(other).contains(followed); }))
        << noticesOn(other).join("|").toStdString();
    ASSERT_TRUE(waitFor([&] { return !standinRuns() && !other->controller().isAclRunInProgress(); }, 30000));
    EXPECT_TRUE(waitFor([&] { return noticesOn(page()).contains("ACL script executed successfully."); }))
        << "the window that started it knows its exit code";
    // The window that started it writes the exit code down, so the follower tells the same end.
    EXPECT_TRUE(waitFor([&] { return noticesOn(other).contains("ACL script executed successfully."); }))
        << noticesOn(other).join("|").toStdString();
    EXPECT_FALSE(noticesOn(other).join("|").contains("not known here")) << noticesOn(other).join("|").toStdString();
    EXPECT_FALSE(noticesOn(other).join("|").contains("earlier session")) << noticesOn(other).join("|").toStdString();
    second.reset();
}

// A window that had the project open, its flow showing the states of the last run, when another process's
// window starts a run of it: it follows that run as a later session would, Run grey, its tiles those of
// the new run, and tells its end without making up an exit code.
TEST_F(AclRunLifetimeTest, AWindowThatHadTheProjectOpenFollowsARunAnotherProcessStarts) {
    startWindow();
    openProject();
    const QStringList ids = saveFourTaskFlow();
    pressRun();
    ASSERT_TRUE(waitFor([&] { return !standinRuns() && statuses(ids).last() == S::completed; }, 20000));
    ASSERT_TRUE(waitFor([&] { return noticesOn(page()).contains("ACL script executed successfully."); }));
    // That notice has gone before the other run starts, so the one counted at its end is the followed run's.
    ASSERT_TRUE(waitFor([&] { return !noticesOn(page()).contains("ACL script executed successfully."); }, 30000));

    knobs.set("KTO_STANDIN_STEP_DELAY_MS", "700");
    QProcess other;
    startOtherSession(other, "FollowsARunUntilKilled", true);
    const auto killOther = qScopeGuard([&] {
        other.kill();
        other.waitForFinished(10000);
    });
    ASSERT_TRUE(waitFor([&] { return AclRunRecord::load(project) || other.state() == QProcess::NotRunning; }, 60000));
    ASSERT_EQ(other.state(), QProcess::Running) << "the other window failed";
    const qint64 otherPid = other.processId();
    const QString followed = QString("ACL is still running the flow \"Claims review\", started by Korvel in another "
                                     "process (pid %1); its tasks show what ACL has reported so far.")
                                 .arg(otherPid);
    EXPECT_TRUE(waitFor([&] { return noticesOn(page()).contains(followed); }, 10000))
        << noticesOn(page()).join("|").toStdString();
    EXPECT_TRUE(standinRuns());
    ASSERT_NE(runPill(), nullptr);
    EXPECT_TRUE(waitFor([&] { return !runPill()->isEnabled(); }));
    EXPECT_NE(statuses(ids).last(), S::completed) << "the last run's state shown as this one's";
    static const QRegularExpression runningStep("Running Task00[1-4]");
    EXPECT_TRUE(waitFor([&] { return runningStep.match(page()->statusBar()->plainText()).hasMatch(); }))
        << page()->statusBar()->plainText().toStdString();

    ASSERT_TRUE(waitFor([&] { return !standinRuns(); }, 30000));
    EXPECT_TRUE(waitFor([&] { return statuses(ids).last() == S::completed; }));
    // The process that started it, still running, wrote its exit code down: the end is told as its own window
    // tells it, the exit code not made up.
    EXPECT_TRUE(waitFor([&] { return noticesOn(page()).count("ACL script executed successfully.") == 1; }))
        << noticesOn(page()).join("|").toStdString();
    EXPECT_FALSE(noticesOn(page()).join("|").contains(QString("pid %1), so its exit code is not known").arg(otherPid)))
        << noticesOn(page()).join("|").toStdString();
    EXPECT_TRUE(waitFor([&] { return runPill()->isEnabled(); }));
}

// A run that ends with 0 after writing a warning on its error output, followed by a second window: the warning is
// told with the exit code, not as a failed run.
TEST_F(AclRunLifetimeTest, AFollowedRunEndingWithZeroAfterAWarningIsNoFailure) {
    knobs.set("KTO_STANDIN_STDERR", "Warning: 2 records were skipped");
    QStringList ids;
    ASSERT_NO_FATAL_FAILURE(runUntilTheFirstTaskCompletes("600", ids));
    auto second =
        std::make_unique<MainWindow>(StartupOptions{}, service, RecentListStorage(supportDir.path(), documents.path()));
    second->resize(1400, 900);
    second->show();
    ASSERT_TRUE(waitFor([&] { return second->welcomeScreen() && second->welcomeScreen()->isVisible(); }));
    whenModalNamed<QDialog>(QStringLiteral("aclProjectInfoDialog"), [](QDialog *d) { d->accept(); });
    second->handleModeSelection({AppMode::ACL_Raruzaziz, false, project});
    BuilderPage *other = nullptr;
    ASSERT_TRUE(waitFor([&] { return (other = second->builderPage()) && other->isVisible(); }));
    other->controller().setAclPollInterval(std::chrono::milliseconds(50));
    ASSERT_TRUE(waitFor([&] { return !standinRuns() && !other->controller().isAclRunInProgress(); }, 30000));
    const QString warned = "ACL script executed successfully. ACL reported an error: Warning: 2 records were skipped "
                           "(exit code 0).";
    for (QWidget *window : {static_cast<QWidget *>(page()), static_cast<QWidget *>(other)}) {
        EXPECT_TRUE(waitFor([&] { return noticesOn(window).contains(warned); }))
            << noticesOn(window).join("|").toStdString();
        EXPECT_FALSE(noticesOn(window).join("|").contains("Error executing ACL script"))
            << noticesOn(window).join("|").toStdString();
    }
    second.reset();
}

// An ACL project ACL could write nothing in, on a read-only mount (or, where the test may not mount, in a
// folder this user may not write): said at the open, Run and Save grey and saying why, and the sidebar's
// Run of a script and Ctrl+S refused before ACL starts or anything is written; the file stays as it was.
TEST_F(AclRunLifetimeTest, AReadOnlyProjectIsSaidSoAndNothingRunsOrIsSaved) {
    const QString mounted = folder.filePath("mounted");
    const QString home = folder.filePath("home");
    ASSERT_TRUE(QDir().mkpath(mounted) && QDir().mkpath(home));
    ASSERT_TRUE(QFile::rename(project, QDir(home).filePath("Audit.ACL")));
    QString why;
    std::function<void()> undo;
    if (QProcess::execute("mount", {"--bind", home, mounted}) == 0) {
        undo = [mounted] { QProcess::execute("umount", {mounted}); };
        ASSERT_EQ(QProcess::execute("mount", {"-o", "remount,ro,bind", mounted}), 0);
        why = "it is on a read-only file system";
    } else if (::geteuid() != 0) {
        ASSERT_TRUE(QFile::rename(home, mounted + "-plain") && QDir().rmdir(mounted) &&
                    QFile::rename(mounted + "-plain", mounted));
        QFile(mounted).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        undo = [mounted] { QFile(mounted).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); };
        why = "this user may not write in its folder, where ACL writes the flow script, its log and the data files "
              "of a run";
    } else {
        GTEST_SKIP() << "root here may not mount, and mode bits do not refuse root";
    }
    const auto restore = qScopeGuard([&] {
        window.reset();
        undo();
    });
    project = QDir(mounted).filePath("Audit.ACL");
    ASSERT_FALSE(QFile(QDir(mounted).filePath("probe")).open(QIODevice::WriteOnly)) << "the folder takes writes";
    QTemporaryDir elsewhere;
    knobs.set("KTO_STANDIN_ARGS_FILE", elsewhere.filePath("started"));

    startWindow();
    openProject();
    const QString opened = "The ACL project " + project + " is open read-only: " + why +
                           ". Its tables and scripts can be looked at, but nothing can be run in ACL or saved into it.";
    EXPECT_TRUE(noticesOn(page()).contains(opened)) << noticesOn(page()).join("|").toStdString();
    ASSERT_TRUE(doubleClickSidebarEntry(page(), "Month End"));
    AclScriptEditorInline *editor = nullptr;
    ASSERT_TRUE(waitFor([&] { return (editor = page()->findChild<AclScriptEditorInline *>()) && editor->canSave(); }));
    QPlainTextEdit *text = editor->findChild<QPlainTextEdit *>();
    ASSERT_NE(text, nullptr);
    text->setFocus();
    QTest::keyClicks(text, " more");
    QAbstractButton *save = nullptr;
    ASSERT_TRUE(waitFor(
        [&] { return runPill() && (save = page()->menuBar()->findChild<QAbstractButton *>("quick_Save Script")); }));
    EXPECT_FALSE(runPill()->isEnabled());
    EXPECT_EQ(runPill()->toolTip(), "The project is open read-only (" + why +
                                        "): flows and scripts do not run in ACL, since it could write nothing there.");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(save->toolTip(), "The project is open read-only (" + why + "): nothing can be saved into it.");

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
    const QString unsaved = "The ACL project " + project + " is open read-only: " + why + ". Nothing was saved.";
    EXPECT_TRUE(waitFor([&] { return noticesOn(page()).contains(unsaved); }))
        << noticesOn(page()).join("|").toStdString();
    ASSERT_TRUE(kto::testing::sidebarEntryMenu(page(), "Month End", "Run"));
    const QString unrun = "The ACL project " + project + " is open read-only: " + why +
                          ". ACL was not started, since it could write nothing there.";
    EXPECT_TRUE(waitFor([&] { return noticesOn(page()).contains(unrun); }))
        << noticesOn(page()).join("|").toStdString();
    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath("started"))) << "ACL was started";
    EXPECT_FALSE(standinRuns());

    // The other write routes: refused before any dialog or ACL, with the reason.
    bool asked = false;
    kto::test::detail::watchModal<QDialog>([](QDialog *dialog) { return !qobject_cast<QMessageBox *>(dialog); },
                                           [&](QDialog *dialog) {
                                               asked = true;
                                               dialog->reject();
                                           },
                                           kto::test::kModalWaitMs);
    ASSERT_TRUE(kto::testing::sidebarEntryMenu(page(), "Month End", "Duplicate"));
    const QString unduplicated =
        "The ACL project " + project + " is open read-only: " + why + ". The script was not duplicated.";
    EXPECT_TRUE(waitFor([&] { return noticesOn(page()).contains(unduplicated); }))
        << noticesOn(page()).join("|").toStdString();
    auto *launch = page()->findChild<QPushButton *>("launchAcl");
    ASSERT_NE(launch, nullptr);
    const int refusedRuns = int(noticesOn(page()).count(unrun));
    launch->click();
    EXPECT_TRUE(waitFor([&] { return noticesOn(page()).count(unrun) > refusedRuns; }))
        << noticesOn(page()).join("|").toStdString();
    EXPECT_FALSE(asked) << "a dialog opened for a refused change";

    // The project-switch questions offer no save into it, and say why: first of the script's edits, then of the
    // flow's.
    QStringList scriptOffered;
    QString scriptQuestion;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        scriptQuestion = box->text();
        for (QAbstractButton *button : box->buttons())
            scriptOffered.append(button->text());
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Cancel")
                return button->click();
    });
    EXPECT_FALSE(AclProjectDialogs::confirmReplacingTasks(page(), controller(), false));
    EXPECT_EQ(scriptOffered.size(), 2) << scriptOffered.join("|").toStdString();
    EXPECT_FALSE(scriptOffered.contains("Save")) << scriptOffered.join("|").toStdString();
    EXPECT_TRUE(scriptQuestion.endsWith("They cannot be saved before loading another ACL project: the open ACL "
                                        "project is read-only (" +
                                        why + ")."))
        << scriptQuestion.toStdString();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
    whenModal<QMessageBox>([&](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Don't Save")
                return button->click();
    });
    EXPECT_TRUE(AclProjectDialogs::confirmReplacingTasks(page(), controller(), false));
    ASSERT_TRUE(waitFor([&] { return QApplication::activeModalWidget() == nullptr; }));
    controller().setViewMode(UiViewMode::viewFlow);
    controller().addTask({.type = "Open Table", .position = {0, 0}, .name = "Claims", .inputData = "Claims"});
    ASSERT_TRUE(controller().hasCanvasTasks() && !controller().flow().saved);
    QStringList offered;
    QString question;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        question = box->text();
        for (QAbstractButton *button : box->buttons())
            offered.append(button->text());
        box->button(QMessageBox::Cancel) ? box->button(QMessageBox::Cancel)->click() : box->buttons().first()->click();
    });
    EXPECT_FALSE(AclProjectDialogs::confirmReplacingTasks(page(), controller(), false));
    EXPECT_EQ(offered.size(), 2) << offered.join("|").toStdString();
    EXPECT_FALSE(offered.join("|").contains("Save")) << offered.join("|").toStdString();
    EXPECT_EQ(question, "Loading a new ACL project will remove all current tasks and connections. The current "
                        "workflow cannot be saved first: the open ACL project is read-only (" +
                            why + ").");
    ASSERT_TRUE(waitFor([&] { return QApplication::activeModalWidget() == nullptr; }));

    EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath("started"))) << "ACL was started";
    for (const QString &notice : noticesOn(page()))
        EXPECT_FALSE(notice.contains("successfully") || notice.contains("Could not") || notice.contains("Failed"))
            << notice.toStdString();
    EXPECT_EQ(kto::testing::readBytes(project), kto::testing::kClaimsProject) << "the project file was written";
}

// Launch ACL opens ACL on the open project and says so.
TEST_F(AclRunLifetimeTest, LaunchAclStartsAclOnTheOpenProjectAndSaysSo) {
    QTemporaryDir elsewhere;
    knobs.set("KTO_STANDIN_ARGS_FILE", elsewhere.filePath("started"));
    startWindow();
    openProject();
    auto *launch = page()->findChild<QPushButton *>("launchAcl");
    ASSERT_NE(launch, nullptr);
    launch->click();
    EXPECT_TRUE(waitFor([&] { return noticesOn(page()).contains("ACL started with the project " + project + "."); }))
        << noticesOn(page()).join("|").toStdString();
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(elsewhere.filePath("started")); }));
    ASSERT_TRUE(waitFor([&] {
        return kto::testing::readBytes(elsewhere.filePath("started")).contains(project.toUtf8());
    })) << kto::testing::readBytes(elsewhere.filePath("started")).toStdString();
}

class DISABLED_AclRunEarlierSession : public AclRunLifetimeTest {};

// Run only as the child of the tests below.
TEST_F(DISABLED_AclRunEarlierSession, LeavesARunGoingAtExit) {
    ASSERT_TRUE(qEnvironmentVariableIsSet(kEarlierFolder));
    startWindow();
    openProject();
    saveFourTaskFlow();
    pressRun();
    ASSERT_TRUE(waitFor([&] { return logText().contains("Status Task001  Complete"); }, 30000));
    QString asked;
    answerAclRunning("Leave ACL Running", &asked);
    window->close();
    ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }));
    window.reset();
    ran = false; // ACL goes on after this process
}

// Run only as the child of the tests below, which kill it while it follows its run.
TEST_F(DISABLED_AclRunEarlierSession, FollowsARunUntilKilled) {
    ASSERT_TRUE(qEnvironmentVariableIsSet(kEarlierFolder));
    startWindow();
    openProject();
    if (qEnvironmentVariableIsSet(kEarlierRunsSavedFlow)) {
        ASSERT_TRUE(doubleClickSidebarEntry(page(), "Claims review"));
        ASSERT_TRUE(waitFor([&] { return controller().workspace().viewMode == UiViewMode::viewFlow; }));
    } else {
        saveFourTaskFlow();
    }
    pressRun();
    ran = false;
    waitFor([] { return false; }, 120000);
    ADD_FAILURE() << "not killed";
}

// Exit with "Leave ACL Running", then a new process of the application: it knows the run still goes,
// follows it to its end, keeps Run disabled and refuses a second run of the project, naming the flow,
// without clearing the status log or marking tasks ACL has not reported. ACL fails after its last status
// line, which only the session that started it could learn: the end is no success, and its exit code is
// not made up.
TEST_F(AclRunLifetimeTest, ARunLeftGoingAtExitIsFollowedByTheNextSession) {
    knobs.set("KTO_STANDIN_STEP_DELAY_MS", "1500");
    knobs.set("KTO_STANDIN_EXIT_CODE", "2");
    knobs.set("KTO_STANDIN_STDERR", "Expression is invalid");
    runEarlierSession();
    ASSERT_FALSE(logText().contains("Status Task004")) << "ACL had ended before the next session";

    startWindow();
    openProject();
    EXPECT_TRUE(standinRuns()) << "the run is followed";
    const QString followed = "ACL is still running the flow \"Claims review\", started in an earlier session of "
                             "Korvel; its tasks show what ACL has reported so far.";
    EXPECT_TRUE(noticesOn(page()).contains(followed)) << noticesOn(page()).join("|").toStdString();
    static const QRegularExpression runningStep("Running Task00[2-4]");
    EXPECT_TRUE(waitFor([&] { return runningStep.match(page()->statusBar()->plainText()).hasMatch(); }))
        << page()->statusBar()->plainText().toStdString();
    ASSERT_TRUE(doubleClickSidebarEntry(page(), "Claims review"));
    ASSERT_TRUE(waitFor([&] { return controller().workspace().viewMode == UiViewMode::viewFlow; }));
    const QStringList ids = flowTaskIds();
    ASSERT_EQ(ids.size(), 4);
    EXPECT_EQ(statuses(ids).first(), S::completed);
    EXPECT_NE(statuses(ids).last(), S::completed) << "not reported yet";
    ASSERT_NE(runPill(), nullptr);
    EXPECT_FALSE(runPill()->isEnabled());

    // The sidebar's Run of the flow: refused, naming the run; the log keeps the run's lines.
    const QByteArray before = logText();
    ASSERT_TRUE(kto::testing::sidebarEntryMenu(page(), "Claims review", "Run"));
    const QString refused = "ACL is still running the flow \"Claims review\" of this project. Wait for it to finish "
                            "before starting another run.";
    EXPECT_TRUE(waitFor([&] { return noticesOn(page()).contains(refused); }))
        << noticesOn(page()).join("|").toStdString();
    EXPECT_TRUE(logText().startsWith(before)) << "the log was cleared under the run";

    ASSERT_TRUE(waitFor([&] { return !standinRuns(); }, 30000));
    EXPECT_TRUE(waitFor([&] { return !page()->statusBar()->plainText().contains("Running"); }));
    EXPECT_EQ(statuses(ids), (QList<S>{S::completed, S::completed, S::completed, S::completed}));
    const QString ended = "Error executing ACL script: Expression is invalid. Every step had reported complete "
                          "before ACL ended with this error. ACL was started in an earlier session of Korvel, so its "
                          "exit code is not known here; ACL's own log \"Audit.LOG\" in the project folder shows any "
                          "error it met.";
    EXPECT_TRUE(waitFor([&] { return noticesOn(page()).contains(ended); }))
        << noticesOn(page()).join("|").toStdString();
    EXPECT_TRUE(noticeIsRed(page(), ended));
    EXPECT_FALSE(noticesOn(page()).join("|").contains("successfully"));
    EXPECT_FALSE(noticesOn(page()).contains(followed));
    EXPECT_TRUE(runPill()->isEnabled());
    EXPECT_EQ(logText().count("KTO run of flow:"), 1) << "one run wrote the log";
    EXPECT_FALSE(AclRunRecord::load(project)) << "a run seen to its end is not followed again";
}

// The run left going ends before the next session opens the project, its window having exited with
// "Leave ACL Running" or been killed: it is said to have ended, with what ACL wrote to its error output in
// red (kept until told), its flow shows the states its log holds, and Run is free.
struct RunEnd {
    const char *name;
    bool killed;
    const char *failAt, *exitCode, *standardError;
    const char *said;
    QList<S> states;
    bool red;
};

void PrintTo(const RunEnd &end, std::ostream *os) { *os << (end.killed ? "killed, " : "exited, ") << end.name; }

const char *const kUnknownExitCode = "ACL was started in an earlier session of Korvel, so its exit code is not known "
                                     "here; ACL's own log \"Audit.LOG\" in the project folder shows any error it met.";

QList<RunEnd> runEnds() {
    const QString unknown = kUnknownExitCode;
    static const QByteArray clean = ("The last ACL run of \"Claims review\" has ended; every task reported complete "
                                     "(KTO_Status.log). " +
                                     unknown)
                                        .toUtf8(),
                            failedStep = ("The last ACL run of \"Claims review\" has ended; it reported complete: "
                                          "Task001, Task002; never reported: Task003, Task004 (KTO_Status.log). " +
                                          unknown)
                                             .toUtf8(),
                            error = ("The last ACL run of \"Claims review\" has ended with an error: Error: EXPORT "
                                     "failed - disk full. Every task had reported complete before ACL wrote it "
                                     "(KTO_Status.log). " +
                                     unknown)
                                        .toUtf8(),
                            failedWithError =
                                ("The last ACL run of \"Claims review\" has ended with an error: Error: Expression "
                                 "is invalid. It reported complete: Task001, Task002; never reported: Task003, "
                                 "Task004 (KTO_Status.log). " +
                                 unknown)
                                    .toUtf8();
    const QList<S> done{S::completed, S::completed, S::completed, S::completed};
    const QList<S> stopped{S::completed, S::completed, S::notProcessed, S::notProcessed};
    const QList<S> failedThird{S::completed, S::completed, S::failed, S::notProcessed};
    QList<RunEnd> ends;
    for (const bool killed : {false, true}) {
        ends.append({"Exit0", killed, "", "", "", clean.constData(), done, false});
        ends.append({"FailedStep", killed, "Task003", "", "", failedStep.constData(), stopped, false});
        ends.append(
            {"Exit3WithError", killed, "", "3", "Error: EXPORT failed - disk full", error.constData(), done, true});
        ends.append({"FailedStepWithError", killed, "Task003", "", "Error: Expression is invalid",
                     failedWithError.constData(), failedThird, true});
    }
    return ends;
}

class AclRunEndedTest : public AclRunLifetimeTest, public ::testing::WithParamInterface<RunEnd> {};

TEST_P(AclRunEndedTest, ARunLeftGoingThatEndedIsSaidToHaveEnded) {
    const RunEnd &end = GetParam();
    knobs.set("KTO_STANDIN_STEP_DELAY_MS", "800");
    if (*end.failAt)
        knobs.set("KTO_STANDIN_FAIL_AT", end.failAt);
    if (*end.exitCode)
        knobs.set("KTO_STANDIN_EXIT_CODE", end.exitCode);
    if (*end.standardError)
        knobs.set("KTO_STANDIN_STDERR", end.standardError);
    ASSERT_NO_FATAL_FAILURE(runEarlierSession(end.killed));
    ASSERT_TRUE(waitFor([&] { return recordedRunEnded(); }, 30000));
    const QString output = QFileInfo(AclRunRecord::load(project)->outputBase).absolutePath();
    ASSERT_TRUE(QFileInfo(output).isDir()) << "ACL's output is kept until a session has told it";

    startWindow();
    openProject();
    EXPECT_FALSE(standinRuns());
    EXPECT_TRUE(noticesOn(page()).contains(end.said)) << noticesOn(page()).join("|").toStdString();
    EXPECT_EQ(noticeIsRed(page(), end.said), end.red);
    ASSERT_TRUE(doubleClickSidebarEntry(page(), "Claims review"));
    ASSERT_TRUE(waitFor([&] { return controller().workspace().viewMode == UiViewMode::viewFlow; }));
    EXPECT_EQ(statuses(flowTaskIds()), end.states);
    ASSERT_NE(runPill(), nullptr);
    EXPECT_TRUE(runPill()->isEnabled());
    EXPECT_FALSE(AclRunRecord::load(project));
    EXPECT_FALSE(QFileInfo::exists(output)) << "told once: the output goes";
}

INSTANTIATE_TEST_SUITE_P(Ends, AclRunEndedTest, ::testing::ValuesIn(runEnds()), [](const auto &info) {
    return std::string(info.param.killed ? "Killed" : "Exited") + info.param.name;
});

} // namespace
