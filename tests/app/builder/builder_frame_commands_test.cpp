// The frame's menu commands reach the screens and operations they name, in both modes, driven through
// the page's command routing as the menu bar, quick buttons and toolbar start them.

#include "../shell/modal_helper.h"
#include "acl/acl_log_viewer.h"
#include "acl/acl_project_parser.h"
#include "acl/acl_script_launcher.h"
#include "acl/acl_tools_bar.h"
#include "acl/acl_settings_page.h"
#include "acl/generated_acl_code_dialog.h"
#include "builder/builder_page.h"
#include "builder/flow_name_dialog.h"
#include "builder/project_sidebar.h"
#include "builder/status_bar_widget.h"
#include "canvas/flow_canvas.h"
#include "canvas/task_context_menu.h"
#include "model/task/do_flow_config.h"
#include "core/acl/acl_standin_support.h"
#include "project/duckdb_manager.h"
#include "runner/command_log_viewer.h"
#include "runner/generate_sql_dialog.h"
#include "runner/command_log_viewer.h"
#include "runner/manual_sql_window.h"
#include "runner/script_failure_dialog.h"
#include "runner/script_run.h"
#include "runner/sql_command_log_preview.h"
#include "editors/sql_script_editor_inline.h"
#include "viewer/live_data_view_pane.h"
#include "shell/duckdb_project_file_service.h"
#include "shell/recent_list_storage.h"
#include "platform/user_folders.h"
#include "support/temp_app_support.h"
#include "theme/app_theme.h"
#include "support/engine_gate.h"

#include <QApplication>
#include <QTest>
#include <QDir>
#include <QFileDialog>
#include <QMouseEvent>
#include <QToolButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTextCursor>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QToolButton>

using namespace kto;
using test::waitFor;
using test::whenModal;
using test::whenModalNamed;

namespace {

QStringList noticesOn(QWidget *page) {
    QStringList texts;
    for (QLabel *label : page->findChildren<QLabel *>("kto_notice"))
        texts << label->text();
    return texts;
}

// The title of the next modal dialog, which is then closed.
void closeNextModal(QString *title) {
    whenModal<QDialog>([title](QDialog *dialog) {
        *title = dialog->windowTitle();
        dialog->reject();
    });
}

class QuindleFrameCommandsTest : public test::TempAppSupport {
protected:
    QTemporaryDir projects;
    DuckDbManager manager;
    std::shared_ptr<DuckDbProjectFileService> service = std::make_shared<DuckDbProjectFileService>(manager);
    std::unique_ptr<BuilderPage> page;
    QString path;

    void SetUp() override {
        TempAppSupport::SetUp();
        path = service->createProject(projects.path(), "Sales");
        page = std::make_unique<BuilderPage>(AppMode::Quindle, manager, service);
        page->resize(1200, 700);
        page->show();
        ASSERT_TRUE(page->controller().openProject(path));
        manager.execute("CREATE TABLE orders AS SELECT range AS id, range * 10 AS amount FROM range(5)");
        page->controller().reloadTables();
    }
    void TearDown() override {
        page.reset();
        manager.closeProject();
        TempAppSupport::TearDown();
    }
    void createFlowWithOrders() {
        whenModal<FlowNameDialog>([](FlowNameDialog *d) {
            d->field()->setText("Monthly close");
            d->findChild<QPushButton *>("acceptButton")->click();
        });
        page->runCommand(FrameCommand::newVisualFlow);
        page->controller().addTask(
            {.type = "Open Table", .position = {40, 40}, .name = "Orders", .inputData = "orders"});
    }
    // The run's summary follows once the statement has run; `closer` accepts it from inside its own wait.
    static void acceptRunSummaries(QTimer &closer, bool *summarised = nullptr) {
        QObject::connect(&closer, &QTimer::timeout, [summarised] {
            auto *summary = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (summary && summary->objectName() == "sqlExecutionCompleteDialog") {
                if (summarised)
                    *summarised = true;
                summary->accept();
            }
        });
        closer.start(10);
    }
    // Opens a stored script in the editor, selects it from `from` to its end and picks "Run this code".
    void runSelectionOfScript(const QString &body, const QString &from) {
        manager.execute("INSERT INTO kto_meta.sql_scripts (script_id, name, body) VALUES ('s1', 'Build', ?)", {body});
        ResultRow row;
        row.insert("script_id", "s1");
        row.insert("name", "Build");
        page->controller().showScriptEditor(row);
        SqlScriptEditorInline *editor = nullptr;
        ASSERT_TRUE(waitFor([&] {
            editor = page->findChild<SqlScriptEditorInline *>();
            return editor && editor->findChild<QPlainTextEdit *>()->toPlainText().contains(from);
        }));
        auto *text = editor->findChild<QPlainTextEdit *>();
        QTextCursor cursor(text->document());
        cursor.setPosition(text->toPlainText().indexOf(from));
        cursor.setPosition(text->toPlainText().size(), QTextCursor::KeepAnchor);
        text->setTextCursor(cursor);
        bool picked = false;
        QTimer picker;
        QObject::connect(&picker, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || menu->objectName() != "sqlScriptContextMenu")
                return;
            for (QAction *action : menu->actions())
                if (action->text() == "Run this code") {
                    picked = true;
                    menu->close();
                    action->trigger();
                }
        });
        picker.start(10);
        emit text->customContextMenuRequested(QPoint(10, 10));
        ASSERT_TRUE(waitFor([&] { return picked; }));
    }
    bool noticeShown(const QString &text) {
        return waitFor([&] { return noticesOn(page.get()).contains(text); });
    }
};

