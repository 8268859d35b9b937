#pragma once

#include "model/settings/app_mode.h"
#include "model/settings/app_settings.h"
#include "shell/recent_list_storage.h"

#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QLabel;
class QPushButton;

namespace kto {

class ProjectFileService;
class WelcomeLandingScreen;
class SettingsPage;
class BuilderPage;
class StartupSetupGuideHost;
struct ModeSelectionResult;

struct StartupOptions {
    std::optional<QString> commandLinePath;
    bool openAsQuindleProject = false; // the path ends with ".kto" in any case
    bool openAsAclProject = false; // the path ends with ".acl" in any case: opened as File > Select ACL Project does

    // What the command line's file is opened as, by its ending.
    static StartupOptions forPath(const std::optional<QString> &path);
};

// The root view: loads the settings and the theme, leads through the welcome screen to the chosen project
// and shows the builder page; returns to the welcome screen when the project files are closed.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(StartupOptions options = {}, std::shared_ptr<ProjectFileService> service = nullptr,
                        RecentListStorage recents = RecentListStorage(), QWidget *parent = nullptr);
    ~MainWindow() override;

    AppMode selectedMode() const { return selectedMode_; }
    std::optional<QString> startupProjectPath() const { return startupProjectPath_; }
    const AppSettings &appSettings() const { return appSettings_; }
    WelcomeLandingScreen *welcomeScreen() const { return welcome_; }
    SettingsPage *settingsPage() const { return settingsPage_; }
    BuilderPage *builderPage() const { return builder_; }
    ProjectFileService &projectService() const { return *service_; }

    void handleModeSelection(const ModeSelectionResult &result);
    // Closes the open project: the busy question, the save question, the clean-up, then the welcome screen.
    bool closeAllProjectFiles();
    // Stops a flow or script that runs, as its Stop does, and returns once it has ended (or the wait gave up).
    void stopRunningWork();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Once, as the window first shows framed: its frame resized and moved into the screen's room.
    void keepFrameOnScreen();
    void loadSettings();
    void reloadSettings();
    void applyTheme();
    void scheduleStartupModeSelectionDialog();
    void showModeSelectionDialog();
    void showAppSettings();
    // File > App Settings of the builder page: the settings page, then back to the builder.
    void showBuilderAppSettings();
    void scheduleStartupUpdateCheck();
    void selectMode(AppMode mode, const std::optional<QString> &path, bool fromCommandLine);
    void returnToWelcome();
    void welcomeAgainUnlessSelected();
    void showStartupErrorDialog(const QString &title, const QString &message);

    void handleKoStartupNewProject();
    void handleKoStartupPickExisting();
    void handleKoStartupOpenPath(const QString &path);
    void handleAclStartupNewProject();
    void handleAclStartupPickExisting();
    void handleAclStartupOpenPath(const QString &path, bool fromCommandLine = false);
    // Opens the builder's project (what the builder page does with its start-up or command-line path).
    void loadProjectForBuilder(const QString &path);
    // The setup guide over a screen, with the window's settings and the screen's own reload.
    StartupSetupGuideHost *addSetupGuide(QWidget *screen, double bottomOffset, std::function<void()> reload);

    StartupOptions options_;
    std::shared_ptr<ProjectFileService> service_;
    RecentListStorage recents_;
    AppSettings appSettings_;
    AppMode selectedMode_ = AppMode::NotSelected;
    std::optional<QString> startupProjectPath_;
    bool openedFromCommandLine_ = false;
    bool showAclProjectPrompt_ = false;
    bool updateCheckScheduled_ = false;
    bool frameFitted_ = false;  // the framed window was kept within its screen once
    bool framePending_ = false; // shown, but not framed yet
    bool commandLineFlowLoaded_ = false;
    QStackedWidget *stack_;
    QWidget *startPage_;
    WelcomeLandingScreen *welcome_ = nullptr;
    SettingsPage *settingsPage_ = nullptr;
    BuilderPage *builder_ = nullptr;
    StartupSetupGuideHost *startGuide_ = nullptr;
};

} // namespace kto
