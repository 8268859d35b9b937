#include "builder/builder_page.h"
#include "widgets/dialog_focus_return.h"

#include "acl/acl_project_dialogs.h"
#include "acl/acl_script_editor.h"
#include "acl/acl_tools_bar.h"
#include "acl/generated_acl_code_dialog.h"
#include "builder/blank_view_content.h"
#include "builder/builder_acl_entries.h"
#include "builder/builder_frame_commands.h"
#include "builder/builder_notice.h"
#include "builder/builder_ribbon_row.h"
#include "builder/builder_sidebar_commands.h"
#include "builder/builder_workspace.h"
#include "builder/field_flow_update_dialogs.h"
#include "builder/frame_error_page.h"
#include "builder/menu_bar_widget.h"
#include "builder/project_sidebar.h"
#include "builder/status_bar_widget.h"
#include "charts/visualization_editor.h"
#include "editors/sql_script_editor_inline.h"
#include "editors/task_details_dialog.h"
#include "editors/task_editor_dialogs.h"
#include "model/codecs/export_data_config.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "runner/run_progress_text.h"
#include "theme/theme_notifier.h"
#include "tour/animated_drag_prompt.h"
#include "tour/ftx_controller.h"
#include "tour/ftx_integration.h"
#include "tour/ftx_overlay.h"
#include "widgets/notice.h"
#include "wizards/import_wizard_launcher.h"

#include <QFileInfo>
#include <QEvent>
#include <QFrame>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace kto {

namespace {

// The menu bar, sidebar and status bar sit on one rounded panel colour, which follows the theme.
void stylePanel(QFrame *frame) {
    const QColor color = ThemeHelper::isDarkTheme() ? ThemeHelper::getSurfaceVariantBackgroundColor()
                                                    : ThemeHelper::getSurfaceBackgroundColor();
    frame->setStyleSheet(
        QStringLiteral("#%1{background:%2;border-radius:12px;}").arg(frame->objectName(), cssColor(color)));
}

QFrame *panel(QWidget *content, const QString &name) {
    auto *frame = new QFrame;
    frame->setObjectName(name);
    stylePanel(frame);
    ThemeNotifier::follow(frame, [frame] { stylePanel(frame); });
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    return frame;
}

// The page's body in the theme's background colour; its regions sit on panels above it.
void stylePage(QWidget *page) {
    page->setStyleSheet(
        QStringLiteral("#builderPage{background:%1;}").arg(cssColor(AppTheme::current().scheme.background)));
}

// The handle between the sidebar and the workspace shows a grip of four short bars in the text colour.
class SidebarSplitterHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(ThemeHelper::getPrimaryTextColor(), 0.35));
        const int gap = 3, height = 4 * 8 + 3 * gap;
        const double left = (width() - 2) / 2.0;
        for (int bar = 0; bar < 4; ++bar)
            painter.drawRoundedRect(QRectF(left, (this->height() - height) / 2.0 + bar * (8 + gap), 2, 8), 1, 1);
    }
};

class SidebarSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle *createHandle() override { return new SidebarSplitterHandle(orientation(), this); }
};

QString rowString(const ResultRow &row, const QString &key) {
    const QVariant value = row.value(key);
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

} // namespace

