#include "builder/builder_page.h"
#include "viewer/view_tables_filter_memory.h"

#include "alteryx/alteryx_import_coordinator.h"
#include "acl/acl_tools_bar.h"
#include "acl/generated_acl_code_dialog.h"
#include "ai/ai_entry_points.h"
#include "ai/builder_ai_assistant.h"
#include "builder/add_table_choices.h"
#include "builder/blank_view_content.h"
#include "builder/builder_frame_dialogs.h"
#include "builder/duckdb_variables_dialog.h"
#include "builder/field_flow_update_dialogs.h"
#include "builder/frame_error_page.h"
#include "builder/live_data_view_host.h"
#include "builder/live_data_view_toggle_button.h"
#include "builder/menu_bar_widget.h"
#include "builder/project_properties_dialog.h"
#include "builder/project_sidebar.h"
#include "builder/status_bar_widget.h"
#include "builder/table_properties_dialog.h"
#include "builder/task_ribbon_widget.h"
#include "canvas/flow_canvas.h"
#include "acl/acl_flow_dialogs.h"
#include "acl/acl_log_viewer.h"
#include "acl/acl_project_dialogs.h"
#include "acl/acl_script_editor.h"
#include "charts/benford_results_dialog.h"
#include "charts/visualization_editor.h"
#include "charts/visualization_item_dialogs.h"
#include "editors/sql_script_editor_inline.h"
#include "editors/task_details_dialog.h"
#include "editors/task_editor_dialogs.h"
#include "history/history_manager.h"
#include "macros/macro_sidebar_actions.h"
#include "project/duckdb_manager.h"
#include "project/objects/project_object_ui.h"
#include "project/table_metadata_registry.h"
#include "project_transfer/project_transfer_actions.h"
#include "runner/command_log_viewer.h"
#include "runner/generate_sql_dialog.h"
#include "runner/generated_sql.h"
#include "runner/manual_sql_window.h"
#include "runner/script_failure_dialog.h"
#include "runner/script_run.h"
#include "scheduler/kto_scheduler_page.h"
#include "secrets/secrets_manager_dialog.h"
#include "shell/about_dialog.h"
#include "shell/project_file_service.h"
#include "shell/wal_recovery_dialog.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "theme/theme_notifier.h"
#include "tour/animated_drag_prompt.h"
#include "tour/ftx_controller.h"
#include "tour/ftx_integration.h"
#include "tour/ftx_overlay.h"
#include "tour/ftx_targets.h"
#include "help/help_dialogs.h"
#include "help/first_time_walkthrough.h"
#include "model/codecs/export_data_config.h"
#include "viewer/quick_view.h"
#include "viewer/unified_table_viewer.h"
#include "viewer/view_tables_adhoc_coordinator.h"
#include "viewer/view_tables_task_toolbar.h"
#include "visualization/visualization_record.h"
#include "widgets/popup_menu.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"
#include "widgets/workspace_view_close_button.h"
#include "wizards/add_table_options_dialog.h"
#include "wizards/import_wizard_launcher.h"
#include "wizards/odbc_import_screen.h"

#include <QApplication>
#include <QDropEvent>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPointer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressDialog>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kto {

namespace {


QColor noticeColor(NoticeTone tone) {
    switch (tone) {
    case NoticeTone::success: return ThemeHelper::getSuccessColor();
    case NoticeTone::warning: return ThemeHelper::getWarningColor();
    case NoticeTone::info: return AppTheme::current().scheme.inverseSurface;
    case NoticeTone::error: break;
    }
    return ThemeHelper::getErrorColor();
}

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

void stylePlaceholder(QLabel *note) { ThemeHelper::useSecondaryText(note); }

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
    installImportFileDrop(this, [this] { return importWizardContext(); });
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
    // The ribbon row of the canvas views: the tiles take the free width, then the live data view switch.
    ribbon_ = new TaskRibbonWidget;
    FtxTargets::attach(FtxHighlightTarget::taskPalette, ribbon_);
    liveDataToggle_ = new LiveDataViewToggleButton;
    auto *ribbonRow = new QWidget;
    ribbonRow->setObjectName(QStringLiteral("ribbonRow"));
    auto *ribbonRowLayout = new QHBoxLayout(ribbonRow);
    ribbonRowLayout->setContentsMargins(0, 0, 12, 0);
    ribbonRowLayout->setSpacing(8);
    ribbonRowLayout->addWidget(ribbon_, 1);
    ribbonRowLayout->addWidget(liveDataToggle_, 0, Qt::AlignVCenter);
    ribbonPanel_ = panel(ribbonRow, QStringLiteral("ribbonPanel"));
    workspaceLayout->addWidget(ribbonPanel_);
    connect(liveDataToggle_, &QPushButton::clicked, controller_.get(), &BuilderController::toggleLiveDataView);

    workspace_ = new QStackedWidget;
    workspace_->setObjectName(QStringLiteral("workspace"));
    blank_ = new BlankViewContent;
    workspace_->insertWidget(blankPage, blank_);

    auto *flowView = new QWidget;
    flowView->setObjectName(QStringLiteral("flowView"));
    auto *flowLayout = new QVBoxLayout(flowView);
    flowLayout->setContentsMargins(16, 8, 8, 12);
    auto *flowTop = new QHBoxLayout;
    flowTop->addStretch(1);
    flowTop->addWidget(workspaceViewCloseButton(this, [this] { controller_->closeCurrentViewToBlank(); }), 0,
                       Qt::AlignTop);
    flowLayout->addLayout(flowTop);
    canvas_ = new FlowCanvas(*controller_);
    FtxTargets::attach(FtxHighlightTarget::flowCanvas, canvas_);
    dragPrompt_ = new AnimatedDragPrompt(canvas_, *controller_);
    flowLayout->addWidget(new LiveDataViewHost(*controller_, manager, canvas_), 1);
    connect(canvas_, &FlowCanvas::taskEditorRequested, this, &BuilderPage::openTaskEditor);
    workspace_->insertWidget(flowPage, flowView);
    sqlScriptHost_ = new QWidget;
    sqlScriptHost_->setObjectName(QStringLiteral("codeView"));
    new QVBoxLayout(sqlScriptHost_);
    sqlScriptHost_->layout()->setContentsMargins(0, 0, 0, 0);
    workspace_->insertWidget(codePage, sqlScriptHost_);
    workspace_->insertWidget(dataPage, buildViewPage(QStringLiteral("tableView"), {}, &dataTitle_));
    workspace_->insertWidget(logPage, buildViewPage(QStringLiteral("logView"), {}, &logTitle_));
    visualizationHost_ = new QWidget;
    visualizationHost_->setObjectName(QStringLiteral("visualizationView"));
    new QVBoxLayout(visualizationHost_);
    visualizationHost_->layout()->setContentsMargins(0, 0, 0, 0);
    workspace_->insertWidget(visualizationPage, visualizationHost_);
    ai_ = new BuilderAiAssistant(*controller_, manager, this, [this] { return sqlScriptEditor_; });
    workspace_->insertWidget(aiExplorerPage, ai_->explorerHost());
    workspace_->insertWidget(emptyPage, new QWidget);
    aclScriptHost_ = new QWidget;
    new QVBoxLayout(aclScriptHost_);
    aclScriptHost_->layout()->setContentsMargins(0, 0, 0, 0);
    workspace_->insertWidget(aclScriptPage, aclScriptHost_);
    aclLogHost_ = new QWidget;
    aclLogHost_->setObjectName(QStringLiteral("aclLogView"));
    new QVBoxLayout(aclLogHost_);
    aclLogHost_->layout()->setContentsMargins(0, 0, 0, 0);
    workspace_->insertWidget(aclLogPage, aclLogHost_);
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

