// The ACL mode as a user reaches it: from the welcome screen and the App Settings page into a new or
// existing project, the builder's File menu to other projects, and a run in the stand-in for the ACL
// program whose end the window tells once and truthfully.

#include "../shell/modal_helper.h"
#include "acl/acl_flow_dialogs.h"
#include "acl/acl_log_viewer.h"
#include "acl/acl_project_info.h"
#include "acl/acl_project_dialogs.h"
#include "acl/acl_project_parser.h"
#include "acl/acl_run_record.h"
#include "acl/acl_script_editor.h"
#include "acl/acl_script_launcher.h"
#include "acl/acl_settings_page.h"
#include "builder/builder_page.h"
#include "builder/flow_name_dialog.h"
#include "builder/menu_bar_widget.h"
#include "builder/status_bar_widget.h"
#include "core/acl/acl_standin_support.h"
#include "pointer_gestures.h"
#include "platform/user_folders.h"
#include "project/duckdb_manager.h"
#include "shell/duckdb_project_file_service.h"
#include "shell/main_window.h"
#include "shell/recent_list_storage.h"
#include "shell/settings_page.h"
#include "shell/welcome_screen.h"
#include "support/temp_app_support.h"
#include "tour/animated_drag_prompt.h"
#include "viewer/table_viewer_dialogs.h"
#include "wizards/import_wizard_common.h"
#include "wizards/print_report/report_reader_screen.h"
#include "importers/print_report/report_reader_controller.h"
#include "viewer/unified_table_viewer.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QRegularExpression>
#include <QProcess>
#include <QThread>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTextCursor>
#include <QThread>
#include <QTimer>

using namespace kto;
using kto::testing::clickAt;
using kto::testing::clickMenuEntry;
using test::waitFor;
using test::whenModal;
using test::whenModalNamed;