TEST_F(QuindleFrameCommandsTest, GenerateSqlCodeShowsTheScriptOfTheOpenFlow) {
    createFlowWithOrders();
    // The Korvel Tasks menu item and the quick button both show it.
    for (FrameCommand command : {FrameCommand::generateSqlCode, FrameCommand::generateCode}) {
        QString script;
        whenModal<GenerateSqlDialog>([&](GenerateSqlDialog *dialog) {
            script = dialog->scriptView()->toPlainText();
            dialog->reject();
        });
        page->runCommand(command);
        ASSERT_TRUE(waitFor([&] { return !script.isEmpty(); })); // generated off the window's thread
        EXPECT_TRUE(script.contains("orders")) << static_cast<int>(command) << script.toStdString();
    }
}

TEST_F(QuindleFrameCommandsTest, ManualSqlRunsOnTheProjectAndTheSidebarListsTheNewTable) {
    whenModal<ManualSqlWindow>([&](ManualSqlWindow *window) {
        window->editor()->setPlainText("CREATE TABLE typed AS SELECT 42 AS answer");
        window->findChild<QPushButton *>("executeButton")->click();
    });
    page->runCommand(FrameCommand::manualSql);
    bool summarised = false;
    QTimer closer;
    acceptRunSummaries(closer, &summarised);
    ASSERT_TRUE(
        waitFor([&] { return summarised && page->controller().session().ktoTableNames.contains("typed"); }, 15000));
    EXPECT_EQ(manager.query("SELECT answer FROM typed").first().value("answer").toInt(), 42);
}

// Manual SQL ends the transaction it leaves open, as a script's run does, and says so: the work since its BEGIN is
// not in the project, and nothing after it runs inside it.
TEST_F(QuindleFrameCommandsTest, ManualSqlLeavingATransactionOpenRollsItBackAndSaysSo) {
    whenModal<ManualSqlWindow>([&](ManualSqlWindow *window) {
        window->editor()->setPlainText("BEGIN; CREATE TABLE opened AS SELECT 1 AS x;");
        window->findChild<QPushButton *>("executeButton")->click();
    });
    page->runCommand(FrameCommand::manualSql);
    QString said;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (auto *failure = qobject_cast<ScriptFailureDialog *>(dialog)) {
            said = failure->findChild<QLabel *>("failureError")->text();
            failure->accept();
        } else if (dialog && dialog->objectName() == "sqlExecutionCompleteDialog") {
            dialog->accept();
        }
    });
    closer.start(10);
    ASSERT_TRUE(waitFor([&] { return !said.isEmpty() && !page->controller().runState().isRunning(); }, 15000));
    EXPECT_EQ(said, kScriptTransactionLeftOpen);
    EXPECT_TRUE(manager.query("SELECT 1 FROM duckdb_tables() WHERE table_name = 'opened'").isEmpty())
        << "the connection still sees the transaction's table";
}

// One run at a time: manual SQL started during a run would have its statement cancelled by the run's Stop.
TEST_F(QuindleFrameCommandsTest, ManualSqlIsRefusedWhileARunGoesOn) {
    kto::testing::registerEnginePause(manager); // the long statement pauses rather than computes
    page->controller().runSqlCodeFromString("SELECT count(*) FROM range(20000000000) t(i) WHERE kto_test_pause(i);");
    ASSERT_TRUE(waitFor([&] { return manager.hasActiveOperation(); }));
    bool opened = false;
    whenModal<ManualSqlWindow>([&](ManualSqlWindow *window) {
        opened = true;
        window->reject();
    });
    page->runCommand(FrameCommand::manualSql);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(noticeShown("A flow or SQL script is still running. Stop it before running manual SQL."));
    page->controller().stopFlowRun();
    ASSERT_TRUE(waitFor([&] { return !page->controller().runState().isRunning(); }, 10000));
}

