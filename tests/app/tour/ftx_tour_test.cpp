// The guided tour driven through the real builder page: every step completed by the page's own actions,
// the offer, resuming, the gates, and the overlay that follows its target.

#include "../shell/modal_helper.h"
#include "builder/builder_page.h"
#include "builder/flow_name_dialog.h"
#include "builder/project_sidebar.h"
#include "canvas/task_context_menu.h"
#include "editors/task_edit_apply.h"
#include "model/codecs/export_data_config.h"
#include "model/settings/app_settings.h"
#include "project/duckdb_manager.h"
#include "runner/command_log_viewer.h"
#include "runner/save_log_script_dialog.h"
#include "shell/duckdb_project_file_service.h"
#include "support/temp_app_support.h"
#include "support/test_paths.h"
#include "tour/animated_drag_prompt.h"
#include "tour/ftx_assets.h"
#include "tour/ftx_controller.h"
#include "tour/ftx_csv_import_coach.h"
#include "tour/ftx_dialogs.h"
#include "tour/ftx_integration.h"
#include "tour/ftx_layout.h"
#include "tour/ftx_overlay.h"
#include "tour/ftx_step_highlight.h"
#include "tour/ftx_step_media_slot.h"
#include "tour/ftx_targets.h"
#include "tour/startup_setup_guide_host.h"
#include "viewer/table_viewer_model.h"
#include "viewer/unified_table_viewer.h"
#include "widgets/notice.h"
#include "wizards/csv_import_screen.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

using namespace kto;
using test::waitFor;
using test::whenModal;
using test::whenModalNamed;

namespace {

// Searches from the top-level widgets down, so a notice counts whichever window it hangs under.
// Hidden labels are found too: the result says which notices exist, not which can be seen.
QStringList noticeTexts() {
    QStringList texts;
    for (QWidget *top : QApplication::topLevelWidgets())
        for (QLabel *label : top->findChildren<QLabel *>(Notice::objectName()))
            texts.append(label->text());
    return texts;
}

// Picks the entry of the next popup menu by its text.
void whenPopup(const QString &entry) {
    // The timer polls from within whatever event loop the menu runs, so it has to be armed before
    // the call that opens the menu.
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        // Stopped before the menu is touched, so no later tick can act on a second popup. The
        // timer is inside its own signal here, hence deleteLater rather than delete.
        timer->stop();
        timer->deleteLater();
        for (QAction *action : menu->actions())
            if (action->text() == entry) {
                menu->setActiveAction(action);
                // Posted rather than sent: this handler returns first, and the menu takes the key
                // afterwards. What the entry opens, even a modal dialog, then doesn't run inside
                // the timer's slot.
                QCoreApplication::postEvent(menu, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
                return;
            }
        // No entry has that text. Closing the menu lets a caller blocked in it go on, and the test
        // fails at its next check instead of hanging.
        menu->close();
    });
    timer->start(10);
}

// Notes the tour's offer if it opens within the time, and declines it.
void noteAndRejectOffer(bool &offered, int timeoutMs) {
    // The handler writes through the reference, so the caller's flag has to live at least as long
    // as the timeout.
    whenModalNamed<QDialog>(
        "ftxWelcomeDialog",
        [&offered](QDialog *dialog) {
            offered = true;
            dialog->reject();
        },
        timeoutMs);
}

