#include "builder/builder_acl_entries.h"

#include "acl/acl_flow_dialogs.h"
#include "acl/acl_project_dialogs.h"
#include "acl/acl_script_editor.h"
#include "acl/acl_tools_bar.h"
#include "builder/builder_controller.h"
#include "builder/builder_notice.h"
#include "builder/builder_workspace.h"
#include "viewer/quick_view.h"

namespace kto {

BuilderAclEntries::BuilderAclEntries(BuilderController &controller, BuilderWorkspace &workspace, QWidget *page)
    : controller_(controller), workspace_(workspace), page_(page) {}

QString BuilderAclEntries::projectPath() const { return controller_.session().aclProjectPath.value_or(QString()); }

void BuilderAclEntries::createScript() {
    BuilderController &c = controller_;
    if (c.refuseChangeInReadOnlyAclProject(QStringLiteral("No script was created")))
        return;
    AclScriptDialogs::createNewScript(
        page_, projectPath(), [&c] { c.loadAclProjectData(); },
        [&c] { return c.checkUnsavedChangesBeforeSwitch() != UnsavedChangesAnswer::cancel; },
        [&c](const QString &name) { c.showAclScriptEditor(name); });
}

void BuilderAclEntries::createProject() { AclProjectDialogs::createProjectInBuilder(page_, controller_); }

void BuilderAclEntries::showRecentProjects() { AclProjectDialogs::showRecentSubmenu(page_, controller_, false); }

void BuilderAclEntries::showProjectInfo() {
    if (projectPath().isEmpty())
        builderNotice(page_, QStringLiteral("No ACL project loaded"), NoticeTone::warning);
    else
        AclProjectDialogs::showProjectInfo(page_, controller_.session().projectName, projectPath());
}

void BuilderAclEntries::selectProject() { AclProjectDialogs::selectProject(page_, controller_); }

void BuilderAclEntries::openSettings() { AclToolsBar::openAclSettings(page_, controller_); }

void BuilderAclEntries::saveScriptAs() {
    if (controller_.refuseSaveInReadOnlyProject())
        return;
    const AclScriptEditorInline *editor = workspace_.aclScriptEditor();
    controller_.saveAclScriptAs(editor && editor->hasChanges() ? std::optional<QString>(editor->textForSaving())
                                                               : std::nullopt);
}

void BuilderAclEntries::runOpenScript() {
    if (workspace_.saveAclScriptBeforeRun())
        controller_.runAclScript();
}

void BuilderAclEntries::showTableProperties(const QString &tableName) {
    if (projectPath().isEmpty())
        builderNotice(page_, QStringLiteral("No ACL project loaded"), NoticeTone::warning);
    else
        AclProjectDialogs::showTableProperties(page_, tableName, projectPath());
}

void BuilderAclEntries::linkTableDataFile(const QString &tableName) {
    if (controller_.refuseChangeInReadOnlyAclProject(QStringLiteral("The table's data file was not changed")))
        return;
    AclProjectDialogs::changeTableDataFile(page_, controller_, tableName);
}

void BuilderAclEntries::quickViewFlow(const QString &flowName) {
    QuickView::showAclFlow(page_, projectPath(), flowName,
                           [this](const QString &text) { builderNotice(page_, text, NoticeTone::error); });
}

void BuilderAclEntries::renameFlow(const QString &flowName) {
    if (controller_.refuseChangeInReadOnlyAclProject(QStringLiteral("The flow was not renamed")))
        return;
    AclFlowDialogs::renameFlow(page_, controller_, flowName);
}

void BuilderAclEntries::duplicateFlow(const QString &flowName) {
    if (controller_.refuseChangeInReadOnlyAclProject(QStringLiteral("The flow was not duplicated")))
        return;
    AclFlowDialogs::duplicateFlow(page_, controller_, flowName);
}

void BuilderAclEntries::showFlowProperties(const QString &flowName) {
    AclFlowDialogs::showFlowProperties(page_, projectPath(), flowName);
}

void BuilderAclEntries::deleteFlow(const QString &flowName) {
    if (controller_.refuseChangeInReadOnlyAclProject(QStringLiteral("The flow was not deleted")))
        return;
    AclFlowDialogs::deleteFlow(page_, controller_, flowName);
}

void BuilderAclEntries::runScript(const QString &scriptName) {
    if (workspace_.saveAclScriptBeforeRun(scriptName))
        controller_.runAclScriptByName(scriptName);
}

void BuilderAclEntries::quickViewScript(const QString &scriptName) {
    QuickView::showAclScript(page_, projectPath(), scriptName,
                             [this](const QString &text) { builderNotice(page_, text, NoticeTone::error); });
}

void BuilderAclEntries::duplicateScript(const QString &scriptName) {
    BuilderController &c = controller_;
    if (c.refuseChangeInReadOnlyAclProject(QStringLiteral("The script was not duplicated")))
        return;
    AclScriptDialogs::duplicateScript(page_, projectPath(), scriptName, [&c] { c.loadAclProjectData(); });
}

} // namespace kto
