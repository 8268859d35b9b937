#include "builder/builder_page.h"

#include "builder/execution_order_dialog.h"
#include "builder/flow_name_dialog.h"
#include "project/objects/project_object_ui.h"
#include "runner/script_run.h"
#include "scheduler/kto_scheduler_page.h"
#include "secrets/secrets_manager_dialog.h"
#include "shell/project_file_service.h"
#include "shell/wal_recovery_dialog.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "widgets/notice.h"
#include "wizards/import_wizard_launcher.h"

#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kto {

namespace {

QPushButton *toolButton(const QString &text, const QString &name) {
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    // The theme's padding is wider than the style's own size hint allows for.
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(text) + 36);
    return button;
}

QLabel *sectionTitle(const QString &text) {
    auto *label = new QLabel(text);
    label->setFont(AppTheme::font(TextRole::titleSmall));
    return label;
}

QString statusText(TaskStatus status) {
    switch (status) {
    case TaskStatus::inProgress: return QStringLiteral("Running");
    case TaskStatus::completed: return QStringLiteral("Completed");
    case TaskStatus::failed: return QStringLiteral("Failed");
    case TaskStatus::notProcessed: break;
    }
    return QStringLiteral("Not run");
}

// A greyed, unselectable line standing in for an empty list.
void addHint(QListWidget *list, const QString &text) {
    auto *item = new QListWidgetItem(text, list);
    item->setFlags(Qt::NoItemFlags);
    item->setForeground(ThemeHelper::getSecondaryTextColor());
}

QColor noticeColor(NoticeTone tone) {
    switch (tone) {
    case NoticeTone::success: return ThemeHelper::getSuccessColor();
    case NoticeTone::warning: return ThemeHelper::getWarningColor();
    case NoticeTone::error: break;
    }
    return ThemeHelper::getErrorColor();
}

} // namespace

