#include "builder/builder_frame_commands.h"

#include "ai/ai_entry_points.h"
#include "ai/builder_ai_assistant.h"
#include "alteryx/alteryx_import_coordinator.h"
#include "builder/add_table_choices.h"
#include "builder/builder_acl_entries.h"
#include "builder/builder_controller.h"
#include "builder/builder_frame_dialogs.h"
#include "builder/builder_notice.h"
#include "builder/builder_workspace.h"
#include "builder/duckdb_variables_dialog.h"
#include "builder/project_properties_dialog.h"
#include "canvas/flow_canvas.h"
#include "charts/visualization_editor.h"
#include "editors/sql_script_editor_inline.h"
#include "help/first_time_walkthrough.h"
#include "help/help_dialogs.h"
#include "project_transfer/project_transfer_actions.h"
#include "runner/generate_sql_dialog.h"
#include "runner/generated_sql.h"
#include "runner/manual_sql_window.h"
#include "scheduler/kto_scheduler_page.h"
#include "secrets/secrets_manager_dialog.h"
#include "shell/about_dialog.h"
#include "tour/ftx_controller.h"
#include "tour/ftx_integration.h"
#include "wizards/add_table_options_dialog.h"
#include "wizards/import_wizard_launcher.h"
#include "wizards/odbc_import_screen.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressDialog>