    BuilderController *c = controller_.get();
    connect(menuBar_, &MenuBarWidget::commandTriggered, this, &BuilderPage::runCommand);
    connect(statusBar_, &StatusBarWidget::commandTriggered, this, &BuilderPage::runCommand);
    connect(c, &BuilderController::tableFiltersForgotten, this, [this] {
        if (tableViewer_ && controller_->workspace().viewMode == UiViewMode::viewData)
            tableViewer_->setTableName(tableViewer_->tableName()); // no filter, read afresh
    });
    connect(sidebar_, &ProjectSidebar::itemActivated, this, &BuilderPage::activateSidebarItem);
    connect(sidebar_, &ProjectSidebar::itemContextMenuRequested, this, &BuilderPage::showSidebarContextMenu);
    TaskEditorSession::setUpdateFieldFlowLauncher(fieldFlowUpdateLauncher(*c));
    connect(sidebar_, &ProjectSidebar::addRequested, this, [this, c](SidebarItemKind kind) {
        switch (kind) {
        case SidebarItemKind::table: showAddTableOptions(); break;
        case SidebarItemKind::flow: requestNewFlow(); break;
        case SidebarItemKind::script:
            c->mode() == AppMode::Quindle ? c->newSqlScript() : runCommand(FrameCommand::newAclScript);
            break;
        case SidebarItemKind::visualization: c->createVisualization(); break;
        case SidebarItemKind::log:
        case SidebarItemKind::macro: break;
        }
    });
    connect(blank_, &BlankViewContent::addTablesRequested, this, &BuilderPage::showAddTableOptions);
    connect(blank_, &BlankViewContent::newScriptRequested, c, &BuilderController::newSqlScript);
    connect(blank_, &BlankViewContent::newFlowRequested, this, &BuilderPage::requestNewFlow);
    connect(blank_, &BlankViewContent::viewLogRequested, c, [c] { c->viewLogData(QStringLiteral("Command Log")); });
    connect(blank_, &BlankViewContent::aiAssistRequested, this, [this] { runCommand(FrameCommand::openAiExplorer); });
    connect(blank_, &BlankViewContent::startGuideRequested, this, [this] { FtxIntegration::restartFromHelp(this); });

    const auto undo = [this] { runCommand(FrameCommand::undo); };
    const auto redo = [this] { runCommand(FrameCommand::redo); };
    connect(new QShortcut(QKeySequence::Undo, this), &QShortcut::activated, this, undo);
    connect(new QShortcut(QKeySequence::Redo, this), &QShortcut::activated, this, redo);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y), this), &QShortcut::activated, this, redo);
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this, [this] {
        runCommand(controller_->workspace().onCanvas() ? FrameCommand::saveFlow : FrameCommand::saveCurrent);
    });

    connect(c, &BuilderController::notice, this, [this](const QString &text, NoticeTone tone, int seconds) {
        Notice::show(this, text, noticeColor(tone), seconds * 1000);
    });
    connect(c, &BuilderController::noticeWithdrawn, this,
            [this](const QString &text) { Notice::withdraw(this, text); });
    connect(c, &BuilderController::runNoticesCleared, this, [this] { Notice::withdrawAll(this); });
    using Change = void (BuilderController::*)();
    for (Change signal : {&BuilderController::projectChanged, &BuilderController::flowChanged,
                          &BuilderController::workspaceChanged, &BuilderController::runStateChanged,
                          &BuilderController::historyChanged, &BuilderController::taskStatusesChanged})
        connect(c, signal, this, &BuilderPage::refreshFrame);
    connect(c, &BuilderController::savedChanged, this, &BuilderPage::refreshFrame);
    connect(c, &BuilderController::scriptStatementFailed, this, [this](const QString &scriptId, int statementNumber) {
        lastFailedScriptId_ = scriptId;
        if (sqlScriptEditor_ && sqlScriptEditor_->scriptId() == scriptId)
            sqlScriptEditor_->highlightFailedStatement(statementNumber);
    });
    connect(c, &BuilderController::projectListsChanged, this, &BuilderPage::refreshSidebar);
    connect(c, &BuilderController::projectListsChanged, this, &BuilderPage::refreshFrame);
    errorPage_ = new FrameErrorPage(this);
    refreshSidebar();
    refreshFrame();
    startTour();
}

void BuilderPage::startTour() {
    FtxIntegration::bind(controller_->settings());
    auto *overlay = new FtxOverlay(this);
    dragPrompt_->keepClearOf(overlay->panel());
    connect(controller_.get(), &BuilderController::projectChanged, this, [this] {
        FtxIntegration::scheduleOfferIfNeeded(controller_->mode(), this, controller_->session().hasKtoProject());
    });
}

BuilderPage::~BuilderPage() {
    // The controller's teardown stops a run; it must not ask this page anything once the page is gone.
    controller_.reset();
}

QWidget *BuilderPage::buildViewPage(const QString &objectName, const QString &placeholder, QLabel **title) {
    auto *page = new QWidget;
    page->setObjectName(objectName);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 8, 8, 12);
    auto *top = new QHBoxLayout;
    auto *heading = new QLabel;
    heading->setFont(AppTheme::font(TextRole::titleMedium));
    top->addWidget(heading, 1);
    top->addWidget(workspaceViewCloseButton(this, [this] { controller_->closeCurrentViewToBlank(); }));
    layout->addLayout(top);
    if (!placeholder.isEmpty()) { // a view whose content has not landed says so
        auto *note = new QLabel(placeholder);
        note->setObjectName(QStringLiteral("viewPlaceholder"));
        note->setAlignment(Qt::AlignCenter);
        note->setWordWrap(true);
        stylePlaceholder(note);
        ThemeNotifier::follow(note, [note] { stylePlaceholder(note); });
        layout->addWidget(note, 1);
    }
    if (title)
        *title = heading;
    return page;
}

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

// ---- frame ----

FrameInputs BuilderPage::frameInputs() const {
    const ProjectSession &session = controller_->session();
    const BuilderRunState &run = controller_->runState();
    FrameInputs in;
    in.mode = controller_->mode();
    in.view = controller_->workspace().viewMode;
    in.aclProjectPath = session.aclProjectPath.value_or(QString());
    in.ktoProjectPath = session.ktoProjectPath.value_or(QString());
    in.hasCurrentFlowName = controller_->flow().flowName.has_value();
    in.running = run.isRunning();
    in.stopping = run.isStopping();
    // The chart editor keeps its own unsaved state; the flow's flag says nothing about the chart shown.
    in.saved = in.view == UiViewMode::viewVisualization
                   ? !(visualizationEditor_ && visualizationEditor_->hasUnsavedChanges())
                   : controller_->flow().saved;
    // A script editor whose load failed greys Save, the one the Save command goes to first.
    const bool scriptUnsaveable =
        aclScriptEditor_ ? !aclScriptEditor_->canSave() : sqlScriptEditor_ && !sqlScriptEditor_->canSave();
    in.canSave = !(in.view == UiViewMode::viewCode && scriptUnsaveable);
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
    statusBar_->rebuild(statusBarParts(in));
}

