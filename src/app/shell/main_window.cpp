#include "shell/main_window.h"

#include "acl/acl_project_dialogs.h"
#include "builder/builder_page.h"
#include "model/settings/app_settings_notifier.h"
#include "help/help_dialogs.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/kto_project_open_support.h"
#include "project/project_lock_holder.h"
#include "secrets/secrets_manager_dialog.h"
#include "shell/about_dialog.h"
#include "shell/app_update_check.h"
#include "shell/project_closer.h"
#include "shell/project_dialogs.h"
#include "shell/settings_page.h"
#include "shell/duckdb_project_file_service.h"
#include "shell/startup_logger.h"
#include "shell/startup_sequence.h"
#include "shell/update_dialogs.h"
#include "shell/wal_recovery_dialog.h"
#include "shell/welcome_screen.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"
#include "tour/startup_setup_guide_host.h"
#include "widgets/file_dialogs.h"
#include "widgets/modal_scrim.h"
#include "widgets/notice.h"
#include "widgets/progress_ring.h"
#include "widgets/wheel_guard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace kto {

namespace {

// The builder's status bar is 44 px high and stands 8 px above the window's bottom; the 36 px chip sits
// in its middle.
constexpr double kBuilderChipBottomOffset = 12;

StartupLogger &logger() { return StartupLogger::instance(); }

QString modeName(AppMode mode) { return appModeText(mode).mid(QStringLiteral("AppMode.").size()); }

QWidget *spinnerPage() {
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new ProgressRing(36, 4, ThemeHelper::getPrimaryColor()), 0, Qt::AlignCenter);
    return page;
}

} // namespace

namespace {

constexpr QSize kSmallestSize(900, 600);

// A size no larger than the room of the screen the window is on: a window wider than its screen puts its
// right edge, with what sits there, beyond reach.
QSize withinScreen(const QWidget &window, QSize size) {
    const QScreen *screen = window.screen();
    return screen ? size.boundedTo(screen->availableGeometry().size()) : size;
}

} // namespace

StartupOptions StartupOptions::forPath(const std::optional<QString> &path) {
    return {path, StartupSequence::isKtoPath(path),
            path && path->endsWith(QStringLiteral(".acl"), Qt::CaseInsensitive)};
}

MainWindow::MainWindow(StartupOptions options, std::shared_ptr<ProjectFileService> service, RecentListStorage recents,
                       QWidget *parent)
    : QMainWindow(parent), options_(std::move(options)),
      service_(service ? std::move(service) : std::make_shared<DuckDbProjectFileService>()),
      recents_(std::move(recents)) {
    WheelGuard::install(qobject_cast<QApplication *>(QCoreApplication::instance()));
    setWindowTitle(QStringLiteral("Korvel Zivavador"));
    setMinimumSize(withinScreen(*this, kSmallestSize));
    resize(withinScreen(*this, QSize(1280, 800)));
    stack_ = new QStackedWidget;
    stack_->addWidget(spinnerPage()); // the loading page
    startPage_ = spinnerPage();
    stack_->addWidget(startPage_);
    setCentralWidget(stack_);
    QTimer::singleShot(0, this, &MainWindow::loadSettings);
    // The window's record is the file's: a page that stored a change (the ACL settings in the builder)
    // is what the welcome screen and the next builder page start from.
    connect(&AppSettingsNotifier::instance(), &AppSettingsNotifier::saved, this, [this] {
        const QString theme = appSettings_.themeMode;
        appSettings_ = AppSettings::load();
        if (appSettings_.themeMode != theme)
            applyTheme();
    });
}

MainWindow::~MainWindow() = default;