// The blank view's AI link: a run in progress refuses at once, before any AI set-up is asked for; without
// an AI provider the AI Settings come up and a cancel keeps the blank view; with one the explorer opens.
TEST_F(QuindleFrameCommandsTest, TheBlankViewsAiLinkEntersTheAiExplorerOnceNothingRuns) {
    ASSERT_EQ(page->controller().workspace().viewMode, UiViewMode::blank);
    QLabel *link = nullptr;
    waitFor([&] { // the blank view offers its actions once the project's tables are listed
        for (QLabel *label : page->findChildren<QLabel *>("blankActionLink"))
            if (label->text().contains("AI assistance") && label->isVisible())
                link = label;
        return link != nullptr;
    });
    ASSERT_NE(link, nullptr);

    kto::testing::registerEnginePause(manager); // the long statement pauses rather than computes
    page->controller().runSqlCodeFromString("SELECT count(*) FROM range(20000000000) t(i) WHERE kto_test_pause(i);");
    ASSERT_TRUE(waitFor([&] { return manager.hasActiveOperation(); }));
    {
        test::ModalWatchdog watchdog(3000);
        emit link->linkActivated("go");
        EXPECT_FALSE(watchdog.fired()) << "no AI Settings while the engine is busy";
    }
    EXPECT_TRUE(
        noticesOn(page.get()).contains("A flow or SQL script is still running. Stop it before opening AI Explorer."));
    EXPECT_EQ(page->controller().workspace().viewMode, UiViewMode::blank);
    page->controller().stopFlowRun();
    ASSERT_TRUE(waitFor([&] { return !page->controller().runState().isRunning(); }, 10000));

    QString asked;
    test::whenModalNamed<QDialog>("aiSettingsDialog", [&](QDialog *dialog) {
        asked = dialog->windowTitle();
        dialog->reject();
    });
    emit link->linkActivated("go");
    EXPECT_EQ(asked, "AI Settings");
    EXPECT_EQ(page->controller().workspace().viewMode, UiViewMode::blank);

    ASSERT_TRUE(AppSettings::update([](AppSettings &s) {
        s.aiEnabled = true;
        s.aiProvider = AIProvider::ollama;
        s.ollamaBaseUrl = "http://127.0.0.1:9";
        s.ollamaModel = "m";
    }));
    page->controller().loadAppSettings();
    emit link->linkActivated("go");
    EXPECT_EQ(page->controller().workspace().viewMode, UiViewMode::aiExplorer);
}

// A flow cannot start while manual SQL runs: the two would share the engine, and a Stop for one would
// cancel the other's statement.
TEST_F(QuindleFrameCommandsTest, AFlowIsRefusedWhileManualSqlRuns) {
    kto::testing::registerEnginePause(manager); // the long statement pauses rather than computes
    runSelectionOfScript("SELECT count(*) FROM range(20000000000) t(i) WHERE kto_test_pause(i)", "SELECT");
    ASSERT_TRUE(waitFor([&] { return page->controller().runState().isScriptRunning(); }));
    QElapsedTimer underWay;
    underWay.start();
    waitFor([&] { return underWay.elapsed() > 300; }); // the statement is under way
    createFlowWithOrders();
    page->controller().runCode();
    EXPECT_TRUE(noticeShown("A flow or SQL script is still running. Stop it before running the flow."));
    EXPECT_FALSE(page->controller().runState().isFlowRunning());
    EXPECT_TRUE(page->controller().runState().isScriptRunning()) << "the manual statement goes on";
    // What the stopped run shows is closed as it comes.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    closer.start(10);
    page->controller().stopFlowRun();
    ASSERT_TRUE(waitFor([&] { return !page->controller().runState().isRunning(); }, 15000));
}

// SQL run from a selection in the script editor runs as manual SQL: only the selection runs, it is logged
// with the manual source, and its summary is shown.
TEST_F(QuindleFrameCommandsTest, ASelectionOfAScriptRunsAsManualSqlWithItsSummary) {
    bool summarised = false;
    QTimer closer;
    acceptRunSummaries(closer, &summarised);
    runSelectionOfScript("CREATE TABLE skipped AS SELECT 1 AS v;\nCREATE TABLE picked AS SELECT 5 AS v;",
                         "CREATE TABLE picked");
    ASSERT_TRUE(waitFor([&] { return summarised; }, 15000));
    EXPECT_TRUE(waitFor([&] { return page->controller().session().ktoTableNames.contains("picked"); }));
    EXPECT_FALSE(page->controller().session().ktoTableNames.contains("skipped"));
    const ResultRows logged =
        manager.query("SELECT source FROM kto_meta.command_log WHERE command_text LIKE '%picked%'");
    ASSERT_FALSE(logged.isEmpty());
    for (const ResultRow &entry : logged)
        EXPECT_EQ(entry.value("source").toString(), "manual_entry");
}

// "View Log File" of a failed run opens the log dialog; the page is in the log view while it is up and
// back in the flow view once Escape closes it.
TEST_F(QuindleFrameCommandsTest, ViewLogFileOfAFailedRunShowsTheLogDialogInTheLogView) {
    createFlowWithOrders();
    manager.runLoggedCommand("manual_entry", "SELECT 42 AS answer");
    ASSERT_EQ(page->controller().workspace().viewMode, UiViewMode::viewFlow);
    page->showRunFailure(ScriptFailureReport{1, "boom", {}, {}, true});
    auto *failure = page->findChild<ScriptFailureDialog *>();
    ASSERT_NE(failure, nullptr);
    QPushButton *viewLog = nullptr;
    for (QPushButton *button : failure->findChildren<QPushButton *>())
        if (button->text() == "View Log File")
            viewLog = button;
    ASSERT_NE(viewLog, nullptr);
    QTest::mouseClick(viewLog, Qt::LeftButton);
    QDialog *dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = page->window()->findChild<QDialog *>("commandLogDialog")); }));
    ASSERT_TRUE(waitFor([&] { return dialog->isVisible(); }));
    EXPECT_EQ(page->controller().workspace().viewMode, UiViewMode::viewLog);
    auto *log = dialog->findChild<CommandLogViewer *>();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->entries().last().value("command_text").toString(), "SELECT 42 AS answer");
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return page->controller().workspace().viewMode == UiViewMode::viewFlow; }));
}