namespace {

QStringList noticesOn(QWidget *widget) {
    QStringList texts;
    for (QLabel *label : widget->window()->findChildren<QLabel *>("kto_notice"))
        if (!label->isHidden())
            texts << label->text();
    return texts;
}

// The notice showing `text`, if one does.
QLabel *noticeShowing(QWidget *widget, const QString &text) {
    for (QLabel *label : widget->window()->findChildren<QLabel *>("kto_notice"))
        if (!label->isHidden() && label->text() == text)
            return label;
    return nullptr;
}

void typeText(QWidget *widget, const QString &text) {
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

void pause(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

void click(QWidget *widget) {
    const QPointF at = widget->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, {}, {});
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

QStringList entriesOf(QMenu *menu) {
    QStringList labels;
    for (QAction *action : menu->actions())
        if (!action->isSeparator())
            labels << action->text();
    return labels;
}

// Answers the next save or open dialog with the file `chosen`.
void answerFileDialog(const QString &chosen, const QString &expectedTitle) {
    whenModal<QFileDialog>([=](QFileDialog *dialog) {
        EXPECT_EQ(dialog->windowTitle(), expectedTitle);
        dialog->setDirectory(QFileInfo(chosen).absolutePath());
        if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
            name->setText(QFileInfo(chosen).fileName());
        else
            dialog->selectFile(chosen);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Closes the next "ACL Project Info" dialog, keeping the texts it showed.
void answerProjectInfo(QStringList *texts) {
    whenModalNamed<QDialog>(QStringLiteral("aclProjectInfoDialog"), [texts](QDialog *dialog) {
        EXPECT_EQ(dialog->windowTitle(), "ACL Project Info");
        for (QLabel *label : dialog->findChildren<QLabel *>())
            *texts << label->text();
        dialog->accept();
    });
}

class AclWelcomeTest : public test::TempAppSupport {
protected:
    QTemporaryDir documents, projects;
    DuckDbManager manager;
    std::shared_ptr<DuckDbProjectFileService> service = std::make_shared<DuckDbProjectFileService>(manager);

    std::unique_ptr<MainWindow> start() {
        auto window = std::make_unique<MainWindow>(StartupOptions{}, service,
                                                   RecentListStorage(supportDir.path(), documents.path()));
        window->show();
        EXPECT_TRUE(waitFor([&] { return window->welcomeScreen() && window->welcomeScreen()->isVisible(); }));
        return window;
    }
    static WelcomeActionTile *tile(MainWindow &w, const QString &title) {
        return w.welcomeScreen()->findChild<WelcomeActionTile *>(title);
    }
    static void enableAcl() {
        ASSERT_TRUE(AppSettings::update([](AppSettings &s) { s.aclRaruzazizEnabled = true; }));
    }
};

// The welcome screen creates a new ACL project; the builder opens on it, tells what it holds and keeps
// it in the recent list.
TEST_F(AclWelcomeTest, CreateAclCompatibleProjectFromTheWelcomeScreenOpensItInTheBuilder) {
    enableAcl();
    auto w = start();
    WelcomeActionTile *create = tile(*w, "Create ACL-Compatible Project");
    ASSERT_NE(create, nullptr);
    ASSERT_TRUE(create->isVisibleTo(w->welcomeScreen()));
    const QString path = projects.filePath("Audit.ACL");
    answerFileDialog(projects.filePath("Audit"), "Create New ACL Project");
    QStringList info;
    answerProjectInfo(&info);
    click(create);
    ASSERT_TRUE(waitFor([&] { return w->builderPage() && w->builderPage()->isVisible(); }));
    EXPECT_EQ(w->selectedMode(), AppMode::ACL_Raruzaziz);
    EXPECT_EQ(w->builderPage()->controller().session().aclProjectPath, path);
    // The header, then the stub batch the builder puts into every project it opens.
    EXPECT_TRUE(kto::testing::readBytes(path).startsWith("@ACL1800\n")) << kto::testing::readBytes(path).toStdString();
    ASSERT_TRUE(waitFor([&] { return noticesOn(w.get()).contains("ACL project loaded: Audit"); }))
        << noticesOn(w.get()).join("|").toStdString();
    EXPECT_TRUE(info.contains("Audit.ACL")) << info.join("|").toStdString(); // as on disk
    const QList<Json> recent =
        RecentProjectsManager::acl(RecentListStorage(supportDir.path(), documents.path())).getRecentProjects();
    ASSERT_EQ(recent.size(), 1);
    EXPECT_EQ(jsonString(recent.first(), "path"), path);
}

// ACL compatibility is switched on from the welcome screen's App Settings, and the ACL choices appear.
TEST_F(AclWelcomeTest, AppSettingsLeadToTheAclSettingsThatShowTheAclChoices) {
    auto w = start();
    ASSERT_FALSE(tile(*w, "Open Existing ACL Project")->isVisibleTo(w->welcomeScreen()));
    w->welcomeScreen()->findChild<QPushButton *>("App Settings")->click();
    ASSERT_TRUE(waitFor([&] { return w->settingsPage() && w->settingsPage()->isVisible(); }));
    auto *open = w->settingsPage()->findChild<QPushButton *>("openAclSettings");
    ASSERT_NE(open, nullptr);
    whenModal<QDialog>([](QDialog *dialog) {
        auto *page = dialog->findChild<AclSettingsPage *>();
        ASSERT_NE(page, nullptr);
        page->detect = [] { return std::optional<QString>(); };
        page->findChild<QCheckBox *>("aclEnabled")->click(); // stored at once
        dialog->reject();
    });
    click(open);
    EXPECT_TRUE(AppSettings::load().aclRaruzazizEnabled);
    w->settingsPage()->findChild<QAbstractButton *>("settingsBack")->click();
    ASSERT_TRUE(waitFor([&] { return w->welcomeScreen() && w->welcomeScreen()->isVisible(); }));
    EXPECT_TRUE(tile(*w, "Open Existing ACL Project")->isVisibleTo(w->welcomeScreen()));
    EXPECT_TRUE(tile(*w, "Create ACL-Compatible Project")->isVisibleTo(w->welcomeScreen()));
}

// A recent ACL project opened from the welcome screen shows its summary and the loaded notice.
TEST_F(AclWelcomeTest, ARecentAclProjectOpensWithItsSummary) {
    enableAcl();
    const QString path = projects.filePath("Vendors.ACL");
    kto::testing::writeBytes(path, kto::testing::kClaimsProject);
    RecentProjectsManager::acl(RecentListStorage(supportDir.path(), documents.path()))
        .addRecentProject(path, "Vendors");
    auto w = start();
    QList<QList<WelcomeRecentProjectRow *>> columns = w->welcomeScreen()->recentColumns();
    ASSERT_FALSE(columns.isEmpty());
    ASSERT_FALSE(columns.first().isEmpty());
    QStringList row; // the file named as it is on disk
    for (QLabel *label : columns.first().first()->findChildren<QLabel *>())
        row << QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    EXPECT_TRUE(row.contains("Vendors.ACL")) << row.join("|").toStdString();
    QStringList info;
    answerProjectInfo(&info);
    click(columns.first().first());
    ASSERT_TRUE(waitFor([&] { return noticesOn(w.get()).contains("ACL project loaded: Vendors"); }));
    EXPECT_EQ(info.value(info.indexOf("Tables") - 1), "1") << info.join("|").toStdString();
    EXPECT_TRUE(info.contains("Vendors.ACL")) << info.join("|").toStdString();
}

// An ACL project named on the command line opens as one, as File > Select ACL Project opens it, where it was
// read as a flow document and refused with a parse error.
TEST_F(AclWelcomeTest, AnAclProjectNamedOnTheCommandLineOpensAsAnAclProject) {
    enableAcl();
    const QString path = projects.filePath("Audit.ACL");
    kto::testing::writeBytes(path, kto::testing::kClaimsProject);
    QStringList info;
    answerProjectInfo(&info);
    auto w = std::make_unique<MainWindow>(StartupOptions::forPath(path), service,
                                          RecentListStorage(supportDir.path(), documents.path()));
    w->show();
    ASSERT_TRUE(waitFor([&] { return w->builderPage() && w->builderPage()->isVisible(); }));
    EXPECT_EQ(w->selectedMode(), AppMode::ACL_Raruzaziz);
    EXPECT_EQ(w->builderPage()->controller().session().aclProjectPath, path);
    ASSERT_TRUE(waitFor([&] { return noticesOn(w.get()).contains("ACL project loaded: Audit"); }))
        << noticesOn(w.get()).join("|").toStdString();
    for (const QString &notice : noticesOn(w.get()))
        EXPECT_FALSE(notice.contains("Error loading")) << notice.toStdString();
    EXPECT_TRUE(info.contains("Audit.ACL")) << info.join("|").toStdString();
}

using S = TaskStatus;

class AclBuilderReachTest : public kto::testing::AclProjectFixture {
protected:
    QTemporaryDir support;
    DuckDbManager manager;
    std::shared_ptr<DuckDbProjectFileService> service = std::make_shared<DuckDbProjectFileService>(manager);
    std::unique_ptr<BuilderPage> page;
    kto::testing::StandinKnobs knobs;

    void SetUp() override {
        AclProjectFixture::SetUp();
        UserFolders::setAppSupportOverride(support.path());
        AclScriptLauncher::setProcessProbe([] { return std::nullopt; });
        writeProject(kto::testing::kClaimsProject);
    }
    void TearDown() override {
        page.reset();
        AclScriptLauncher::setProcessProbe({});
        UserFolders::setAppSupportOverride({});
    }
    void openPage(bool withStandin = true) {
        AppSettings settings;
        if (withStandin)
            settings.aclExecutablePath = kto::testing::installAclStandin(dir.path());
        page = std::make_unique<BuilderPage>(AppMode::ACL_Raruzaziz, manager, service, settings);
        page->resize(1200, 700);
        page->show();
        page->setAclProject(project, "Audit");
        page->controller().setAclPollInterval(std::chrono::milliseconds(20));
    }
    void newFlow(const QString &name = "Claims review") {
        whenModal<FlowNameDialog>([name](FlowNameDialog *d) {
            d->field()->setText(name);
            d->findChild<QPushButton *>("acceptButton")->click();
        });
        page->runCommand(FrameCommand::newVisualFlow);
    }
    QStringList buildFlow() {
        BuilderController &c = page->controller();
        const QString a =
            c.addTask({.type = "Open Table", .position = {40, 0}, .name = "Task001", .inputData = "Claims"});
        const QString b =
            c.addTask({.type = "Extract Data", .position = {40, 100}, .name = "Task002", .inputData = "Amount,Vendor"});
        const QString d =
            c.addTask({.type = "Summarize", .position = {40, 200}, .name = "Task003", .inputData = "Vendor|Amount||1"});
        c.connectTasks(a, b);
        c.connectTasks(b, d);
        return {a, b, d};
    }
    // The flow above with a fourth task behind the third.
    QStringList buildFourTaskFlow() {
        QStringList ids = buildFlow();
        ids << page->controller().addTask(
            {.type = "Extract Data", .position = {40, 300}, .name = "Task004", .inputData = "Vendor"});
        page->controller().connectTasks(ids.at(2), ids.at(3));
        return ids;
    }
    QList<S> statuses(const QStringList &ids) const {
        QList<S> list;
        for (const QString &id : ids)
            list.append(page->controller().flow().task(id)->status);
        return list;
    }
    bool runEnded() {
        return waitFor([&] {
            return !page->controller().runState().isFlowRunning() && !page->controller().isFileMonitoringActive();
        });
    }
    QMenu *fileMenu() const { return page->menuBar()->menu("File"); }
    // Opens the project's script in the editor and types `typed` at its end, as a user does; none
    // when the editor did not show it with unsaved changes.
    AclScriptEditorInline *editScript(const QString &name, const QString &typed) {
        page->controller().showAclScriptEditor(name);
        auto *editor = page->findChild<AclScriptEditorInline *>();
        auto *text = editor ? editor->findChild<QPlainTextEdit *>() : nullptr;
        if (!text || !waitFor([&] { return text->isEnabled() && !text->toPlainText().isEmpty(); }))
            return nullptr;
        text->setFocus();
        text->moveCursor(QTextCursor::End);
        typeText(text, typed);
        return editor->hasChanges() ? editor : nullptr;
    }
    // Saves the flow into the project, taking the name the prompt proposes.
    bool saveFlow() {
        whenModal<FlowNameDialog>([](FlowNameDialog *d) { d->findChild<QPushButton *>("acceptButton")->click(); });
        return page->controller().saveFlow();
    }
    // The Save button of the canvas's toolbar.
    bool pressSave() {
        for (auto *button : page->menuBar()->findChildren<QAbstractButton *>())
            if (button->objectName() == "quick_Save" || button->objectName() == "quick_Save (unsaved") {
                button->click();
                return true;
            }
        return false;
    }
    // The run button of the canvas's toolbar.
    void pressRun() {
        QAbstractButton *run = page->menuBar()->findChild<QAbstractButton *>("pill_Run");
        if (!run)
            return page->runCommand(FrameCommand::runCode);
        run->click();
    }
};

// File offers the project file picker and the recent projects with their entries; File > New makes a
// new project and the page moves onto it.
TEST_F(AclBuilderReachTest, TheFileMenuReachesOtherProjectsAndMakesNewOnes) {
    const QString other = dir.filePath("Vendors.ACL");
    kto::testing::writeBytes(other, "@ACL1800\n");
    RecentProjectsManager::acl().addRecentProject(other, "Vendors");
    openPage();
    EXPECT_TRUE(entriesOf(fileMenu()).contains("Select ACL Project")) << entriesOf(fileMenu()).join("|").toStdString();

    // Recent Projects lists the entry, and choosing it opens that project.
    QStringList recentRows;
    QStringList info;
    auto *watch = new QTimer(page.get());
    QObject::connect(watch, &QTimer::timeout, [&, watch] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible() || menu->objectName() != "recentAclProjectsMenu")
            return;
        watch->stop();
        for (QAction *action : menu->actions())
            if (!action->isSeparator() && action->isEnabled())
                recentRows << action->text();
        for (QAction *action : menu->actions())
            if (action->text() == "Vendors") {
                // The row is on screen, tall enough for its two lines, and a click on it opens the project.
                EXPECT_GE(menu->actionGeometry(action).height(), 40);
                EXPECT_GE(menu->actionGeometry(action).width(), 200);
                clickAt(menu, menu->actionGeometry(action).center());
            }
    });
    watch->start(10);
    answerProjectInfo(&info);
    clickMenuEntry(fileMenu(), "Recent Projects");
    ASSERT_TRUE(waitFor([&] { return page->controller().session().aclProjectPath == other; }))
        << recentRows.join("|").toStdString();
    EXPECT_EQ(recentRows, (QStringList{"Vendors", "Clear Recent Projects"}));
    EXPECT_TRUE(waitFor([&] { return noticesOn(page.get()).contains("ACL project loaded: Vendors"); }));
    // The summary is there again whenever asked for.
    QStringList again;
    answerProjectInfo(&again);
    clickMenuEntry(fileMenu(), "ACL Project Info");
    EXPECT_TRUE(waitFor([&] { return again.contains("Vendors.ACL"); })) << again.join("|").toStdString();

    // File > New > New ACL Project.
    QMenu *newMenu = nullptr;
    for (QAction *action : fileMenu()->actions())
        if (action->text() == "New")
            newMenu = action->menu();
    ASSERT_NE(newMenu, nullptr);
    answerFileDialog(dir.filePath("Fresh"), "Create New ACL Project");
    answerProjectInfo(&info);
    clickMenuEntry(newMenu, "New ACL Project");
    ASSERT_TRUE(waitFor([&] { return page->controller().session().aclProjectPath == dir.filePath("Fresh.ACL"); }));
    EXPECT_TRUE(kto::testing::readBytes(dir.filePath("Fresh.ACL")).startsWith("@ACL1800\n"));
    EXPECT_EQ(page->controller().session().projectName, "Fresh");
}

// "Save & Load" whose save does not happen keeps the flow on the canvas with its undo.
TEST_F(AclBuilderReachTest, SaveAndLoadThatCouldNotSaveKeepsTheFlow) {
    const QString other = dir.filePath("Vendors.ACL");
    kto::testing::writeBytes(other, "@ACL1800\n");
    openPage();
    page->controller().addTask({.type = "Open Table", .position = {40, 0}, .name = "Task001", .inputData = "Claims"});
    ASSERT_TRUE(page->controller().hasCanvasTasks()); // a canvas flow without a name yet
    whenModal<QMessageBox>([](QMessageBox *box) {
        EXPECT_EQ(box->windowTitle(), "Load New ACL Project?");
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Save && Load")
                button->click();
    });
    whenModal<FlowNameDialog>([](FlowNameDialog *d) { d->reject(); }); // the name prompt cancelled
    clickMenuEntry(fileMenu(), "Select ACL Project");
    ASSERT_TRUE(waitFor([&] {
        return noticesOn(page.get()).contains("The flow was not saved, so the other ACL project was not loaded.");
    })) << noticesOn(page.get()).join("|").toStdString();
    EXPECT_EQ(page->controller().session().aclProjectPath, project);
    EXPECT_EQ(page->controller().flow().tasks.size(), 1);
}

// Another project opened while ACL still runs the old one, left running: nothing of the old run touches
// the new project, and the page starts the new project without the old flow's file or live view.
TEST_F(AclBuilderReachTest, OpeningAnotherProjectDuringARunLeavesTheNewProjectAlone) {
    const QString other = dir.filePath("Vendors.ACL");
    // A flow-script batch in the new project that a tidy-up of the wrong file would remove.
    const QByteArray otherText = "@ACL1800\n^BATCH    KTO_FlowScript\nOPEN Claims\n";
    kto::testing::writeBytes(other, otherText);
    openPage();
    newFlow();
    buildFlow();
    page->controller().toggleLiveDataView();
    ASSERT_TRUE(page->controller().flow().liveDataView.enabled());
    knobs.set("KTO_STANDIN_STEP_DELAY_MS", "300");
    pressRun();
    ASSERT_TRUE(page->controller().isAclRunInProgress());
    whenModal<QMessageBox>([](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Discard")
                button->click();
    });
    whenModalNamed<QMessageBox>(QStringLiteral("aclRunningCloseQuestion"), [](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Leave ACL Running")
                button->click();
    });
    QStringList info;
    answerProjectInfo(&info);
    AclProjectDialogs::openRecentProject(page.get(), page->controller(), other);
    ASSERT_EQ(page->controller().session().aclProjectPath, other);
    EXPECT_FALSE(page->controller().flow().workflowPath.has_value());
    EXPECT_FALSE(page->controller().flow().liveDataView.enabled());
    EXPECT_FALSE(page->controller().isAclRunInProgress()) << "the new project runs nothing";
    ASSERT_TRUE(waitFor(
        [&] {
            const std::optional<AclRunRecord> run = AclRunRecord::load(project);
            return run && !run->processRunning();
        },
        20000));
    EXPECT_TRUE(kto::testing::readBytes(other).contains("^BATCH    KTO_FlowScript\nOPEN Claims\n"))
        << kto::testing::readBytes(other).toStdString();
    EXPECT_FALSE(QString::fromUtf8(projectText()).contains("^BATCH    KTO_FlowScript")) << "the old one is tidied";
}

// The backup holds the project as it was before the last change: opening the project again rewrites
// nothing, a save keeps the file before it, and a backup that cannot be written refuses the save and says why.
TEST_F(AclBuilderReachTest, TheBackupKeepsTheFileBeforeEachChange) {
    const QString backup = project + ".bak";
    const QByteArray original = projectText();
    openPage();
    EXPECT_EQ(kto::testing::readBytes(backup), original) << "the stub went in";
    const QByteArray opened = projectText();
    page.reset();
    openPage(); // a second open: the stub is in place already
    EXPECT_EQ(projectText(), opened);
    EXPECT_EQ(kto::testing::readBytes(backup), original) << "the colleague's file is kept";

    newFlow();
    buildFlow();
    whenModal<FlowNameDialog>([](FlowNameDialog *d) { d->findChild<QPushButton *>("acceptButton")->click(); });
    ASSERT_TRUE(pressSave());
    ASSERT_TRUE(
        waitFor([&] { return noticesOn(page.get()).contains("Workflow \"Claims review\" saved to ACL project"); }));
    EXPECT_TRUE(projectText().contains("^FLOW     Claims review"));
    EXPECT_EQ(kto::testing::readBytes(backup), opened) << "the file before the save, not the saved one";

    // A backup that cannot be written: the save is refused and the notice says why.
    ASSERT_TRUE(QFile::remove(backup));
    ASSERT_TRUE(QDir(dir.path()).mkdir("Audit.ACL.bak"));
    const QByteArray saved = projectText();
    page->controller().addTask(
        {.type = "Extract Data", .position = {40, 300}, .name = "Task004", .inputData = "Vendor"});
    ASSERT_TRUE(pressSave());
    ASSERT_TRUE(waitFor([&] { return noticesOn(page.get()).size() > 1; }));
    EXPECT_FALSE(page->controller().flow().saved);
    EXPECT_EQ(projectText(), saved);
    bool told = false;
    for (const QString &notice : noticesOn(page.get()))
        told = told ||
               notice.startsWith("Error saving workflow to ACL file: could not keep the previous file as " + backup);
    EXPECT_TRUE(told) << noticesOn(page.get()).join("|").toStdString();
}

// A flow saved again keeps the date it was created: after an edit and two saves in a row the file is
// written once, and the backup keeps the version before the edit. (Save is clicked: what Ctrl+S reaches
// depends on the focus, which is not what this checks.)
TEST_F(AclBuilderReachTest, ASaveWithNoChangeKeepsTheFileAndItsBackup) {
    const QString backup = project + ".bak";
    const auto createdDate = [&] {
        const Json flow =
            AclProjectParser::decodeFlowJsonString(AclProjectParser::getFlowJson(project, "Claims review").value());
        return flow.value("createdDate", std::string());
    };
    openPage();
    newFlow();
    buildFlow();
    whenModal<FlowNameDialog>([](FlowNameDialog *d) { d->findChild<QPushButton *>("acceptButton")->click(); });
    ASSERT_TRUE(pressSave());
    ASSERT_TRUE(waitFor([&] { return AclProjectParser::getFlowNames(project).contains("Claims review"); }));
    const std::string created = createdDate();
    ASSERT_FALSE(created.empty());
    page.reset();

    QThread::msleep(20); // a date stamped at the save would differ from the first
    openPage();
    ASSERT_TRUE(kto::testing::doubleClickSidebarEntry(page.get(), "Claims review"));
    ASSERT_TRUE(waitFor([&] { return page->controller().workspace().viewMode == UiViewMode::viewFlow; }));
    const QByteArray beforeEdit = projectText();
    page->controller().addTask(
        {.type = "Extract Data", .position = {40, 300}, .name = "Task004", .inputData = "Vendor"});
    ASSERT_TRUE(pressSave());
    ASSERT_TRUE(waitFor([&] { return page->controller().flow().saved; }));
    const QByteArray edited = projectText();
    ASSERT_NE(edited, beforeEdit);
    EXPECT_EQ(createdDate(), created);
    EXPECT_EQ(kto::testing::readBytes(backup), beforeEdit);

    QThread::msleep(20);
    ASSERT_TRUE(pressSave());
    EXPECT_TRUE(waitFor([&] {
        return noticesOn(page.get()).contains("Workflow \"Claims review\" has no changes to save: nothing was changed");
    })) << noticesOn(page.get()).join("|").toStdString();
    EXPECT_EQ(projectText(), edited) << "nothing changed, nothing written";
    EXPECT_EQ(kto::testing::readBytes(backup), beforeEdit) << "the version before the edit is kept";
}

// A table with unreadable values: the viewer says how many the whole table holds, once, whatever page
// is shown, where the console counted each page on its own.
TEST_F(AclBuilderReachTest, TheViewerSaysOnceHowManyValuesOfTheTableCouldNotBeRead) {
    kto::testing::writeItemsTable(dir, 400);
    QByteArray data = kto::testing::readBytes(dir.filePath("Items.fil"));
    for (const int record : {2, 5, 160, 161, 390})
        data.replace(record * 20 + 4, 8, "AB?CD?EF");
    kto::testing::writeBytes(dir.filePath("Items.fil"), data);
    openPage();
    ASSERT_TRUE(kto::testing::doubleClickSidebarEntry(page.get(), "Items"));
    UnifiedTableViewer *viewer = nullptr;
    ASSERT_TRUE(waitFor([&] { return (viewer = page->findChild<UnifiedTableViewer *>()) != nullptr; }));
    auto *note = viewer->findChild<QLabel *>("aclUnreadableNote");
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(waitFor([&] { return note->isVisible(); }, 10000));
    const QString said = note->text();
    EXPECT_TRUE(said.startsWith("5 values of this table could not be read and are shown empty (first: record 3, "
                                "field AMOUNT"))
        << said.toStdString();
    // Further pages read as the user scrolls leave the count as it is.
    viewer->showRowAt(380);
    ASSERT_TRUE(waitFor([&] { return viewer->findChild<QTableView *>()->model()->index(0, 1).data().isValid(); }));
    pause(200);
    EXPECT_EQ(note->text(), said);
    int shown = 0;
    for (QLabel *label : page->findChildren<QLabel *>())
        shown += label->isVisible() && label->text().contains("could not be read");
    EXPECT_EQ(shown, 1);
}

// Date fields the viewer shows as text: a date in the form the layout names reads, a date of zeros is
// empty, and one that reads in no form is shown as written, counted as not read as a date.
TEST_F(AclBuilderReachTest, TheViewerShowsADateThatDoesNotReadAsWritten) {
    writeProject("@ACL1800\n^LAYOUT   Dated   20 D.T,\nCODE ASCII 1 2\nPAID DATE 3 10 PICTURE \"DD/MM/YYYY\"\n"
                 "DUE DATE 13 8\n^FORMAT Dated Dated \"\" \"Dated.fil\" 0 ASCII\n");
    kto::testing::writeBytes(dir.filePath("Dated.fil"), "A131/12/202400000000A2xx/yy/zzzz20241301");
    openPage(false);
    ASSERT_TRUE(kto::testing::doubleClickSidebarEntry(page.get(), "Dated"));
    UnifiedTableViewer *viewer = nullptr;
    ASSERT_TRUE(waitFor([&] { return (viewer = page->findChild<UnifiedTableViewer *>()) != nullptr; }));
    auto *note = viewer->findChild<QLabel *>("aclUnreadableNote");
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(waitFor([&] { return note->isVisible(); }, 10000));
    EXPECT_EQ(note->text(), "2 values of this table could not be read as dates and are shown as written (first: "
                            "record 2, field PAID: 'xx/yy/zzzz' is not a date).");
    const QAbstractItemModel *model = viewer->findChild<QTableView *>()->model();
    ASSERT_TRUE(waitFor([&] { return model->rowCount() == 2 && model->index(1, 1).data().isValid(); }));
    QStringList cells;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < model->columnCount(); ++column) {
            const QString header = model->headerData(column, Qt::Horizontal).toString().section('\n', 0, 0);
            if (header == "PAID" || header == "DUE")
                cells << header + "=" + model->index(row, column).data().toString();
        }
    EXPECT_EQ(cells.join("|"), "PAID=31/12/2024|DUE=|PAID=xx/yy/zzzz|DUE=20241301");
}

// The print report reader stays open while ACL imports the report: a run whose table never came keeps it
// open with the reason and the user's fields and filters; a done import closes it with the table listed.
// It counts the file's lines as the file has them, and while ACL imports its button says it only tells why
// the screen waits.
TEST_F(AclBuilderReachTest, ThePrintReportReaderWaitsForACLsImport) {
    const QString report = kto::testing::writeBytes(dir.filePath("stock.txt"), "Stock list\n  10001  Widget   12.50\n"
                                                                               "  10002  Bolt      0.75\n");
    openPage();
    const struct {
        const char *skipImport;
        QString notice;
        bool closes;
    } cases[] = {
        {"1", "Import failed: ACL did not create the table \"stock\": the project has no such table after the import.",
         false},
        {"0", "Print report imported successfully. Sidebar refreshed.", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.skipImport);
        kto::testing::StandinKnobs caseKnobs;
        caseKnobs.set("KTO_STANDIN_SKIP_IMPORT", c.skipImport);
        bool checked = false;
        whenModal<ReportReaderScreen>([&](ReportReaderScreen *screen) {
            ASSERT_TRUE(waitFor([&] { return !screen->busy() && !screen->controller().lines().isEmpty(); }));
            EXPECT_TRUE(noticesOn(screen).contains("Loaded 3 lines from file"))
                << noticesOn(screen).join("|").toStdString();
            screen->controller().addFilter({LineType::data, 2, "1000", MatchType::exact});
            screen->controller().createField("Item", 2, 7, LineType::data, "Number");
            screen->footer()->primaryButton()->click();
            EXPECT_TRUE(screen->isVisible()) << "open while ACL runs";
            EXPECT_TRUE(screen->busy());
            QPushButton *cancel = screen->footer()->cancelButton();
            EXPECT_TRUE(cancel->isVisible());
            EXPECT_EQ(cancel->text(), "Why can't I cancel?");
            cancel->click();
            EXPECT_TRUE(noticesOn(screen).contains(
                "ACL is still importing the report; this screen closes when it has finished."));
            ASSERT_TRUE(waitFor([&] { return !screen->busy() || !screen->isVisible(); }, 20000));
            checked = true;
            if (c.closes)
                return;
            EXPECT_TRUE(screen->isVisible());
            bool told = false;
            for (QLabel *label : screen->findChildren<QLabel *>("kto_notice"))
                told = told || label->text() == c.notice;
            EXPECT_TRUE(told) << "the reason, on the reader";
            EXPECT_EQ(screen->controller().fields().size(), 1);
            EXPECT_EQ(screen->controller().filters().size(), 1);
            screen->footer()->closeButton()->click();
        });
        page->dispatchAddTableChoice("print_report", report, std::nullopt);
        EXPECT_TRUE(checked);
        EXPECT_FALSE(page->controller().isAclRunInProgress());
        EXPECT_EQ(page->controller().session().aclTableNames.contains("stock"), c.closes);
        if (c.closes)
            EXPECT_TRUE(noticesOn(page.get()).contains(c.notice)) << noticesOn(page.get()).join("|").toStdString();
    }
}

// Run in the script editor runs what the editor shows: the edits are written first.
TEST_F(AclBuilderReachTest, RunningAScriptWithUnsavedEditsRunsTheEditedText) {
    ASSERT_TRUE(AclProjectParser::saveScript(project, "Month End", "OPEN Claims\n"));
    openPage();
    AclScriptEditorInline *editor = editScript("Month End", "\nCOUNT TO Edited");
    ASSERT_NE(editor, nullptr);
    page->runCommand(FrameCommand::runAclScript); // the code view's Run
    ASSERT_TRUE(waitFor(
        [&] { return noticesOn(page.get()).contains("ACL script \"Month End\" executed successfully"); }, 20000))
        << noticesOn(page.get()).join("|").toStdString();
    EXPECT_TRUE(
        AclProjectParser::getScriptContent(project, "Month End").value_or(QString()).contains("COUNT TO Edited"));
    // The program's own log shows the command it ran.
    EXPECT_TRUE(kto::testing::readBytes(dir.filePath("Audit.LOG")).contains("COUNT TO Edited"));
}

// Stop File Monitoring while ACL runs keeps what the tiles showed, says so, and the run's end is not
// announced as a success nobody watched.
TEST_F(AclBuilderReachTest, StoppingTheWatchDuringARunKeepsTheTilesAndAnnouncesNoSuccess) {
    openPage();
    newFlow();
    const QStringList ids = buildFlow();
    knobs.set("KTO_STANDIN_STEP_DELAY_MS", "400");
    pressRun();
    ASSERT_TRUE(waitFor([&] { return statuses(ids).first() == S::completed; }, 20000));
    const QList<S> before = statuses(ids);
    clickMenuEntry(page->menuBar()->menu("Edit"), "Stop File Monitoring");
    ASSERT_TRUE(waitFor([&] { return !page->controller().isFileMonitoringActive(); }));
    EXPECT_EQ(statuses(ids), before);
    EXPECT_TRUE(noticesOn(page.get())
                    .contains("File monitoring stopped. ACL is still running; the tasks keep their "
                              "last known states and are no longer updated."));
    ASSERT_TRUE(runEnded());
    ASSERT_TRUE(waitFor([&] { return !page->controller().isAclRunInProgress(); }, 20000));
    ASSERT_TRUE(waitFor([&] {
        return noticesOn(page.get())
            .contains("ACL finished the run, but file monitoring had been stopped: the task "
                      "states after that point are not known.");
    })) << noticesOn(page.get()).join("|").toStdString();
    for (const QString &notice : noticesOn(page.get()))
        EXPECT_FALSE(notice.startsWith("ACL script executed successfully")) << notice.toStdString();
}

// An ACL program of this user's running outside Korvel: Run asks first, naming its process and user,
// with Cancel the answer Enter gives; Cancel starts nothing.
TEST_F(AclBuilderReachTest, RunAsksAboutThisUsersRunningACLByItsProcess) {
    QTemporaryDir bin;
    ASSERT_TRUE(QFile::copy("/bin/sleep", bin.filePath("ACLWin.exe")));
    QProcess acl;
    acl.start(bin.filePath("ACLWin.exe"), {"60"});
    ASSERT_TRUE(acl.waitForStarted());
    AclScriptLauncher::setProcessProbe({}); // the machine's own process table
    ASSERT_TRUE(waitFor([&] {
        for (const AclProcessInfo &info : AclScriptLauncher::runningAclProcesses())
            if (info.pid == acl.processId())
                return true;
        return false;
    }));
    openPage();
    newFlow();
    buildFlow();
    QString asked;
    bool cancelIsDefault = false;
    whenModalNamed<QMessageBox>(QStringLiteral("aclAlreadyRunningQuestion"), [&](QMessageBox *box) {
        asked = box->windowTitle() + "|" + box->text();
        QAbstractButton *cancel = nullptr;
        for (QAbstractButton *b : box->buttons())
            if (b->text() == "Cancel")
                cancel = b;
        cancelIsDefault = cancel && box->defaultButton() == cancel;
        QTest::keyClick(box, Qt::Key_Return);
    });
    pressRun();
    ASSERT_TRUE(waitFor([&] { return !asked.isEmpty(); }));
    // Stand-ins of tests running beside this one may be the process named.
    static const QRegularExpression named(
        R"(^ACL Already Running\|(ACLWin\.exe|aclwin\.exe|ACLScript\.exe) \(pid \d+, user [^)]+\) is currently )"
        R"(running\. The flow script will be written to KTO_FlowScript\.txt and run via TamsorScript\.)");
    EXPECT_TRUE(named.match(asked).hasMatch()) << asked.toStdString();
    EXPECT_TRUE(cancelIsDefault);
    EXPECT_FALSE(page->controller().isAclRunInProgress());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("KTO_FlowScript.txt"))) << "nothing is written when cancelled";
    acl.kill();
    acl.waitForFinished();
}

// A status line that never came: a middle one is named in the end notice, which stays until dismissed,
// and its tile is marked; a last one gives the warning alone, never first a success.
TEST_F(AclBuilderReachTest, DroppedStatusLinesAreToldOnceAtTheEnd) {
    openPage();
    newFlow();
    const QStringList ids = buildFlow();
    const struct {
        const char *dropped;
        QList<S> expected;
        QString notice;
        QSet<QString> unconfirmed;
    } cases[] = {
        {"Task002",
         {S::completed, S::completed, S::completed},
         "ACL script executed successfully. No status line came for Task002; marked completed because a later "
         "step reported.",
         {ids.at(1)}},
        {"Task003",
         {S::completed, S::completed, S::notProcessed},
         "ACL ended without reporting these tasks complete: Task003",
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dropped);
        for (QLabel *label : page->findChildren<QLabel *>("kto_notice"))
            delete label;
        kto::testing::StandinKnobs caseKnobs;
        caseKnobs.set("KTO_STANDIN_DROP", c.dropped);
        pressRun();
        ASSERT_TRUE(waitFor([&] { return !page->controller().isAclRunInProgress(); }, 20000));
        ASSERT_TRUE(runEnded());
        ASSERT_TRUE(waitFor([&] { return noticesOn(page.get()).contains(c.notice); }))
            << noticesOn(page.get()).join("|").toStdString();
        EXPECT_EQ(statuses(ids), c.expected);
        EXPECT_EQ(noticesOn(page.get()).size(), 1) << noticesOn(page.get()).join("|").toStdString();
        // A gap in the audit trail is a warning the user dismisses, not a success that fades.
        QLabel *notice = noticeShowing(page.get(), c.notice);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->toolTip(), "Click to dismiss");
        EXPECT_EQ(page->controller().aclTasksCompletedWithoutReport(), c.unconfirmed);
    }
}

