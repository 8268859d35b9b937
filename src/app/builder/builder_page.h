#pragma once

#include "builder/builder_controller.h"
#include "builder/builder_page_dialogs.h"
#include "builder/frame_menus.h"

#include <QWidget>
#include <memory>

class QFrame;
class QSplitter;

class QTimer;

namespace kto {

class AclPageDialogs;
class BuilderAclEntries;
class BuilderAiAssistant;
class BuilderFrameCommands;
class BuilderRibbonRow;
class BuilderSidebarCommands;
class BuilderWorkspace;
class FrameErrorPage;
class LiveDataViewToggleButton;
class MenuBarWidget;
class ProjectFileService;
class ProjectSidebar;
class SqlScriptEditorInline;
class StatusBarWidget;
class TaskRibbonWidget;
struct SidebarItem;

// The builder page: the frame around BuilderController. The menu bar, sidebar, ribbon, workspace and
// status bar are rebuilt from the controller's state on its change signals. The page's dialogs answer
// the controller's questions; the frame's commands, the sidebar's commands and the ACL mode's entries
// each live beside the page, and the workspace holds the views' viewers and editors.
class BuilderPage : public QWidget {
    Q_OBJECT
public:
    BuilderPage(AppMode mode, DuckDbManager &manager, std::shared_ptr<ProjectFileService> service,
                AppSettings settings = {}, QWidget *parent = nullptr);
    ~BuilderPage() override;

    BuilderController &controller() { return *controller_; }
    // The open project's name as the title shows it; empty when none is open.
    QString projectName() const;
    // An ACL project chosen on the welcome screen (its files are read by the ACL project work).
    void setAclProject(const QString &path, const QString &name);
    // The project chosen on the welcome screen: opened, then its summary and "ACL project loaded: ".
    void openAclProjectAtStart(const QString &path, const QString &name);

    // Runs a menu, button or status bar command.
    void runCommand(FrameCommand command);
    // The add-table choosers' pick, by choice id.
    void dispatchAddTableChoice(const QString &id, const std::optional<QString> &filePath = std::nullopt,
                                const std::optional<QString> &delimiter = std::nullopt);
    // The sidebar's gestures.
    void activateSidebarItem(const SidebarItem &item);
    void showSidebarContextMenu(const SidebarItem &item, const QPoint &globalPos);

    MenuBarWidget *menuBar() const { return menuBar_; }
    ProjectSidebar *sidebar() const { return sidebar_; }
    StatusBarWidget *statusBar() const { return statusBar_; }
    TaskRibbonWidget *ribbon() const;
    LiveDataViewToggleButton *liveDataToggle() const;
    // The inline editor of the open SQL script; none outside the code view.
    SqlScriptEditorInline *sqlScriptEditor() const;
    BuilderAiAssistant *aiAssistant() const;

    // The failure dialog of a run's failing statement, with the page's ways into the log and the script.
    void showRunFailure(const ScriptFailureReport &report);

signals:
    void closeAllProjectFilesRequested();
    void appSettingsRequested();
    void exitRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    // The editor of a task (the canvas's double-click or Enter); returns when it has closed.
    void openTaskEditor(const QString &taskId);

private:
    void connectShortcuts();
    void connectController();
    void refreshFrame();
    void composeFrame();
    void refreshSidebar();
    void refreshWorkspace();
    void refreshStatusBar();
    FrameInputs frameInputs() const;
    void startTour();
    BuilderPageDialogs::PageHooks dialogHooks();
    void persistSidebarWidth();

    DuckDbManager &manager_;
    std::shared_ptr<ProjectFileService> service_;
    // The controller's questions, answered with the page's dialogs, and the ACL mode's. Declared before
    // the controller so they outlive it; the widgets below (the ACL tools bar among them) only look at the
    // controller and register nothing.
    std::unique_ptr<BuilderPageDialogs> dialogs_;
    std::unique_ptr<AclPageDialogs> aclDialogs_;
    // Reset first in the destructor: the controller goes while the page and every widget under it still
    // stand, and those widgets hold no registration with it that their own teardown would undo.
    std::unique_ptr<BuilderController> controller_;
    QString aclProjectName_;
    MenuBarWidget *menuBar_;
    StatusBarWidget *statusBar_;
    QTimer *runProgressTimer_ = nullptr; // runs while a run goes on
    ProjectSidebar *sidebar_;
    QSplitter *splitter_;
    QFrame *ribbonPanel_;
    BuilderRibbonRow *ribbonRow_;
    BuilderWorkspace *workspace_; // the one workspace stack; the flow page holds the canvas
    std::unique_ptr<BuilderAclEntries> acl_;
    BuilderFrameCommands *frameCommands_ = nullptr;
    BuilderSidebarCommands *sidebarCommands_ = nullptr;
    FrameErrorPage *errorPage_ = nullptr;
};

} // namespace kto
