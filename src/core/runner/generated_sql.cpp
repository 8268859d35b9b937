#include "runner/generated_sql.h"

#include "model/task/generator_task.h"
#include "project/duckdb_manager.h"
#include "runner/flow_script.h"
#include "sqlgen/sql_generator.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <stdexcept>

namespace kto {

namespace {

QString fileNameOf(const QString &path) { return path.split(QRegularExpression(QStringLiteral("[/\\\\]"))).last(); }

} // namespace

QString generatedSqlProjectName(const GenerateSqlRequest &request) {
    if (request.projectName && !request.projectName->trimmed().isEmpty())
        return request.projectName->trimmed();
    if (request.projectPath && !request.projectPath->trimmed().isEmpty()) {
        const QString name = fileNameOf(request.projectPath->trimmed());
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        return dot > 0 ? name.left(dot) : name;
    }
    return QStringLiteral("Untitled Project");
}

bool generatedSqlSavesIntoProject(const GenerateSqlRequest &request) {
    return request.mode == AppMode::Quindle && request.projectPath && !request.projectPath->trimmed().isEmpty();
}

QString suggestedSqlScriptFileName(const QString &projectName) { return projectName + QStringLiteral("_script.sql"); }

QString generateSqlForDialog(const GenerateSqlRequest &request, DuckDbManager *visualizationStore) {
    if (request.tasks.isEmpty())
        throw std::runtime_error("Exception: No tasks to generate code from");
    std::optional<QString> flowName;
    if (request.currentFlowName && !request.currentFlowName->trimmed().isEmpty())
        flowName = request.currentFlowName->trimmed();
    else if (request.currentWorkflowPath && !request.currentWorkflowPath->isEmpty())
        flowName = fileNameOf(*request.currentWorkflowPath);
    const QList<RaruzazizTask> runnable = runnableTasks(request.tasks, request.connections);
    if (runnable.isEmpty())
        throw std::runtime_error("Exception: No runnable tasks \u2014 all tasks are disabled or blocked");
    QSet<QString> runnableIds;
    for (const RaruzazizTask &task : runnable)
        runnableIds.insert(task.id);
    SqlScriptRequest generation;
    for (const RaruzazizTask &task : runnable)
        generation.tasks.append(generator::buildGeneratorTask(task, request.connections, runnableIds));
    generation.projectName = generatedSqlProjectName(request);
    generation.settings = request.settings;
    if (request.settings.useCustomHeader)
        generation.customHeader = request.settings.customHeader;
    generation.flowName = flowName;
    if (request.projectPath && !request.projectPath->isEmpty())
        generation.databasePath = *request.projectPath;
    else
        generation.databasePath = request.aclProjectPath.value_or(QString());
    generation.flowGroups = request.flowGroups;
    generation.visualizationStore = visualizationStore;
    generation.forViewing = true;
    return SqlGenerator::generateSqlCode(generation).text;
}

QString storeGeneratedSqlScript(DuckDbManager &manager, const QString &projectPath, const QString &name,
                                const QString &description, const QString &body, const QDateTime &now) {
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty())
        throw std::invalid_argument("A script needs a name");
    const QString trimmedDescription = description.trimmed();
    QString id = QString::number(now.toMSecsSinceEpoch());
    const bool opened = manager.ensureOpen(projectPath);
    try {
        // Bound values: the name, description and script are the user's text.
        manager.execute(
            QStringLiteral("INSERT INTO kto_meta.sql_scripts (script_id, name, description, engine, body, "
                           "created_at, updated_at, is_favorite, tags)\n"
                           "VALUES (?, ?, ?, 'duckdb', ?, now(), now(), FALSE, NULL)"),
            {id, trimmedName, trimmedDescription.isEmpty() ? QVariant() : QVariant(trimmedDescription), body});
    } catch (...) {
        if (opened)
            manager.closeProject();
        throw;
    }
    if (opened)
        manager.closeProject();
    return id;
}

} // namespace kto