void BuilderPage::refreshWorkspace() {
    const WorkspaceView &view = controller_->workspace();
    const ProjectSession &session = controller_->session();
    const bool quindle = controller_->mode() == AppMode::Quindle;
    ribbonPanel_->setVisible(view.onCanvas());
    if (view.onCanvas()) {
        ribbon_->rebuild(controller_->mode(), view.viewMode);
        liveDataToggle_->setOn(controller_->flow().liveDataView.enabled());
    }
    WorkspacePage page = emptyPage;
    switch (view.viewMode) {
    case UiViewMode::blank:
        blank_->rebuild(controller_->mode(), session.ktoProjectPath.has_value(), !session.ktoTableNames.isEmpty());
        page = blankPage;
        break;
    case UiViewMode::viewFlow:
    case UiViewMode::macroEdit: page = flowPage; break;
    case UiViewMode::viewCode:
        if (!quindle && view.currentAclScriptName && session.aclProjectPath) {
            showAclScriptEditor();
            page = aclScriptPage;
        } else if (quindle && view.currentSqlScript) {
            showSqlScriptEditor();
            page = codePage;
        }
        break;
    case UiViewMode::viewData:
        if (view.currentTableName) {
            dataTitle_->setText(QStringLiteral("Table: ") + *view.currentTableName);
            showTableViewer(*view.currentTableName, view.tableViewGeneration);
            page = dataPage;
        }
        break;
    case UiViewMode::viewLog:
        // The command log belongs to a Korvel project; in the ACL mode a log is one of ACL's own.
        if (view.currentLog && quindle && session.ktoProjectPath) {
            logTitle_->setText(*view.currentLog);
            showLogViewer(view.logViewGeneration);
            page = logPage;
        } else if (view.currentLog && !quindle && session.aclProjectPath) {
            showAclLogViewer(*view.currentLog, view.logViewGeneration);
            page = aclLogPage;
        }
        break;
    case UiViewMode::viewVisualization:
        if (quindle && session.hasKtoProject()) {
            showVisualizationEditor();
            page = visualizationPage;
        }
        break;
    case UiViewMode::aiExplorer:
        if (quindle && session.ktoProjectPath)
            page = aiExplorerPage;
        break;
    }
    if (page != visualizationPage && visualizationEditor_) {
        visualizationEditor_->deleteLater();
        visualizationEditor_ = nullptr;
        visualizationGeneration_ = -1;
    }
    if (page != aclScriptPage && aclScriptEditor_) {
        aclScriptEditor_->deleteLater();
        aclScriptEditor_ = nullptr;
    }
    if (page != codePage && sqlScriptEditor_) {
        sqlScriptEditor_->deleteLater();
        sqlScriptEditor_ = nullptr;
    }
    workspace_->setCurrentIndex(page);
}

// The grid is made once and follows the open project table; a new generation reads the table afresh.
void BuilderPage::showTableViewer(const QString &tableName, qint64 generation) {
    // An ACL table reads its project's data file, and each one gets a viewer of its own.
    const QString acl =
        controller_->mode() == AppMode::Quindle ? QString() : controller_->session().aclProjectPath.value_or(QString());
    if (tableViewer_ &&
        (tableViewer_->aclProjectPath() != acl || (!acl.isEmpty() && tableViewer_->tableName() != tableName))) {
        tableViewer_->deleteLater();
        tableViewer_ = nullptr;
    }
    const bool fresh = !tableViewer_;
    if (fresh) {
        UnifiedTableViewer::Options options;
        options.showTableTitle = false; // the view's heading names the table
        options.aclProjectPath = acl;
        options.persistedWhere = controller_->rememberedTableFilter(tableName);
        tableViewer_ = new UnifiedTableViewer(manager_, tableName, options);
        connect(tableViewer_, &UnifiedTableViewer::persistedWhereChanged, controller_.get(),
                &BuilderController::tableFilterApplied);
        workspace_->widget(dataPage)->layout()->addWidget(tableViewer_);
        static_cast<QVBoxLayout *>(workspace_->widget(dataPage)->layout())->setStretchFactor(tableViewer_, 1);
        connect(tableViewer_, &UnifiedTableViewer::notice, this, [this](const QString &text, bool error) {
            notice(text, error ? NoticeTone::error : NoticeTone::success);
        });
    }
    if (!viewTablesRibbon_) {
        // The task ribbon runs a task straight on the table shown.
        viewTablesRibbon_ = new ViewTablesTaskToolbar;
        static_cast<QVBoxLayout *>(workspace_->widget(dataPage)->layout())->insertWidget(1, viewTablesRibbon_);
        auto *adhoc = new ViewTablesAdhocCoordinator(*controller_, manager_, this);
        connect(viewTablesRibbon_, &ViewTablesTaskToolbar::taskRequested, this, [this, adhoc](const QString &task) {
            if (task == QLatin1String("Visualization"))
                controller_->createVisualization();
            else
                adhoc->openTask(task, tableViewer_->tableName(), controller_->activeTableFilter());
        });
    }
    // A rebuilt grid starts from the filter the page remembers for its table.
    const QString remembered = controller_->rememberedTableFilter(tableName);
    if (!fresh && (tableViewer_->tableName() != tableName ||
                   (generation != tableViewGeneration_ && tableViewer_->state().whereBody().trimmed() != remembered)))
        tableViewer_->setTableName(tableName, remembered);
    else if (!fresh && generation != tableViewGeneration_)
        tableViewer_->reload();
    tableViewGeneration_ = generation;
    // The task that makes the table lends the grid its fields, variables and decimals.
    const RaruzazizTask *producer =
        acl.isEmpty() ? taskForTableViewData(controller_->flow().tasks, nullptr, tableName) : nullptr;
    tableViewer_->setProducingTask(producer ? producer->getOutputFields() : QList<AclField>{},
                                   producer ? producer->scalarVariables : QList<TaskScalarVariable>{});
    const QString project = controller_->session().ktoProjectPath.value_or(QString());
    if (acl.isEmpty() && controller_->session().benfordResultTables.contains(tableName))
        tableViewer_->setBenfordTable(true, [this, project, tableName] {
            BenfordResultsDialog::showResultsForTable(this, manager_, project, tableName);
        });
    else
        tableViewer_->setBenfordTable(false, {});
    viewTablesRibbon_->setVisible(controller_->mode() == AppMode::Quindle && controller_->session().ktoProjectPath);
}

// One editor per script and project; another of either gets a fresh one.
void BuilderPage::showAclScriptEditor() {
    const QString name = *controller_->workspace().currentAclScriptName;
    const QString project = controller_->session().aclProjectPath.value_or(QString());
    if (aclScriptEditor_ && aclScriptEditor_->scriptName() == name && aclScriptEditor_->projectPath() == project)
        return;
    if (aclScriptEditor_)
        aclScriptEditor_->deleteLater();
    aclScriptEditor_ = new AclScriptEditorInline(name, project);
    aclScriptHost_->layout()->addWidget(aclScriptEditor_);
    connect(aclScriptEditor_, &AclScriptEditorInline::saved, this, [this] { controller_->aclScriptSaved(); });
    connect(aclScriptEditor_, &AclScriptEditorInline::firstChange, this, [this] { controller_->aclScriptEdited(); });
    connect(aclScriptEditor_, &AclScriptEditorInline::closeRequested, this,
            [this] { controller_->closeCurrentViewToBlank(); });
    connect(aclScriptEditor_, &AclScriptEditorInline::loadStateChanged, this,
            [this] { menuBar_->rebuild(frameInputs()); });
    QTimer::singleShot(0, this,
                       [this] { menuBar_->rebuild(frameInputs()); }); // the first load ended before the connection
}

