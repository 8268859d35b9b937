// The builder controller's workspace views and the sidebar's commands on the project's objects.

#include "builder/builder_controller.h"
#include "tour/ftx_controller.h"

#include "project/duckdb_manager.h"
#include "propagation/field_propagation_status.h"
#include "project/objects/flow_operations.h"
#include "project/objects/sql_script_operations.h"
#include "project/objects/table_object_operations.h"
#include "visualization/visualization_record.h"

#include <QDateTime>
#include <QSet>

namespace kto {

namespace {

QString rowString(const ResultRow &row, const QString &key) {
    const QVariant value = row.value(key);
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

} // namespace

QuindleMetadataLoader::Stores BuilderController::metadataStores() {
    QuindleMetadataLoader::Stores stores;
    // Read only: a project without the table yet lists no visualizations and is not written to.
    stores.listVisualizations = [](DuckDbManager &manager) {
        return manager.query(QStringLiteral("SELECT visualization_id, name, COALESCE(chart_type, 'pie') AS chart_type, "
                                            "updated_at FROM kto_meta.visualizations"));
    };
    return stores;
}

// ---- views ----

void BuilderController::viewTableData(const QString &tableName) {
    if (blockIfKoEngineBusy(QStringLiteral("opening another table")))
        return;
    if (checkUnsavedChangesBeforeSwitch() == UnsavedChangesAnswer::cancel)
        return;
    if (session_.isQuindle() ? !session_.hasKtoProject() : !session_.aclProjectPath) {
        showNotice(session_.isQuindle() ? QStringLiteral("No Korvel project loaded")
                                        : QStringLiteral("No ACL project loaded"),
                   NoticeTone::warning);
        if (session_.isQuindle()) {
            workspace_.viewMode = UiViewMode::viewFlow;
            emit workspaceChanged();
        }
        return;
    }
    if (session_.isQuindle())
        filterMemory_.resetForTableSwitch(workspace_.currentTableName, tableName);
    workspace_.viewMode = UiViewMode::viewData;
    workspace_.currentTableName = tableName;
    workspace_.currentAclScriptName.reset();
    workspace_.currentSqlScript.reset();
    workspace_.currentVisualizationId.reset();
    workspace_.currentVisualizationName.reset();
    ++workspace_.tableViewGeneration;
    emit workspaceChanged();
    if (session_.isQuindle())
        FtxController::instance().onTableViewed();
}

void BuilderController::viewLogData(const QString &logName) {
    if (blockIfKoEngineBusy(QStringLiteral("opening the log")))
        return;
    if (checkUnsavedChangesBeforeSwitch() == UnsavedChangesAnswer::cancel)
        return;
    if (session_.isQuindle() ? !session_.hasKtoProject() : !session_.aclProjectPath) {
        showNotice(session_.isQuindle() ? QStringLiteral("No Korvel project loaded")
                                        : QStringLiteral("No ACL project loaded"),
                   NoticeTone::warning);
        return;
    }
    workspace_.viewMode = UiViewMode::viewLog;
    workspace_.currentLog = logName;
    workspace_.logViewGeneration = QDateTime::currentMSecsSinceEpoch();
    workspace_.currentTableName.reset();
    workspace_.currentAclScriptName.reset();
    workspace_.currentSqlScript.reset();
    workspace_.currentVisualizationId.reset();
    workspace_.currentVisualizationName.reset();
    emit workspaceChanged();
    if (session_.isQuindle() &&
        workspace_.currentLog == QStringLiteral("Command Log")) // logName may name a rebuilt entry
        FtxController::instance().onCommandLogOpened();
}

void BuilderController::showScriptEditor(const ResultRow &scriptRow) {
    if (blockIfKoEngineBusy(QStringLiteral("opening a script")))
        return;
    if (checkUnsavedChangesBeforeSwitch() == UnsavedChangesAnswer::cancel)
        return;
    workspace_.viewMode = UiViewMode::viewCode;
    workspace_.currentSqlScript = scriptRow;
    workspace_.currentAclScriptName.reset();
    workspace_.currentTableName.reset();
    workspace_.currentLog.reset();
    workspace_.currentVisualizationId.reset();
    workspace_.currentVisualizationName.reset();
    setSaved(true);
    emit workspaceChanged();
}

void BuilderController::showAclScriptEditor(const QString &scriptName) {
    if (checkUnsavedChangesBeforeSwitch() == UnsavedChangesAnswer::cancel)
        return;
    workspace_.viewMode = UiViewMode::viewCode;
    workspace_.currentAclScriptName = scriptName;
    workspace_.currentTableName.reset();
    setSaved(true);
    emit workspaceChanged();
}

bool BuilderController::openVisualization(const ResultRow &row) {
    const QString project = session_.ktoProjectPath.value_or(QString()).trimmed();
    const QString id = rowString(row, QStringLiteral("visualization_id"));
    if (project.isEmpty() || id.isEmpty())
        return false;
    try {
        manager_.ensureOpen(project);
        const std::optional<VisualizationRecord> record = VisualizationRepository::loadById(manager_, id);
        if (!record) {
            showNotice(QStringLiteral("Visualization could not be loaded."), NoticeTone::error);
            return false;
        }
        QString source = record->sourceTableId.trimmed();
        if (source.isEmpty())
            source = record->sourceTableName.trimmed();
        const QString byName = record->sourceTableName.trimmed();
        if (!VisualizationRepository::tableExists(manager_, source) && !byName.isEmpty() && byName != source &&
            VisualizationRepository::tableExists(manager_, byName))
            source = byName;
        if (checkUnsavedChangesBeforeSwitch() == UnsavedChangesAnswer::cancel)
            return false;
        workspace_.viewMode = UiViewMode::viewVisualization;
        workspace_.currentVisualizationId = record->visualizationId;
        workspace_.currentVisualizationName = record->name;
        workspace_.visualizationSourceTableName = source;
        workspace_.visualizationSourceTableId = record->sourceTableId;
        ++workspace_.visualizationEditorGeneration;
        setSaved(true);
        emit workspaceChanged();
        return true;
    } catch (const std::exception &error) {
        showNotice(QStringLiteral("Error opening visualization: ") + QString::fromUtf8(error.what()),
                   NoticeTone::error);
        return false;
    }
}

void BuilderController::createVisualization() {
    if (!session_.isQuindle())
        return;
    if (!session_.hasKtoProject()) {
        showNotice(QStringLiteral("Open a Korvel project first."), NoticeTone::warning);
        return;
    }
    const QString source = workspace_.viewMode == UiViewMode::viewData && workspace_.currentTableName
                               ? workspace_.currentTableName->trimmed()
                               : QString();
    if (checkUnsavedChangesBeforeSwitch() == UnsavedChangesAnswer::cancel)
        return;
    workspace_.viewMode = UiViewMode::viewVisualization;
    workspace_.currentVisualizationId.reset();
    workspace_.currentVisualizationName.reset();
    workspace_.visualizationSourceTableName = source;
    workspace_.visualizationSourceTableId = source;
    ++workspace_.visualizationEditorGeneration;
    setSaved(false);
    emit workspaceChanged();
}

void BuilderController::visualizationStored(const QString &visualizationId, const QString &name) {
    if (workspace_.viewMode != UiViewMode::viewVisualization)
        return;
    workspace_.currentVisualizationId = visualizationId;
    workspace_.currentVisualizationName = name;
    setSaved(true);
    reloadMetadata();
    emit workspaceChanged();
}

void BuilderController::closeCurrentViewToBlank() {
    const UiViewMode was = workspace_.viewMode;
    if (was == UiViewMode::blank)
        return;
    if (checkUnsavedChangesBeforeSwitch() == UnsavedChangesAnswer::cancel)
        return;
    workspace_.viewMode = UiViewMode::blank;
    switch (was) {
    case UiViewMode::viewData: workspace_.currentTableName.reset(); break;
    case UiViewMode::viewLog: workspace_.currentLog.reset(); break;
    case UiViewMode::viewVisualization:
        workspace_.currentVisualizationId.reset();
        workspace_.currentVisualizationName.reset();
        workspace_.visualizationSourceTableName.clear();
        workspace_.visualizationSourceTableId.clear();
        break;
    case UiViewMode::viewCode:
        workspace_.currentAclScriptName.reset();
        workspace_.currentSqlScript.reset();
        break;
    case UiViewMode::macroEdit:
        workspace_.currentMacroName.reset();
        workspace_.currentMacroId.reset();
        flow_.tasks.clear();
        flow_.connections.clear();
        flow_.flowName.reset();
        emitFlowChanged();
        break;
    default: break; // the flow stays in the page and returns with the canvas
    }
    setSaved(true);
    emit workspaceChanged();
}

void BuilderController::openAiExplorer(const std::function<bool()> &ready) {
    if (blockIfKoEngineBusy(QStringLiteral("opening AI Explorer")))
        return;
    if (ready && !ready())
        return;
    if (checkUnsavedChangesBeforeSwitch() == UnsavedChangesAnswer::cancel)
        return;
    workspace_.viewMode = UiViewMode::aiExplorer;
    workspace_.currentVisualizationId.reset();
    workspace_.currentVisualizationName.reset();
    emit workspaceChanged();
}

void BuilderController::newSqlScript() {
    if (blockIfKoEngineBusy(QStringLiteral("creating a new script")))
        return;
    NewSqlScriptDialog::createNewSqlScript(
        manager_, session_.mode, objectUi(), [this] { reloadMetadata(); },
        [this](const QString &scriptId, const QString &name) {
            ResultRow row;
            row.insert(QStringLiteral("script_id"), scriptId);
            row.insert(QStringLiteral("name"), name);
            showScriptEditor(row);
        },
        session_.ktoProjectPath);
}

bool BuilderController::refreshSidebar() {
    if (!session_.hasKtoProject()) {
        showNotice(QStringLiteral("Please open a Korvel project first"), NoticeTone::warning, 4);
        return false;
    }
    if (blockIfKoEngineBusy(QStringLiteral("refreshing the sidebar")))
        return false;
    // The loaders swallow their failures and list nothing; a project that will not open must be named.
    try {
        ProjectOpenScope scope(manager_, *session_.ktoProjectPath);
        manager_.query(QStringLiteral("SELECT 1"));
    } catch (const std::exception &error) {
        showNotice(QStringLiteral("Error refreshing sidebar: ") + QString::fromUtf8(error.what()), NoticeTone::error,
                   3);
        return false;
    }
    reloadTables();
    showNotice(QStringLiteral("Sidebar refreshed successfully"), NoticeTone::success, 2);
    return true;
}

void BuilderController::clearFieldErrors() {
    struct Confirmation : ClearFieldErrorsConfirmation {
        BuilderDialogs &dialogs;
        explicit Confirmation(BuilderDialogs &d) : dialogs(d) {}
        bool confirmClearFieldErrors(const QStringList &tasks) override {
            return dialogs.confirmClearFieldErrors(tasks);
        }
    } confirmation(dialogs_);
    if (!FieldPropagationErrorManager::showClearFieldErrorsDialog(
            confirmation, FieldPropagationErrorManager::describeFieldPropagationErrors(flow_.tasks)))
        return;
    showNotice(QStringLiteral("Clearing field propagation errors..."), NoticeTone::success, 2);
    const std::optional<QString> error = FieldPropagationErrorManager::clearAllFieldPropagationErrors(
        flow_.tasks, flow_.connections, [this](RaruzazizTask &task) { loadTableFieldsSimple(task); },
        aiAnswerImportReadable(flow_.flowId));
    emitFlowChanged();
    if (error) {
        showNotice(QStringLiteral("Error clearing field propagation errors: ") + *error, NoticeTone::error);
        return;
    }
    markEdited();
    showNotice(QStringLiteral("Successfully cleared field propagation errors"), NoticeTone::success, 4);
}

// ---- object commands ----

bool BuilderController::refuseObjectEditWhileRunning(const QString &leavingVerb) {
    if (!run_.isRunning())
        return false;
    showNotice(QStringLiteral("A flow or SQL script is still running. Stop it before ") + leavingVerb +
                   QLatin1Char('.'),
               NoticeTone::warning);
    return true;
}

void BuilderController::renameTable(const QString &tableName) {
    if (refuseObjectEditWhileRunning(QStringLiteral("renaming a table")))
        return;
    const QSet<QString> before(session_.ktoTableNames.cbegin(), session_.ktoTableNames.cend());
    TableRenamer::renameTable(
        manager_, objectUi(), session_.ktoProjectPath, [this] { reloadTables(); }, tableName);
    if (workspace_.viewMode != UiViewMode::viewData || workspace_.currentTableName != tableName ||
        session_.ktoTableNames.contains(tableName))
        return;
    // The open table has a new name: the one name the list gained.
    QStringList gained;
    for (const QString &name : session_.ktoTableNames)
        if (!before.contains(name))
            gained << name;
    if (gained.size() != 1)
        return;
    workspace_.currentTableName = gained.first();
    ++workspace_.tableViewGeneration;
    emit workspaceChanged();
}

void BuilderController::duplicateTable(const QString &tableName) {
    if (refuseObjectEditWhileRunning(QStringLiteral("duplicating a table")))
        return;
    TableDuplicator::duplicateTable(
        manager_, objectUi(), session_.ktoProjectPath, [this] { reloadTables(); }, tableName);
}

void BuilderController::deleteTable(const QString &tableName) {
    if (refuseObjectEditWhileRunning(QStringLiteral("deleting a table")))
        return;
    TableDeleter::deleteTable(
        manager_, objectUi(), session_.ktoProjectPath,
        [this, tableName] {
            if (workspace_.currentTableName != tableName)
                return;
            workspace_.viewMode = UiViewMode::blank;
            workspace_.currentTableName.reset();
            workspace_.currentLog.reset();
            workspace_.currentAclScriptName.reset();
            workspace_.currentSqlScript.reset();
            emit workspaceChanged();
        },
        [this] { reloadTables(); }, tableName);
}

void BuilderController::renameFlow(const ResultRow &flowRow) {
    if (refuseObjectEditWhileRunning(QStringLiteral("renaming a flow")))
        return;
    const std::unique_ptr<ProjectObjectUi> ui = uniqueFlowNameUi(rowString(flowRow, QStringLiteral("flow_id")));
    FlowRenamer::renameFlow(
        manager_, *ui, flow_.flowId, session_.ktoProjectPath, flowRow, [this] { reloadMetadata(); },
        [this](const QString &name) {
            flow_.flowName = name;
            emitFlowChanged();
        });
}

void BuilderController::duplicateFlow(const ResultRow &flowRow) {
    if (refuseObjectEditWhileRunning(QStringLiteral("duplicating a flow")))
        return;
    KtoFlowDuplicator::duplicateFlow(manager_, objectUi(), session_.ktoProjectPath, flowRow,
                                     [this] { reloadMetadata(); });
}

void BuilderController::deleteFlow(const ResultRow &flowRow) {
    if (refuseObjectEditWhileRunning(QStringLiteral("deleting a flow")))
        return;
    FlowDeleter::deleteFlow(
        manager_, objectUi(), flow_.flowId, session_.ktoProjectPath, flowRow, [this] { closeOpenFlow(); },
        [this] { reloadMetadata(); });
}

void BuilderController::showFlowProperties(const ResultRow &flowRow) {
    FlowProperties::showFlowProperties(manager_, objectUi(), session_.ktoProjectPath, flowRow);
}

void BuilderController::renameSqlScript(const ResultRow &scriptRow) {
    if (refuseObjectEditWhileRunning(QStringLiteral("renaming a script")))
        return;
    SqlScriptActions::renameScript(
        manager_, objectUi(), session_.ktoProjectPath, [this] { reloadMetadata(); }, scriptRow);
    // The open script takes its new name from the reloaded list.
    const QString id = rowString(scriptRow, QStringLiteral("script_id"));
    if (id.isEmpty() || !workspace_.currentSqlScript ||
        rowString(*workspace_.currentSqlScript, QStringLiteral("script_id")) != id)
        return;
    for (const ResultRow &row : session_.sqlScripts) {
        if (rowString(row, QStringLiteral("script_id")) == id && row != *workspace_.currentSqlScript) {
            workspace_.currentSqlScript = row;
            emit workspaceChanged();
            return;
        }
    }
}

void BuilderController::duplicateSqlScript(const ResultRow &scriptRow) {
    if (refuseObjectEditWhileRunning(QStringLiteral("duplicating a script")))
        return;
    KtoSqlScriptDuplicator::duplicateScript(
        manager_, objectUi(), session_.ktoProjectPath, [this] { reloadMetadata(); }, scriptRow);
}

void BuilderController::saveSqlScriptAs(const QString &scriptId, const QString &editorText) {
    if (refuseObjectEditWhileRunning(QStringLiteral("saving the script")))
        return;
    ResultRow entry;
    for (const ResultRow &row : session_.sqlScripts)
        if (rowString(row, QStringLiteral("script_id")) == scriptId)
            entry = row;
    entry.insert(QStringLiteral("script_id"), scriptId);
    if (const std::optional<ResultRow> copy = KtoSqlScriptDuplicator::saveScriptAs(
            manager_, objectUi(), session_.ktoProjectPath, [this] { reloadMetadata(); }, entry, editorText)) {
        setSaved(true); // the editor's text is kept, in the copy that opens now
        showScriptEditor(*copy);
    }
}

void BuilderController::deleteSqlScript(const ResultRow &scriptRow) {
    if (refuseObjectEditWhileRunning(QStringLiteral("deleting a script")))
        return;
    const QString id = rowString(scriptRow, QStringLiteral("script_id"));
    SqlScriptActions::deleteScript(
        manager_, objectUi(), session_.ktoProjectPath,
        [this, id] {
            if (id.isEmpty() || !workspace_.currentSqlScript ||
                rowString(*workspace_.currentSqlScript, QStringLiteral("script_id")) != id)
                return;
            workspace_.viewMode = UiViewMode::blank;
            workspace_.currentSqlScript.reset();
            workspace_.currentAclScriptName.reset();
            workspace_.currentTableName.reset();
            workspace_.currentLog.reset();
            setSaved(true);
            emit workspaceChanged();
        },
        [this] { reloadMetadata(); }, scriptRow);
}

void BuilderController::showScriptProperties(const ResultRow &scriptRow) {
    SqlScriptActions::showScriptProperties(manager_, objectUi(), session_.ktoProjectPath, scriptRow);
}

void BuilderController::visualizationRenamed(const QString &visualizationId) {
    reloadMetadata();
    if (workspace_.currentVisualizationId != visualizationId)
        return;
    for (const ResultRow &row : session_.visualizations)
        if (rowString(row, QStringLiteral("visualization_id")) == visualizationId)
            workspace_.currentVisualizationName = rowString(row, QStringLiteral("name"));
    emit workspaceChanged();
}

void BuilderController::visualizationDeleted(const QString &visualizationId) {
    if (workspace_.currentVisualizationId != visualizationId)
        return;
    workspace_.currentVisualizationId.reset();
    workspace_.currentVisualizationName.reset();
    if (workspace_.viewMode == UiViewMode::viewVisualization) {
        workspace_.viewMode = UiViewMode::blank;
        workspace_.visualizationSourceTableName.clear();
        workspace_.visualizationSourceTableId.clear();
        setSaved(true);
    }
    emit workspaceChanged();
}

} // namespace kto