// Status lines in any order count, whatever their order in the file: lines written last-first end the
// run as a plain success with every tile completed.
TEST_F(AclBuilderReachTest, StatusLinesInReverseOrderAllCount) {
    openPage();
    newFlow();
    const QStringList ids = buildFourTaskFlow();
    knobs.set("KTO_STANDIN_REORDER", "1");
    pressRun();
    ASSERT_TRUE(waitFor([&] { return !page->controller().isAclRunInProgress(); }, 20000));
    ASSERT_TRUE(runEnded());
    ASSERT_TRUE(waitFor([&] { return noticesOn(page.get()).contains("ACL script executed successfully."); }))
        << noticesOn(page.get()).join("|").toStdString();
    EXPECT_EQ(statuses(ids), (QList<S>{S::completed, S::completed, S::completed, S::completed}));
    EXPECT_EQ(noticesOn(page.get()).size(), 1) << noticesOn(page.get()).join("|").toStdString();
    EXPECT_TRUE(page->controller().aclTasksCompletedWithoutReport().isEmpty());
}

// Start File Monitoring again while ACL still runs: the lines written while nobody watched are read at
// once, the running run's log stays on disk, the tiles keep what they knew, the stopped-watch notice
// goes, and the run's end is told as it was.
TEST_F(AclBuilderReachTest, RestartingTheWatchDuringARunPicksUpTheLinesWritten) {
    openPage();
    newFlow();
    const QStringList ids = buildFlow();
    const QString log = dir.filePath("KTO_Status.log");
    const QString stopped = "File monitoring stopped. ACL is still running; the tasks keep their last known states "
                            "and are no longer updated.";
    knobs.set("KTO_STANDIN_STEP_DELAY_MS", "900");
    pressRun();
    ASSERT_TRUE(waitFor([&] { return statuses(ids).first() == S::completed; }, 20000));
    clickMenuEntry(page->menuBar()->menu("Edit"), "Stop File Monitoring");
    ASSERT_TRUE(waitFor([&] { return !page->controller().isFileMonitoringActive(); }));
    ASSERT_TRUE(waitFor([&] { return kto::testing::readBytes(log).contains("Status Task002"); }, 20000));
    ASSERT_TRUE(page->controller().isAclRunInProgress()) << "the step delay leaves time before Task003";
    EXPECT_EQ(statuses(ids).at(1), S::inProgress) << "as last known";
    clickMenuEntry(page->menuBar()->menu("Edit"), "Start File Monitoring");
    ASSERT_TRUE(waitFor([&] { return page->controller().isFileMonitoringActive(); }));
    EXPECT_TRUE(kto::testing::readBytes(log).contains("Status Task001")) << "the running run's log is kept";
    EXPECT_EQ(statuses(ids).mid(0, 2), (QList<S>{S::completed, S::completed}));
    EXPECT_TRUE(waitFor([&] { return !noticesOn(page.get()).contains(stopped); }, 1000));
    ASSERT_TRUE(waitFor([&] { return !page->controller().isAclRunInProgress(); }, 20000));
    ASSERT_TRUE(runEnded());
    ASSERT_TRUE(waitFor([&] { return noticesOn(page.get()).contains("ACL script executed successfully."); }))
        << noticesOn(page.get()).join("|").toStdString();
    EXPECT_EQ(statuses(ids), (QList<S>{S::completed, S::completed, S::completed}));
    EXPECT_EQ(noticesOn(page.get()).size(), 1) << noticesOn(page.get()).join("|").toStdString();
}