BuilderPage::BuilderPage(AppMode mode, DuckDbManager &manager, std::shared_ptr<ProjectFileService> service,
                         AppSettings settings, QWidget *parent)
    : QWidget(parent), service_(std::move(service)),
      controller_(std::make_unique<BuilderController>(mode, manager, *this, std::move(settings))) {
    setObjectName(QStringLiteral("builderPage"));
    installImportFileDrop(this, [this, &manager] {
        const ProjectSession &s = controller_->session();
        return ImportWizardContext{&manager, s.ktoProjectPath.value_or(QString()),
                                   s.isQuindle() ? QString() : s.aclProjectPath.value_or(QString()),
                                   [this](const QString &) { controller_->reloadTables(); }};
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("builderHeader"));
    header->setFrameShape(QFrame::StyledPanel);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 8, 12, 8);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    projectLabel_ = new QLabel;
    projectLabel_->setObjectName(QStringLiteral("projectLabel"));
    projectLabel_->setFont(AppTheme::font(TextRole::titleMedium));
    flowLabel_ = new QLabel;
    flowLabel_->setObjectName(QStringLiteral("flowLabel"));
    titles->addWidget(projectLabel_);
    titles->addWidget(flowLabel_);
    headerLayout->addLayout(titles);
    headerLayout->addStretch();
    newFlow_ = toolButton(QStringLiteral("New Flow"), QStringLiteral("newFlow"));
    save_ = toolButton(QStringLiteral("Save"), QStringLiteral("saveFlow"));
    save_->setShortcut(QKeySequence::Save);
    saveAs_ = toolButton(QStringLiteral("Save Flow As..."), QStringLiteral("saveFlowAs"));
    run_ = toolButton(QStringLiteral("Run"), QStringLiteral("runFlow"));
    continue_ = toolButton(QStringLiteral("Continue"), QStringLiteral("continueFlow"));
    stop_ = toolButton(QStringLiteral("Stop"), QStringLiteral("stopFlow"));
    confirmOrder_ = toolButton(QStringLiteral("Confirm order"), QStringLiteral("confirmOrder"));
    auto *openProject = toolButton(QStringLiteral("Open Project..."), QStringLiteral("openProject"));
    auto *closeProject = toolButton(QStringLiteral("Close Project"), QStringLiteral("closeAllProjectFiles"));
    // The Tools menu's project tools, here until the page has its menu bar (Korvel projects only).
    auto *secrets = toolButton(QStringLiteral("Secrets Manager..."), QStringLiteral("openSecretsManager"));
    auto *scheduler = toolButton(QStringLiteral("Scheduler..."), QStringLiteral("openScheduler"));
    secrets->setVisible(controller_->mode() == AppMode::Quindle);
    scheduler->setVisible(controller_->mode() == AppMode::Quindle);
    auto *actions = new QVBoxLayout;
    auto *flowActions = new QHBoxLayout;
    auto *projectActions = new QHBoxLayout;
    flowActions->addStretch();
    projectActions->addStretch();
    for (QPushButton *button : {newFlow_, save_, saveAs_, run_, continue_, stop_, confirmOrder_})
        flowActions->addWidget(button);
    for (QPushButton *button : {secrets, scheduler, openProject, closeProject})
        projectActions->addWidget(button);
    actions->addLayout(flowActions);
    actions->addLayout(projectActions);
    headerLayout->addLayout(actions, 1);
    layout->addWidget(header);

    auto *splitter = new QSplitter;
    auto *sidebar = new QWidget;
    sidebar->setObjectName(QStringLiteral("projectSidebar"));
    sidebar->setMinimumWidth(180);
    auto *sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(10, 10, 6, 10);
    sidebarLayout->addWidget(sectionTitle(QStringLiteral("Flows")));
    flows_ = new QListWidget;
    flows_->setObjectName(QStringLiteral("flowList"));
    flows_->setToolTip(QStringLiteral("Double-click a flow to open it"));
    sidebarLayout->addWidget(flows_, 1);
    sidebarLayout->addWidget(sectionTitle(QStringLiteral("Tables")));
    tables_ = new QListWidget;
    tables_->setObjectName(QStringLiteral("tableList"));
    sidebarLayout->addWidget(tables_, 1);
    splitter->addWidget(sidebar);

    workspace_ = new QStackedWidget;
    workspace_->setObjectName(QStringLiteral("workspace"));
    blankHint_ = new QLabel(QStringLiteral("Create a new flow, or double-click a flow in the sidebar to open it."));
    blankHint_->setObjectName(QStringLiteral("blankHint"));
    blankHint_->setAlignment(Qt::AlignCenter);
    blankHint_->setWordWrap(true);
    workspace_->addWidget(blankHint_);
    auto *flowView = new QWidget;
    auto *flowLayout = new QVBoxLayout(flowView);
    flowLayout->setContentsMargins(16, 12, 16, 12);
    auto *canvasNote = new QLabel(QStringLiteral("The flow canvas is not available in this build yet. "
                                                 "The flow's tasks and their run status:"));
    canvasNote->setObjectName(QStringLiteral("canvasNote"));
    canvasNote->setWordWrap(true);
    flowLayout->addWidget(canvasNote);
    tasks_ = new QListWidget;
    tasks_->setObjectName(QStringLiteral("taskList"));
    tasks_->setSpacing(3);
    flowLayout->addWidget(tasks_, 1);
    workspace_->addWidget(flowView);
    splitter->addWidget(workspace_);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 900});
    layout->addWidget(splitter, 1);

    BuilderController *c = controller_.get();
    connect(newFlow_, &QPushButton::clicked, c, &BuilderController::newFlow);
    connect(save_, &QPushButton::clicked, c, &BuilderController::saveCurrent);
    connect(saveAs_, &QPushButton::clicked, c, &BuilderController::saveFlowAs);
    connect(run_, &QPushButton::clicked, c, &BuilderController::runCode);
    connect(continue_, &QPushButton::clicked, c, [c] { c->continueIncompleteFlow(); });
    connect(stop_, &QPushButton::clicked, c, &BuilderController::stopFlowRun);
    connect(confirmOrder_, &QPushButton::clicked, c, &BuilderController::validateWorkflow);
    connect(openProject, &QPushButton::clicked, this, &BuilderPage::openProjectFromPicker);
    connect(secrets, &QPushButton::clicked, this, [this] {
        SecretsManagerDialog::show(this, controller_->session().ktoProjectPath.value_or(QString()));
    });
    connect(scheduler, &QPushButton::clicked, this, [this] {
        showKtoSchedulerPage(this, controller_->session().ktoProjectPath.value_or(QString()));
    });
    connect(new QShortcut(QKeySequence::Undo, this), &QShortcut::activated, c, &BuilderController::undo);
    connect(new QShortcut(QKeySequence::Redo, this), &QShortcut::activated, c, &BuilderController::redo);
    connect(closeProject, &QPushButton::clicked, this, &BuilderPage::closeAllProjectFilesRequested);
    connect(flows_, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        const int row = flows_->row(item);
        if (row >= 0 && row < controller_->session().flows.size())
            controller_->loadFlowFromQuindle(controller_->session().flows.at(row));
    });

    connect(c, &BuilderController::notice, this, [this](const QString &text, NoticeTone tone, int seconds) {
        Notice::show(this, text, noticeColor(tone), seconds * 1000);
    });
    connect(c, &BuilderController::projectChanged, this, &BuilderPage::refreshHeader);
    connect(c, &BuilderController::flowChanged, this, &BuilderPage::refreshHeader);
    connect(c, &BuilderController::savedChanged, this, &BuilderPage::refreshHeader);
    connect(c, &BuilderController::projectListsChanged, this, &BuilderPage::refreshLists);
    connect(c, &BuilderController::flowChanged, this, &BuilderPage::refreshWorkspace);
    connect(c, &BuilderController::taskStatusesChanged, this, &BuilderPage::refreshWorkspace);
    connect(c, &BuilderController::workspaceChanged, this, &BuilderPage::refreshWorkspace);
    connect(c, &BuilderController::runStateChanged, this, &BuilderPage::refreshRunButtons);
    connect(c, &BuilderController::taskStatusesChanged, this, &BuilderPage::refreshRunButtons);
    connect(c, &BuilderController::workspaceChanged, this, &BuilderPage::refreshRunButtons);
    refreshHeader();
    refreshLists();
    refreshWorkspace();
    refreshRunButtons();
}