// Edit/Run of a logged command: the run's table reaches the sidebar and the log pane shows the run.
TEST_F(QuindleFrameCommandsTest, EditRunFromTheLogPaneRefreshesTheSidebarAndTheLog) {
    manager.runLoggedCommand("manual_entry", "SELECT 42 AS answer");
    page->controller().viewLogData(QStringLiteral("Command Log"));
    auto *log = page->findChild<CommandLogViewer *>();
    ASSERT_NE(log, nullptr);
    ASSERT_TRUE(waitFor([&] { return !log->isLoading() && !log->entries().isEmpty(); }));
    const qsizetype before = log->entries().size();
    QString offered;
    whenModal<ManualSqlWindow>([&](ManualSqlWindow *window) {
        offered = window->editor()->toPlainText();
        window->editor()->setPlainText("CREATE TABLE from_log AS SELECT 7 AS x");
        window->findChild<QPushButton *>("executeButton")->click();
    });
    QTimer closer;
    acceptRunSummaries(closer);
    QToolButton *edit = nullptr;
    for (int row = 0; row < log->table()->rowCount(); ++row)
        if (auto *sql = qobject_cast<SqlCommandLogPreview *>(log->table()->cellWidget(row, 5));
            sql && sql->sqlText().contains("SELECT 42"))
            edit = log->table()->cellWidget(row, 1)->findChild<QToolButton *>("logEditRun");
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isEnabled());
    edit->click();
    EXPECT_EQ(offered, "SELECT 42 AS answer");
    EXPECT_TRUE(waitFor([&] { return page->controller().session().ktoTableNames.contains("from_log"); }, 15000));
    EXPECT_TRUE(waitFor([&] { return !log->isLoading() && log->entries().size() > before; }, 15000))
        << "the pane read the log again";
}

TEST_F(QuindleFrameCommandsTest, RecalculateStopMonitoringAndAclSettingsReachTheirTargets) {
    createFlowWithOrders();
    page->runCommand(FrameCommand::recalculatePropagation);
    EXPECT_TRUE(noticeShown("Field propagation recalculated from flow start."));

    // "Stop Task Monitoring" outside a run only leaves no task in progress; it never says "not available".
    page->runCommand(FrameCommand::stopFileMonitoring);
    for (const RaruzazizTask &task : page->controller().flow().tasks)
        EXPECT_NE(task.status, TaskStatus::inProgress);

    // The Tools menu's "ACL Settings" opens in the Korvel mode too.
    QString title;
    bool holdsThePage = false;
    whenModal<QDialog>([&](QDialog *dialog) {
        title = dialog->windowTitle();
        holdsThePage = dialog->findChild<AclSettingsPage *>() != nullptr;
        dialog->reject();
    });
    page->runCommand(FrameCommand::aclSettings);
    EXPECT_EQ(title, "ACL Settings");
    EXPECT_TRUE(holdsThePage);
    EXPECT_FALSE(noticesOn(page.get()).join("|").contains("not available"))
        << noticesOn(page.get()).join("|").toStdString();
}

class AclFrameCommandsTest : public kto::testing::AclProjectFixture {
protected:
    QTemporaryDir support;
    DuckDbManager manager;
    std::shared_ptr<DuckDbProjectFileService> service = std::make_shared<DuckDbProjectFileService>(manager);
    std::unique_ptr<BuilderPage> page;

    void SetUp() override {
        AclProjectFixture::SetUp();
        UserFolders::setAppSupportOverride(support.path());
        // Other tests' stand-ins run under the program's name at the same moment; counted as a running
        // ACL they would stop a run here at the "ACL Already Running" question, which nobody answers.
        AclScriptLauncher::setProcessProbe([] { return std::nullopt; });
        writeProject(kto::testing::kClaimsProject);
    }
    void TearDown() override {
        page.reset();
        AclScriptLauncher::setProcessProbe({});
        UserFolders::setAppSupportOverride({});
    }
    void openPage(const AppSettings &settings = {}) {
        page = std::make_unique<BuilderPage>(AppMode::ACL_Raruzaziz, manager, service, settings);
        page->resize(1200, 700);
        page->show();
        page->setAclProject(project, "Audit");
    }
    AppSettings withStandin() {
        AppSettings settings;
        settings.aclExecutablePath = kto::testing::installAclStandin(dir.path());
        return settings;
    }
    void newFlow() {
        whenModal<FlowNameDialog>([](FlowNameDialog *d) {
            d->field()->setText("Claims review");
            d->findChild<QPushButton *>("acceptButton")->click();
        });
        page->runCommand(FrameCommand::newVisualFlow);
    }
    bool noticeShown(const QString &text) {
        return waitFor([&] { return noticesOn(page.get()).contains(text); });
    }
};

TEST_F(AclFrameCommandsTest, LaunchAclWithoutAnExecutableAsksForTheSettings) {
    openPage();
    QString title;
    closeNextModal(&title);
    page->runCommand(FrameCommand::launchAcl);
    EXPECT_EQ(title, "ACL Settings Error");
}

