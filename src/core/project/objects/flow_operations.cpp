#include "project/objects/flow_operations.h"


#include "model/task/kto_duplicate_name.h"
#include "project/duckdb_manager.h"
#include "project/objects/ai_flow_review_store.h"
#include "project/objects/project_object_kind.h"

#include <QDateTime>

namespace kto {

namespace {

const QString kNoQuindleProject = QStringLiteral("No Korvel project is open. Please open or create a project first.");
const QString kNoDatabaseProject = QStringLiteral("No database project loaded");

bool isBlank(const std::optional<QString> &text) { return !text || text->trimmed().isEmpty(); }

void insertFlowRow(DuckDbManager &manager, const QString &flowId, const QString &name, const QVariant &description,
                   const QString &document) {
    manager.execute(QStringLiteral("INSERT INTO kto_meta.flows (flow_id, name, description, flow_json, created_at, "
                                   "updated_at) VALUES (?, ?, ?, ?, now(), now())"),
                    {flowId, name, description, document});
}

// A new row holding a copy of another flow: a copy of a model's flow waits for its first run as the
// original does, and never stays stored without that mark.
void insertFlowCopy(DuckDbManager &manager, const QString &flowId, const QString &name, const QVariant &description,
                    const QString &document, const std::optional<QString> &originalFlowId) {
    insertFlowRow(manager, flowId, name, description, document);
    if (!originalFlowId)
        return;
    try {
        AiFlowReviewStore::carryAnswer(manager, *originalFlowId, flowId);
    } catch (...) {
        manager.execute(QStringLiteral("DELETE FROM kto_meta.flows WHERE flow_id = ?"), {flowId});
        throw;
    }
}

enum class FlowUpdate { updated, unchanged, gone };

// A row that already holds the name and document is left as it is, so that the save can say nothing changed.
FlowUpdate updateFlowRow(DuckDbManager &manager, const QString &flowId, const QString &name, const QString &document) {
    if (!manager
             .query(QStringLiteral("UPDATE kto_meta.flows SET name = ?, flow_json = ?, updated_at = now() "
                                   "WHERE flow_id = ? AND (name IS DISTINCT FROM ? OR flow_json IS DISTINCT FROM ?) "
                                   "RETURNING flow_id"),
                    {name, document, flowId, name, document})
             .isEmpty())
        return FlowUpdate::updated;
    return manager.query(QStringLiteral("SELECT flow_id FROM kto_meta.flows WHERE flow_id = ?"), {flowId}).isEmpty()
               ? FlowUpdate::gone
               : FlowUpdate::unchanged;
}

} // namespace

bool QuindleWorkflowSaver::saveWorkflowQuindle(DuckDbManager &manager, ProjectObjectUi &ui,
                                               const FlowSaveRequest &request, const FlowSaveCallbacks &callbacks) {
    const auto notify = [&](NoticeKind kind, const QString &text) {
        if (!request.quiet)
            ui.showNotice(kind, text);
    };
    if (isBlank(request.projectPath)) {
        notify(NoticeKind::error, kNoQuindleProject);
        return false;
    }
    try {
        const QString document = request.encodeDocument();
        const QString name = request.flowName.value_or(kUntitledWorkflow);
        FlowUpdate update = FlowUpdate::gone;
        std::optional<QString> insertedId;
        {
            ProjectOpenScope scope(manager, *request.projectPath);
            if (request.currentFlowId)
                update = updateFlowRow(manager, *request.currentFlowId, name, document);
            if (update == FlowUpdate::gone) {
                // A flow whose row has gone (deleted elsewhere) is stored again rather than reported as saved.
                insertedId = newObjectId();
                insertFlowCopy(manager, *insertedId, name, QVariant(), document,
                               request.currentFlowId ? request.currentFlowId : request.copiedFromFlowId);
            }
        }
        if (insertedId && callbacks.flowStored)
            callbacks.flowStored(*insertedId, name);
        notify(NoticeKind::success,
               "Workflow " + quotedName(name) +
                   (update == FlowUpdate::unchanged ? " has no changes to save: nothing was changed"
                    : update == FlowUpdate::updated ? " updated successfully"
                                                    : " saved successfully"));
        if (!request.quiet) {
            if (callbacks.afterSave)
                callbacks.afterSave();
            if (callbacks.reloadMetadata)
                callbacks.reloadMetadata();
        }
        return true;
    } catch (const std::exception &error) {
        notify(NoticeKind::error, "Error saving workflow: " + errorText(error));
        return false;
    }
}

bool QuindleWorkflowSaver::saveWorkflowAsQuindle(DuckDbManager &manager, ProjectObjectUi &ui,
                                                 const FlowSaveRequest &request, const FlowSaveCallbacks &callbacks,
                                                 const std::function<void(const std::optional<QString> &)> &setFlowId) {
    if (isBlank(request.projectPath)) {
        ui.showNotice(NoticeKind::error, kNoQuindleProject);
        return false;
    }
    const auto name = ui.askName({QStringLiteral("Save Workflow As"),
                                  QStringLiteral("Enter a name for the workflow:"),
                                  QStringLiteral("Workflow Name"),
                                  request.flowName.value_or(QString()),
                                  {}});
    if (isBlank(name))
        return false;
    FlowSaveRequest asNew = request;
    asNew.copiedFromFlowId = request.currentFlowId;
    asNew.currentFlowId.reset();
    asNew.flowName = name->trimmed();
    asNew.quiet = false;
    if (saveWorkflowQuindle(manager, ui, asNew, callbacks)) {
        if (callbacks.reloadMetadata)
            callbacks.reloadMetadata();
        return true;
    }
    if (setFlowId)
        setFlowId(request.currentFlowId);
    return false;
}

bool QuindleWorkflowSaver::storeFlowDocument(DuckDbManager &manager, const QString &projectPath, const QString &flowId,
                                             const QString &name, const QString &document) {
    ProjectOpenScope scope(manager, projectPath);
    return updateFlowRow(manager, flowId, name, document) != FlowUpdate::gone;
}

QString QuindleWorkflowSaver::insertNewEmptyFlow(DuckDbManager &manager, const QString &name,
                                                 const QString &projectPath) {
    ProjectOpenScope scope(manager, projectPath);
    QString flowId = newObjectId();
    insertFlowRow(manager, flowId, name, QVariant(), QString::fromStdString(FlowDocument::emptyFlow().dump()));
    return flowId;
}

void QuindleNewWorkflowWrapper::newWorkflowQuindle(DuckDbManager &manager, ProjectObjectUi &ui, const QString &name,
                                                   const std::optional<QString> &projectPath,
                                                   const Callbacks &callbacks) {
    if (isBlank(projectPath)) {
        ui.showNotice(NoticeKind::warning, QStringLiteral("Open a Korvel project before creating a flow."));
        return;
    }
    try {
        const QString flowId = QuindleWorkflowSaver::insertNewEmptyFlow(manager, name, projectPath->trimmed());
        if (!ui.isViewShown())
            return;
        callbacks.adoptNewFlow(flowId, name);
        callbacks.resetUndoHistory();
        callbacks.setSaved(true);
        callbacks.reloadMetadata();
        ui.showNotice(NoticeKind::success, "Flow " + quotedName(name) + " created");
    } catch (const std::exception &error) {
        ui.showNotice(NoticeKind::error, "Could not create flow: " + errorText(error));
    }
}

void QuindleFlowLoader::loadFlow(DuckDbManager &manager, ProjectObjectUi &ui, const std::optional<QString> &projectPath,
                                 const ResultRow &flowEntry, const std::function<void(const Json &)> &loadFromDocument,
                                 const ReloadCallback &reloadMetadata,
                                 const std::function<void(const QString &, const QString &)> &flowLoaded) {
    if (!projectPath || projectPath->isEmpty()) {
        ui.showNotice(NoticeKind::error, kNoQuindleProject);
        return;
    }
    const auto flowId = rowText(flowEntry, QStringLiteral("flow_id"));
    if (!flowId) {
        ui.showNotice(NoticeKind::error, QStringLiteral("Error: Flow ID not found"));
        return;
    }
    try {
        ResultRows rows;
        {
            ProjectOpenScope scope(manager, *projectPath);
            rows = manager.query(QStringLiteral("SELECT name, flow_json FROM kto_meta.flows WHERE flow_id = ?"),
                                 {*flowId});
        }
        if (rows.isEmpty()) {
            ui.showNotice(NoticeKind::error, QStringLiteral("Error: Flow not found in database"));
            return;
        }
        const Json document =
            Json::parse(rowText(rows.first(), QStringLiteral("flow_json")).value_or(QString()).toStdString());
        if (!document.is_object())
            throw std::runtime_error("the stored flow is not a JSON object");
        loadFromDocument(document);
        flowLoaded(*flowId, rowText(rows.first(), QStringLiteral("name")).value_or(kUntitledWorkflow));
        reloadMetadata();
    } catch (const std::exception &error) {
        ui.showNotice(NoticeKind::error, "Error loading workflow: " + errorText(error));
    }
}

void KtoFlowDuplicator::duplicateFlow(DuckDbManager &manager, ProjectObjectUi &ui,
                                      const std::optional<QString> &projectPath, const ResultRow &flowEntry,
                                      const ReloadCallback &reloadMetadata) {
    const auto flowId = rowText(flowEntry, QStringLiteral("flow_id"));
    if (!flowId || flowId->isEmpty())
        return;
    const auto notify = [&](NoticeKind kind, const QString &text) {
        if (ui.isViewShown())
            ui.showNotice(kind, text);
    };
    if (!projectPath || projectPath->isEmpty()) {
        notify(NoticeKind::warning, QStringLiteral("No Korvel project is open"));
        return;
    }
    const QString name = rowText(flowEntry, QStringLiteral("name")).value_or(QString()).trimmed();
    try {
        QString copyName;
        {
            ProjectOpenScope scope(manager, *projectPath);
            const ResultRows rows = manager.query(
                QStringLiteral("SELECT flow_json, description FROM kto_meta.flows WHERE flow_id = ?"), {*flowId});
            if (rows.isEmpty()) {
                notify(NoticeKind::error, "Could not read flow " + quotedName(name));
                return;
            }
            const QString document = rowText(rows.first(), QStringLiteral("flow_json")).value_or(QString());
            if (document.isEmpty()) {
                notify(NoticeKind::error, "Flow " + quotedName(name) + " has no saved data");
                return;
            }
            copyName = nextKtoVersionedDuplicateName(name, existingObjectNames(manager, ProjectObjectKind::flow()));
            insertFlowCopy(manager, newObjectId(), copyName,
                           nullWhenBlank(rowText(rows.first(), QStringLiteral("description"))), document, *flowId);
        }
        reloadMetadata();
        notify(NoticeKind::success, "Duplicate created: " + quotedName(copyName));
    } catch (const std::exception &error) {
        notify(NoticeKind::error, "Error duplicating flow: " + errorText(error));
    }
}

namespace {

// The common start of rename, delete and properties: the id, or none (after the notice) to stop.
std::optional<QString> flowIdToWorkOn(ProjectObjectUi &ui, const std::optional<QString> &projectPath,
                                      const ResultRow &flowEntry) {
    auto flowId = rowText(flowEntry, QStringLiteral("flow_id"));
    if (!flowId)
        return std::nullopt;
    if (!projectPath || projectPath->isEmpty()) {
        ui.showNotice(NoticeKind::warning, kNoDatabaseProject);
        return std::nullopt;
    }
    return flowId;
}

} // namespace

void FlowRenamer::renameFlow(DuckDbManager &manager, ProjectObjectUi &ui, const std::optional<QString> &currentFlowId,
                             const std::optional<QString> &projectPath, const ResultRow &flowEntry,
                             const ReloadCallback &reloadMetadata,
                             const std::function<void(const QString &)> &currentFlowNameChanged) {
    const auto flowId = flowIdToWorkOn(ui, projectPath, flowEntry);
    if (!flowId)
        return;
    const auto &kind = ProjectObjectKind::flow();
    renameProjectObject(manager, ui, kind, *projectPath, *flowId,
                        rowText(flowEntry, QStringLiteral("name")).value_or(kind.fallbackName), reloadMetadata,
                        [&](const QString &newName) {
                            if (currentFlowId == flowId && currentFlowNameChanged)
                                currentFlowNameChanged(newName);
                        });
}

void FlowDeleter::deleteFlow(DuckDbManager &manager, ProjectObjectUi &ui, const std::optional<QString> &currentFlowId,
                             const std::optional<QString> &projectPath, const ResultRow &flowEntry,
                             const std::function<void()> &currentFlowDeleted, const ReloadCallback &reloadMetadata) {
    const auto flowId = flowIdToWorkOn(ui, projectPath, flowEntry);
    if (!flowId)
        return;
    const auto &kind = ProjectObjectKind::flow();
    deleteProjectObject(
        manager, ui, kind, *projectPath, *flowId,
        rowText(flowEntry, QStringLiteral("name")).value_or(kind.fallbackName),
        [&] {
            if (currentFlowId == flowId && currentFlowDeleted)
                currentFlowDeleted();
        },
        reloadMetadata);
}

void FlowProperties::showFlowProperties(DuckDbManager &manager, ProjectObjectUi &ui,
                                        const std::optional<QString> &projectPath, const ResultRow &flowEntry) {
    if (const auto flowId = flowIdToWorkOn(ui, projectPath, flowEntry))
        showProjectObjectProperties(manager, ui, ProjectObjectKind::flow(), *projectPath, *flowId);
}

} // namespace kto