BuilderPage::~BuilderPage() {
    // The controller's teardown stops a run; it must not ask this page anything once the page is gone.
    controller_.reset();
}

QString BuilderPage::projectName() const {
    if (controller_->session().ktoProjectName)
        return *controller_->session().ktoProjectName;
    return aclProjectName_;
}

void BuilderPage::setAclProject(const QString &, const QString &name) {
    aclProjectName_ = name;
    refreshHeader();
}

void BuilderPage::openProjectFromPicker() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Select Korvel Project"), {},
                                                      QStringLiteral("Korvel project (*.kto)"));
    if (path.isEmpty())
        return;
    try {
        if (!verifyProjectOpenable(*service_, path, this))
            return;
    } catch (const std::exception &error) {
        Notice::show(this, QStringLiteral("Error opening Korvel project: ") + QString::fromUtf8(error.what()),
                     ThemeHelper::getErrorColor());
        return;
    }
    controller_->openProject(path);
}

void BuilderPage::refreshHeader() {
    const QString project = projectName();
    projectLabel_->setText(project.isEmpty() ? QStringLiteral("No project open") : project);
    const BuilderFlow &flow = controller_->flow();
    QString flowText = flow.flowName                             ? QStringLiteral("Flow: ") + *flow.flowName
                       : controller_->workspace().onCanvas() ? QStringLiteral("Flow: not saved yet")
                                                             : QStringLiteral("No flow open");
    if (!flow.saved)
        flowText += QStringLiteral("  \u2022 unsaved changes");
    flowLabel_->setText(flowText);
    QPalette muted = flowLabel_->palette();
    muted.setColor(QPalette::WindowText, ThemeHelper::getSecondaryTextColor());
    flowLabel_->setPalette(muted);
}

void BuilderPage::refreshLists() {
    flows_->clear();
    for (const ResultRow &row : controller_->session().flows)
        flows_->addItem(rowText(row, QStringLiteral("name")).value_or(QStringLiteral("Untitled Workflow")));
    if (controller_->session().flows.isEmpty())
        addHint(flows_, QStringLiteral("No flows yet"));
    tables_->clear();
    tables_->addItems(controller_->session().ktoTableNames);
    if (controller_->session().ktoTableNames.isEmpty())
        addHint(tables_, QStringLiteral("No tables yet"));
}