bool MainWindow::event(QEvent *event) {
    // The window is never narrower than its page needs, nor wider than its screen: below the builder's own
    // width the menu bar moves what does not fit into its overflow menu and the task ribbon scrolls.
    if (event->type() == QEvent::LayoutRequest && layout()) {
        const bool handled = QMainWindow::event(event);
        const QSize least = withinScreen(*this, kSmallestSize.expandedTo(layout()->minimumSize()));
        if (least != minimumSize())
            setMinimumSize(least);
        return handled;
    }
    const bool handled = QMainWindow::event(event);
    // Once the window manager has framed the window as it first shows, the frame too lies within the screen:
    // its title bar would otherwise push the status bar below the screen's lower edge. The frame is known
    // after the show or, where the manager reparents the window, at the move that follows.
    if (event->type() == QEvent::Show && !frameFitted_)
        QTimer::singleShot(0, this, &MainWindow::keepFrameOnScreen);
    else if (event->type() == QEvent::Move && framePending_)
        keepFrameOnScreen();
    return handled;
}

void MainWindow::keepFrameOnScreen() {
    if (frameFitted_ || !isVisible())
        return;
    framePending_ = frameGeometry().size() == size();
    if (framePending_)
        return;
    frameFitted_ = true;
    const QScreen *screen = this->screen();
    if (!screen || isMaximized() || isFullScreen())
        return;
    const QRect room = screen->availableGeometry();
    const QSize frame = frameGeometry().size() - size();
    const QSize most = (room.size() - frame).expandedTo(QSize(1, 1));
    if (width() > most.width() || height() > most.height())
        resize(size().boundedTo(most));
    QRect placed = frameGeometry();
    placed.moveLeft(std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() + 1 - placed.width())));
    placed.moveTop(std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() + 1 - placed.height())));
    if (placed.topLeft() != frameGeometry().topLeft())
        move(placed.topLeft());
}

void MainWindow::loadSettings() {
    logger().log(QStringLiteral("=== LOADING SETTINGS ==="));
    logger().log(QStringLiteral("Step 1: Loading AppSettings from disk..."));
    appSettings_ = AppSettings::load(); // never fails: defaults when missing or unreadable
    logger().log(QStringLiteral("Step 1: ✓ AppSettings loaded successfully"));
    applyTheme();
    logger().log(QStringLiteral("Step 3: Updating UI state..."));
    showAclProjectPrompt_ = true;
    if (!startGuide_)
        startGuide_ = new StartupSetupGuideHost(startPage_, 12, appSettings_, [this] { reloadSettings(); });
    stack_->setCurrentWidget(startPage_);
    logger().log(QStringLiteral("Step 3: ✓ UI state updated (splash: false)"));
    if (options_.openAsQuindleProject && options_.commandLinePath) {
        logger().log(QStringLiteral("Step 4: Auto-selecting Korvel mode for .kto file"));
        selectMode(AppMode::Quindle, std::nullopt, true);
        logger().log(QStringLiteral("✓ App mode auto-set to Korvel"));
    } else if (options_.openAsAclProject && options_.commandLinePath && appSettings_.aclRaruzazizEnabled) {
        logger().log(QStringLiteral("Step 4: Auto-selecting ACL mode for .ACL file"));
        handleAclStartupOpenPath(*options_.commandLinePath, true);
    } else {
        if (options_.openAsAclProject && options_.commandLinePath)
            Notice::show(this,
                         QStringLiteral("%1 is an ACL project, which opens with ACL compatibility only: switch it on "
                                        "in App Settings, then open the project from the welcome screen.")
                             .arg(QFileInfo(*options_.commandLinePath).fileName()),
                         ThemeHelper::getErrorColor(), 0);
        logger().log(QStringLiteral("Step 4: Showing mode selection dialog (ACL Zivavador or Korvel)"));
        scheduleStartupModeSelectionDialog();
    }
    logger().log(QStringLiteral("=== SETTINGS LOADING COMPLETE ==="));
    scheduleStartupUpdateCheck();
}

void MainWindow::applyTheme() {
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        AppTheme::apply(*app, AppTheme::forThemeMode(appSettings_.themeMode, AppTheme::systemPrefersDark()));
}

void MainWindow::reloadSettings() {
    appSettings_ = AppSettings::load();
    printLine(QStringLiteral("Main: Reloaded settings - showSplashOnStartup = false"));
    applyTheme();
}