TEST_F(AclFrameCommandsTest, GenerateAclCodeShowsTheFlowsScriptFromTheMenuAndTheQuickButton) {
    openPage(withStandin());
    newFlow();
    page->controller().addTask({.type = "Open Table", .position = {40, 40}, .name = "Task001", .inputData = "Claims"});
    for (FrameCommand command : {FrameCommand::generateAclCode, FrameCommand::generateCode}) {
        QString code;
        whenModal<GeneratedAclCodeDialog>([&](GeneratedAclCodeDialog *dialog) {
            code = dialog->findChild<QPlainTextEdit *>("aclCode")->toPlainText();
            dialog->findChild<QPushButton *>("aclCodeClose")->click();
        });
        page->runCommand(command);
        EXPECT_TRUE(code.contains("OPEN Claims")) << static_cast<int>(command) << code.toStdString();
    }
}

// The page owns its controller and the dialogs that answer the controller's ACL questions; the tools bar
// is only a view over the controller. Without the bar the menu's command still asks through the page.
TEST_F(AclFrameCommandsTest, TheAclQuestionsAreAnsweredByThePageWithoutTheToolsBar) {
    openPage(withStandin());
    newFlow();
    page->controller().addTask({.type = "Open Table", .position = {40, 40}, .name = "Task001", .inputData = "Claims"});
    delete page->findChild<AclToolsBar *>("aclToolsBar");
    bool shown = false;
    whenModal<GeneratedAclCodeDialog>([&](GeneratedAclCodeDialog *dialog) {
        shown = true;
        dialog->findChild<QPushButton *>("aclCodeClose")->click();
    });
    page->runCommand(FrameCommand::generateAclCode);
    EXPECT_TRUE(shown) << noticesOn(page.get()).join("|").toStdString();
}

// A 900 px window takes the tools bar's buttons onto a second row: each shows its whole label, none lies
// over another, and a click on one does its work.
TEST_F(AclFrameCommandsTest, TheToolsBarButtonsKeepTheirWholeLabelsInANarrowWindow) {
    openPage(withStandin());
    newFlow();
    page->controller().addTask({.type = "Open Table", .position = {40, 40}, .name = "Task001", .inputData = "Claims"});
    page->resize(900, 700);
    QApplication::processEvents();
    ASSERT_EQ(page->width(), 900) << "the bar lets the window be this narrow";
    auto *bar = page->findChild<AclToolsBar *>("aclToolsBar");
    ASSERT_NE(bar, nullptr);
    const QList<QPushButton *> buttons = bar->findChildren<QPushButton *>();
    ASSERT_EQ(buttons.size(), 5);
    QList<QRect> taken;
    for (QPushButton *button : buttons) {
        const std::string name = button->text().toStdString();
        EXPECT_GE(button->width(), button->sizeHint().width()) << name;
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) + button->iconSize().width())
            << name;
        EXPECT_TRUE(bar->rect().contains(button->geometry())) << name;
        for (const QRect &other : taken)
            EXPECT_FALSE(other.intersects(button->geometry())) << name;
        taken.append(button->geometry());
        EXPECT_EQ(page->childAt(button->mapTo(page.get(), button->rect().center())), button) << name;
    }
    bool shown = false;
    whenModal<GeneratedAclCodeDialog>([&](GeneratedAclCodeDialog *dialog) {
        shown = true;
        dialog->findChild<QPushButton *>("aclCodeClose")->click();
    });
    QTest::mouseClick(bar->findChild<QPushButton *>("generateAclCode"), Qt::LeftButton);
    EXPECT_TRUE(shown);
}

// The page destroys its controller before the widgets under it; none of them may reach the controller
// in its own teardown. The sanitizer build fails this test on such a use after free.
TEST_F(AclFrameCommandsTest, ClosingThePageReachesNoDestroyedController) {
    openPage(withStandin());
    newFlow();
    QPointer<AclToolsBar> bar = page->findChild<AclToolsBar *>("aclToolsBar");
    ASSERT_TRUE(bar);
    page.reset();
    EXPECT_TRUE(bar.isNull());
}

TEST_F(AclFrameCommandsTest, RunScriptInAclAndTheRunButtonGoToTheAclRun) {
    openPage(withStandin());
    newFlow();
    // An empty flow stops at the run's own first check, which only the ACL run makes.
    for (FrameCommand command : {FrameCommand::runScriptInAcl, FrameCommand::runAclScript}) {
        page->runCommand(command);
        EXPECT_TRUE(noticeShown("No tasks to run. Please create some tasks first.")) << static_cast<int>(command);
        for (QLabel *label : page->findChildren<QLabel *>("kto_notice"))
            delete label;
    }
}

TEST_F(AclFrameCommandsTest, FileMonitoringStartsAndStopsFromTheEditMenu) {
    openPage(withStandin());
    newFlow();
    page->controller().addTask({.type = "Open Table", .position = {40, 40}, .name = "Task001", .inputData = "Claims"});
    page->runCommand(FrameCommand::startFileMonitoring);
    EXPECT_TRUE(page->controller().isFileMonitoringActive());
    page->runCommand(FrameCommand::stopFileMonitoring);
    EXPECT_FALSE(page->controller().isFileMonitoringActive());
}