// What ACL wrote to its error output is shown whatever its exit code; the next run starts without the
// notices of this one.
TEST_F(AclBuilderReachTest, ACLsErrorTextIsShownAtEveryExitCodeAndGoesWithTheNextRun) {
    openPage();
    newFlow();
    buildFourTaskFlow();
    const struct {
        const char *exitCode;
        QString notice;
    } cases[] = {
        {"0", "ACL ended without reporting these tasks complete: Task003, Task004. ACL reported an error: Error: "
              "Expression is invalid (exit code 0)."},
        {"1", "Error executing ACL script: Error: Expression is invalid (exit code 1). ACL stopped at Task003; not "
              "run: Task004."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.exitCode);
        kto::testing::StandinKnobs caseKnobs;
        caseKnobs.set("KTO_STANDIN_FAIL_AT", "Task003");
        caseKnobs.set("KTO_STANDIN_EXIT_CODE", c.exitCode);
        caseKnobs.set("KTO_STANDIN_STDERR", "Error: Expression is invalid");
        pressRun();
        ASSERT_TRUE(waitFor([&] { return !page->controller().isAclRunInProgress(); }, 20000));
        ASSERT_TRUE(waitFor([&] { return noticesOn(page.get()).contains(c.notice); }, 5000))
            << noticesOn(page.get()).join("|").toStdString();
        EXPECT_EQ(noticesOn(page.get()).size(), 1) << "the run before took its notice along";
    }
}