// One editor per project; another script of the same project is loaded into it.
void BuilderPage::showSqlScriptEditor() {
    const ResultRow &row = *controller_->workspace().currentSqlScript;
    const QString project = controller_->session().ktoProjectPath.value_or(QString());
    if (sqlScriptEditor_ && sqlScriptEditor_->projectPath() == project) {
        sqlScriptEditor_->setScriptRow(row);
        return;
    }
    if (sqlScriptEditor_)
        sqlScriptEditor_->deleteLater();
    SqlScriptEditorInline::Callbacks callbacks;
    callbacks.pageShown = [this] { return isVisible(); };
    callbacks.runSql = [this](const QString &code) { runSelectedSqlCode(code); };
    callbacks.askAssistant = [this](const SqlAiSelectionContext &context) { ai_->askAboutSelection(context); };
    sqlScriptEditor_ = new SqlScriptEditorInline(manager_, row, project, callbacks);
    sqlScriptHost_->layout()->addWidget(sqlScriptEditor_);
    connect(sqlScriptEditor_, &SqlScriptEditorInline::dirtied, this, [this] { controller_->sqlScriptEdited(); });
    connect(sqlScriptEditor_, &SqlScriptEditorInline::saved, this, [this] { controller_->sqlScriptSaved(); });
    connect(sqlScriptEditor_, &SqlScriptEditorInline::loadStateChanged, this,
            [this] { menuBar_->rebuild(frameInputs()); });
    connect(sqlScriptEditor_, &SqlScriptEditorInline::closeRequested, this,
            [this] { controller_->closeCurrentViewToBlank(); });
    QTimer::singleShot(0, this, [this] { menuBar_->rebuild(frameInputs()); }); // Save waits for the text
}

void BuilderPage::runOpenSqlScript() {
    BuilderController &c = *controller_;
    const ResultRow row = *c.workspace().currentSqlScript;
    // An editor that never loaded holds nothing newer than the stored body, which runs as it is.
    if (sqlScriptEditor_ && sqlScriptEditor_->scriptId() == rowString(row, QStringLiteral("script_id")) &&
        sqlScriptEditor_->canSave() && !sqlScriptEditor_->save())
        return;
    c.runSqlScript(row);
}

bool BuilderPage::saveAclScriptBeforeRun(const std::optional<QString> &scriptName) {
    // ACL runs the script stored in the project: edits still in the editor are written first, so the
    // run is of what the editor shows. A save that fails (its notice says why) runs nothing.
    if (!aclScriptEditor_ || !aclScriptEditor_->hasChanges())
        return true;
    const UiViewMode view = controller_->workspace().viewMode;
    const bool runsThisScript = scriptName
                                    ? *scriptName == aclScriptEditor_->scriptName()
                                    : view == UiViewMode::viewCode && controller_->workspace().currentAclScriptName;
    return !runsThisScript || aclScriptEditor_->save();
}

ManualSqlContext BuilderPage::manualSqlContext() {
    ManualSqlContext context{&manager_, controller_->session().ktoProjectPath, controller_->flow().workflowPath,
                             BuilderController::scratchWorkflowDatabasePath(), [page = QPointer<BuilderPage>(this)] {
                                 if (page)
                                     page->controller_->refreshAfterManualSql();
                             }};
    setManualSqlRunGuard(context);
    return context;
}

// Manual SQL holds the engine as a script run does, so a flow cannot start beside it.
void BuilderPage::setManualSqlRunGuard(ManualSqlContext &context) {
    const QPointer<BuilderPage> page(this);
    context.beginRun = [page] { return page && page->controller_->beginManualSqlRun(); };
    context.endRun = [page] {
        if (page)
            page->controller_->endManualSqlRun();
    };
}

// A selection runs as manual SQL: logged as a manual entry, with the run's summary.
void BuilderPage::runSelectedSqlCode(const QString &code) {
    const QString sql = code.trimmed();
    if (sql.isEmpty()) {
        notice(QStringLiteral("Select some SQL code first"), NoticeTone::warning);
        return;
    }
    if (controller_->blockIfKoEngineBusy(QStringLiteral("running manual SQL")))
        return;
    if (sqlScriptEditor_ && !controller_->approveAiScriptSelection(sqlScriptEditor_->scriptId(), sql))
        return;
    ManualSqlWindow::executeSqlCode(this, manualSqlContext(), sql);
}

void BuilderPage::saveOpenScript() {
    BuilderController &c = *controller_;
    if (aclScriptEditor_) {
        aclScriptEditor_->save();
    } else if (sqlScriptEditor_) {
        if (!c.blockIfKoEngineBusy(QStringLiteral("saving the script")))
            sqlScriptEditor_->save();
    } else if (c.mode() == AppMode::Quindle) {
        notice(QStringLiteral("No script is currently open"), NoticeTone::error);
    } else {
        c.saveAclScript();
    }
}

BuilderPageDialogs::PageHooks BuilderPage::dialogHooks() {
    BuilderPageDialogs::PageHooks hooks;
    hooks.chartHasUnsavedChanges = [this] { return visualizationEditor_ && visualizationEditor_->hasUnsavedChanges(); };
    hooks.saveChart = [this] { return visualizationEditor_ && visualizationEditor_->save(); };
    hooks.saveScript = [this] {
        if (aclScriptEditor_)
            return aclScriptEditor_->save();
        if (sqlScriptEditor_)
            return !controller_->blockIfKoEngineBusy(QStringLiteral("saving the script")) && sqlScriptEditor_->save();
        return controller_->mode() != AppMode::Quindle && controller_->saveAclScript();
    };
    hooks.presentRunFailure = [this](const ScriptFailureReport &report) { showRunFailure(report); };
    return hooks;
}

// The log pane is made once and follows the project; a new generation reads the log afresh.
void BuilderPage::showLogViewer(qint64 generation) {
    const std::optional<QString> project = controller_->session().ktoProjectPath;
    if (!logViewer_) {
        logViewer_ = new CommandLogViewer(manager_, project);
        logViewer_->setCloseButtonVisible(false); // the view's heading has the Close button
        workspace_->widget(logPage)->layout()->addWidget(logViewer_);
        static_cast<QVBoxLayout *>(workspace_->widget(logPage)->layout())->setStretchFactor(logViewer_, 1);
        connect(logViewer_, &CommandLogViewer::scriptSaved, this, [this] { controller_->reloadMetadata(); });
        // Edit/Run: the sidebar's lists and, while it is shown, the log itself are read again.
        connect(logViewer_, &CommandLogViewer::manualSqlRan, this, [this] { controller_->refreshAfterManualSql(); });
        logViewer_->setManualSqlRunGuard([this](ManualSqlContext &context) { setManualSqlRunGuard(context); });
    } else if (logViewer_->projectPath() != project) {
        logViewer_->setProjectPath(project);
    } else if (generation != logViewGeneration_) {
        logViewer_->reload();
    }
    logViewGeneration_ = generation;
}