void BuilderPage::refreshWorkspace() {
    const bool onCanvas = controller_->workspace().onCanvas();
    workspace_->setCurrentIndex(onCanvas ? 1 : 0);
    tasks_->clear();
    if (controller_->flow().tasks.isEmpty())
        addHint(tasks_, QStringLiteral("This flow has no tasks yet."));
    for (const RaruzazizTask &task : controller_->flow().tasks) {
        QString line = task.name + QStringLiteral("  \u2014  ") + task.type;
        if (task.isDisabled)
            line += QStringLiteral("  (disabled)");
        line += QStringLiteral("  \u00B7  ") + statusText(task.status);
        auto *item = new QListWidgetItem(line, tasks_);
        if (task.status == TaskStatus::failed)
            item->setForeground(ThemeHelper::getErrorColor());
        else if (task.status == TaskStatus::completed)
            item->setForeground(ThemeHelper::getSuccessColor());
    }
}

void BuilderPage::refreshRunButtons() {
    const BuilderRunState &run = controller_->runState();
    const bool quindle = controller_->mode() == AppMode::Quindle;
    const bool onCanvas = controller_->workspace().onCanvas();
    run_->setEnabled(run.canRun() && onCanvas);
    stop_->setVisible(quindle);
    stop_->setEnabled(run.canStop());
    stop_->setText(run.isStopping() ? QStringLiteral("Stopping...") : QStringLiteral("Stop"));
    continue_->setVisible(quindle);
    continue_->setEnabled(!run.isFlowRunning() && controller_->workspace().viewMode == UiViewMode::viewFlow &&
                          controller_->hasIncompleteRunnableTasks());
    newFlow_->setEnabled(!run.isRunning());
    save_->setEnabled(!run.isRunning() && onCanvas);
    saveAs_->setEnabled(!run.isRunning() && onCanvas);
    confirmOrder_->setEnabled(onCanvas);
}

UnsavedChangesAnswer BuilderPage::askUnsavedChanges(const QString &item, const QString &leavingVerb) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Unsaved Changes"),
                    QStringLiteral("You have unsaved changes to your ") + item +
                        QStringLiteral(". Do you want to save before ") + leavingVerb + QLatin1Char('?'),
                    QMessageBox::NoButton, this);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *discard = box.addButton(QStringLiteral("Don't Save"), QMessageBox::DestructiveRole);
    QPushButton *save = box.addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save)
        return UnsavedChangesAnswer::save;
    if (box.clickedButton() == discard)
        return UnsavedChangesAnswer::discard;
    return UnsavedChangesAnswer::cancel;
}

std::optional<QString> BuilderPage::askNewFlowName() {
    return FlowNameDialog::ask(this, {QStringLiteral("New Flow"), QStringLiteral("Enter a name for the new flow:"),
                                      QStringLiteral("Flow Name"), {}, QStringLiteral("e.g., Monthly close")},
                               QStringLiteral("Create"));
}

std::optional<QString> BuilderPage::askName(const NamePrompt &prompt) {
    return FlowNameDialog::ask(this, prompt, QStringLiteral("Save"));
}

bool BuilderPage::askStopWhileRunning(bool exiting) {
    QMessageBox box(QMessageBox::NoIcon,
                    exiting ? QStringLiteral("Exit while running?") : QStringLiteral("Close while running?"),
                    exiting ? QStringLiteral("A flow or SQL script is still running. Stop it before exiting?")
                            : QStringLiteral("A flow or SQL script is still running. Stop it before closing the project?"),
                    QMessageBox::NoButton, this);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton *stop = box.addButton(exiting ? QStringLiteral("Stop and exit") : QStringLiteral("Stop and close"),
                                      QMessageBox::AcceptRole);
    box.exec();
    return box.clickedButton() == stop;
}

void BuilderPage::showExecutionOrder(const QList<ExecutionOrderRow> &rows) {
    ExecutionOrderDialog dialog(rows, this);
    dialog.exec();
}

void BuilderPage::showMessage(const QString &title, const QString &text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, this);
    box.exec();
}

void BuilderPage::showRunFailure(const ScriptFailureReport &report) {
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("SQL Execution Error"),
                                report.failedStatementNumber
                                    ? QStringLiteral("Statement %1 failed.").arg(*report.failedStatementNumber)
                                    : QStringLiteral("A statement failed."),
                                QMessageBox::Ok, this);
    box->setInformativeText(report.formattedError);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open(); // not modal-blocking: the run's end and its notice go on
}

} // namespace kto