// Another project while the script editor holds unsaved edits: the unsaved-changes question comes
// first, as at every other switch; Cancel keeps the project and the edits, Save stores the script and
// then the page moves on.
TEST_F(AclBuilderReachTest, SwitchingProjectsAsksAboutAnUnsavedScriptFirst) {
    const QString other = dir.filePath("Vendors.ACL");
    kto::testing::writeBytes(other, "@ACL1800\n");
    ASSERT_TRUE(AclProjectParser::saveScript(project, "Month End", "OPEN Claims\n"));
    openPage();
    AclScriptEditorInline *editor = editScript("Month End", "\nCOUNT TO Edited");
    ASSERT_NE(editor, nullptr);
    for (const QString answer : {"Cancel", "Save"}) {
        SCOPED_TRACE(answer.toStdString());
        QString asked;
        whenModal<QMessageBox>([&asked, answer](QMessageBox *box) {
            asked = box->text();
            for (QAbstractButton *button : box->buttons())
                if (button->text() == answer)
                    button->click();
        });
        QStringList info;
        answerProjectInfo(&info); // a switch without the question would bring it
        AclProjectDialogs::openRecentProject(page.get(), page->controller(), other);
        EXPECT_EQ(asked, "You have unsaved changes to your script \"Month End\". Do you want to save before loading "
                         "another ACL project?");
    }
    EXPECT_EQ(page->controller().session().aclProjectPath, other);
    EXPECT_TRUE(
        AclProjectParser::getScriptContent(project, "Month End").value_or(QString()).contains("COUNT TO Edited"));
}