namespace kto {

BuilderFrameCommands::BuilderFrameCommands(BuilderController &controller, DuckDbManager &manager,
                                           BuilderWorkspace &workspace, BuilderAclEntries &acl, QWidget *page)
    : QObject(page), controller_(controller), manager_(manager), workspace_(workspace), acl_(acl), page_(page) {}

QString BuilderFrameCommands::projectPath() const { return controller_.session().ktoProjectPath.value_or(QString()); }

void BuilderFrameCommands::runCommand(FrameCommand command) {
    BuilderController &c = controller_;
    const bool quindle = c.mode() == AppMode::Quindle;
    const QString projectPath = this->projectPath();
    switch (command) {
    case FrameCommand::none: return;
    case FrameCommand::newSubmenu: return; // the submenu opens by itself
    case FrameCommand::newTable: showAddTableOptions(); return;
    case FrameCommand::newSqlScript: c.newSqlScript(); return;
    case FrameCommand::newAclScript: acl_.createScript(); return;
    case FrameCommand::newVisualFlow: requestNewFlow(); return;
    case FrameCommand::newAclProject: acl_.createProject(); return;
    case FrameCommand::saveCurrent: saveCurrent(); return;
    case FrameCommand::saveScriptAs:
        if (!quindle)
            acl_.saveScriptAs();
        else if (SqlScriptEditorInline *editor = workspace_.sqlScriptEditor())
            c.saveSqlScriptAs(editor->scriptId(), editor->textField()->toPlainText());
        else
            builderNotice(page_, QStringLiteral("No script is currently open"), NoticeTone::warning);
        return;
    case FrameCommand::saveFlowAsQuindle:
    case FrameCommand::saveFlowAsAcl: c.saveFlowAs(); return;
    case FrameCommand::saveVisualizationAsPng:
        if (VisualizationEditor *editor = workspace_.visualizationEditor())
            editor->saveAsPng();
        return;
    case FrameCommand::importFromAnotherProject:
        ProjectTransferActions::importFromAnotherProject(page_, projectTransferContext());
        return;
    case FrameCommand::importFromAlteryx:
        AlteryxImportCoordinator::forPage(page_, c, workspace_.canvas())->start();
        return;
    case FrameCommand::exportProject:
        if (!c.blockIfKoEngineBusy(QStringLiteral("exporting the project")))
            ProjectTransferActions::exportProject(page_, projectTransferContext());
        return;
    case FrameCommand::recentAclProjects: acl_.showRecentProjects(); return;
    case FrameCommand::aclProjectInfo: acl_.showProjectInfo(); return;
    case FrameCommand::projectProperties: showProjectProperties(); return;
    case FrameCommand::closeProject: emit closeAllProjectFilesRequested(); return;
    case FrameCommand::appSettings: emit appSettingsRequested(); return;
    case FrameCommand::exit: emit exitRequested(); return;
    case FrameCommand::autoLayout: workspace_.canvas()->startAutoLayout(); return;
    case FrameCommand::undo: c.undo(); return;
    case FrameCommand::redo: c.redo(); return;
    case FrameCommand::confirmOrder: c.validateWorkflow(); return;
    case FrameCommand::deleteAllTasks:
        if (BuilderFrameDialogs::confirmDeleteAllTasks(page_))
            c.deleteAllTasksAndConnections();
        return;
    case FrameCommand::startFileMonitoring: c.startFileMonitoring(); return;
    case FrameCommand::stopFileMonitoring: c.stopFileMonitoring(); return;
    case FrameCommand::clearTaskStatus: c.clearTaskStatus(); return;
    case FrameCommand::recalculatePropagation: c.recalculateFieldPropagationFromStart(); return;
    case FrameCommand::displayVariables: showDuckDbVariablesDialog(page_, manager_, projectPath); return;
    case FrameCommand::launchAcl: c.launchAclExecutable(); return;
    case FrameCommand::generateAclCode: c.generateAclCode(); return;
    case FrameCommand::runScriptInAcl: acl_.runOpenScript(); return;
    case FrameCommand::generateSqlCode:
    case FrameCommand::generateCode: generateCode(); return;
    case FrameCommand::manualSql:
        // One run at a time: a Stop for one would cancel the other's statement.
        if (!c.blockIfKoEngineBusy(QStringLiteral("running manual SQL")))
            ManualSqlWindow::showManualSqlDialog(page_, workspace_.manualSqlContext());
        return;
    case FrameCommand::refreshSidebar: refreshSidebarWithProgress(); return;
    case FrameCommand::aiSettings: openAiSettingsPage(page_, c); return;
    case FrameCommand::aclSettings: acl_.openSettings(); return;
    case FrameCommand::secretsManager:
        if (!projectPath.isEmpty())
            SecretsManagerDialog::show(page_, projectPath);
        return;
    case FrameCommand::scheduler: showKtoSchedulerPage(page_, projectPath); return;
    case FrameCommand::help: showHelpDialog(page_, c.mode()); return;
    case FrameCommand::firstTimeWalkthrough: openWalkthrough(); return;
    case FrameCommand::buildFirstAnalysis: buildFirstAnalysis(); return;
    case FrameCommand::aiAssistantHelp: openAiAssistantHelp(page_, c); return;
    case FrameCommand::about: showAboutDialogCustom(page_); return;
    case FrameCommand::openSourceLicenses: showOpenSourceLicensesDialog(page_); return;
    case FrameCommand::saveFlow: c.saveFlow(); return;
    case FrameCommand::runCode: c.runCode(); return;
    case FrameCommand::runAclScript:
        if (quindle && c.workspace().currentSqlScript)
            workspace_.runOpenSqlScript();
        else if (!quindle)
            acl_.runOpenScript();
        return;
    case FrameCommand::continueFlow: c.continueIncompleteFlow(); return;
    case FrameCommand::stopFlow: c.stopFlowRun(); return;
    case FrameCommand::toggleAiAssistant: workspace_.aiAssistant()->toggle(); return;
    case FrameCommand::openAiExplorer:
        c.openAiExplorer([this, &c] { return ensureAiProviderConfigured(page_, c); });
        return;
    case FrameCommand::selectAclProject: acl_.selectProject(); return;
    case FrameCommand::clearFieldErrors: c.clearFieldErrors(); return;
    }
}

void BuilderFrameCommands::saveCurrent() {
    if (controller_.refuseSaveInReadOnlyProject())
        return;
    const UiViewMode view = controller_.workspace().viewMode;
    if (view == UiViewMode::viewVisualization) {
        if (VisualizationEditor *editor = workspace_.visualizationEditor())
            editor->save();
        return;
    }
    if (view == UiViewMode::viewCode) {
        workspace_.saveOpenScript();
        return;
    }
    controller_.saveCurrent();
}

void BuilderFrameCommands::showProjectProperties() {
    BuilderController &c = controller_;
    if (c.mode() != AppMode::Quindle || c.blockIfKoEngineBusy(QStringLiteral("opening project properties")))
        return;
    const QString projectPath = this->projectPath();
    if (projectPath.trimmed().isEmpty()) {
        builderNotice(page_, QStringLiteral("Open a Korvel project first."), NoticeTone::warning);
        return;
    }
    ProjectPropertiesDialog::showFor(page_, manager_,
                                     {projectPath, c.session().ktoProjectName, int(c.session().flows.size()),
                                      int(c.session().sqlScripts.size()), int(c.session().ktoTableNames.size())},
                                     [&c] { return c.isKoEngineBusy(); });
}

void BuilderFrameCommands::generateCode() {
    if (controller_.mode() != AppMode::Quindle) {
        controller_.generateAclCode();
        return;
    }
    // A save into the project goes on after the dialog has closed.
    FtxController::instance().onViewSqlCodeOpened();
    GenerateSqlDialog::generateSqlCode(page_, manager_, controller_.generateSqlRequest(),
                                       [commands = QPointer<BuilderFrameCommands>(this)] {
                                           if (commands)
                                               commands->controller_.reloadMetadata();
                                       });
}

void BuilderFrameCommands::openWalkthrough() {
    if (projectPath().isEmpty() && controller_.session().aclProjectPath.value_or(QString()).isEmpty()) {
        builderNotice(page_, QStringLiteral("Please open a project first (ACL or Korvel) to use the walkthrough"),
                      NoticeTone::warning, 3);
        return;
    }
    showFirstTimeWalkthrough(page_, controller_.mode());
}

void BuilderFrameCommands::buildFirstAnalysis() {
    if (projectPath().isEmpty()) {
        builderNotice(page_, QStringLiteral("Open a Korvel project first"), NoticeTone::warning, 3);
        return;
    }
    FtxIntegration::restartFromHelp(page_);
}

void BuilderFrameCommands::refreshSidebarWithProgress() {
    if (!controller_.session().hasKtoProject()) {
        controller_.refreshSidebar(); // its notice says what is missing
        return;
    }
    QProgressDialog progress(QStringLiteral("Refreshing sidebar..."), QString(), 0, 0, page_);
    progress.setWindowModality(Qt::WindowModal);
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(0);
    progress.show();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    controller_.refreshSidebar();
}

void BuilderFrameCommands::requestNewFlow() {
    if (controller_.mode() == AppMode::Quindle && FtxIntegration::gateNewFlow(page_))
        return;
    controller_.newFlow();
}

void BuilderFrameCommands::showAddTableOptions() {
    if (FtxIntegration::interceptAddTable(controller_.mode(), page_, importWizardContext()))
        return;
    const ProjectSession &session = controller_.session();
    if (controller_.mode() != AppMode::Quindle && session.aclProjectPath.value_or(QString()).isEmpty()) {
        builderNotice(page_, QStringLiteral("No ACL project is currently open"), NoticeTone::warning);
        return;
    }
    if (controller_.mode() == AppMode::Quindle) {
        if (const std::optional<AddTableDialogResult> choice = showKtoAddTableOptionsDialog(page_))
            dispatchAddTableChoice(choice->actionId, choice->filePath, choice->delimiter);
    } else if (const std::optional<QString> id = showAddTableOptionsGrid(page_)) {
        dispatchAddTableChoice(*id);
    }
}

ImportWizardContext BuilderFrameCommands::importWizardContext() const {
    const ProjectSession &s = controller_.session();
    BuilderController *c = &controller_;
    return ImportWizardContext{
        &manager_,
        s.ktoProjectPath.value_or(QString()),
        s.isQuindle() ? QString() : s.aclProjectPath.value_or(QString()),
        [c](const QString &table) { c->afterNewTablesLoaded(table); },
        [c](const ExcelImportConfig &config) { c->runAclExcelImport(config); },
        [c](const QString &json, QString *failure, const BuilderController::AclImportFinished &finished) {
            return c->runAclPrintReportImport(json, failure, finished);
        }};
}

ProjectTransferContext BuilderFrameCommands::projectTransferContext() {
    const ProjectSession &s = controller_.session();
    BuilderController *c = &controller_;
    return ProjectTransferContext{
        &manager_,
        c->mode() == AppMode::Quindle,
        s.ktoProjectPath.value_or(QString()),
        s.ktoProjectName.value_or(QString()),
        s.aclProjectPath.value_or(QString()),
        [c] { c->mode() == AppMode::Quindle ? c->afterNewTablesLoaded() : c->loadAclProjectData(); },
        [page = page_](int tables, int scripts, int flows) {
            BuilderFrameDialogs::showImportComplete(page, tables, scripts, flows);
        }};
}

void BuilderFrameCommands::dispatchAddTableChoice(const QString &id, const std::optional<QString> &filePath,
                                                  const std::optional<QString> &delimiter) {
    if (const std::optional<AddTableAction> action = addTableActionFor(controller_.mode(), id))
        runAddTableAction(*action, filePath, delimiter);
}

void BuilderFrameCommands::runAddTableAction(AddTableAction action, const std::optional<QString> &filePath,
                                             const std::optional<QString> &delimiter) {
    const ImportWizardContext context = importWizardContext();
    switch (action) {
    case AddTableAction::excelWizard:
    case AddTableAction::aclExcelWizard: openExcelWizardForAddTable(page_, context, filePath); return;
    case AddTableAction::googleSheetsWizard: openGoogleSheetsWizardForAddTable(page_, context); return;
    case AddTableAction::csvWizard:
    case AddTableAction::aclCsvWizard: openCsvWizardForAddTable(page_, context, filePath, delimiter); return;
    case AddTableAction::parquetWizard: openParquetWizardForAddTable(page_, context, filePath); return;
    case AddTableAction::jsonWizard: openJsonWizardForAddTable(page_, context, filePath); return;
    case AddTableAction::printReport:
    case AddTableAction::aclPrintReport: openPrintReportReaderForAddTable(page_, context, filePath); return;
    case AddTableAction::pdfReport: openPrintReportReaderForAddTable(page_, context, filePath, true); return;
    case AddTableAction::importKtoProject:
        ProjectTransferActions::importTablesFromKtoProject(page_, projectTransferContext());
        return;
    case AddTableAction::importAclProject:
    case AddTableAction::aclImportAclProject:
        ProjectTransferActions::importTablesFromAclProject(page_, projectTransferContext());
        return;
    case AddTableAction::importArbutusTables:
        ProjectTransferActions::importArbutusTables(page_, projectTransferContext());
        return;
    case AddTableAction::restApiWizard: openRestApiWizardForAddTable(page_, context); return;
    case AddTableAction::odbcImport: openOdbcWizardForAddTable(page_, context); return;
    }
}

} // namespace kto