// Drags a card's header by the given steps, as the pointer would: press, one move per step, release.
void dragHeader(QWidget *header, const QList<QPoint> &steps) {
    // The pointer is tracked in global coordinates because the header moves along with its card.
    // Each event maps the point back to the header's place at that moment; a local point kept from
    // the press would drift as the card moves.
    QPointF at = header->mapToGlobal(QPointF(20, 10));
    const auto send = [header, &at](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent event(type, header->mapFromGlobal(at), at, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(header, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    for (const QPoint &step : steps) {
        at += step;
        send(QEvent::MouseMove, Qt::LeftButton);
    }
    // The buttons argument is the state after the event, so the release carries none.
    send(QEvent::MouseButtonRelease, Qt::NoButton);
}

// Gives each test its own project, database manager and page around the one tour controller of the
// process. That controller and the offer's once-per-run mark outlive a test, so both ends of the
// fixture put them into a known state. The page is built by the test itself, through openPage or
// openPageAt, so that settings and offer can be prepared first.
class FtxTourTest : public test::TempAppSupport {
protected:
    QTemporaryDir projects;
    DuckDbManager manager;
    std::shared_ptr<DuckDbProjectFileService> service = std::make_shared<DuckDbProjectFileService>(manager);
    std::unique_ptr<BuilderPage> page;
    QString path;
    FtxController &tour = FtxController::instance();

    void SetUp() override {
        TempAppSupport::SetUp();
        tour.reset();
        // Two levels above the fixtures folder, so the tour's media are looked up there whatever
        // the working directory is.
        FtxAssets::setRootOverride(QDir(test::fixturesDir()).absoluteFilePath(QStringLiteral("../..")));
        path = service->createProject(projects.path(), "Tour");
    }
    void TearDown() override {
        // The page goes first: its controller works on the project the manager is about to close.
        page.reset();
        manager.closeProject();
        tour.reset();
        // Leaves the offer marked as made, so a later test that opens a project isn't interrupted
        // by the welcome dialog unless it calls resetOffer itself.
        FtxIntegration::markOffered();
        FtxAssets::setRootOverride({});
        TempAppSupport::TearDown();
    }
    // Saves the settings and builds the page from what is loaded back, so the page and the stored
    // state the tests read later start out equal. The project is opened last, on a page already
    // shown. A failed ASSERT returns from this helper only, so a caller that depends on the page
    // wraps the call in ASSERT_NO_FATAL_FAILURE.
    void openPage(const AppSettings &settings = {}) {
        ASSERT_TRUE(settings.save());
        page = std::make_unique<BuilderPage>(AppMode::Quindle, manager, service, AppSettings::load());
        page->resize(1280, 800);
        page->show();
        ASSERT_TRUE(page->controller().openProject(path));
    }
    // The page of a run that left the tour waiting at this step.
    void openPageAt(const QString &step) {
        // The step is given by its stored name, and both fields are needed: one says that a tour
        // was under way, the other where it stood.
        AppSettings settings;
        settings.ftxInProgress = true;
        settings.ftxCurrentStep = step;
        ASSERT_NO_FATAL_FAILURE(openPage(settings));
        ASSERT_TRUE(tour.resumeIfNeeded());
    }
    BuilderController &c() { return page->controller(); }
    // Opens another project in this run and tells whether the tour was offered for it.
    bool offeredForAnotherProject() {
        bool offered = false;
        noteAndRejectOffer(offered, 500);
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which a method returning
        // bool can't do.
        EXPECT_TRUE(c().openProject(service->createProject(projects.path(), "Second")));
        // When no offer comes, these 600 ms outlast the 500 ms given to the watcher, which holds a
        // reference to a local of this method.
        waitFor([&] { return offered; }, 600);
        return offered;
    }
    // Looked up on each call because tests replace the page, which would leave a kept pointer
    // dangling. The result is null when the page has no such card.
    FtxStepPanel *panel() { return page->findChild<FtxStepPanel *>(); }
    FtxDimLayer *dim() { return page->findChild<FtxDimLayer *>(); }
    QPushButton *panelButton(const char *name) { return panel()->findChild<QPushButton *>(name); }
    // Waits for the current step's action to register, then moves on with Next.
    void completeAndNext(FtxStepId step) {
        // Checked before the wait, so a tour standing at another step fails here by name and not
        // after 20 seconds.
        ASSERT_EQ(tour.currentStep(), step) << FtxSteps::name(step).toStdString();
        ASSERT_TRUE(waitFor([&] { return tour.stepCompleted(); }, 20000)) << FtxSteps::name(step).toStdString();
        // The success text is an optional read without a check, so this helper suits only steps
        // that have one.
        EXPECT_EQ(panel()->findChild<QLabel *>("ftxText")->text(), *FtxSteps::content(step).successText);
        EXPECT_TRUE(panelButton("ftxNext")->isVisibleTo(panel()));
        EXPECT_FALSE(dim()->target().has_value()) << "the whole page dims while a success shows";
        panelButton("ftxNext")->click();
    }
    void expectWindowOn(FtxHighlightTarget target) {
        // After Next the window may open on its target a little later, so its presence is awaited
        // before the rectangle is compared.
        ASSERT_TRUE(waitFor([&] { return dim()->target().has_value(); }, 3000))
            << FtxSteps::targetName(target).toStdString();
        EXPECT_EQ(*dim()->target(), *FtxTargets::rectIn(target, page.get()));
    }
    // Finds an item by kind and exact name, or gives null. The result points into the sidebar's
    // content, so callers use it at once instead of keeping it across a change of the tables or
    // flows.
    const SidebarItem *sidebarItem(SidebarItemKind kind, const QString &name) {
        for (const SidebarSection &section : page->sidebar()->content().sections)
            for (const SidebarItem &item : section.items)
                if (item.kind == kind && item.name == name)
                    return &item;
        return nullptr;
    }
    // Returns when the flow is no longer running, which says nothing about success: the test of a
    // failed run uses it as well.
    void runFlow() {
        page->runCommand(FrameCommand::runCode);
        ASSERT_TRUE(waitFor([&] { return !c().runState().isFlowRunning(); }, 30000));
    }
};

// Goes through the 22 numbered steps in order. The steps build on each other: the imported table
// feeds the flow, the saved flow is reopened for the export, and the ids returned by addCanvasTask
// are used again later. completeAndNext closes each step and fails if the tour stands anywhere
// else, so an action can't be moved without moving its step.
TEST_F(FtxTourTest, EveryStepCompletesThroughThePageAndTheEndIsStored) {
    test::ModalWatchdog watchdog(120000);
    openPage();
    tour.startWalkthrough();
    ASSERT_TRUE(panel()->isVisible());
    EXPECT_EQ(panel()->findChild<QLabel *>("ftxStepNumber")->text(), "1/22");
    EXPECT_FALSE(panelButton("ftxBack")->isVisibleTo(panel()));
    expectWindowOn(FtxHighlightTarget::addTable);
    EXPECT_TRUE(AppSettings::load().ftxInProgress);

    // 1: the tour's Add Table opens the CSV import on the sample copy, with the coach over it.
    bool coachShown = false;
    // Armed before the click, because the click doesn't return until the modal import screen has
    // closed. For the same reason the coach is looked at inside the handler, while its screen
    // still exists.
    whenModal<CsvImportScreen>([&](CsvImportScreen *screen) {
        // The import is started only once the sample has been read.
        waitFor([&] { return !screen->model().loading(); });
        coachShown = screen->findChild<FtxCsvImportCoachPanel *>()->isVisible();
        screen->runImport();
    });
    page->sidebar()->findChild<QToolButton *>("add_Tables")->click();
    EXPECT_TRUE(coachShown);
    completeAndNext(FtxStepId::importData);
    const QString table = "Sample_Employees";
    ASSERT_NE(sidebarItem(SidebarItemKind::table, table), nullptr);

    // 2: while viewTable waits, adding tables and new flows are refused with the gate notice.
    expectWindowOn(FtxHighlightTarget::tablesList);
    page->sidebar()->findChild<QToolButton *>("add_Tables")->click();
    // No handler waits for the name dialog. If the gate let this command through, the dialog would
    // stay open until the watchdog stepped in.
    page->runCommand(FrameCommand::newVisualFlow);
    EXPECT_TRUE(noticeTexts().contains("Follow the guided steps in the panel at the bottom."));
    // An unset name counts as empty, so this holds as long as no named flow was created.
    EXPECT_TRUE(c().flow().flowName.value_or(QString()).isEmpty());
    page->activateSidebarItem(*sidebarItem(SidebarItemKind::table, table));
    completeAndNext(FtxStepId::viewTable);

    // 3, 4: the viewer's filter bar and quick sort.
    auto *grid = page->findChild<UnifiedTableViewer *>();
    ASSERT_NE(grid, nullptr);
    expectWindowOn(FtxHighlightTarget::tableQuickFilterBar);
    // Setting the text alone doesn't apply the filter; the Return key sent to the edit does.
    grid->whereBar()->setText("Salary > 80000");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QApplication::sendEvent(grid->whereEdit(), &enter);
    completeAndNext(FtxStepId::tableQuickFilter);
    grid->applyQuickSort("Salary", false);
    completeAndNext(FtxStepId::tableQuickSort);

    // 5 to 10: the flow is built.
    whenModal<FlowNameDialog>([](FlowNameDialog *dialog) {
        dialog->field()->setText("Employee Analysis");
        dialog->findChild<QPushButton *>("acceptButton")->click();
    });
    page->runCommand(FrameCommand::newVisualFlow);
    completeAndNext(FtxStepId::createFlow);
    const QString open = c().addCanvasTask("Open Table", {0, 0}, table);
    completeAndNext(FtxStepId::addTableToFlow);
    const QString extract = c().addCanvasTask("Extract Data", {250, 0});
    completeAndNext(FtxStepId::addExtractTask);
    c().connectTasks(open, extract);
    completeAndNext(FtxStepId::connectExtractTask);
    // The edit itself is valid and is accepted. Only its filter differs from the step's request,
    // which shows that the tour looks at the content of the edit and not just at the fact that one
    // was made.
    ASSERT_TRUE(c().applyTaskEdit(extract, {.title = "High earners", .configuration = "", .filter = "Bonus > 80000"}));
    EXPECT_FALSE(tour.stepCompleted()) << "a filter on another field is not the one asked for";
    ASSERT_TRUE(c().applyTaskEdit(
        extract,
        {.title = "High earners", .configuration = "", .filter = "Salary > 80000", .outputTableName = "High"}));
    completeAndNext(FtxStepId::configureExtractTask);
    const QString sort = c().addCanvasTask("Sort Data", {500, 0});
    c().connectTasks(extract, sort);
    ASSERT_TRUE(c().applyTaskEdit(sort, {.title = "By salary", .configuration = "Salary DESC"}));
    completeAndNext(FtxStepId::addSort);

    // 11 to 14: the toolbar.
    expectWindowOn(FtxHighlightTarget::autoLayoutButton);
    page->runCommand(FrameCommand::autoLayout);
    completeAndNext(FtxStepId::flowAutoLayout);
    expectWindowOn(FtxHighlightTarget::undoRedoButtons);
    page->runCommand(FrameCommand::undo);
    completeAndNext(FtxStepId::flowUndoRedo);
    // One undo was enough to finish the previous step. The redo runs while the save step waits,
    // and brings back what the undo took away before the flow is stored.
    page->runCommand(FrameCommand::redo);
    expectWindowOn(FtxHighlightTarget::saveFlowButton);
    page->runCommand(FrameCommand::saveFlow);
    completeAndNext(FtxStepId::flowSave);
    // Kept for step 19, where the flow is loaded again by this id.
    const QString flowId = c().flow().flowId.value_or(QString());
    ASSERT_FALSE(flowId.isEmpty());
    expectWindowOn(FtxHighlightTarget::generateSqlButton);
    bool sqlShown = false;
    // Matches any modal QDialog, so it is armed right before the command whose dialog it is meant
    // for.
    whenModal<QDialog>([&](QDialog *dialog) {
        sqlShown = true;
        dialog->reject();
    });
    page->runCommand(FrameCommand::generateSqlCode);
    ASSERT_TRUE(test::waitFor([&] { return sqlShown; })); // the script is generated off the window's thread
    completeAndNext(FtxStepId::flowViewSql);

    // 15, 16: the run and a task's data.
    expectWindowOn(FtxHighlightTarget::runSqlButton);
    runFlow();
    completeAndNext(FtxStepId::runIndividualTask);
    // Both handlers are armed before the menu opens: the first picks the entry, the second
    // dismisses the window which that entry brings up.
    whenPopup("View Data");
    whenModal<QDialog>([](QDialog *dialog) { dialog->reject(); }); // the task's data opens in its own window
    TaskContextMenu::show(page.get(), c(), sort, page->mapToGlobal(QPoint(300, 300)), [](const QString &) {});
    completeAndNext(FtxStepId::viewTaskData);

    // 17, 18: the command log and a script saved from it, its button pulsing while the step waits.
    page->activateSidebarItem(*sidebarItem(SidebarItemKind::log, "Command Log"));
    completeAndNext(FtxStepId::viewLog);
    auto *log = page->findChild<CommandLogViewer *>();
    ASSERT_NE(log, nullptr);
    // The log has to hold a row and be done loading before row 0 can be ticked below.
    ASSERT_TRUE(waitFor([&] { return !log->entries().isEmpty() && !log->isLoading(); }));
    auto *pulse = log->findChild<FtxStepHighlight *>();
    ASSERT_NE(pulse, nullptr);
    EXPECT_TRUE(pulse->pulsing());
    log->table()->item(0, 0)->setCheckState(Qt::Checked);
    whenModal<SaveLogScriptDialog>([](SaveLogScriptDialog *dialog) {
        dialog->nameField()->setText("From the log");
        dialog->findChild<QPushButton *>("saveButton")->click();
    });
    log->findChild<QPushButton *>("logSaveScript")->click();
    completeAndNext(FtxStepId::createScriptFromLog);
    // The same highlight object as before: it stays with the log's button and only stops pulsing
    // once its step is done.
    EXPECT_FALSE(pulse->pulsing());

    // 19 to 22: the flow again, with an export.
    ASSERT_TRUE(c().loadFlowFromQuindle(flowId));
    completeAndNext(FtxStepId::reopenFlow);
    const QString exportTask = c().addCanvasTask("Export Data", {750, 0});
    // The sort task's id dates from before the save, so this line also relies on ids surviving the
    // save and the reload.
    c().connectTasks(sort, exportTask);
    completeAndNext(FtxStepId::exportAddExcel);
    // The editor is dismissed without a change and the step still completes: opening it is enough.
    // The export's real target is set afterwards through applyTaskEdit.
    whenModal<QDialog>([](QDialog *dialog) { dialog->reject(); });
    page->openTaskEditor(exportTask);
    completeAndNext(FtxStepId::exportConfigureExcel);
    const QString workbook = projects.filePath("high_earners.xlsx");
    // The configuration joins the workbook's path and the sheet's name with three bars.
    ASSERT_TRUE(c().applyTaskEdit(
        exportTask, {.title = "Export Data",
                     .configuration = ExportDataConfig::encode(ExportDataFormat::excel, workbook + "|||Sheet1")}));
    runFlow();
    completeAndNext(FtxStepId::exportRunFlow);
    EXPECT_TRUE(QFile::exists(workbook));

    // The end: the completion dialog once, then the overlay goes.
    ASSERT_EQ(tour.currentStep(), FtxStepId::complete);
    EXPECT_EQ(AppSettings::load().ftxCurrentStep, "complete");
    int completions = 0;
    // This can be armed after the last Next, because the congratulations wait for a later turn of
    // the event loop.
    whenModalNamed<QDialog>("ftxCompletionDialog", [&](QDialog *dialog) {
        ++completions;
        dialog->findChild<QPushButton *>("ftxContinue")->click();
    });
    ASSERT_TRUE(waitFor([&] { return !tour.isActive(); }));
    // One more turn of the loop, so that a second dialog, if one were queued, would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_FALSE(dim()->isVisible());
    const AppSettings stored = AppSettings::load();
    EXPECT_TRUE(stored.ftxCompleted);
    EXPECT_FALSE(stored.ftxInProgress);
    EXPECT_TRUE(stored.ftxCurrentStep.isEmpty());
}

// Resumes the tour right at the run step, then runs a flow whose filter names a field the table
// lacks. The end of a run alone must not complete the step.
TEST_F(FtxTourTest, AFailedRunDoesNotSayTheFlowRan) {
    ASSERT_NO_FATAL_FAILURE(openPageAt("runIndividualTask"));
    whenModal<FlowNameDialog>([](FlowNameDialog *dialog) {
        dialog->field()->setText("Broken");
        dialog->findChild<QPushButton *>("acceptButton")->click();
    });
    page->runCommand(FrameCommand::newVisualFlow);
    // The table is made straight in the database, behind the controller's back, so the table list
    // has to be reloaded before a task can use it.
    manager.execute("CREATE TABLE people AS SELECT 1 AS Salary");
    c().reloadTables();
    const QString open = c().addCanvasTask("Open Table", {0, 0}, "people");
    const QString extract = c().addCanvasTask("Extract Data", {250, 0});
    c().connectTasks(open, extract);
    ASSERT_TRUE(c().applyTaskEdit(extract, {.title = "Bad", .filter = "NoSuchField > 1", .outputTableName = "Bad"}));
    test::ModalWatchdog watchdog(30000);
    // A modal report would block the wait in runFlow. The 20 seconds given here end before the
    // watchdog's 30, so an expected report is dismissed and not taken for a hang.
    whenModal<QDialog>([](QDialog *dialog) { dialog->reject(); }, 20000); // a failure report, if one comes
    runFlow();
    EXPECT_FALSE(tour.stepCompleted());
    EXPECT_EQ(tour.currentStep(), FtxStepId::runIndividualTask);
}

TEST_F(FtxTourTest, AQuickSortTheEngineRefusesDoesNotSayTheTableIsSorted) {
    ASSERT_NO_FATAL_FAILURE(openPageAt("tableQuickSort"));
    manager.execute("CREATE TABLE people AS SELECT * FROM (VALUES (90000), (50000)) v(Salary)");
    c().reloadTables();
    page->activateSidebarItem(*sidebarItem(SidebarItemKind::table, "people"));
    auto *grid = page->findChild<UnifiedTableViewer *>();
    ASSERT_NE(grid, nullptr);
    // The first read of the table has to end before the sort is asked for; otherwise the wait
    // after the sort could end on this read instead.
    ASSERT_TRUE(waitFor([&] { return !grid->model()->loading(); }));
    grid->applyQuickSort("NoSuchColumn", true);
    ASSERT_TRUE(waitFor([&] { return !grid->model()->loading(); }));
    // Lets late signals arrive first, since a check that something did not happen would pass too
    // early without this.
    QCoreApplication::processEvents();
    EXPECT_FALSE(tour.stepCompleted()) << "the sorted read failed";
    // A sort that works then completes the same step, which proves that the tour was still
    // listening and that the check above didn't pass for lack of a connection.
    grid->applyQuickSort("Salary", false);
    EXPECT_TRUE(waitFor([&] { return tour.stepCompleted(); }));
}

TEST_F(FtxTourTest, TheOfferComesOnceAndSkipIsForGood) {
    // The previous test's TearDown marked the offer as made, so it has to be reset before the page
    // opens.
    FtxIntegration::resetOffer();
    bool offered = false;
    whenModalNamed<QDialog>("ftxWelcomeDialog", [&](QDialog *dialog) {
        offered = true;
        dialog->findChild<QPushButton *>("ftxSkip")->click();
    });
    openPage();
    ASSERT_TRUE(waitFor([&] { return offered; }));
    ASSERT_TRUE(waitFor([] { return AppSettings::load().ftxSkippedPermanently; }));
    EXPECT_FALSE(tour.isActive());

    // Another project in the same run is never offered the tour again, whatever the settings say.
    AppSettings fresh;
    // Fresh settings overwrite the stored skip and are bound to the tour. What still holds the
    // offer back is then the mark of this run alone.
    ASSERT_TRUE(fresh.save());
    FtxIntegration::bind(fresh);
    EXPECT_FALSE(offeredForAnotherProject());

    // The help menu's restart: Skip there changes nothing; Start starts at the first step.
    whenModalNamed<QDialog>("ftxWelcomeDialog",
                            [](QDialog *dialog) { dialog->findChild<QPushButton *>("ftxSkip")->click(); });
    // The help menu opens the same dialog in spite of the mark and the earlier skip, as the user
    // asked for it.
    page->runCommand(FrameCommand::buildFirstAnalysis);
    EXPECT_FALSE(tour.isActive());
    whenModalNamed<QDialog>("ftxWelcomeDialog",
                            [](QDialog *dialog) { dialog->findChild<QPushButton *>("ftxStart")->click(); });
    page->runCommand(FrameCommand::buildFirstAnalysis);
    EXPECT_TRUE(tour.isActive());
    EXPECT_EQ(tour.currentStep(), FtxStepId::importData);
}

TEST_F(FtxTourTest, AnInterruptedTourResumesWithoutTheOffer) {
    FtxIntegration::resetOffer();
    AppSettings settings;
    settings.ftxInProgress = true;
    settings.ftxCurrentStep = "addFilter"; // an earlier version's name
    bool offered = false;
    // Armed before the page opens, so an offer made while the project opens would be noticed too.
    noteAndRejectOffer(offered, 1000);
    openPage(settings);
    ASSERT_TRUE(waitFor([&] { return tour.isActive(); }));
    EXPECT_EQ(tour.currentStep(), FtxStepId::addExtractTask);
    waitFor([&] { return offered; }, 300);
    EXPECT_FALSE(offered);
    // Extract is the seventh step, so the number confirms that the old name was mapped to the
    // right place.
    EXPECT_EQ(panel()->findChild<QLabel *>("ftxStepNumber")->text(), "7/22");
}

TEST_F(FtxTourTest, TheWindowFollowsItsTargetAndTheCardStaysInside) {
    openPage();
    manager.execute("CREATE TABLE people AS SELECT 1 AS Salary");
    c().reloadTables();
    tour.startWalkthrough();
    // Tells the tour of the import directly, without the CSV screen, so the test gets to its
    // second step at once.
    tour.onTableImported("people");
    tour.acknowledgeSuccessAndContinue(); // viewTable points at the table list
    expectWindowOn(FtxHighlightTarget::tablesList);
    // A copy, since the window's rectangle changes with the splitter.
    const QRect before = *dim()->target();
    auto *splitter = page->findChild<QSplitter *>("sidebarSplitter");
    // The two sizes add up to the page's width of 1280, so the sidebar gets about 400 pixels.
    splitter->setSizes({400, 880});
    ASSERT_TRUE(waitFor([&] { return dim()->target() && dim()->target()->width() != before.width(); }));
    EXPECT_EQ(*dim()->target(), *FtxTargets::rectIn(FtxHighlightTarget::tablesList, page.get()));

    page->resize(700, 500);
    QCoreApplication::processEvents();
    const QRect card = panel()->geometry();
    EXPECT_GE(card.left(), 8);
    EXPECT_GE(card.top(), 8);
    // QRect::right() is the last column inside, one less than left plus width. On the 700 wide
    // page a card at the 8 pixel margin ends at 691, within the 692 allowed here.
    EXPECT_LE(card.right(), page->width() - 8);

    // Back only while it can go back; Cancel walkthrough ends the tour for good.
    EXPECT_TRUE(panelButton("ftxBack")->isVisibleTo(panel()));
    panelButton("ftxCancel")->click();
    EXPECT_FALSE(tour.isActive());
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_TRUE(AppSettings::load().ftxSkippedPermanently);
}

TEST_F(FtxTourTest, AMissingVideoShowsTheStepWithItsPlaceholder) {
    openPage();
    // Set after the page is open but before the tour starts, because the first step looks for its
    // video when it is shown.
    FtxAssets::setRootOverride(projects.path()); // no assets here
    tour.startWalkthrough();
    FtxStepMediaSlot *media = panel()->media();
    EXPECT_TRUE(media->failed());
    const QSizeF bounds = FtxLayout::mediaBounds(page->window()->size());
    // Without a video the slot takes the full width allowed for media and a fixed height of 140.
    EXPECT_EQ(media->displaySize(), QSizeF(bounds.width(), 140));
    EXPECT_EQ(panel()->width(), 640) << "the card takes the placeholder's width";
    EXPECT_FALSE(panel()->findChild<QLabel *>("ftxText")->text().isEmpty());
}

// The offer waits for the next frame and then for the answer; whatever ends its moment first withdraws it,
// and nothing is stored for an offer nobody answered.
TEST_F(FtxTourTest, TheOfferIsWithdrawnWhenItsMomentHasPassed) {
    // Each case names what ends the offer's moment: an action before the offer's frame, or a
    // button pressed after the page was hidden under the open dialog. A null action or answer
    // means that the case doesn't use that way.
    const struct {
        const char *name;
        std::function<void()> beforeItsFrame;
        const char *answer; // the button pressed once the page is hidden under the open offer, if it opens
        bool offered;
    } cases[] = {
        {"the tour started first", [this] { tour.startWalkthrough(); }, nullptr, false},
        {"Start after the page went", nullptr, "ftxStart", true},
        {"Skip after the page went", nullptr, "ftxSkip", true},
        {"the page hidden first", [this] { page->hide(); }, nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        page.reset();
        tour.reset();
        FtxIntegration::resetOffer();
        bool offered = false;
        whenModalNamed<QDialog>(
            "ftxWelcomeDialog",
            [&](QDialog *dialog) {
                offered = true;
                // The page is hidden while the dialog is still open, so the answer arrives when
                // there is no longer a visible page to show a tour on.
                page->hide();
                dialog->findChild<QPushButton *>(c.answer ? c.answer : "ftxSkip")->click();
            },
            c.offered ? 5000 : 500);
        openPage();
        // The comma runs the action first and reads the tour's state after it. Only the first case
        // gives true; hiding the page starts nothing, and cases without an action stop at the null
        // check.
        const bool startedFirst = c.beforeItsFrame && (c.beforeItsFrame(), tour.isActive());
        if (c.offered)
            ASSERT_TRUE(waitFor([&] { return offered; }));
        else
            waitFor([&] { return offered; }, 600);
        EXPECT_EQ(offered, c.offered);
        // Where Start was pressed too late the tour has to stay off, so the only tour that may run
        // is the one the case started itself.
        EXPECT_EQ(tour.isActive(), startedFirst);
        EXPECT_FALSE(AppSettings::load().ftxSkippedPermanently);
    }

    // The last offer was withdrawn before it showed; it still counts as this run's offer.
    page->show();
    EXPECT_FALSE(offeredForAnotherProject());
}

// The welcome and the completion dialogs open tight around their lines: every line shows in full and no
// empty band stands between the last line and the buttons.
TEST_F(FtxTourTest, TheTourDialogsFitTheirLines) {
    // Runs inside the open dialog, after one turn of the event loop so that the layout has
    // settled. It finds the lowest bottom edge among the labels, in the dialog's coordinates, and
    // compares it with the top of the first button: the gap may be 0 to 24 pixels.
    const auto check = [](QDialog *dialog) {
        QCoreApplication::processEvents();
        const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
        const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
        ASSERT_FALSE(labels.isEmpty());
        ASSERT_FALSE(buttons.isEmpty());
        int lastLine = 0;
        for (QLabel *label : labels) {
            // A label lower than the height its text needs at this width would have wrapped lines
            // cut off.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            lastLine = qMax(lastLine, label->mapTo(dialog, QPoint(0, label->height())).y());
        }
        const int buttonsTop = buttons.first()->mapTo(dialog, QPoint()).y();
        EXPECT_GE(buttonsTop, lastLine);
        EXPECT_LE(buttonsTop - lastLine, 24) << "an empty band above the buttons";
        // Closes the dialog so that the function showing it returns to the test.
        dialog->accept();
    };
    for (const char *name : {"ftxWelcomeDialog", "ftxCompletionDialog"}) {
        SCOPED_TRACE(name);
        bool seen = false;
        whenModalNamed<QDialog>(name, [&](QDialog *dialog) {
            seen = true;
            check(dialog);
        });
        // Compared as strings, because comparing the two char pointers would compare addresses.
        if (QLatin1String(name) == QLatin1String("ftxWelcomeDialog"))
            showFtxWelcomeDialog(nullptr);
        else
            showFtxCompletionDialog(nullptr);
        EXPECT_TRUE(seen);
    }
}

// Takes the tour to its last numbered step by skipping, reports a successful export, and cancels
// between Next and the frame in which the congratulations would open.
TEST_F(FtxTourTest, CongratulationsAreWithdrawnWhenTheTourIsCancelledFirst) {
    openPage();
    tour.startWalkthrough();
    while (tour.currentStep() != FtxStepId::exportRunFlow)
        tour.skipCurrentStep();
    tour.onExportRunCompleted(true);
    bool congratulated = false;
    whenModalNamed<QDialog>(
        "ftxCompletionDialog",
        [&](QDialog *dialog) {
            congratulated = true;
            dialog->accept();
        },
        500);
    tour.acknowledgeSuccessAndContinue(); // the congratulations wait for the next frame
    // Follows the line above without a turn of the event loop. With one in between, the dialog
    // could already be open and there would be nothing left to withdraw.
    tour.skipPermanently();
    // Longer than the watcher's 500 ms, so a late dialog would still be seen before the check.
    waitFor([&] { return congratulated; }, 600);
    EXPECT_FALSE(congratulated);
    EXPECT_FALSE(AppSettings::load().ftxCompleted);
    EXPECT_TRUE(AppSettings::load().ftxSkippedPermanently);
}

TEST_F(FtxTourTest, BothCardsAreDraggedByTheirHeaderAndStayInside) {
    openPage();
    tour.startWalkthrough();
    QWidget importPage;
    // A plain widget takes the part of the import screen, so the coach can be tested without a CSV
    // file. It owns the coach and deletes it at the end of the test.
    importPage.resize(1000, 700);
    auto *coach = new FtxCsvImportCoachPanel(&importPage);
    importPage.show();
    QCoreApplication::processEvents();
    const struct {
        const char *name;
        QWidget *card, *header;
    } cards[] = {
        {"step card", panel(), panel()->findChild<QWidget *>("ftxPanelHeader")},
        {"import coach", coach, coach->findChild<QWidget *>("ftxCoachHeader")},
    };
    for (const auto &card : cards) {
        SCOPED_TRACE(card.name);
        ASSERT_TRUE(card.card->isVisible());
        // The two cards have different parents, so each is measured against its own: the page for
        // the step card, the 1000 by 700 widget for the coach.
        const QSize area = card.card->parentWidget()->size();
        const QPoint before = card.card->pos();
        dragHeader(card.header, {{-30, 10}, {-10, 5}});
        // The steps add up: -30 and -10 give -40 across, 10 and 5 give 15 down. Counting a step
        // twice or losing one would show here.
        EXPECT_EQ(card.card->pos(), before + QPoint(-40, 15));
        dragHeader(card.header, {{-5000, -5000}});
        // Far beyond the corner, the card stops at the 8 pixel margin.
        EXPECT_EQ(card.card->pos(), QPoint(8, 8));
        dragHeader(card.header, {{9000, 9000}});
        // bottomRight() is the last pixel inside, so (1, 1) is added to get the outer edge. For
        // the coach that is (992, 692).
        EXPECT_EQ(card.card->geometry().bottomRight() + QPoint(1, 1), QPoint(area.width() - 8, area.height() - 8));
        EXPECT_EQ(card.header->cursor().shape(), Qt::OpenHandCursor);
    }
}

// Played through the player library when it loads here; a resize refits the running video, and a card the
// tour no longer shows keeps no player.
TEST_F(FtxTourTest, TheVideoRefitsWithoutRestartingAndStopsWithTheTour) {
    openPage();
    tour.startWalkthrough();
    FtxStepMediaSlot *media = panel()->media();
    // Loading ends in one of two ways, and waiting for either keeps a machine without a working
    // player from running into the time limit.
    ASSERT_TRUE(waitFor([&] { return media->ready() || media->failed(); }, 20000));
    if (media->failed())
        GTEST_SKIP() << "the player library cannot play here";
    QCoreApplication::processEvents();
    const QSizeF before = media->displaySize();
    EXPECT_EQ(media->size(), before.toSize()) << "the card makes room for the video's own proportions";
    page->resize(700, 500);
    // The refit follows the card's own relayout, which a loaded machine may not reach in one turn of the loop.
    EXPECT_TRUE(waitFor([&] { return media->displaySize().width() < before.width(); }));
    EXPECT_TRUE(media->ready()) << "a restart would have begun loading again";
    // The refit has to keep the picture's proportions; the tolerance covers rounding of the sizes.
    EXPECT_NEAR(media->displaySize().width() / media->displaySize().height(), before.width() / before.height(), 0.01);
    EXPECT_EQ(media->size(), media->displaySize().toSize());
    panelButton("ftxCancel")->click();
    EXPECT_FALSE(media->hasPlayer());
}

// The tour belongs to the Korvel mode: one still running when the user closes the Korvel project and opens
// an ACL project shows neither its card nor its dimming over the ACL page, and comes back with the next
// Korvel page.
TEST_F(FtxTourTest, AnAclProjectPageShowsNoneOfTheTour) {
    openPage();
    tour.startWalkthrough();
    ASSERT_TRUE(panel()->isVisible());
    // The page goes but the controller stays, so the tour remains active with nothing to show it
    // on.
    page.reset();
    manager.closeProject();

    const QString aclPath = QDir(projects.path()).filePath("Audit.ACL");
    QFile file(aclPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("@ACL1800\n");
    file.close();
    page = std::make_unique<BuilderPage>(AppMode::ACL_Raruzaziz, manager, service, AppSettings::load());
    page->resize(1280, 800);
    page->show();
    c().openAclProject(aclPath, "Audit");
    QCoreApplication::processEvents();
    // Makes sure that the tour is still running; otherwise the hidden card below would prove
    // nothing.
    ASSERT_TRUE(tour.isActive());
    EXPECT_TRUE(panel() == nullptr || !panel()->isVisible()) << "the Korvel tour's card lay over the ACL project";
    EXPECT_TRUE(dim() == nullptr || !dim()->isVisible());

    page.reset();
    // openPage stores default settings, in which no tour is in progress. The card can therefore
    // come back only from the running controller, not by resuming from the stored step.
    ASSERT_NO_FATAL_FAILURE(openPage());
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel()->isVisible());
}

// The tour can start before the page has its final size; the card is centred in the size it gets, until
// the user drags it.
TEST_F(FtxTourTest, TheCardIsCentredInThePageItsTourShowsIn) {
    openPage();
    // Starts small on purpose: a card centred once at the start would keep its place for 640
    // pixels after the page has grown.
    page->resize(640, 480);
    tour.startWalkthrough();
    page->resize(1280, 800);
    QCoreApplication::processEvents();
    // A card 640 wide would stand at 320. The tolerance of 1 covers the half pixel of an odd
    // width.
    EXPECT_NEAR(panel()->x(), (1280 - panel()->width()) / 2.0, 1);
    dragHeader(panel()->findChild<QWidget *>("ftxPanelHeader"), {{-100, 0}});
    const QPoint dragged = panel()->pos();
    page->resize(1300, 820);
    QCoreApplication::processEvents();
    // From the first drag on the user's place wins, and a larger page doesn't centre the card
    // again.
    EXPECT_EQ(panel()->pos(), dragged);
}

// What else lies over the page keeps clear of the card: the empty-canvas prompt moves beside it or waits,
// notices rise above it, and the setup guide steps aside from the controls the tour points at.
TEST_F(FtxTourTest, NeitherThePromptNorANoticeNorTheSetupGuideCoversTheCard) {
    openPage();
    // Wide enough for the prompt and the card to stand side by side, which the check with the card
    // on the right depends on.
    page->resize(1600, 1000);
    // The page is the parent and deletes the guide with itself, so the test doesn't.
    auto *guide = new StartupSetupGuideHost(page.get(), 49.5, AppSettings{}, {});
    whenModal<FlowNameDialog>([](FlowNameDialog *dialog) {
        dialog->field()->setText("Empty");
        dialog->findChild<QPushButton *>("acceptButton")->click();
    });
    page->runCommand(FrameCommand::newVisualFlow);
    auto *prompt = page->findChild<AnimatedDragPrompt *>();
    ASSERT_NE(prompt, nullptr);
    QCoreApplication::processEvents();
    ASSERT_TRUE(prompt->isVisible());
    ASSERT_TRUE(guide->isVisible());

    tour.startWalkthrough();
    QCoreApplication::processEvents();
    // The prompt sits deeper in the page than the card, so both rectangles are mapped to the page
    // before they are compared.
    const auto inPage = [&](QWidget *widget) { return QRect(widget->mapTo(page.get(), QPoint(0, 0)), widget->size()); };
    const auto expectClear = [&](const char *where) {
        // A hidden prompt is accepted here: with the card in the middle there may be no room
        // beside it.
        if (prompt->isVisible())
            EXPECT_FALSE(inPage(prompt).intersects(inPage(panel()))) << where;
    };
    expectClear("the card in the middle");
    // In the lower right corner, where notices would go above its buttons and over its text.
    dragHeader(panel()->findChild<QWidget *>("ftxPanelHeader"), {{9000, 9000}});
    QCoreApplication::processEvents();
    EXPECT_TRUE(prompt->isVisible()) << "the card on the right leaves room on the left";
    expectClear("the card on the right");

    Notice::show(page.get(), "Saved", QColor(0x4C, 0xAF, 0x50));
    QLabel *notice = nullptr;
    // Notices share one object name, so this one is told from the others by its text.
    for (QLabel *label : page->findChildren<QLabel *>(Notice::objectName()))
        if (label->text() == "Saved")
            notice = label;
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->geometry().intersects(panel()->geometry())) << "the notice hid the card's buttons";

    EXPECT_FALSE(guide->isVisible()) << "the guide would cover the log's Save As New SQL Script";
    panelButton("ftxCancel")->click();
    QCoreApplication::processEvents();
    // The guide was only hidden for the length of the tour, not closed, so cancelling brings it
    // back.
    EXPECT_TRUE(guide->isVisible());
    EXPECT_TRUE(prompt->isVisible());
    // The prompt is centred in its parent, not in the whole page, so the parent's rectangle gives
    // the middle to compare with.
    const QRect canvas = inPage(prompt->parentWidget());
    EXPECT_NEAR(inPage(prompt).center().x(), canvas.center().x(), 1) << "centred again without the card";
}

} // namespace
