#pragma once

#include "builder/builder_controller.h"
#include "builder/builder_page_dialogs.h"
#include "builder/frame_menus.h"

#include <QWidget>
#include <memory>

class QFrame;
class QLabel;
class QListWidget;
class QSplitter;
class QStackedWidget;

namespace kto {

class AclPageDialogs;
class AnimatedDragPrompt;
class AclScriptEditorInline;
class BuilderAiAssistant;
class SqlScriptEditorInline;
class BlankViewContent;
struct ImportWizardContext;
struct ProjectTransferContext;
struct ManualSqlContext;
class CommandLogViewer;
class UnifiedTableViewer;
class ViewTablesTaskToolbar;
class FlowCanvas;
class FrameErrorPage;
class LiveDataViewToggleButton;
class MenuBarWidget;
class ProjectFileService;
class ProjectSidebar;
class StatusBarWidget;
class TaskRibbonWidget;
class VisualizationEditor;
struct SidebarItem;
enum class AddTableAction;

// The builder page: the frame around BuilderController. The menu bar, sidebar, ribbon, workspace and
// status bar are rebuilt from the controller's state on its change signals; the page's dialogs answer
// the controller's questions, and the page maps every frame command to an operation. A command whose
// subsystem has not landed says so in a notice.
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
    TaskRibbonWidget *ribbon() const { return ribbon_; }
    LiveDataViewToggleButton *liveDataToggle() const { return liveDataToggle_; }
    // The inline editor of the open SQL script; none outside the code view.
    SqlScriptEditorInline *sqlScriptEditor() const { return sqlScriptEditor_; }
    BuilderAiAssistant *aiAssistant() const { return ai_; }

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
    enum WorkspacePage {
        blankPage,
        flowPage,
        codePage,
        dataPage,
        logPage,
        visualizationPage,
        aiExplorerPage,
        emptyPage,
        aclScriptPage,
        aclLogPage
    };

    void refreshFrame();
    void composeFrame();
    void refreshSidebar();
    void refreshWorkspace();
    void refreshStatusBar();
    FrameInputs frameInputs() const;
    QWidget *buildViewPage(const QString &objectName, const QString &placeholder, QLabel **title = nullptr);
    void showVisualizationEditor();
    void showAclScriptEditor();
    void showSqlScriptEditor();
    // Saves the open script (a failed save stops the run), then runs it as stored.
    void runOpenSqlScript();
    // Writes the open ACL script's edits before a run of it (the code view's, or the named script's);
    // false when they could not be written.
    bool saveAclScriptBeforeRun(const std::optional<QString> &scriptName = std::nullopt);
    void runSelectedSqlCode(const QString &code);
    ManualSqlContext manualSqlContext();
    void setManualSqlRunGuard(ManualSqlContext &context);
    void saveOpenScript();
    void showLogViewer(qint64 generation);
    void showAclLogViewer(const QString &logName, qint64 generation);
    void showTableViewer(const QString &tableName, qint64 generation);
    void showAddTableOptions();
    // New flows in the Quindle mode pass the tour's gate first.
    void requestNewFlow();
    void startTour();
    void showTableProperties(const QString &tableName);
    void runAddTableAction(AddTableAction action, const std::optional<QString> &filePath,
                           const std::optional<QString> &delimiter);
    ImportWizardContext importWizardContext() const;
    ProjectTransferContext projectTransferContext();
    void notice(const QString &text, NoticeTone tone, int seconds = 4);
    BuilderPageDialogs::PageHooks dialogHooks();
    void refreshSidebarWithProgress();
    void persistSidebarWidth();

    DuckDbManager &manager_;
    std::shared_ptr<ProjectFileService> service_;
    // The controller's questions, answered with the page's dialogs; declared before the controller so
    // they outlive it.
    std::unique_ptr<BuilderPageDialogs> dialogs_;
    // The ACL mode's questions, which the controller asks. Declared before the controller so they outlive
    // it; the widgets below (the ACL tools bar among them) only look at the controller and register nothing.
    std::unique_ptr<AclPageDialogs> aclDialogs_;
    // Reset first in the destructor: the controller goes while the page and every widget under it still
    // stand, and those widgets hold no registration with it that their own teardown would undo.
    std::unique_ptr<BuilderController> controller_;
    QString aclProjectName_;
    MenuBarWidget *menuBar_;
    StatusBarWidget *statusBar_;
    ProjectSidebar *sidebar_;
    QSplitter *splitter_;
    QFrame *ribbonPanel_;
    TaskRibbonWidget *ribbon_;
    LiveDataViewToggleButton *liveDataToggle_;
    QStackedWidget *workspace_; // the one workspace stack; the flow page holds the canvas
    BlankViewContent *blank_;
    FlowCanvas *canvas_;
    AnimatedDragPrompt *dragPrompt_ = nullptr;
    QLabel *dataTitle_ = nullptr;
    QLabel *logTitle_ = nullptr;
    FrameErrorPage *errorPage_ = nullptr;
    QWidget *visualizationHost_ = nullptr;
    VisualizationEditor *visualizationEditor_ = nullptr;
    QWidget *aclScriptHost_ = nullptr;
    QWidget *aclLogHost_ = nullptr; // holds the ACL log viewer of the open log
    qint64 aclLogGeneration_ = -1;
    AclScriptEditorInline *aclScriptEditor_ = nullptr;
    QWidget *sqlScriptHost_ = nullptr;
    SqlScriptEditorInline *sqlScriptEditor_ = nullptr;
    BuilderAiAssistant *ai_ = nullptr;
    std::optional<QString> lastFailedScriptId_; // the stored script whose run just failed
    CommandLogViewer *logViewer_ = nullptr;
    UnifiedTableViewer *tableViewer_ = nullptr;
    ViewTablesTaskToolbar *viewTablesRibbon_ = nullptr;
    qint64 tableViewGeneration_ = -1;
    qint64 logViewGeneration_ = -1;
    qint64 visualizationGeneration_ = -1;
};

} // namespace kto
