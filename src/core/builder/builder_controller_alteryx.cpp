#include "builder/builder_controller.h"

#include "acl/acl_project_parser.h"
#include "alteryx/alteryx_import_plan.h"
#include "alteryx/alteryx_text_input_loader.h"
#include "canvas/flow_dag_layout_engine.h"
#include "project/duckdb_manager.h"
#include "project/duckdb_table_fields_loader.h"
#include "project/objects/flow_operations.h"
#include "model/flow/flow_document.h"
#include "platform/console.h"
#include "project/objects/project_object_ui.h"
#include "text/json.h"
#include "text/sql_text.h"
#include "tour/ftx_controller.h"

namespace kto {

namespace {

QString createdNote(int tables) {
    if (tables == 0)
        return {};
    return QStringLiteral("; %1 Text Input table%2 created").arg(tables).arg(tables == 1 ? "" : "s");
}

// The tables the project holds and those its saved flows' tasks write or are named after, which a converted
// flow must leave to their owners.
QStringList tablesOfOthers(DuckDbManager &manager, const QStringList &projectTables) {
    QStringList names = projectTables;
    for (const ResultRow &row : manager.query(QStringLiteral("SELECT flow_json FROM kto_meta.flows"))) {
        // A damaged flow reads as no object and is reported where it is opened.
        const Json flow = parseJson(row.value(QStringLiteral("flow_json")).toString());
        if (!flow.is_object() || !flow.contains("tasks") || !flow["tasks"].is_array())
            continue;
        for (const Json &task : flow["tasks"])
            for (const char *key : {"name", "outputTableName"})
                if (const QString name = jsonString(task, key).trimmed(); !name.isEmpty())
                    names.append(name);
    }
    return names;
}

} // namespace

// What the import's work leaves for the page's thread.
struct AlteryxImportPreparation {
    bool cancelled = false;         // stopped and undone: nothing to take over
    std::optional<QString> refusal; // why no flow was created
    QString flowId;
    QString flowName;
    bool tablesCreated = false; // the project's table list needs reading again
    AlteryxTextInputLoad tables;
    std::optional<QString> loadFailure; // the converted document could not be read
    BuilderFlow flow;                   // loaded, its fields typed
    std::optional<UiViewMode> viewMode;
    int migrated = 0;
    std::optional<QString> saveFailure; // the laid-out flow could not be stored in its row
};

bool BuilderController::importConvertedAlteryxWorkflow(const AlteryxToKtoResult &result, const QString &flowName) {
    return finishAlteryxImport(result, alteryxImportWork(result, flowName)());
}

bool BuilderController::alteryxImportCancelled(const std::shared_ptr<const AlteryxImportPreparation> &prepared) {
    return prepared && prepared->cancelled;
}

std::function<std::shared_ptr<const AlteryxImportPreparation>()>
BuilderController::alteryxImportWork(const AlteryxToKtoResult &result, const QString &flowName,
                                     std::function<bool()> cancelled) {
    // Copies only: the page may change its lists while the work runs, and the manager is held by a share.
    return [manager = manager_.share(), mode = session_.mode, project = session_.ktoProjectPath,
            aclProject = session_.aclProjectPath.value_or(QString()), tableNames = session_.ktoTableNames, result,
            name = flowName.trimmed(), cancelled]() -> std::shared_ptr<const AlteryxImportPreparation> {
        auto prepared = std::make_shared<AlteryxImportPreparation>();
        prepared->flowName = name;
        const QString projectPath = project.value_or(QString());
        QStringList createdTables;
        // Between its steps the work looks whether it was cancelled; then it takes back what it made.
        const auto stopped = [&] {
            if (!cancelled || !cancelled())
                return false;
            try {
                const ProjectOpenScope scope(*manager, projectPath);
                for (const QString &table : createdTables)
                    manager->execute(QStringLiteral("DROP TABLE IF EXISTS main.") + sqlQuoteIdentifier(table));
                if (!prepared->flowId.isEmpty())
                    manager->execute(QStringLiteral("DELETE FROM kto_meta.flows WHERE flow_id = ?"),
                                     {prepared->flowId});
            } catch (const std::exception &error) {
                printLine(QStringLiteral("Could not take back the cancelled import: ") +
                          QString::fromUtf8(error.what()));
            }
            prepared->cancelled = true;
            return true;
        };
        AlteryxImportPlan plan;
        try {
            plan = planAlteryxImport(result, name, tablesOfOthers(*manager, tableNames));
        } catch (const std::exception &error) {
            prepared->refusal = QStringLiteral("Could not create flow: ") + QString::fromUtf8(error.what());
            return prepared;
        }
        if (!plan.errors.isEmpty()) {
            prepared->refusal = plan.errors.join(u' ');
            return prepared;
        }
        if (stopped())
            return prepared;
        try {
            prepared->flowId = QuindleWorkflowSaver::insertNewEmptyFlow(*manager, name, projectPath);
        } catch (const std::exception &error) {
            prepared->refusal = QStringLiteral("Could not create flow: ") + QString::fromUtf8(error.what());
            return prepared;
        }
        if (!plan.textInputStatements.isEmpty()) {
            // The plan names tables no one else holds: whichever of them exists afterwards is this import's.
            for (const AlteryxTextInputStatement &statement : plan.textInputStatements)
                createdTables.append(statement.tableName);
            if (stopped())
                return prepared;
            try {
                manager->ensureOpen(projectPath);
                prepared->tables = createAlteryxTextInputTables(*manager, plan.textInputStatements);
                prepared->tablesCreated = true;
            } catch (const std::exception &error) {
                prepared->tables.failures.append(QString::fromUtf8(error.what()));
            }
        }
        if (stopped())
            return prepared;
        // As the page reads a table's fields (loadTableFieldsSimple), from the copies taken above.
        ProjectTableFields projectTables(*manager, project, DuckDbTableFieldsLoader::Connection::besideRun);
        const auto loadFields = [&](RaruzazizTask &task) {
            const QString table = task.inputData.trimmed();
            if (table.isEmpty())
                return;
            FieldList fields;
            if (mode == AppMode::Quindle) {
                if (projectPath.trimmed().isEmpty())
                    return;
                fields = projectTables.fieldsOf(table);
            } else {
                if (aclProject.trimmed().isEmpty())
                    return;
                fields = AclProjectParser::getTableFields(aclProject, table);
            }
            if (!fields.isEmpty())
                task.setOutputFields(fields);
        };
        prepared->flow.flowId = prepared->flowId;
        prepared->flow.flowName = name;
        try {
            prepared->migrated = loadDocumentInto(
                prepared->flow, plan.flow, mode, loadFields, {},
                [&prepared](UiViewMode view) { prepared->viewMode = view; }, [] {});
            if (stopped())
                return prepared;
            if (!prepared->flow.tasks.isEmpty()) {
                const QHash<QString, QPointF> layout =
                    AutoLayoutManager::calculateLayout(prepared->flow.tasks, prepared->flow.connections);
                for (RaruzazizTask &task : prepared->flow.tasks)
                    if (const auto at = layout.constFind(task.id); at != layout.cend())
                        task.position = *at;
            }
        } catch (const std::exception &error) {
            prepared->loadFailure = QString::fromUtf8(error.what());
            return prepared;
        }
        if (stopped())
            return prepared;
        // The save too happens here: for a large flow, encoding and storing it held the window for a second.
        try {
            FlowDocumentContent content;
            content.tasks = prepared->flow.tasks;
            content.connections = prepared->flow.connections;
            content.taskCounter = prepared->flow.taskCounter;
            content.liveDataView = prepared->flow.liveDataView;
            content.groups = prepared->flow.groups;
            const QString document = QString::fromStdString(FlowDocument::build(content, FlowSaveMode::quindle).dump());
            if (!QuindleWorkflowSaver::storeFlowDocument(*manager, projectPath, prepared->flowId, name, document))
                prepared->saveFailure = QStringLiteral("the flow's row has gone");
        } catch (const std::exception &error) {
            prepared->saveFailure = QString::fromUtf8(error.what());
        }
        // A cancel that came during the save still takes the flow back.
        stopped();
        return prepared;
    };
}

bool BuilderController::finishAlteryxImport(const AlteryxToKtoResult &result,
                                            const std::shared_ptr<const AlteryxImportPreparation> &prepared) {
    if (prepared->cancelled)
        return false;
    if (prepared->refusal) {
        showNotice(*prepared->refusal, NoticeTone::error);
        return false;
    }
    const QString &name = prepared->flowName;
    flow_.flowId = prepared->flowId;
    flow_.flowName = name;
    workspace_.viewMode = UiViewMode::viewFlow;
    workspace_.currentMacroName.reset();
    workspace_.currentMacroId.reset();
    reloadMetadata();
    if (prepared->tablesCreated)
        reloadTables();
    if (prepared->loadFailure)
        throw std::runtime_error(prepared->loadFailure->toStdString());

    // What loading the document onto the page does, with the loaded flow taken over.
    const BuilderFlow &loaded = prepared->flow;
    flow_.tasks = loaded.tasks;
    flow_.connections = loaded.connections;
    flow_.groups = loaded.groups;
    flow_.liveDataView = loaded.liveDataView;
    flow_.liveDataFollowTaskId = loaded.liveDataFollowTaskId;
    flow_.taskCounter = loaded.taskCounter;
    flow_.flowName = loaded.flowName;
    if (prepared->viewMode) {
        workspace_.viewMode = *prepared->viewMode;
        workspace_.currentMacroName.reset();
        workspace_.currentMacroId.reset();
    }
    resetHistory();
    setSaved(true);
    reportMigratedExportTasks(prepared->migrated);

    const AlteryxTextInputLoad &tables = prepared->tables;
    emit workspaceChanged();
    emit flowChanged();
    if (prepared->saveFailure) {
        printLine(QStringLiteral("Saving the imported flow failed: ") + *prepared->saveFailure);
        setSaved(false);
        showNotice(QStringLiteral("Alteryx flow loaded, but saving failed. Try Save from the menu."),
                   NoticeTone::warning);
        return false;
    }
    FtxController::instance().onFlowSaved();
    reloadMetadata();
    // One notice, so that what went wrong with the tables is not covered by the success that follows it.
    QStringList problems = tables.warnings;
    if (!tables.failures.isEmpty())
        problems.prepend(QStringLiteral("Text Input table create failed: ") +
                         tables.failures.join(QStringLiteral("; ")));
    showNotice(QStringLiteral("Imported Alteryx flow \"%1\" (%2 mapped, %3 comments%4)")
                       .arg(name)
                       .arg(result.mappedTaskCount)
                       .arg(result.commentStubCount)
                       .arg(createdNote(tables.created)) +
                   (problems.isEmpty() ? QString() : QStringLiteral(". ") + problems.join(QStringLiteral(". "))),
               problems.isEmpty() ? NoticeTone::success : NoticeTone::warning, problems.isEmpty() ? 4 : 10);
    return true;
}

} // namespace kto