StartupSetupGuideHost *MainWindow::addSetupGuide(QWidget *screen, double bottomOffset, std::function<void()> reload) {
    return new StartupSetupGuideHost(screen, bottomOffset, appSettings_, [this, reload = std::move(reload)] {
        reloadSettings();
        reload();
    });
}

void MainWindow::scheduleStartupModeSelectionDialog() {
    QTimer::singleShot(0, this, [this] {
        if (selectedMode_ == AppMode::NotSelected && !welcome_)
            showModeSelectionDialog();
    });
}

void MainWindow::showModeSelectionDialog() {
    logger().log(QStringLiteral("=== MODE SELECTION DIALOG ==="));
    logger().log(QStringLiteral("Showing welcome landing screen..."));
    welcome_ = new WelcomeLandingScreen(appSettings_, recents_);
    addSetupGuide(welcome_, 12, [this] {
        if (welcome_)
            welcome_->reloadSettingsDisplay();
    });
    stack_->addWidget(welcome_);
    stack_->setCurrentWidget(welcome_);
    connect(welcome_, &WelcomeLandingScreen::selected, this, &MainWindow::handleModeSelection);
    connect(welcome_, &WelcomeLandingScreen::settingsRequested, this, &MainWindow::showAppSettings);
    connect(welcome_, &WelcomeLandingScreen::aboutRequested, this, [this] { showAboutDialogCustom(this); });
    connect(welcome_, &WelcomeLandingScreen::helpRequested, this,
            [this] { showWelcomeHelpDialog(this, appSettings_.aclRaruzazizEnabled); });
    connect(welcome_, &WelcomeLandingScreen::exitRequested, this, &QWidget::close);
}

void MainWindow::showAppSettings() {
    AppSettings *edited = new AppSettings(AppSettings::load());
    settingsPage_ = new SettingsPage(*edited);
    stack_->addWidget(settingsPage_);
    stack_->setCurrentWidget(settingsPage_);
    connect(settingsPage_, &SettingsPage::finished, this, [this, edited](bool) {
        // The page edited its record in place; the file is read again whatever the result, so unsaved
        // edits are dropped and a saved theme takes effect at once.
        settingsPage_->deleteLater();
        settingsPage_ = nullptr;
        delete edited;
        if (welcome_) {
            welcome_->reloadSettingsDisplay();
            stack_->setCurrentWidget(welcome_);
        }
        reloadSettings();
    });
}

void MainWindow::showBuilderAppSettings() {
    if (!builder_ || settingsPage_)
        return;
    // From the file, not the window's copy: the builder's own pages (ACL settings) save beside this one,
    // and a stale copy saved here would put their values back.
    appSettings_ = AppSettings::load();
    auto *edited = new AppSettings(appSettings_);
    settingsPage_ = new SettingsPage(*edited);
    stack_->addWidget(settingsPage_);
    stack_->setCurrentWidget(settingsPage_);
    connect(settingsPage_, &SettingsPage::finished, this, [this, edited](bool saved) {
        settingsPage_->deleteLater();
        settingsPage_ = nullptr;
        delete edited;
        // Only a saved page reloads the settings (and the builder's copy of them).
        if (saved) {
            reloadSettings();
            if (builder_)
                builder_->controller().loadAppSettings();
        }
        if (builder_)
            stack_->setCurrentWidget(builder_);
    });
}

void MainWindow::handleModeSelection(const ModeSelectionResult &result) {
    if (welcome_) {
        welcome_->fadeOut();
        welcome_->deleteLater();
        welcome_ = nullptr;
        stack_->setCurrentWidget(startPage_);
    }
    logger().log(
        QStringLiteral("✓ Mode selected: %1, New project: %2")
            .arg(modeName(result.mode), result.isNewProject ? QStringLiteral("true") : QStringLiteral("false")));
    if (result.mode == AppMode::Quindle) {
        if (result.path)
            handleKoStartupOpenPath(*result.path);
        else if (result.isNewProject)
            handleKoStartupNewProject();
        else
            handleKoStartupPickExisting();
        logger().log(QStringLiteral("✓ Korvel startup flow finished (mode: %1)").arg(modeName(selectedMode_)));
    } else if (result.mode == AppMode::ACL_Raruzaziz) {
        if (result.path)
            handleAclStartupOpenPath(*result.path);
        else if (result.isNewProject)
            handleAclStartupNewProject();
        else
            handleAclStartupPickExisting();
        logger().log(QStringLiteral("✓ ACL startup flow finished (mode: %1)").arg(modeName(selectedMode_)));
    }
    logger().log(QStringLiteral("=== MODE SELECTION COMPLETE ==="));
}

