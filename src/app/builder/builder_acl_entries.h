#pragma once

#include <QString>

class QWidget;

namespace kto {

class BuilderController;
class BuilderWorkspace;

// The ACL mode's entries on the builder page: its menu commands and the commands of its sidebar items
// that open the ACL dialogs, each over the page.
class BuilderAclEntries {
public:
    BuilderAclEntries(BuilderController &controller, BuilderWorkspace &workspace, QWidget *page);

    // ---- menu ----
    void createScript();
    void createProject();
    void showRecentProjects();
    void showProjectInfo();
    void selectProject();
    void openSettings();
    // Save Script As, with the open editor's edits when it has any.
    void saveScriptAs();
    // Runs the script of the code view in ACL, its edits written first.
    void runOpenScript();

    // ---- sidebar ----
    void showTableProperties(const QString &tableName);
    void linkTableDataFile(const QString &tableName);
    void quickViewFlow(const QString &flowName);
    void renameFlow(const QString &flowName);
    void duplicateFlow(const QString &flowName);
    void showFlowProperties(const QString &flowName);
    void deleteFlow(const QString &flowName);
    // Runs the named script in ACL, the open editor's edits of it written first.
    void runScript(const QString &scriptName);
    void quickViewScript(const QString &scriptName);
    void duplicateScript(const QString &scriptName);

private:
    QString projectPath() const;

    BuilderController &controller_;
    BuilderWorkspace &workspace_;
    QWidget *page_;
};

} // namespace kto
