#include "builder/builder_controller.h"

#include "alteryx/alteryx_import_plan.h"
#include "canvas/flow_dag_layout_engine.h"
#include "project/duckdb_manager.h"
#include "project/objects/flow_operations.h"

namespace kto {

namespace {

QString createdNote(int tables) {
    if (tables == 0)
        return {};
    return QStringLiteral("; %1 Text Input table%2 created").arg(tables).arg(tables == 1 ? "" : "s");
}

} // namespace

bool BuilderController::importConvertedAlteryxWorkflow(const AlteryxToKtoResult &result, const QString &flowName) {
    const QString name = flowName.trimmed();
    const QString projectPath = session_.ktoProjectPath.value_or(QString());
    const AlteryxImportPlan plan = planAlteryxImport(result, name);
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

    int created = 0;
    if (!plan.textInputStatements.isEmpty()) {
        try {
            manager_.ensureOpen(projectPath);
            for (const AlteryxTextInputStatement &statement : plan.textInputStatements) {
                manager_.execute(statement.sql);
                ++created;
            }
            reloadTables();
        } catch (const std::exception &error) {
            showNotice(QStringLiteral("Flow imported, but Text Input table create failed: ") +
                           QString::fromUtf8(error.what()),
                       NoticeTone::warning);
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
    showNotice(QStringLiteral("Imported Alteryx flow \"%1\" (%2 mapped, %3 comments%4)")
                   .arg(name)
                   .arg(result.mappedTaskCount)
                   .arg(result.commentStubCount)
                   .arg(createdNote(created)),
               NoticeTone::success);
    return true;
}

} // namespace kto