TEST_F(AclFrameCommandsTest, ALogOfTheSidebarOpensInTheAclLogViewer) {
    writeProject(kto::testing::kClaimsProject + "^LOGFILE  Audit.LOG\n");
    kto::testing::writeBytes(dir.filePath("Audit.LOG"),
                             "@ OPEN Claims\n2024-03-01 10:00:00\n@ COUNT\n2024-03-01 10:00:01\n");
    openPage();
    QWidget *entry = nullptr;
    for (QWidget *item : page->sidebar()->findChildren<QWidget *>("sidebarItem"))
        if (item->property("itemName").toString() == "Audit.LOG")
            entry = item;
    ASSERT_NE(entry, nullptr);
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(10, 10), entry->mapToGlobal(QPointF(10, 10)),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(entry, &doubleClick);
    QApplication::processEvents();
    auto *viewer = page->findChild<AclLogViewer *>("aclLogViewer");
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    ASSERT_TRUE(waitFor([&] { return !viewer->isLoading(); }, 10000)) << "the log is read off the UI thread";
    EXPECT_TRUE(viewer->findChild<QWidget *>("aclLogRows")->isVisible()) << "the log's entries are shown";
    for (CommandLogViewer *log : page->findChildren<CommandLogViewer *>())
        EXPECT_FALSE(log->isVisible());
    EXPECT_FALSE(noticesOn(page.get()).contains("No project open"));
    // KTO_SCREENSHOT_DIR keeps the page with the log open, in both themes.
    if (const QString outDir = qEnvironmentVariable("KTO_SCREENSHOT_DIR"); !outDir.isEmpty()) {
        auto &app = *qobject_cast<QApplication *>(QCoreApplication::instance());
        for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme()}) {
            AppTheme::apply(app, *theme);
            BuilderPage themed(AppMode::ACL_Raruzaziz, manager, service, {});
            themed.resize(1200, 700);
            themed.show();
            themed.setAclProject(project, "Audit");
            themed.controller().viewLogData("Audit.LOG");
            if (auto *shown = themed.findChild<AclLogViewer *>("aclLogViewer"))
                waitFor([&] { return !shown->isLoading(); }, 10000);
            QApplication::processEvents();
            themed.grab().save(QDir(outDir).filePath(QStringLiteral("acl_log_view_") + theme->name + ".png"));
        }
        AppTheme::apply(app, AppTheme::lightTheme());
    }
    // Its Close button leaves the view.
    for (QToolButton *close : viewer->findChildren<QToolButton *>("aclLogClose"))
        if (close->isVisible())
            close->click();
    QApplication::processEvents();
    EXPECT_EQ(page->controller().workspace().viewMode, UiViewMode::blank);
}

TEST_F(AclFrameCommandsTest, RecentProjectsOpensTheChosenProject) {
    openPage();
    page->runCommand(FrameCommand::recentAclProjects);
    EXPECT_TRUE(noticeShown("No recent ACL projects found"));

    const QString other = kto::testing::writeBytes(dir.filePath("Vendors.ACL"), kto::testing::kClaimsProject);
    RecentProjectsManager::acl().addRecentProject(other, "Vendors");
    QStringList rows, rowLines;
    QString infoTitle;
    auto *timer = new QTimer(page.get());
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        timer->stop();
        EXPECT_EQ(menu->objectName(), "recentAclProjectsMenu");
        for (QAction *action : menu->actions())
            if (!action->isSeparator())
                rows << action->text();
        // A project's row shows the name with its age below it.
        for (QWidget *row : menu->findChildren<QWidget *>("recentProjectRow"))
            rowLines << row->accessibleName() + "/" + row->accessibleDescription() +
                            (row->height() >= 2 * row->fontMetrics().height() ? "/two lines" : "/one line");
        closeNextModal(&infoTitle); // the project's information follows the choice
        menu->setActiveAction(menu->actions().first());
        QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    });
    timer->start(10);
    page->runCommand(FrameCommand::recentAclProjects);
    ASSERT_EQ(rows.size(), 2) << rows.join("|").toStdString();
    EXPECT_EQ(rows[0], "Vendors");
    EXPECT_EQ(rowLines, QStringList{"Vendors/Just now/two lines"});
    EXPECT_EQ(rows[1], "Clear Recent Projects");
    EXPECT_EQ(page->controller().session().aclProjectPath, other);
    EXPECT_TRUE(noticeShown("ACL project loaded: Vendors"));
    EXPECT_TRUE(page->statusBar()->plainText().contains("Vendors.ACL")) << page->statusBar()->plainText().toStdString();
}

} // namespace

