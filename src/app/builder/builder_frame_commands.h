#pragma once

#include "builder/frame_menus.h"

#include <QObject>
#include <optional>

class QWidget;

namespace kto {

class BuilderAclEntries;
class BuilderController;
class BuilderWorkspace;
class DuckDbManager;
enum class AddTableAction;
struct ImportWizardContext;
struct ProjectTransferContext;

// The builder page's frame commands: what the menu bar, the status bar and the shortcuts run, and the
// Add Table choosers with the import wizards and project transfers they open. Dialogs stand over the page.
class BuilderFrameCommands : public QObject {
    Q_OBJECT
public:
    BuilderFrameCommands(BuilderController &controller, DuckDbManager &manager, BuilderWorkspace &workspace,
                         BuilderAclEntries &acl, QWidget *page);

    void runCommand(FrameCommand command);
    // The Add Table chooser of the mode; in the Korvel mode the tour may take the click first.
    void showAddTableOptions();
    // The add-table choosers' pick, by choice id.
    void dispatchAddTableChoice(const QString &id, const std::optional<QString> &filePath = std::nullopt,
                                const std::optional<QString> &delimiter = std::nullopt);
    // New flows in the Quindle mode pass the tour's gate first.
    void requestNewFlow();
    ImportWizardContext importWizardContext() const;

signals:
    void closeAllProjectFilesRequested();
    void appSettingsRequested();
    void exitRequested();

private:
    void saveCurrent();
    void showProjectProperties();
    void generateCode();
    void openWalkthrough();
    void buildFirstAnalysis();
    void refreshSidebarWithProgress();
    void runAddTableAction(AddTableAction action, const std::optional<QString> &filePath,
                           const std::optional<QString> &delimiter);
    ProjectTransferContext projectTransferContext();
    QString projectPath() const;

    BuilderController &controller_;
    DuckDbManager &manager_;
    BuilderWorkspace &workspace_;
    BuilderAclEntries &acl_;
    QWidget *page_;
};

} // namespace kto