void BuilderPage::showAclLogViewer(const QString &logName, qint64 generation) {
    if (generation == aclLogGeneration_ && aclLogHost_->layout()->count() > 0)
        return;
    while (QLayoutItem *item = aclLogHost_->layout()->takeAt(0)) {
        if (item->widget())
            item->widget()->deleteLater(); // it may be the sender of what brought us here
        delete item;
    }
    BuilderController *c = controller_.get();
    aclLogHost_->layout()->addWidget(new AclLogViewer(
        c->session().aclProjectPath.value_or(QString()), logName, [c] { c->closeCurrentViewToBlank(); },
        [c] { c->loadAclProjectData(); }));
    aclLogGeneration_ = generation;
}

void BuilderPage::showVisualizationEditor() {
    const WorkspaceView &view = controller_->workspace();
    if (visualizationEditor_ && visualizationGeneration_ == view.visualizationEditorGeneration)
        return;
    if (visualizationEditor_)
        visualizationEditor_->deleteLater();
    VisualizationEditor::Options options;
    options.projectPath = controller_->session().ktoProjectPath.value_or(QString());
    options.sourceTableName = view.visualizationSourceTableName;
    options.sourceTableId = view.visualizationSourceTableId;
    if (view.currentVisualizationId) {
        try {
            options.existing = VisualizationRepository::loadById(manager_, *view.currentVisualizationId);
        } catch (const std::exception &error) {
            notice(QStringLiteral("Error opening visualization: ") + QString::fromUtf8(error.what()),
                   NoticeTone::error);
        }
    }
    visualizationEditor_ = new VisualizationEditor(manager_, options);
    visualizationGeneration_ = view.visualizationEditorGeneration;
    visualizationHost_->layout()->addWidget(visualizationEditor_);
    connect(visualizationEditor_, &VisualizationEditor::saved, this, [this](const VisualizationRecord &record) {
        controller_->visualizationStored(record.visualizationId, record.name);
    });
    connect(visualizationEditor_, &VisualizationEditor::closeRequested, this,
            [this] { controller_->closeCurrentViewToBlank(); });
    // The save button's dot follows the editor once the edit that changed its state has been handled.
    connect(visualizationEditor_, &VisualizationEditor::dirtyChanged, this,
            [this] { QTimer::singleShot(0, this, &BuilderPage::refreshFrame); });
}

bool BuilderPage::eventFilter(QObject *watched, QEvent *event) {
    // The sidebar width is stored once the resize ends, never during the drag.
    if (watched == splitter_->handle(1) && event->type() == QEvent::MouseButtonRelease)
        QTimer::singleShot(0, this, &BuilderPage::persistSidebarWidth);
    return QWidget::eventFilter(watched, event);
}

void BuilderPage::persistSidebarWidth() { controller_->storeSidebarWidth(splitter_->sizes().value(0)); }

void BuilderPage::notice(const QString &text, NoticeTone tone, int seconds) {
    Notice::show(this, text, noticeColor(tone), seconds * 1000);
}

// ---- commands ----

void BuilderPage::runCommand(FrameCommand command) {
    BuilderController &c = *controller_;
    const bool quindle = c.mode() == AppMode::Quindle;
    const QString projectPath = c.session().ktoProjectPath.value_or(QString());
    switch (command) {
    case FrameCommand::none: return;
    case FrameCommand::newSubmenu: return; // the submenu opens by itself
    case FrameCommand::newTable: showAddTableOptions(); return;
    case FrameCommand::newSqlScript: c.newSqlScript(); return;
    case FrameCommand::newAclScript:
        AclScriptDialogs::createNewScript(
            this, c.session().aclProjectPath.value_or(QString()), [&c] { c.loadAclProjectData(); },
            [&c] { return c.checkUnsavedChangesBeforeSwitch() != UnsavedChangesAnswer::cancel; },
            [&c](const QString &name) { c.showAclScriptEditor(name); });
        return;
    case FrameCommand::newVisualFlow: requestNewFlow(); return;
    case FrameCommand::newAclProject: AclProjectDialogs::createProjectInBuilder(this, c); return;
    case FrameCommand::saveCurrent:
        if (c.workspace().viewMode == UiViewMode::viewVisualization) {
            if (visualizationEditor_)
                visualizationEditor_->save();
            return;
        }
        if (c.workspace().viewMode == UiViewMode::viewCode) {
            saveOpenScript();
            return;
        }
        c.saveCurrent();
        return;
    case FrameCommand::saveScriptAs:
        if (quindle)
            notice(QStringLiteral("No script is currently open"), NoticeTone::warning);
        else
            c.saveAclScriptAs(aclScriptEditor_ && aclScriptEditor_->hasChanges()
                                  ? std::optional<QString>(aclScriptEditor_->textForSaving())
                                  : std::nullopt);
        return;
    case FrameCommand::saveFlowAsQuindle:
    case FrameCommand::saveFlowAsAcl: c.saveFlowAs(); return;
    case FrameCommand::saveVisualizationAsPng:
        if (visualizationEditor_)
            visualizationEditor_->saveAsPng();
        return;
    case FrameCommand::importFromAnotherProject:
        ProjectTransferActions::importFromAnotherProject(this, projectTransferContext());
        return;
    case FrameCommand::importFromAlteryx: AlteryxImportCoordinator::forPage(this, c, canvas_)->start(); return;
    case FrameCommand::exportProject:
        if (!c.blockIfKoEngineBusy(QStringLiteral("exporting the project")))
            ProjectTransferActions::exportProject(this, projectTransferContext());
        return;
    case FrameCommand::recentAclProjects: AclProjectDialogs::showRecentSubmenu(this, c, false); return;
    case FrameCommand::aclProjectInfo:
        if (c.session().aclProjectPath.value_or(QString()).isEmpty())
            notice(QStringLiteral("No ACL project loaded"), NoticeTone::warning);
        else
            AclProjectDialogs::showProjectInfo(this, c.session().projectName, *c.session().aclProjectPath);
        return;
    case FrameCommand::projectProperties:
        if (!quindle || c.blockIfKoEngineBusy(QStringLiteral("opening project properties")))
            return;
        if (projectPath.trimmed().isEmpty()) {
            notice(QStringLiteral("Open a Korvel project first."), NoticeTone::warning);
            return;
        }
        ProjectPropertiesDialog::showFor(this, manager_,
                                         {projectPath, c.session().ktoProjectName, int(c.session().flows.size()),
                                          int(c.session().sqlScripts.size()), int(c.session().ktoTableNames.size())},
                                         [&c] { return c.isKoEngineBusy(); });
        return;
    case FrameCommand::closeProject: emit closeAllProjectFilesRequested(); return;
    case FrameCommand::appSettings: emit appSettingsRequested(); return;
    case FrameCommand::exit: emit exitRequested(); return;
    case FrameCommand::autoLayout: canvas_->startAutoLayout(); return;
    case FrameCommand::undo: c.undo(); return;
    case FrameCommand::redo: c.redo(); return;
    case FrameCommand::confirmOrder: c.validateWorkflow(); return;
    case FrameCommand::deleteAllTasks:
        if (BuilderFrameDialogs::confirmDeleteAllTasks(this))
            c.deleteAllTasksAndConnections();
        return;
    case FrameCommand::startFileMonitoring: c.startFileMonitoring(); return;
    case FrameCommand::stopFileMonitoring: c.stopFileMonitoring(); return;
    case FrameCommand::clearTaskStatus: c.clearTaskStatus(); return;
    case FrameCommand::recalculatePropagation: c.recalculateFieldPropagationFromStart(); return;
    case FrameCommand::displayVariables: showDuckDbVariablesDialog(this, manager_, projectPath); return;
    case FrameCommand::launchAcl: c.launchAclExecutable(); return;
    case FrameCommand::generateAclCode: c.generateAclCode(); return;
    case FrameCommand::runScriptInAcl:
        if (saveAclScriptBeforeRun())
            c.runAclScript();
        return;
    case FrameCommand::generateSqlCode:
    case FrameCommand::generateCode:
        if (!quindle)
            c.generateAclCode();
        else { // a save into the project goes on after the dialog has closed
            FtxController::instance().onViewSqlCodeOpened();
            GenerateSqlDialog::generateSqlCode(this, manager_, c.generateSqlRequest(),
                                               [page = QPointer<BuilderPage>(this)] {
                                                   if (page)
                                                       page->controller_->reloadMetadata();
                                               });
        }
        return;
    case FrameCommand::manualSql:
        // One run at a time: a Stop for one would cancel the other's statement.
        if (!c.blockIfKoEngineBusy(QStringLiteral("running manual SQL")))
            ManualSqlWindow::showManualSqlDialog(this, manualSqlContext());
        return;
    case FrameCommand::refreshSidebar: refreshSidebarWithProgress(); return;
    case FrameCommand::aiSettings: openAiSettingsPage(this, c); return;
    case FrameCommand::aclSettings: AclToolsBar::openAclSettings(this, c); return;
    case FrameCommand::secretsManager:
        if (!projectPath.isEmpty())
            SecretsManagerDialog::show(this, projectPath);
        return;
    case FrameCommand::scheduler: showKtoSchedulerPage(this, projectPath); return;
    case FrameCommand::help: showHelpDialog(this, c.mode()); return;
    case FrameCommand::firstTimeWalkthrough:
        if (projectPath.isEmpty() && c.session().aclProjectPath.value_or(QString()).isEmpty()) {
            notice(QStringLiteral("Please open a project first (ACL or Quindle) to use the walkthrough"),
                   NoticeTone::warning, 3);
            return;
        }
        showFirstTimeWalkthrough(this, c.mode());
        return;
    case FrameCommand::buildFirstAnalysis:
        if (projectPath.isEmpty()) {
            notice(QStringLiteral("Open a Korvel project first"), NoticeTone::warning, 3);
            return;
        }
        FtxIntegration::restartFromHelp(this);
        return;
    case FrameCommand::aiAssistantHelp: openAiAssistantHelp(this, c); return;
    case FrameCommand::about: showAboutDialogCustom(this); return;
    case FrameCommand::openSourceLicenses: showOpenSourceLicensesDialog(this); return;
    case FrameCommand::saveFlow: c.saveFlow(); return;
    case FrameCommand::runCode: c.runCode(); return;
    case FrameCommand::runAclScript:
        if (quindle && c.workspace().currentSqlScript)
            runOpenSqlScript();
        else if (!quindle && saveAclScriptBeforeRun())
            c.runAclScript();
        return;
    case FrameCommand::continueFlow: c.continueIncompleteFlow(); return;
    case FrameCommand::stopFlow: c.stopFlowRun(); return;
    case FrameCommand::toggleAiAssistant: ai_->toggle(); return;
    case FrameCommand::openAiExplorer:
        c.openAiExplorer([this, &c] { return ensureAiProviderConfigured(this, c); });
        return;
    case FrameCommand::selectAclProject: AclProjectDialogs::selectProject(this, c); return;
    case FrameCommand::clearFieldErrors: c.clearFieldErrors(); return;
    }
}