namespace {

// The ACL project's flows and scripts from the sidebar: open, run, rename, duplicate, properties, delete.
class AclSidebarCommandsTest : public AclFrameCommandsTest {
protected:
    const SidebarItem *item(SidebarItemKind kind, const QString &name) {
        for (const SidebarSection &section : page->sidebar()->content().sections)
            for (const SidebarItem &each : section.items)
                if (each.kind == kind && each.name == name)
                    return &each;
        return nullptr;
    }
    // Chooses the entry of the item's context menu; the command starts after the menu has closed.
    void choose(SidebarItemKind kind, const QString &name, const QString &entry) {
        const SidebarItem *target = item(kind, name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        auto *timer = new QTimer(page.get());
        QObject::connect(timer, &QTimer::timeout, [timer, entry] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return;
            timer->stop();
            for (QAction *action : menu->actions())
                if (action->text() == entry) {
                    menu->setActiveAction(action);
                    QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
                    return;
                }
            menu->close();
        });
        timer->start(10);
        page->showSidebarContextMenu(*target, page->mapToGlobal(QPoint(40, 120)));
        QCoreApplication::processEvents(); // the zero-delay start of the command
    }
    // A stored flow "Review" of one Open Table task, and a blank canvas.
    void storeReviewFlow() {
        whenModal<FlowNameDialog>([](FlowNameDialog *d) {
            d->field()->setText("Review");
            d->findChild<QPushButton *>("acceptButton")->click();
        });
        page->runCommand(FrameCommand::newVisualFlow);
        page->controller().addTask(
            {.type = "Open Table", .position = {40, 40}, .name = "Task001", .inputData = "Claims"});
        QString asked; // a flow never saved asks for its name, proposing the one it has
        whenModal<FlowNameDialog>([&](FlowNameDialog *d) {
            asked = d->windowTitle() + ": " + d->field()->text();
            d->findChild<QPushButton *>("acceptButton")->click();
        });
        ASSERT_TRUE(page->controller().saveFlow());
        EXPECT_EQ(asked, "Save Workflow: Review");
        EXPECT_TRUE(noticeShown("Workflow \"Review\" saved to ACL project"));
        page->controller().switchAclProject(project, "Audit");
        ASSERT_TRUE(page->controller().session().aclFlowNames.contains("Review"));
    }
    QStringList flows() const { return page->controller().session().aclFlowNames; }
};

TEST_F(AclSidebarCommandsTest, AFlowOpensRunsAndIsRenamedDuplicatedAndDeleted) {
    openPage(withStandin());
    storeReviewFlow();
    ASSERT_TRUE(page->controller().flow().tasks.isEmpty());

    page->activateSidebarItem(*item(SidebarItemKind::flow, "Review"));
    EXPECT_EQ(page->controller().workspace().viewMode, UiViewMode::viewFlow);
    EXPECT_EQ(page->controller().flow().flowName, "Review");
    ASSERT_EQ(page->controller().flow().tasks.size(), 1);
    EXPECT_EQ(page->controller().flow().tasks.first().inputData, "Claims");

    // Rename: a name taken by no other flow; the open flow follows.
    QString refused;
    whenModal<FlowNameDialog>([&](FlowNameDialog *d) {
        EXPECT_EQ(d->windowTitle(), "Rename Flow");
        d->field()->setText(" ");
        d->findChild<QPushButton *>("acceptButton")->click();
        refused = d->errorLabel()->text();
        d->field()->setText("Review Q1");
        d->findChild<QPushButton *>("acceptButton")->click();
    });
    choose(SidebarItemKind::flow, "Review", "Rename");
    ASSERT_TRUE(waitFor([&] { return flows().contains("Review Q1"); }));
    EXPECT_EQ(refused, "Flow name cannot be empty");
    EXPECT_FALSE(flows().contains("Review"));
    EXPECT_EQ(page->controller().flow().flowName, "Review Q1");

    // Duplicate under the proposed name.
    QString proposal;
    whenModal<FlowNameDialog>([&](FlowNameDialog *d) {
        proposal = d->field()->text();
        d->findChild<QPushButton *>("acceptButton")->click();
    });
    choose(SidebarItemKind::flow, "Review Q1", "Duplicate");
    ASSERT_TRUE(waitFor([&] { return flows().contains("Review Q1_2"); }));
    EXPECT_EQ(proposal, "Review Q1_2");

    // Properties, shown without waiting.
    choose(SidebarItemKind::flow, "Review Q1_2", "Properties");
    ASSERT_TRUE(waitFor([&] { return page->findChild<QDialog *>("aclFlowPropertiesDialog") != nullptr; }));
    auto *properties = page->findChild<QDialog *>("aclFlowPropertiesDialog");
    EXPECT_TRUE(properties->findChild<QPlainTextEdit *>()->toPlainText().startsWith("Flow Name: Review Q1_2\n"));
    properties->close();

    // Deleting the open flow empties the canvas; the copy stays.
    whenModal<QMessageBox>([](QMessageBox *box) { box->findChild<QPushButton *>("deleteButton")->click(); });
    choose(SidebarItemKind::flow, "Review Q1", "Delete");
    ASSERT_TRUE(waitFor([&] { return !flows().contains("Review Q1"); }));
    EXPECT_TRUE(flows().contains("Review Q1_2"));
    EXPECT_TRUE(page->controller().flow().tasks.isEmpty());
    EXPECT_FALSE(page->controller().flow().flowName.has_value());

    // Run: the copy opens and goes to ACL.
    choose(SidebarItemKind::flow, "Review Q1_2", "Run");
    EXPECT_TRUE(noticeShown("ACL script executed successfully."));
    EXPECT_EQ(page->controller().flow().flowName, "Review Q1_2");
    ASSERT_TRUE(waitFor([&] { return !page->controller().isFileMonitoringActive(); }, 20000));
    EXPECT_EQ(page->controller().flow().tasks.first().status, TaskStatus::completed);
}

TEST_F(AclSidebarCommandsTest, AScriptIsDeletedAndATableIsLinkedToAnotherDataFile) {
    writeProject(kto::testing::kClaimsProject + "^FORMAT   Claims   Claims \"\" \"Claims.fil\" 0 ASCII\n");
    openPage();
    whenModal<QMessageBox>([](QMessageBox *box) { box->findChild<QPushButton *>("deleteButton")->click(); });
    choose(SidebarItemKind::script, "Month End", "Delete");
    ASSERT_TRUE(waitFor([&] { return !page->controller().session().aclScriptNames.contains("Month End"); }));
    EXPECT_TRUE(noticeShown("Script \"Month End\" deleted successfully"));

    const QString data = kto::testing::writeBytes(dir.filePath("data/Claims2024.fil"), QByteArray(30, ' '));
    whenModal<QFileDialog>([data](QFileDialog *picker) {
        picker->selectFile(data);
        QMetaObject::invokeMethod(picker, "accept");
    });
    whenModalNamed<QMessageBox>(QStringLiteral("aclRelinkQuestion"), [](QMessageBox *box) {
        for (QAbstractButton *button : box->buttons())
            if (button->text() == "Link")
                button->click();
    });
    choose(SidebarItemKind::table, "Claims", "Link to new source data");
    EXPECT_TRUE(noticeShown("Data file updated for table \"Claims\": records before Unable to determine, now 1"));
    QString linked;
    for (const auto &[table, file] : AclProjectParser::getDataFilePaths(project))
        if (table == "Claims")
            linked = file;
    EXPECT_EQ(QFileInfo(linked).canonicalFilePath(), QFileInfo(data).canonicalFilePath()) << linked.toStdString();
}

} // namespace