void MainWindow::welcomeAgainUnlessSelected() {
    if (selectedMode_ == AppMode::NotSelected)
        scheduleStartupModeSelectionDialog();
}

namespace {

// The holder's message with the project's path on a line of its own, so the dialog wraps the line before it rather
// than inside the path, after a "/".
QString pathOnItsOwnLine(const QString &message, const QString &path) {
    const QString shown = QDir::toNativeSeparators(path);
    for (const QString &candidate : {path, shown}) {
        const qsizetype at = message.indexOf(QStringLiteral(": ") + candidate + QStringLiteral(". "));
        if (at >= 0)
            return message.left(at + 1) + QLatin1Char('\n') + candidate + QLatin1Char('\n') +
                   message.mid(at + 2 + candidate.size() + 2);
    }
    return message;
}

// What a refused open says, from whichever screen it was asked: a project another process holds names that
// process with the path on a line of its own; any other failure is told as the engine gave it.
QString projectOpenRefusal(const std::exception &error, const QString &path) {
    const QString reason = QString::fromUtf8(error.what());
    return QStringLiteral("Could not open the project file:\n") +
           (dynamic_cast<const ProjectInUseException *>(&error) ? pathOnItsOwnLine(reason, path) : reason);
}

} // namespace

void MainWindow::showStartupErrorDialog(const QString &title, const QString &message) {
    QMessageBox box(QMessageBox::NoIcon, title, message, QMessageBox::Ok, this);
    const ModalScrim scrim(this); // the page's text behind the box reads as the page's, not as the box's
    box.exec();
}

void MainWindow::handleKoStartupNewProject() {
    QuindleProjectCreator::createNewQuindleProject(
        this, *service_, [this](const QString &path, const QString &) { selectMode(AppMode::Quindle, path, false); });
    welcomeAgainUnlessSelected();
}

void MainWindow::handleKoStartupPickExisting() {
    QuindleProjectOpener::openQuindleProject(
        this, *service_, [this](const QString &path, const QString &) { selectMode(AppMode::Quindle, path, false); },
        [this](const QString &message) { Notice::show(this, message, ThemeHelper::getErrorColor()); });
    welcomeAgainUnlessSelected();
}

void MainWindow::handleKoStartupOpenPath(const QString &path) {
    if (!QFileInfo::exists(path)) {
        showStartupErrorDialog(QStringLiteral("Korvel project not found"),
                               QStringLiteral("The file no longer exists or was moved:\n") + path);
        welcomeAgainUnlessSelected();
        return;
    }
    try {
        if (verifyProjectOpenable(*service_, path, this))
            selectMode(AppMode::Quindle, path, false);
    } catch (const std::exception &e) {
        showStartupErrorDialog(QStringLiteral("Error opening Korvel project"), projectOpenRefusal(e, path));
    }
    welcomeAgainUnlessSelected();
}

void MainWindow::handleAclStartupNewProject() {
    QPointer<MainWindow> self(this);
    AclProjectDialogs::createNewProject(this, [self](const QString &path) {
        if (self)
            self->selectMode(AppMode::ACL_Raruzaziz, path, false);
    });
    if (self)
        welcomeAgainUnlessSelected();
}

void MainWindow::handleAclStartupPickExisting() {
    const QString path = FileDialogs::openFileName(this, QStringLiteral("Select ACL Project File"), {},
                                                   QStringLiteral("ACL project (*.ACL *.acl)"));
    if (!path.isEmpty())
        selectMode(AppMode::ACL_Raruzaziz, path, false);
    welcomeAgainUnlessSelected();
}