void BuilderPage::refreshSidebarWithProgress() {
    if (!controller_->session().hasKtoProject()) {
        controller_->refreshSidebar(); // its notice says what is missing
        return;
    }
    QProgressDialog progress(QStringLiteral("Refreshing sidebar..."), QString(), 0, 0, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(0);
    progress.show();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    controller_->refreshSidebar();
}

void BuilderPage::requestNewFlow() {
    if (controller_->mode() == AppMode::Quindle && FtxIntegration::gateNewFlow(this))
        return;
    controller_->newFlow();
}

void BuilderPage::showAddTableOptions() {
    if (FtxIntegration::interceptAddTable(controller_->mode(), this, importWizardContext()))
        return;
    const ProjectSession &session = controller_->session();
    if (controller_->mode() != AppMode::Quindle && session.aclProjectPath.value_or(QString()).isEmpty()) {
        notice(QStringLiteral("No ACL project is currently open"), NoticeTone::warning);
        return;
    }
    if (controller_->mode() == AppMode::Quindle) {
        if (const std::optional<AddTableDialogResult> choice = showKtoAddTableOptionsDialog(this))
            dispatchAddTableChoice(choice->actionId, choice->filePath, choice->delimiter);
    } else if (const std::optional<QString> id = showAddTableOptionsGrid(this)) {
        dispatchAddTableChoice(*id);
    }
}

ImportWizardContext BuilderPage::importWizardContext() const {
    const ProjectSession &s = controller_->session();
    return ImportWizardContext{
        &manager_,
        s.ktoProjectPath.value_or(QString()),
        s.isQuindle() ? QString() : s.aclProjectPath.value_or(QString()),
        [this](const QString &table) { controller_->afterNewTablesLoaded(table); },
        [this](const ExcelImportConfig &config) { controller_->runAclExcelImport(config); },
        [this](const QString &json, QString *failure) { return controller_->runAclPrintReportImport(json, failure); }};
}

ProjectTransferContext BuilderPage::projectTransferContext() {
    const ProjectSession &s = controller_->session();
    BuilderController *c = controller_.get();
    return ProjectTransferContext{
        &manager_,
        c->mode() == AppMode::Quindle,
        s.ktoProjectPath.value_or(QString()),
        s.ktoProjectName.value_or(QString()),
        s.aclProjectPath.value_or(QString()),
        [c] { c->mode() == AppMode::Quindle ? c->afterNewTablesLoaded() : c->loadAclProjectData(); },
        [this](int tables, int scripts, int flows) {
            BuilderFrameDialogs::showImportComplete(this, tables, scripts, flows);
        }};
}

void BuilderPage::dispatchAddTableChoice(const QString &id, const std::optional<QString> &filePath,
                                         const std::optional<QString> &delimiter) {
    if (const std::optional<AddTableAction> action = addTableActionFor(controller_->mode(), id))
        runAddTableAction(*action, filePath, delimiter);
}

void BuilderPage::runAddTableAction(AddTableAction action, const std::optional<QString> &filePath,
                                    const std::optional<QString> &delimiter) {
    switch (action) {
    case AddTableAction::excelWizard:
    case AddTableAction::aclExcelWizard: openExcelWizardForAddTable(this, importWizardContext(), filePath); return;
    case AddTableAction::googleSheetsWizard: openGoogleSheetsWizardForAddTable(this, importWizardContext()); return;
    case AddTableAction::csvWizard:
    case AddTableAction::aclCsvWizard:
        openCsvWizardForAddTable(this, importWizardContext(), filePath, delimiter);
        return;
    case AddTableAction::parquetWizard: openParquetWizardForAddTable(this, importWizardContext(), filePath); return;
    case AddTableAction::jsonWizard: openJsonWizardForAddTable(this, importWizardContext(), filePath); return;
    case AddTableAction::printReport:
    case AddTableAction::aclPrintReport:
        openPrintReportReaderForAddTable(this, importWizardContext(), filePath);
        return;
    case AddTableAction::pdfReport:
        openPrintReportReaderForAddTable(this, importWizardContext(), filePath, true);
        return;
    case AddTableAction::importKtoProject:
        ProjectTransferActions::importTablesFromKtoProject(this, projectTransferContext());
        return;
    case AddTableAction::importAclProject:
    case AddTableAction::aclImportAclProject:
        ProjectTransferActions::importTablesFromAclProject(this, projectTransferContext());
        return;
    case AddTableAction::importArbutusTables:
        ProjectTransferActions::importArbutusTables(this, projectTransferContext());
        return;
    case AddTableAction::restApiWizard: openRestApiWizardForAddTable(this, importWizardContext()); return;
    case AddTableAction::odbcImport: openOdbcWizardForAddTable(this, importWizardContext()); return;
    }
}

// ---- sidebar ----

void BuilderPage::activateSidebarItem(const SidebarItem &item) {
    BuilderController &c = *controller_;
    switch (item.kind) {
    case SidebarItemKind::table: c.viewTableData(item.name); return;
    case SidebarItemKind::flow:
        if (item.quindle)
            c.loadFlowFromQuindle(item.row);
        else
            c.loadFlowFromAclFile(item.name);
        return;
    case SidebarItemKind::script:
        if (item.quindle)
            c.showScriptEditor(item.row);
        else
            c.showAclScriptEditor(item.name);
        return;
    case SidebarItemKind::visualization: c.openVisualization(item.row); return;
    case SidebarItemKind::log: c.viewLogData(item.name); return;
    case SidebarItemKind::macro:
        showMacroQuickView(this, manager_, item.row, c.session().ktoProjectPath.value_or(QString()));
        return;
    }
}

void BuilderPage::showSidebarContextMenu(const SidebarItem &item, const QPoint &globalPos) {
    BuilderController &c = *controller_;
    const bool quindle = c.mode() == AppMode::Quindle;
    const QString projectPath = c.session().ktoProjectPath.value_or(QString());
    QList<SidebarMenuEntry> entries;
    std::optional<BenfordTableInfo> benford;
    switch (item.kind) {
    case SidebarItemKind::table:
        if (quindle && !projectPath.trimmed().isEmpty()) {
            // A failed lookup only leaves the Benford entry out.
            try {
                ProjectOpenScope scope(manager_, projectPath);
                benford = TableMetadataRegistry::benfordInfoForTable(manager_, item.name);
            } catch (const std::exception &) {
                benford.reset();
            }
        }
        entries = tableContextMenuEntries(c.mode(), benford.has_value());
        break;
    case SidebarItemKind::flow:
        entries =
            item.quindle ? quindleFlowOrScriptMenuEntries(canScheduleFromSidebar(c.session())) : aclFlowMenuEntries();
        break;
    case SidebarItemKind::script:
        entries =
            item.quindle ? quindleFlowOrScriptMenuEntries(canScheduleFromSidebar(c.session())) : aclScriptMenuEntries();
        break;
    case SidebarItemKind::visualization: entries = visualizationMenuEntries(); break;
    case SidebarItemKind::macro: entries = macroMenuEntries(); break;
    case SidebarItemKind::log: return;
    }
    PopupMenu menu(this);
    menu.setObjectName(QStringLiteral("sidebarContextMenu"));
    for (const SidebarMenuEntry &entry : entries) {
        const QColor ink = entry.destructive ? ThemeHelper::getErrorColor() : ThemeHelper::getPrimaryTextColor();
        QAction *action = menu.addAction(MaterialIcons::icon(entry.icon, ink), entry.label);
        if (entry.destructive) {
            PopupMenu::markDestructive(action);
            if (entries.size() > 1)
                menu.insertSeparator(action);
        }
        action->setData(static_cast<int>(entry.command));
    }
    QAction *picked = menu.exec(globalPos);
    if (!picked)
        return;
    const auto command = static_cast<SidebarCommand>(picked->data().toInt());
    // The command starts after the menu has closed.
    QTimer::singleShot(0, this, [this, item, command, benford, projectPath] {
        BuilderController &c = *controller_;
        if (item.kind == SidebarItemKind::macro)
            return runMacroSidebarCommand(
                this, manager_, item.row, command, projectPath, [&c] { c.reloadMetadata(); },
                c.workspace().currentMacroId,
                [&c](const std::optional<QString> &newName) { c.openMacroChangedInStore(newName); });
        const QString id =
            rowString(item.row, item.kind == SidebarItemKind::visualization ? QStringLiteral("visualization_id")
                                                                            : QStringLiteral("script_id"));
        switch (command) {
        case SidebarCommand::viewData: c.viewTableData(item.name); return;
        case SidebarCommand::viewBenfordResults:
            if (benford) {
                try {
                    ProjectOpenScope scope(manager_, projectPath);
                    BenfordResultsDialog::showResults(this, manager_, benford->leadingDigits, benford->tableName,
                                                      benford->analyzedField, benford->sourceTable);
                } catch (const std::exception &error) {
                    notice(QStringLiteral("Error opening Benford results: ") + QString::fromUtf8(error.what()),
                           NoticeTone::error);
                }
            }
            return;
        case SidebarCommand::renameTable: c.renameTable(item.name); return;
        case SidebarCommand::duplicateTable: c.duplicateTable(item.name); return;
        case SidebarCommand::tableProperties: showTableProperties(item.name); return;
        case SidebarCommand::deleteTable: c.deleteTable(item.name); return;
        case SidebarCommand::aclTableProperties:
            if (c.session().aclProjectPath.value_or(QString()).isEmpty())
                notice(QStringLiteral("No ACL project loaded"), NoticeTone::warning);
            else
                AclProjectDialogs::showTableProperties(this, item.name, *c.session().aclProjectPath);
            return;
        case SidebarCommand::linkTableDataFile: AclProjectDialogs::changeTableDataFile(this, c, item.name); return;
        case SidebarCommand::run:
            if (item.kind == SidebarItemKind::flow && item.quindle)
                c.runStoredFlow(item.row);
            else if (item.kind == SidebarItemKind::script && item.quindle)
                c.runSqlScript(item.row);
            else if (item.kind == SidebarItemKind::script) {
                if (saveAclScriptBeforeRun(item.name))
                    c.runAclScriptByName(item.name);
            } else {
                c.runFlowFromAcl(item.name);
            }
            return;
        case SidebarCommand::quickView: {
            const auto error = [this](const QString &text) { notice(text, NoticeTone::error); };
            const QString acl = controller_->session().aclProjectPath.value_or(QString());
            if (item.kind == SidebarItemKind::flow)
                item.quindle ? QuickView::showKoFlow(this, manager_, projectPath,
                                                     rowString(item.row, QStringLiteral("flow_id")), item.name, error)
                             : QuickView::showAclFlow(this, acl, item.name, error);
            else if (item.kind == SidebarItemKind::script)
                item.quindle ? QuickView::showKoScript(this, manager_, projectPath, item.name,
                                                       rowString(item.row, QStringLiteral("script_id")), error)
                             : QuickView::showAclScript(this, acl, item.name, error);
            return;
        }
        case SidebarCommand::schedule: {
            // An item without a name is refused there, with the reason.
            showKtoScheduleNewForItem(this, rowString(item.row, QStringLiteral("name")),
                                      item.kind == SidebarItemKind::flow ? KtoScheduleItemType::flow
                                                                         : KtoScheduleItemType::script,
                                      projectPath);
            return;
        }
        case SidebarCommand::edit: c.showAclScriptEditor(item.name); return;
        case SidebarCommand::open: c.openVisualization(item.row); return;
        case SidebarCommand::rename:
        case SidebarCommand::duplicate:
        case SidebarCommand::properties:
        case SidebarCommand::remove: break;
        }
        if (!item.quindle && item.kind == SidebarItemKind::script && command == SidebarCommand::remove) {
            c.deleteAclScript(item.name);
            return;
        }
        if (!item.quindle && item.kind == SidebarItemKind::script && command == SidebarCommand::duplicate) {
            AclScriptDialogs::duplicateScript(this, c.session().aclProjectPath.value_or(QString()), item.name,
                                              [&c] { c.loadAclProjectData(); });
            return;
        }
        if (!item.quindle && item.kind == SidebarItemKind::flow) {
            switch (command) {
            case SidebarCommand::rename: AclFlowDialogs::renameFlow(this, c, item.name); break;
            case SidebarCommand::duplicate: AclFlowDialogs::duplicateFlow(this, c, item.name); break;
            case SidebarCommand::properties:
                AclFlowDialogs::showFlowProperties(this, c.session().aclProjectPath.value_or(QString()), item.name);
                break;
            default: AclFlowDialogs::deleteFlow(this, c, item.name); break;
            }
            return;
        }
        // The ACL script menu offers Run, Quick view, Edit, Duplicate and Delete only, all handled above.
        if (!item.quindle && item.kind != SidebarItemKind::visualization)
            return;
        if (item.kind == SidebarItemKind::flow) {
            switch (command) {
            case SidebarCommand::rename: c.renameFlow(item.row); break;
            case SidebarCommand::duplicate: c.duplicateFlow(item.row); break;
            case SidebarCommand::properties: c.showFlowProperties(item.row); break;
            default: c.deleteFlow(item.row); break;
            }
        } else if (item.kind == SidebarItemKind::script) {
            switch (command) {
            case SidebarCommand::rename: c.renameSqlScript(item.row); break;
            case SidebarCommand::duplicate: c.duplicateSqlScript(item.row); break;
            case SidebarCommand::properties: c.showScriptProperties(item.row); break;
            default: c.deleteSqlScript(item.row); break;
            }
        } else if (!projectPath.isEmpty()) {
            if (c.refuseObjectEditWhileRunning(QStringLiteral("changing a visualization")))
                return;
            const QString name = item.row.contains(QStringLiteral("name")) ? rowString(item.row, QStringLiteral("name"))
                                                                           : QStringLiteral("Visualization");
            const auto reload = [&c] { c.reloadMetadata(); };
            if (command == SidebarCommand::rename) {
                VisualizationItemDialogs::rename(this, manager_, name, projectPath, reload, id);
                c.visualizationRenamed(id);
            } else if (command == SidebarCommand::duplicate) {
                VisualizationItemDialogs::duplicate(this, manager_, projectPath, reload, id);
            } else {
                VisualizationItemDialogs::remove(
                    this, manager_, projectPath, name, [&c, id] { c.visualizationDeleted(id); }, reload, id);
            }
        }
    });
}

void BuilderPage::showTableProperties(const QString &tableName) {
    const QString projectPath = controller_->session().ktoProjectPath.value_or(QString());
    if (projectPath.trimmed().isEmpty()) {
        notice(QStringLiteral("No database project loaded"), NoticeTone::warning);
        return;
    }
    TablePropertiesFacts facts;
    try {
        facts = TableProperties::load(manager_, projectPath, tableName);
    } catch (const std::exception &error) {
        notice(QStringLiteral("Error loading table properties: ") + QString::fromUtf8(error.what()), NoticeTone::error);
        return;
    }
    const auto row = [](const QString &key, const QString &id, const std::optional<QString> &name) {
        ResultRow r;
        r.insert(key, id);
        if (name && !name->trimmed().isEmpty())
            r.insert(QStringLiteral("name"), *name);
        return r;
    };
    TablePropertiesDialog::Links links;
    // The links start after the dialog closed, through the same paths as the sidebar's.
    links.openFlow = [this, row](const QString &id, const std::optional<QString> &name) {
        const ResultRow flow = row(QStringLiteral("flow_id"), id, name);
        QTimer::singleShot(0, this, [this, flow] { controller_->loadFlowFromQuindle(flow); });
    };
    links.openScript = [this, row](const QString &id, const std::optional<QString> &name) {
        const ResultRow script = row(QStringLiteral("script_id"), id, name);
        QTimer::singleShot(0, this, [this, script] { controller_->showScriptEditor(script); });
    };
    // A rebuilt table: the lists again, and the grid when it shows that table.
    links.tableChanged = [this, tableName] {
        controller_->reloadTables();
        if (tableViewer_ && tableViewer_->tableName() == tableName)
            tableViewer_->reload();
    };
    TablePropertiesDialog dialog(facts, links, manager_, projectPath, this);
    dialog.exec();
}

void BuilderPage::showRunFailure(const ScriptFailureReport &report) {
    // Not waited for: the run's end and its notice go on.
    ScriptFailureDialog::Actions actions{
        {}, [this] {
            CommandLogViewer::showDialog(
                this, controller_->databaseManager(), controller_->session().ktoProjectPath,
                [this] { controller_->reloadMetadata(); }, [this] { controller_->refreshAfterManualSql(); },
                [this](UiViewMode mode) { controller_->setViewMode(mode); });
        }};
    // "Show in script" when the open editor holds the script that failed.
    if (sqlScriptEditor_ && lastFailedScriptId_ == sqlScriptEditor_->scriptId())
        actions.highlightStatement = [editor = QPointer<SqlScriptEditorInline>(sqlScriptEditor_)](int number) {
            if (editor)
                editor->highlightFailedStatement(number);
        };
    // The assist's suggestion goes for review into the editor of the script that failed, when it is open.
    actions.insertSuggestedSql = [editor = QPointer<SqlScriptEditorInline>(sqlScriptEditor_),
                                  failed = lastFailedScriptId_](const SqlErrorAiSuggestion &suggestion) {
        return editor && failed == editor->scriptId() && editor->insertSuggestedSqlAtFailedStatement(suggestion);
    };
    lastFailedScriptId_.reset();
    ScriptFailureDialog::present(this, report, actions);
}

void BuilderPage::openTaskEditor(const QString &taskId) {
    const RaruzazizTask *task = controller_->flow().task(taskId);
    const bool export_ = task && ExportDataConfig::isExportDataFamily(task->type);
    TaskDetailsDialog::open(this, *controller_, controller_->databaseManager(), taskId);
    if (export_ && controller_->mode() == AppMode::Quindle)
        FtxController::instance().onExportExcelConfigured(); // saved or not
}

} // namespace kto