// The project-switch question shows its ampersands as written and comes only while the flow has unsaved
// changes; once saved, the picker comes at once and starts in the open project's folder.
TEST_F(AclBuilderReachTest, TheProjectSwitchQuestionReadsAsWrittenAndComesOnlyForUnsavedWork) {
    openPage();
    newFlow();
    buildFlow();
    QString asked;
    QStringList shown;
    whenModal<QMessageBox>([&](QMessageBox *box) {
        asked = box->text();
        QAbstractButton *cancel = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            // A label with a mnemonic loses its ampersand on screen.
            EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << button->text().toStdString();
            shown << QString(button->text()).replace("&&", "&");
            if (button->text() == "Cancel")
                cancel = button;
        }
        cancel->click();
    });
    clickMenuEntry(fileMenu(), "Select ACL Project");
    ASSERT_TRUE(waitFor([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(asked, "Loading a new ACL project will remove all current tasks and connections. You will lose all "
                     "your work. Do you want to save your current workflow first?");
    EXPECT_TRUE(shown.contains("Save & Load") && shown.contains("Load & Overwrite")) << shown.join("|").toStdString();

    ASSERT_TRUE(saveFlow());
    const test::ModalWatchdog watchdog; // the question, were it asked again, would hold the test
    QString startedIn;
    whenModal<QFileDialog>([&](QFileDialog *dialog) {
        startedIn = dialog->directory().absolutePath();
        dialog->reject();
    });
    clickMenuEntry(fileMenu(), "Select ACL Project");
    ASSERT_TRUE(waitFor([&] { return !startedIn.isEmpty(); }));
    EXPECT_EQ(startedIn, QFileInfo(project).absolutePath());
}

// Deleting the open flow takes its edits along: nothing is left to undo and nothing counts as unsaved.
TEST_F(AclBuilderReachTest, DeletingTheOpenFlowLeavesNothingToUndo) {
    openPage();
    newFlow();
    buildFlow();
    ASSERT_TRUE(saveFlow());
    page->controller().addTask({.type = "Sort Data", .position = {240, 0}, .name = "Task009", .inputData = "Amount"});
    ASSERT_TRUE(page->controller().canUndo());
    whenModalNamed<QMessageBox>(QStringLiteral("confirmDeleteDialog"),
                                [](QMessageBox *box) { box->findChild<QPushButton *>("deleteButton")->click(); });
    AclFlowDialogs::deleteFlow(page.get(), page->controller(), "Claims review");
    ASSERT_TRUE(AclProjectParser::getFlowNames(project).isEmpty());
    EXPECT_TRUE(page->controller().flow().tasks.isEmpty());
    EXPECT_FALSE(page->controller().canUndo());
    EXPECT_TRUE(page->controller().flow().saved);
}

// A new script named and then held back at the unsaved-changes question is not created.
TEST_F(AclBuilderReachTest, ANewScriptCancelledAtTheSaveQuestionIsNotCreated) {
    ASSERT_TRUE(AclProjectParser::saveScript(project, "Month End", "OPEN Claims\n"));
    openPage();
    AclScriptEditorInline *editor = editScript("Month End", "\nCOUNT");
    ASSERT_NE(editor, nullptr);
    whenModal<QDialog>([](QDialog *dialog) {
        dialog->findChild<QLineEdit *>("nameField")->setText("TempScript");
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == "Create")
                button->click();
    });
    whenModal<QMessageBox>([](QMessageBox *box) {
        EXPECT_EQ(box->windowTitle(), "Unsaved Changes");
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Cancel")
                button->click();
    });
    page->runCommand(FrameCommand::newAclScript);
    EXPECT_FALSE(AclProjectParser::getScriptNames(project).contains("TempScript"));
    EXPECT_EQ(page->controller().workspace().currentAclScriptName, "Month End");
    EXPECT_TRUE(editor->hasChanges());
    for (const QString &notice : noticesOn(page.get()))
        EXPECT_FALSE(notice.contains("created successfully")) << notice.toStdString();
}

// Linking a table to another data file says what changes and asks first; the picker starts in the
// project's folder.
TEST_F(AclBuilderReachTest, RelinkingADataFileTellsTheRecordCountsAndAsksFirst) {
    writeProject(kto::testing::kClaimsProject + "^FORMAT Claims Claims \"\" \"Claims.fil\" 0 ASCII\n");
    kto::testing::writeBytes(dir.filePath("Claims.fil"), QByteArray(30 * 3, ' '));
    const QString other = dir.filePath("Claims2.fil");
    kto::testing::writeBytes(other, QByteArray(30 * 40, ' '));
    openPage();
    for (const QString answer : {"Cancel", "Link"}) {
        SCOPED_TRACE(answer.toStdString());
        QString startedIn, asked;
        whenModal<QFileDialog>([&](QFileDialog *dialog) {
            startedIn = dialog->directory().absolutePath();
            if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
                name->setText(QFileInfo(other).fileName());
            else
                dialog->selectFile(other);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        whenModalNamed<QMessageBox>(QStringLiteral("aclRelinkQuestion"), [&asked, answer](QMessageBox *box) {
            asked = box->text();
            for (QAbstractButton *button : box->buttons())
                if (button->text() == answer)
                    button->click();
        });
        AclProjectDialogs::changeTableDataFile(page.get(), page->controller(), "Claims");
        EXPECT_EQ(startedIn, dir.path());
        EXPECT_TRUE(asked.contains("Records now: 3") && asked.contains("Records in the new file: 40") &&
                    asked.contains("Claims2.fil"))
            << asked.toStdString();
        const bool linked = AclProjectInfo::tableProperties(project, "Claims").location == other;
        EXPECT_EQ(linked, answer == "Link");
    }
    EXPECT_TRUE(waitFor([&] {
        return noticesOn(page.get()).contains("Data file updated for table \"Claims\": records before 3, now 40");
    })) << noticesOn(page.get()).join("|").toStdString();
}

// A failed run's message stays until the user dismisses it with a click.
TEST_F(AclBuilderReachTest, AFailedRunsMessageStaysUntilDismissed) {
    openPage();
    newFlow();
    buildFlow();
    knobs.set("KTO_STANDIN_FAIL_AT", "Task002");
    knobs.set("KTO_STANDIN_STDERR", "Error: Expression is invalid");
    pressRun();
    const QString said = "Error executing ACL script: Error: Expression is invalid (exit code 1). ACL stopped at "
                         "Task002; not run: Task003.";
    ASSERT_TRUE(waitFor([&] { return noticesOn(page.get()).contains(said); }, 20000))
        << noticesOn(page.get()).join("|").toStdString();
    pause(4500); // past the time an ordinary notice has
    QLabel *notice = nullptr;
    for (QLabel *label : page->window()->findChildren<QLabel *>("kto_notice"))
        if (label->text() == said)
            notice = label;
    ASSERT_NE(notice, nullptr);
    click(notice);
    EXPECT_TRUE(waitFor([&] { return !noticesOn(page.get()).contains(said); }, 1000)) << "gone with the click";
}

// The empty-canvas prompt shows on an empty ACL flow and goes with the first task.
TEST_F(AclBuilderReachTest, TheEmptyCanvasPromptShowsInTheAclMode) {
    openPage(false);
    newFlow();
    auto *prompt = page->findChild<AnimatedDragPrompt *>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_TRUE(waitFor([&] { return prompt->isVisible(); }));
    page->controller().addTask({.type = "Open Table", .position = {40, 0}, .name = "Task001", .inputData = "Claims"});
    EXPECT_TRUE(waitFor([&] { return !prompt->isVisible(); }));
}

// Ticking rows of a long log leaves the list where the user scrolled it.
TEST_F(AclBuilderReachTest, TickingALogRowKeepsTheListInPlace) {
    QByteArray log;
    for (int i = 0; i < 20; ++i)
        log += "@ OPEN T" + QByteArray::number(i) + "\n10:00:00 - 01/03/2024\n@ COUNT\n10:00:01 - 01/03/2024\n";
    kto::testing::writeBytes(dir.filePath("Audit.LOG"), log);
    AclLogViewer viewer(project, "Audit.LOG", {}, {});
    viewer.resize(900, 400);
    viewer.show();
    ASSERT_TRUE(waitFor([&] { return !viewer.isLoading(); }));
    // Every group open, then scrolled to the top, as a user reading from the start.
    for (const QString &key : QSet<QString>(viewer.collapsedKeys()))
        viewer.toggleCollapse(key);
    auto *scroll = viewer.findChild<QScrollArea *>();
    pause(200); // the jump to the newest commands after loading
    scroll->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 2 * scroll->viewport()->height()) << "a list to scroll";
    QList<QCheckBox *> boxes;
    for (QCheckBox *box : viewer.findChildren<QCheckBox *>())
        if (box->isVisible())
            boxes << box;
    ASSERT_GT(boxes.size(), 4);
    QCheckBox *third = boxes.at(3);
    viewer.activateWindow();
    third->setFocus(Qt::MouseFocusReason); // the click's focus, which a real press gives the box
    clickAt(third, QPointF(8, third->height() / 2.0));
    ASSERT_TRUE(waitFor([&] { return !viewer.selectedIds().isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
}

// Two groups of one day on the same table open and close on their own, and an open group keeps its title.
TEST_F(AclBuilderReachTest, ALogGroupOpensAloneAndKeepsItsTitle) {
    kto::testing::writeBytes(dir.filePath("Audit.LOG"), "@ SET SAFETY OFF\n10:00:00 - 01/03/2024\n"
                                                        "@ OPEN invoices\n10:00:01 - 01/03/2024\n"
                                                        "@ COUNT\n10:00:02 - 01/03/2024\n"
                                                        "@ OPEN vendors\n10:00:03 - 01/03/2024\n"
                                                        "@ OPEN invoices\n10:00:04 - 01/03/2024\n"
                                                        "@ TOTAL FIELDS Amount\n10:00:05 - 01/03/2024\n");
    AclLogViewer viewer(project, "Audit.LOG", {}, {});
    viewer.resize(900, 500);
    viewer.show();
    ASSERT_TRUE(waitFor([&] { return !viewer.isLoading(); }));
    // The two "OPEN invoices" group rows, and whether a command of each shows.
    const auto groups = [&] {
        QList<QWidget *> rows;
        for (QWidget *row : viewer.findChildren<QWidget *>("aclLogRow"))
            for (QPushButton *title : row->findChildren<QPushButton *>())
                if (row->isVisible() && title->text() == "OPEN invoices")
                    rows << row;
        return rows;
    };
    const auto shows = [&](const QString &command) {
        for (QLabel *label : viewer.findChildren<QLabel *>())
            if (label->isVisible() && label->text() == command)
                return true;
        return false;
    };
    const auto toggle = [&](int group) {
        QToolButton *arrow = groups().value(group)->findChild<QToolButton *>();
        ASSERT_NE(arrow, nullptr);
        clickAt(arrow, QPointF(arrow->width() / 2.0, arrow->height() / 2.0));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    ASSERT_EQ(groups().size(), 2) << "each group shows its title";
    EXPECT_FALSE(shows("COUNT")) << "the earlier group starts closed";
    EXPECT_TRUE(shows("TOTAL FIELDS Amount"));
    toggle(0);
    EXPECT_TRUE(shows("COUNT"));
    EXPECT_TRUE(shows("TOTAL FIELDS Amount"));
    EXPECT_EQ(groups().size(), 2) << "an open group keeps its title";
    toggle(1);
    EXPECT_TRUE(shows("COUNT")) << "closing the later group leaves the earlier open";
    EXPECT_FALSE(shows("TOTAL FIELDS Amount"));
}

// The viewer's note on unreadable packed numbers ends with one full stop, and the status bar names an ACL
// script as such beside the project's file name as it is on disk.
TEST_F(AclBuilderReachTest, TheViewerNoteAndTheStatusBarReadAsWritten) {
    writeProject("@ACL1800\n^LAYOUT   Packs   8 D.T,\nCODE   ASCII   1 4\nQTY    PACKED  5 4 0\n"
                 "^FORMAT Packs Packs \"\" \"Packs.fil\" 0 ASCII\n^BATCH   Month End\nOPEN Packs\n");
    kto::testing::writeBytes(dir.filePath("Packs.fil"), QByteArray("A001") + QByteArray("\x00\x00\x12\x3C", 4) +
                                                            QByteArray("A002") + QByteArray("\x12\x34\x56\x78", 4));
    openPage(false);
    ASSERT_TRUE(kto::testing::doubleClickSidebarEntry(page.get(), "Packs"));
    UnifiedTableViewer *viewer = nullptr;
    ASSERT_TRUE(waitFor([&] { return (viewer = page->findChild<UnifiedTableViewer *>()) != nullptr; }));
    auto *note = viewer->findChild<QLabel *>("aclUnreadableNote");
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(waitFor([&] { return note->isVisible(); }, 10000));
    EXPECT_EQ(note->text(), "1 value of this table could not be read and is shown empty (first: record 2, field "
                            "QTY: Invalid sign nibble 0x8 in ACL packed number).");

    ASSERT_TRUE(kto::testing::doubleClickSidebarEntry(page.get(), "Month End"));
    ASSERT_TRUE(waitFor([&] { return page->controller().workspace().viewMode == UiViewMode::viewCode; }));
    const QString bar = page->statusBar()->plainText();
    EXPECT_TRUE(bar.contains("ACL Project Name: \"Audit.ACL\"")) << bar.toStdString();
    EXPECT_TRUE(bar.contains("ACL Script: \"Month End\"")) << bar.toStdString();
}

// View Data of a task puts the workspace on the data view behind the popup of the task's table, and the
// canvas comes back when the popup closes.
TEST_F(AclBuilderReachTest, ViewDataOfATaskStandsOnTheDataViewWhileItsPopupIsOpen) {
    openPage(false);
    newFlow();
    const QStringList ids = buildFlow();
    BuilderController &c = page->controller();
    ASSERT_EQ(c.workspace().viewMode, UiViewMode::viewFlow);
    std::optional<UiViewMode> behind;
    QString title;
    whenModal<TableViewerDialogFrame>([&](TableViewerDialogFrame *dialog) {
        behind = c.workspace().viewMode;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->text().startsWith("Task Data: "))
                title = label->text();
        dialog->accept();
    });
    showTaskDataViewer(page.get(), c, *c.flow().task(ids.first()));
    EXPECT_EQ(title, "Task Data: Task001");
    EXPECT_EQ(behind, UiViewMode::viewData);
    EXPECT_EQ(c.workspace().viewMode, UiViewMode::viewFlow);
}

} // namespace