void MainWindow::handleAclStartupOpenPath(const QString &path, bool fromCommandLine) {
    if (!QFileInfo::exists(path)) {
        Notice::show(this, QStringLiteral("ACL project file does not exist"), ThemeHelper::getErrorColor(), 4000);
        if (fromCommandLine)
            scheduleStartupModeSelectionDialog();
        else
            welcomeAgainUnlessSelected();
        return;
    }
    selectMode(AppMode::ACL_Raruzaziz, path, fromCommandLine);
}

void MainWindow::selectMode(AppMode mode, const std::optional<QString> &path, bool fromCommandLine) {
    selectedMode_ = mode;
    openedFromCommandLine_ = fromCommandLine;
    if (!fromCommandLine)
        startupProjectPath_ = path;
    if (mode == AppMode::ACL_Raruzaziz)
        showAclProjectPrompt_ = false;
    if (builder_) {
        builder_->deleteLater();
        Notice::withdrawAll(this); // the notices of the project shown before
    }
    auto *files = dynamic_cast<DuckDbProjectFileService *>(service_.get());
    builder_ = new BuilderPage(mode, files ? files->manager() : DuckDbManager::instance(), service_, appSettings_);
    // The card opens above the status bar and above the tour's layers. It starts as the chip at the status
    // bar's free right end: expanded, it would cover the corner of the table view and other pages there.
    StartupSetupGuideHost *guide = addSetupGuide(builder_, 49.5, [this] {
        if (builder_)
            builder_->controller().loadAppSettings();
    });
    guide->startMinimised(kBuilderChipBottomOffset);
    stack_->addWidget(builder_);
    stack_->setCurrentWidget(builder_);
    connect(builder_, &BuilderPage::closeAllProjectFilesRequested, this, &MainWindow::closeAllProjectFiles);
    connect(builder_, &BuilderPage::appSettingsRequested, this, &MainWindow::showBuilderAppSettings);
    connect(builder_, &BuilderPage::exitRequested, this, &QWidget::close);
    // A flow file named on the command line is loaded onto the new page first.
    if (options_.commandLinePath && !options_.openAsQuindleProject && !options_.openAsAclProject &&
        !commandLineFlowLoaded_) {
        commandLineFlowLoaded_ = true;
        QString error;
        if (!QFileInfo::exists(*options_.commandLinePath))
            showStartupErrorDialog(QStringLiteral("File not found"),
                                   QStringLiteral("The specified file does not exist:\n") + *options_.commandLinePath);
        else if (!builder_->controller().loadWorkflowFromFile(*options_.commandLinePath, &error))
            showStartupErrorDialog(QStringLiteral("Error loading file"), error);
    }
    const std::optional<QString> toLoad = fromCommandLine ? options_.commandLinePath : path;
    if (!toLoad)
        return;
    if (mode == AppMode::ACL_Raruzaziz) {
        builder_->openAclProjectAtStart(*toLoad, WelcomeRecentProjectLoader::displayName(*toLoad, mode));
    } else {
        loadProjectForBuilder(*toLoad);
    }
}