BuilderPage::BuilderPage(AppMode mode, DuckDbManager &manager, std::shared_ptr<ProjectFileService> service,
                         AppSettings settings, QWidget *parent)
    : QWidget(parent), manager_(manager), service_(std::move(service)),
      dialogs_(std::make_unique<BuilderPageDialogs>(this, dialogHooks())),
      controller_(std::make_unique<BuilderController>(mode, manager, *dialogs_, std::move(settings))) {
    setObjectName(QStringLiteral("builderPage"));
    setAttribute(Qt::WA_StyledBackground);
    stylePage(this);
    ThemeNotifier::follow(this, [this] { stylePage(this); });
    installImportFileDrop(this, [this] { return frameCommands_->importWizardContext(); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(5);

    menuBar_ = new MenuBarWidget;
    layout->addWidget(panel(menuBar_, QStringLiteral("menuBarPanel")));

    splitter_ = new SidebarSplitter;
    splitter_->setObjectName(QStringLiteral("sidebarSplitter"));
    splitter_->setHandleWidth(6);
    splitter_->setChildrenCollapsible(false);
    sidebar_ = new ProjectSidebar;
    QFrame *sidebarPanel = panel(sidebar_, QStringLiteral("sidebarPanel"));
    sidebarPanel->setMinimumWidth(180);
    sidebarPanel->setMaximumWidth(540);
    splitter_->addWidget(sidebarPanel);

    auto *workspaceColumn = new QWidget;
    auto *workspaceLayout = new QVBoxLayout(workspaceColumn);
    workspaceLayout->setContentsMargins(0, 0, 0, 0);
    workspaceLayout->setSpacing(5);
    if (mode == AppMode::ACL_Raruzaziz) {
        aclDialogs_ =
            std::make_unique<AclPageDialogs>(this, [this] { AclToolsBar::openAclSettings(this, *controller_); });
        controller_->setAclRunDialogs(aclDialogs_.get());
        workspaceLayout->addWidget(new AclToolsBar(*controller_, this));
    }
    ribbonRow_ = new BuilderRibbonRow(*controller_);
    ribbonPanel_ = panel(ribbonRow_, QStringLiteral("ribbonPanel"));
    workspaceLayout->addWidget(ribbonPanel_);

    workspace_ = new BuilderWorkspace(*controller_, manager, this);
    connect(workspace_, &BuilderWorkspace::taskEditorRequested, this, &BuilderPage::openTaskEditor);
    workspaceLayout->addWidget(panel(workspace_, QStringLiteral("workspacePanel")), 1);
    splitter_->addWidget(workspaceColumn);
    splitter_->setStretchFactor(1, 1);
    const int width = static_cast<int>(controller_->sidebarWidth());
    splitter_->setSizes({width, 1000});
    splitter_->handle(1)->setCursor(Qt::SplitHCursor);
    splitter_->handle(1)->installEventFilter(this);
    layout->addWidget(splitter_, 1);

    statusBar_ = new StatusBarWidget;
    layout->addWidget(panel(statusBar_, QStringLiteral("statusBarPanel")));

    acl_ = std::make_unique<BuilderAclEntries>(*controller_, *workspace_, this);
    frameCommands_ = new BuilderFrameCommands(*controller_, manager, *workspace_, *acl_, this);
    connect(frameCommands_, &BuilderFrameCommands::closeAllProjectFilesRequested, this,
            &BuilderPage::closeAllProjectFilesRequested);
    connect(frameCommands_, &BuilderFrameCommands::appSettingsRequested, this, &BuilderPage::appSettingsRequested);
    connect(frameCommands_, &BuilderFrameCommands::exitRequested, this, &BuilderPage::exitRequested);
    sidebarCommands_ = new BuilderSidebarCommands(*controller_, manager, *workspace_, *acl_, *frameCommands_, this);

    connect(menuBar_, &MenuBarWidget::commandTriggered, this, &BuilderPage::runCommand);
    connect(statusBar_, &StatusBarWidget::commandTriggered, this, &BuilderPage::runCommand);
    sidebarCommands_->attach(sidebar_);
    TaskEditorSession::setUpdateFieldFlowLauncher(fieldFlowUpdateLauncher(*controller_));
    BlankViewContent *blank = workspace_->blank();
    BuilderController *c = controller_.get();
    connect(blank, &BlankViewContent::addTablesRequested, frameCommands_, &BuilderFrameCommands::showAddTableOptions);
    connect(blank, &BlankViewContent::newScriptRequested, c, &BuilderController::newSqlScript);
    connect(blank, &BlankViewContent::newFlowRequested, frameCommands_, &BuilderFrameCommands::requestNewFlow);
    connect(blank, &BlankViewContent::viewLogRequested, c, [c] { c->viewLogData(QStringLiteral("Command Log")); });
    connect(blank, &BlankViewContent::aiAssistRequested, this, [this] { runCommand(FrameCommand::openAiExplorer); });
    connect(blank, &BlankViewContent::startGuideRequested, this, [this] { FtxIntegration::restartFromHelp(this); });
    connectShortcuts();
    connectController();
    connect(workspace_, &BuilderWorkspace::editorLoadStateChanged, this, [this] { menuBar_->rebuild(frameInputs()); });
    // The save button's dot follows the editor once the edit that changed its state has been handled.
    connect(workspace_, &BuilderWorkspace::chartDirtyChanged, this,
            [this] { QTimer::singleShot(0, this, &BuilderPage::refreshFrame); });
    errorPage_ = new FrameErrorPage(this);
    refreshSidebar();
    refreshFrame();
    startTour();
}

void BuilderPage::connectShortcuts() {
    returnKeyboardAfterDialogs(); // the keys below work right after a question or a task editor closes
    const auto undo = [this] { runCommand(FrameCommand::undo); };
    const auto redo = [this] { runCommand(FrameCommand::redo); };
    connect(new QShortcut(QKeySequence::Undo, this), &QShortcut::activated, this, undo);
    // Ctrl+Y beside the platform's redo keys, once: where the platform's keys hold it already, a second shortcut
    // of the same key would make it ambiguous, and neither would fire.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)))
        redoKeys.append(QKeySequence(Qt::CTRL | Qt::Key_Y));
    auto *redoShortcut = new QShortcut(this);
    redoShortcut->setKeys(redoKeys);
    connect(redoShortcut, &QShortcut::activated, this, redo);
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this, [this] {
        runCommand(controller_->workspace().onCanvas() ? FrameCommand::saveFlow : FrameCommand::saveCurrent);
    });
}

void BuilderPage::connectController() {
    BuilderController *c = controller_.get();
    connect(c, &BuilderController::notice, this,
            [this](const QString &text, NoticeTone tone, int seconds) { builderNotice(this, text, tone, seconds); });
    connect(c, &BuilderController::noticeWithdrawn, this,
            [this](const QString &text) { Notice::withdraw(this, text); });
    connect(c, &BuilderController::runNoticesCleared, this, [this] { Notice::withdrawAll(this); });
    connect(c, &BuilderController::projectNoticesCleared, this, [this] { Notice::withdrawAll(this); });
    using Change = void (BuilderController::*)();
    for (Change signal : {&BuilderController::projectChanged, &BuilderController::flowChanged,
                          &BuilderController::workspaceChanged, &BuilderController::runStateChanged,
                          &BuilderController::historyChanged, &BuilderController::taskStatusesChanged})
        connect(c, signal, this, &BuilderPage::refreshFrame);
    connect(c, &BuilderController::savedChanged, this, &BuilderPage::refreshFrame);
    // While a run goes on, the status bar follows how far its statement is, four times a second.
    runProgressTimer_ = new QTimer(this);
    runProgressTimer_->setInterval(250);
    connect(runProgressTimer_, &QTimer::timeout, this, &BuilderPage::refreshStatusBar);
    connect(c, &BuilderController::projectListsChanged, this, &BuilderPage::refreshSidebar);
    connect(c, &BuilderController::projectListsChanged, this, &BuilderPage::refreshFrame);
}

void BuilderPage::startTour() {
    FtxIntegration::bind(controller_->settings());
    // The tour walks through the Korvel mode's screens; over an ACL project, where a tour left running in a
    // Korvel project would follow the user, it would point at controls this page does not have.
    if (controller_->mode() != AppMode::Quindle)
        return;
    auto *overlay = new FtxOverlay(this);
    workspace_->dragPrompt()->keepClearOf(overlay->panel());
    connect(controller_.get(), &BuilderController::projectChanged, this, [this] {
        FtxIntegration::scheduleOfferIfNeeded(controller_->mode(), this, controller_->session().hasKtoProject());
    });
}

BuilderPage::~BuilderPage() {
    // The controller's teardown stops a run; it must not ask this page anything once the page is gone.
    controller_.reset();
}

TaskRibbonWidget *BuilderPage::ribbon() const { return ribbonRow_->ribbon(); }

LiveDataViewToggleButton *BuilderPage::liveDataToggle() const { return ribbonRow_->liveDataToggle(); }

SqlScriptEditorInline *BuilderPage::sqlScriptEditor() const { return workspace_->sqlScriptEditor(); }

BuilderAiAssistant *BuilderPage::aiAssistant() const { return workspace_->aiAssistant(); }

QString BuilderPage::projectName() const {
    if (controller_->session().ktoProjectName)
        return *controller_->session().ktoProjectName;
    return controller_->session().projectName.value_or(aclProjectName_);
}

void BuilderPage::setAclProject(const QString &path, const QString &name) {
    aclProjectName_ = name;
    controller_->openAclProject(path, name);
    refreshFrame();
}

void BuilderPage::openAclProjectAtStart(const QString &path, const QString &name) {
    setAclProject(path, name);
    // Once the page is on screen: the project's summary, its place in the recent list, the notice.
    QTimer::singleShot(0, this, [page = QPointer<BuilderPage>(this), path, name] {
        if (page && page->controller_->session().aclProjectPath == path)
            AclProjectDialogs::announceOpenedProject(page, path, name);
    });
}

void BuilderPage::runCommand(FrameCommand command) { frameCommands_->runCommand(command); }

void BuilderPage::dispatchAddTableChoice(const QString &id, const std::optional<QString> &filePath,
                                         const std::optional<QString> &delimiter) {
    frameCommands_->dispatchAddTableChoice(id, filePath, delimiter);
}

void BuilderPage::activateSidebarItem(const SidebarItem &item) { sidebarCommands_->activate(item); }

void BuilderPage::showSidebarContextMenu(const SidebarItem &item, const QPoint &globalPos) {
    sidebarCommands_->showContextMenu(item, globalPos);
}

// ---- frame ----

FrameInputs BuilderPage::frameInputs() const {
    const ProjectSession &session = controller_->session();
    const BuilderRunState &run = controller_->runState();
    const VisualizationEditor *chart = workspace_->visualizationEditor();
    const AclScriptEditorInline *aclScript = workspace_->aclScriptEditor();
    const SqlScriptEditorInline *sqlScript = workspace_->sqlScriptEditor();
    FrameInputs in;
    in.mode = controller_->mode();
    in.view = controller_->workspace().viewMode;
    in.aclProjectPath = session.aclProjectPath.value_or(QString());
    in.ktoProjectPath = session.ktoProjectPath.value_or(QString());
    in.hasCurrentFlowName = controller_->flow().flowName.has_value();
    // A run of ACL the page follows (one taken over included) keeps Run disabled to its end.
    in.running =
        (run.isRunning() && !run.isAwaitingApproval()) || (!in.isQuindle() && controller_->isAclRunInProgress());
    in.stopping = run.isStopping();
    // The chart editor keeps its own unsaved state; the flow's flag says nothing about the chart shown.
    in.saved =
        in.view == UiViewMode::viewVisualization ? !(chart && chart->hasUnsavedChanges()) : controller_->flow().saved;
    // A script editor whose load failed greys Save, the one the Save command goes to first.
    const bool scriptUnsaveable = aclScript ? !aclScript->canSave() : sqlScript && !sqlScript->canSave();
    in.canSave = !(in.view == UiViewMode::viewCode && scriptUnsaveable);
    in.readOnlyReason = controller_->readOnlyProjectReason().value_or(QString());
    in.canContinue = in.isQuindle() && in.view == UiViewMode::viewFlow && controller_->hasIncompleteRunnableTasks();
    in.canUndo = controller_->canUndo();
    in.canRedo = controller_->canRedo();
    return in;
}

// A frame that cannot be composed gives way to a plain error page; the next change tries again.
void BuilderPage::refreshFrame() {
    errorPage_->compose([this] { composeFrame(); });
}

void BuilderPage::composeFrame() {
    // The title names the ACL project once the page is in its window.
    if (QWidget *top = window(); top != this) {
        const QString title = builderWindowTitle(controller_->session().projectName);
        if (top->windowTitle() != title)
            top->setWindowTitle(title);
    }
    menuBar_->rebuild(frameInputs());
    refreshStatusBar();
    refreshWorkspace();
    // The sidebar's active item follows the workspace.
    refreshSidebar();
}

void BuilderPage::refreshSidebar() {
    sidebar_->rebuild(projectSidebarContent(controller_->session(), controller_->workspace(),
                                            {controller_->flow().flowId, controller_->flow().flowName}));
}

void BuilderPage::refreshStatusBar() {
    const ProjectSession &session = controller_->session();
    const WorkspaceView &view = controller_->workspace();
    StatusBarInputs in;
    in.mode = controller_->mode();
    in.view = view.viewMode;
    // The session's name: a project picked or reopened later replaces the one the page started with.
    if (session.projectName && !session.projectName->isEmpty())
        in.aclProjectName = session.projectName;
    if (session.aclProjectPath && !session.aclProjectPath->isEmpty())
        in.aclProjectFileName = QFileInfo(*session.aclProjectPath).fileName();
    in.ktoProjectName = session.ktoProjectName;
    in.currentFlowName = view.viewMode == UiViewMode::macroEdit ? view.currentMacroName : controller_->flow().flowName;
    in.currentAclScriptName = view.currentAclScriptName;
    in.hasSqlScript = view.currentSqlScript.has_value();
    if (view.currentSqlScript && view.currentSqlScript->contains(QStringLiteral("name")))
        in.sqlScriptName = rowString(*view.currentSqlScript, QStringLiteral("name"));
    in.currentTableName = view.currentTableName;
    in.currentLog = view.currentLog;
    in.currentVisualizationName = view.currentVisualizationName;
    in.tasksNeedingAttention = countTasksNeedingAttention(controller_->flow().tasks);
    in.fieldErrorDetail = fieldErrorChipDetail(controller_->flow().tasks);
    // An ACL run is followed through its status log, whether this page started it or took it over.
    const std::optional<QString> aclTask = controller_->aclRunningTaskName();
    const bool running = controller_->runState().isRunning() || aclTask;
    if (aclTask)
        in.runProgress = *aclTask;
    else if (running)
        in.runProgress = runProgressText(controller_->flow().tasks, manager_);
    if (runProgressTimer_ && running != runProgressTimer_->isActive())
        running ? runProgressTimer_->start() : runProgressTimer_->stop();
    statusBar_->rebuild(statusBarParts(in));
}

void BuilderPage::refreshWorkspace() {
    const bool onCanvas = controller_->workspace().onCanvas();
    ribbonPanel_->setVisible(onCanvas);
    if (onCanvas)
        ribbonRow_->refresh();
    workspace_->refresh();
}

bool BuilderPage::eventFilter(QObject *watched, QEvent *event) {
    // The sidebar width is stored once the resize ends, never during the drag.
    if (watched == splitter_->handle(1) && event->type() == QEvent::MouseButtonRelease)
        QTimer::singleShot(0, this, &BuilderPage::persistSidebarWidth);
    return QWidget::eventFilter(watched, event);
}

void BuilderPage::persistSidebarWidth() { controller_->storeSidebarWidth(splitter_->sizes().value(0)); }

// ---- the controller's questions that need the page's open editors ----

BuilderPageDialogs::PageHooks BuilderPage::dialogHooks() {
    BuilderPageDialogs::PageHooks hooks;
    hooks.chartHasUnsavedChanges = [this] {
        const VisualizationEditor *chart = workspace_->visualizationEditor();
        return chart && chart->hasUnsavedChanges();
    };
    hooks.saveChart = [this] {
        VisualizationEditor *chart = workspace_->visualizationEditor();
        return chart && chart->save();
    };
    hooks.saveScript = [this] { return workspace_->saveScriptBeforeLeaving(); };
    hooks.presentRunFailure = [this](const ScriptFailureReport &report) { showRunFailure(report); };
    hooks.runProgress = [this] { return runProgressText(controller_->flow().tasks, controller_->databaseManager()); };
    return hooks;
}

void BuilderPage::showRunFailure(const ScriptFailureReport &report) { workspace_->presentRunFailure(report); }

void BuilderPage::openTaskEditor(const QString &taskId) {
    const RaruzazizTask *task = controller_->flow().task(taskId);
    const bool export_ = task && ExportDataConfig::isExportDataFamily(task->type);
    TaskDetailsDialog::open(this, *controller_, controller_->databaseManager(), taskId);
    if (export_ && controller_->mode() == AppMode::Quindle)
        FtxController::instance().onExportExcelConfigured(); // saved or not
}

} // namespace kto
