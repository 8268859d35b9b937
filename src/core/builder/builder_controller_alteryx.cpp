#include "builder/builder_controller.h"

#include "alteryx/alteryx_import_plan.h"
#include "alteryx/alteryx_text_input_loader.h"
#include "canvas/flow_dag_layout_engine.h"
#include "project/duckdb_manager.h"
#include "project/objects/flow_operations.h"
#include "text/json.h"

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

bool BuilderController::importConvertedAlteryxWorkflow(const AlteryxToKtoResult &result, const QString &flowName) {
    const QString name = flowName.trimmed();
    const QString projectPath = session_.ktoProjectPath.value_or(QString());
    AlteryxImportPlan plan;
    try {
        plan = planAlteryxImport(result, name, tablesOfOthers(manager_, session_.ktoTableNames));
    } catch (const std::exception &error) {
        showNotice(QStringLiteral("Could not create flow: ") + QString::fromUtf8(error.what()), NoticeTone::error);
        return false;
    }
    if (!plan.errors.isEmpty()) {
        showNotice(plan.errors.join(u' '), NoticeTone::error);
        return false;
    }
    try {
        const QString flowId = QuindleWorkflowSaver::insertNewEmptyFlow(manager_, name, projectPath);
        flow_.flowId = flowId;
        flow_.flowName = name;
        workspace_.viewMode = UiViewMode::viewFlow;
        workspace_.currentMacroName.reset();
        workspace_.currentMacroId.reset();
        reloadMetadata();
    } catch (const std::exception &error) {
        showNotice(QStringLiteral("Could not create flow: ") + QString::fromUtf8(error.what()), NoticeTone::error);
        return false;
    }

    AlteryxTextInputLoad tables;
    if (!plan.textInputStatements.isEmpty()) {
        try {
            manager_.ensureOpen(projectPath);
            tables = createAlteryxTextInputTables(manager_, plan.textInputStatements);
            reloadTables();
        } catch (const std::exception &error) {
            tables.failures.append(QString::fromUtf8(error.what()));
        }
    }
    loadDocument(plan.flow);
    if (!flow_.tasks.isEmpty())
        autoLayoutFrame(AutoLayoutManager::calculateLayout(flow_.tasks, flow_.connections));
    emit workspaceChanged();
    if (!saveWorkflowQuindle()) {
        setSaved(false);
        showNotice(QStringLiteral("Alteryx flow loaded, but saving failed. Try Save from the menu."),
                   NoticeTone::warning);
        return false;
    }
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
