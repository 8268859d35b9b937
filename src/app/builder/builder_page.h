#pragma once

#include "builder/builder_controller.h"

#include <QWidget>
#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace kto {

class ProjectFileService;

// The builder page: a thin view over BuilderController. It answers the controller's questions with real
// dialogs, shows its notices, and repaints from its change signals. The flow canvas, menus and sidebar
// context menus hang on the same controller as they land; until the canvas does, the workspace lists the
// flow's tasks with their run status.
class BuilderPage : public QWidget, public BuilderDialogs {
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

    // BuilderDialogs
    UnsavedChangesAnswer askUnsavedChanges(const QString &item, const QString &leavingVerb) override;
    std::optional<QString> askNewFlowName() override;
    std::optional<QString> askName(const NamePrompt &prompt) override;
    bool askStopWhileRunning(bool exiting) override;
    void showExecutionOrder(const QList<ExecutionOrderRow> &rows) override;
    void showMessage(const QString &title, const QString &text) override;
    void showRunFailure(const ScriptFailureReport &report) override;
    void showRunProgress(const std::function<void()> &stopRun) override;
    void closeRunProgress() override;

signals:
    void closeAllProjectFilesRequested();

private:
    void openProjectFromPicker();
    void refreshHeader();
    void refreshLists();
    void refreshWorkspace();
    void refreshRunButtons();

    std::shared_ptr<ProjectFileService> service_;
    std::unique_ptr<BuilderController> controller_;
    QString aclProjectName_;
    QLabel *projectLabel_;
    QLabel *flowLabel_;
    QPushButton *newFlow_, *save_, *saveAs_, *run_, *continue_, *stop_, *confirmOrder_;
    QListWidget *flows_;
    QListWidget *tables_;
    QStackedWidget *workspace_;
    QLabel *blankHint_;
    QListWidget *tasks_;
};

} // namespace kto