void MainWindow::loadProjectForBuilder(const QString &path) {
    printLine(QStringLiteral("Loading file from command line: ") + path);
    if (!QFileInfo::exists(path)) {
        printLine(QStringLiteral("ERROR: File does not exist: ") + path);
        showStartupErrorDialog(QStringLiteral("File not found"),
                               QStringLiteral("The specified file does not exist:\n") + path);
        return;
    }
    if (!path.toLower().endsWith(QStringLiteral(".kto"))) {
        printLine(QStringLiteral("File is not a .kto file - attempting to load as workflow JSON"));
        return; // flow files are loaded by the builder page
    }
    printLine(QStringLiteral("Detected .kto file - opening as Korvel project"));
    try {
        if (!verifyProjectOpenable(*service_, path, this))
            return;
        service_->openProject(path);
        const QString name = QuindleProjectOpener::projectNameFromPath(path);
        QString error;
        if (!builder_->controller().openProject(path, &error)) {
            if (!error.isEmpty())
                showStartupErrorDialog(QStringLiteral("Error opening Korvel project"), error);
            return;
        }
        RecentProjectsManager::quindle(recents_).addRecentProject(path, name);
        if (startupProjectPath_ == path)
            startupProjectPath_.reset();
    } catch (const std::exception &e) {
        printLine(QStringLiteral("ERROR opening Korvel project: ") + QString::fromUtf8(e.what()));
        // A file that another process holds is sound; only the holder is to be named.
        if (dynamic_cast<const ProjectInUseException *>(&e)) {
            // This window has no project to show: it goes back to the welcome screen, not to an empty builder,
            // before it says why, as it says when the open was asked from the welcome screen.
            returnToWelcome();
            showStartupErrorDialog(QStringLiteral("Error opening Korvel project"), projectOpenRefusal(e, path));
            return;
        }
        showStartupErrorDialog(QStringLiteral("Error opening Korvel project"),
                               QStringLiteral("Failed to open the Korvel project file:\n") +
                                   QString::fromUtf8(e.what()) +
                                   QStringLiteral("\n\nPlease check that the file is a valid .kto database file."));
    }
}

bool MainWindow::closeAllProjectFiles() {
    if (!builder_)
        return false;
    BuilderController &page = builder_->controller();
    if (!page.ensureCanCloseWhileBusy(false))
        return false;
    QPointer<MainWindow> self(this);
    const auto service = service_;
    return ProjectCloser::closeAllProjectFiles(
        this, page.unsavedItem(), [self] { return !self.isNull(); },
        [service](const ShouldStop &shouldStop) { service->cleanupTemporaryTaskTables(shouldStop); },
        [this] { returnToWelcome(); }, [] {}, [&page] { page.clearAfterProjectClosed(); },
        [&page] { return page.saveUnsavedItem(); }, *service_);
}

void MainWindow::returnToWelcome() {
    Notice::withdrawAll(this); // they were the closed project's
    selectedMode_ = AppMode::NotSelected;
    startupProjectPath_.reset();
    openedFromCommandLine_ = false;
    showAclProjectPrompt_ = true;
    if (builder_) {
        builder_->deleteLater();
        builder_ = nullptr;
    }
    stack_->setCurrentWidget(startPage_);
    scheduleStartupModeSelectionDialog();
}

void MainWindow::scheduleStartupUpdateCheck() {
    if (updateCheckScheduled_ || !appSettings_.checkForUpdatesOnStartup)
        return;
    updateCheckScheduled_ = true;
    QPointer<MainWindow> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->appSettings_.checkForUpdatesOnStartup)
            return;
        AppUpdateCheck::checkForAppUpdate([self](std::optional<AppUpdateCheckResult> result) {
            if (result && self)
                showAppUpdateAvailableDialog(self, result->latestVersion);
        });
    });
}

void MainWindow::stopRunningWork() {
    if (!builder_)
        return;
    BuilderController &page = builder_->controller();
    if (!page.isKoEngineBusy())
        return;
    page.stopFlowRun();
    page.waitForEngineIdle();
}

void MainWindow::closeEvent(QCloseEvent *event) {
    if (builder_) {
        BuilderController &page = builder_->controller();
        if (!page.ensureCanCloseWhileBusy(true) ||
            page.checkUnsavedChangesBeforeSwitch(QStringLiteral("exiting")) == UnsavedChangesAnswer::cancel) {
            event->ignore();
            return;
        }
    }
    if (service_->isOpen()) {
        const auto service = service_;
        QPointer<MainWindow> self(this);
        const ProjectCleanupOutcome outcome = ProjectCloser::runCleanupWithProgressDialog(
            [service](const ShouldStop &shouldStop) { service->cleanupTemporaryTaskTables(shouldStop); }, this,
            [self] { return !self.isNull(); }, *service_);
        service_->closeProject(outcome == ProjectCleanupOutcome::forced);
    }
    event->accept();
}

} // namespace kto