namespace {

// Picks the entry with the object name `value` of the next task context menu.
void pickTaskMenuEntry(const QString &value) {
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, value] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        for (QAction *action : menu->actions())
            if (action->objectName() == value) {
                menu->setActiveAction(action);
                QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
                return;
            }
        menu->close();
    });
    timer->start(10);
}

TEST_F(QuindleFrameCommandsTest, PreviewLiveDataShowsTheTaskBelowTheCanvasUntilThePaneCloses) {
    createFlowWithOrders();
    const QString orders = page->controller().flow().tasks.first().id;
    auto *canvas = page->findChild<FlowCanvas *>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(page->findChild<LiveDataViewPane *>(), nullptr);
    pickTaskMenuEntry("preview_live_data");
    TaskContextMenu::show(canvas, page->controller(), orders, canvas->mapToGlobal(QPoint(60, 60)),
                          [](const QString &) {});
    auto *pane = page->findChild<LiveDataViewPane *>();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->content().table, "orders");
    EXPECT_EQ(page->controller().flow().liveDataView.selectedTaskId(), orders);
    EXPECT_TRUE(canvas->isVisible());
    // The stored flow keeps the choice.
    const ResultRows stored = manager.query("SELECT flow_json FROM kto_meta.flows");
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored.first().value("flow_json").toString().contains("\"enabled\":true"));

    emit pane->closeRequested();
    EXPECT_FALSE(page->controller().flow().liveDataView.enabled());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the split goes once its signal is done
    EXPECT_EQ(page->findChild<LiveDataViewPane *>(), nullptr);
    EXPECT_TRUE(canvas->isVisible());
}

// Task Properties says the run status in words, not by the program's name for it.
TEST_F(QuindleFrameCommandsTest, TaskPropertiesNameTheRunStatusInWords) {
    createFlowWithOrders();
    const QString orders = page->controller().flow().tasks.first().id;
    auto *canvas = page->findChild<FlowCanvas *>();
    const QList<std::pair<TaskStatus, QString>> cases = {{TaskStatus::notProcessed, "Not processed"},
                                                         {TaskStatus::inProgress, "In progress"},
                                                         {TaskStatus::completed, "Completed"},
                                                         {TaskStatus::failed, "Failed"}};
    for (const auto &[status, words] : cases) {
        const_cast<RaruzazizTask *>(page->controller().flow().task(orders))->status = status;
        QString shown;
        whenModal<QDialog>([&](QDialog *dialog) {
            if (auto *label = dialog->findChild<QLabel *>("property_Status"))
                shown = label->text();
            dialog->reject();
        });
        pickTaskMenuEntry("properties");
        TaskContextMenu::show(canvas, page->controller(), orders, canvas->mapToGlobal(QPoint(60, 60)),
                              [](const QString &) {});
        EXPECT_EQ(shown, words);
    }
}

TEST_F(QuindleFrameCommandsTest, QuickViewOfADoFlowTaskShowsTheFlowItCalls) {
    createFlowWithOrders();
    ASSERT_TRUE(page->controller().saveFlow());
    const QString flowId = page->controller().flow().flowId.value_or(QString());
    const QString caller = page->controller().addTask(
        {.type = "Do Flow", .position = {40, 200}, .inputData = DoFlowConfig{flowId, "Monthly close"}.encode()});
    QString title;
    whenModal<QDialog>([&](QDialog *dialog) {
        if (auto *label = dialog->findChild<QLabel *>("quickViewTitle"))
            title = label->text();
        dialog->reject();
    });
    pickTaskMenuEntry("quick_view");
    auto *canvas = page->findChild<FlowCanvas *>();
    TaskContextMenu::show(canvas, page->controller(), caller, canvas->mapToGlobal(QPoint(60, 60)),
                          [](const QString &) {});
    EXPECT_EQ(title, QString::fromUtf8("Quick view — Monthly close"));
}

} // namespace
