#include "runner/flow_script.h"

#include "runner/batch_workflow_loader.h"
#include "runner/flow_run_preparation.h"
#include "runner/import_unread_notes.h"
#include "importers/import_data_table_name.h"
#include "importers/import_log_entry.h"
#include "importers/importer_registry.h"
#include "interpreter/do_script_task_namespace.h"
#include "interpreter/sql_statement_splitter.h"
#include "model/task/execution_order.h"
#include "model/task/task_traversal.h"
#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "project/sql_logger.h"
#include "importers/import_kto_commands.h"
#include "sqlgen/sql_generator.h"
#include "text/json.h"
#include "text/readable_message.h"

#include <iostream>
#include <stdexcept>

namespace kto {

namespace {

const QString kImportData = QStringLiteral("Import Data");

// The generator numbers its steps in run order, except that a looping group's members are written
// together where its first member stands; the same walk gives each step's task.
QHash<int, QString> stepTaskIdsOf(const QList<generator::RaruzazizTask> &ordered,
                                  const QList<FlowGroupConfig> &groups) {
    auto loopingGroupOf = [&](const QString &id) -> const FlowGroupConfig * {
        for (const FlowGroupConfig &group : groups)
            if (group.isLooping() && group.memberTaskIds.contains(id))
                return &group;
        return nullptr;
    };
    QHash<int, QString> steps;
    QSet<const FlowGroupConfig *> written;
    for (const generator::RaruzazizTask &task : ordered) {
        const FlowGroupConfig *group = loopingGroupOf(task.id);
        if (!group) {
            steps.insert(steps.size() + 1, task.id);
            continue;
        }
        if (written.contains(group))
            continue;
        written.insert(group);
        for (const generator::RaruzazizTask &member : ordered)
            if (group->memberTaskIds.contains(member.id))
                steps.insert(steps.size() + 1, member.id);
    }
    return steps;
}

// How the progress lines name each application-side import kind.
QString importLabelOf(const QString &kind) {
    static const QHash<QString, QString> labels = {{QStringLiteral("PRINT_REPORT"), QStringLiteral("print report")},
                                                   {QStringLiteral("REST_API"), QStringLiteral("REST API")},
                                                   {QStringLiteral("JSON"), QStringLiteral("JSON")},
                                                   {QStringLiteral("GOOGLE_SHEETS"), QStringLiteral("Google Sheets")}};
    return labels.value(kind, kind);
}

QString capitalized(const QString &text) { return text.left(1).toUpper() + text.mid(1); }

// A failed import leaves its error row in the command log, as a failed statement does: the import's command as
// a script would write it, with the failure. A log that cannot take it (a full disk) is said, not hidden.
void logFailedImport(DuckDbManager &manager, const RaruzazizTask &task, const std::pair<QString, QString> &import,
                     const std::optional<QString> &flowId, const QString &source, const std::exception &error) {
    SqlLogger *logger = manager.sqlLogger();
    // An importer that reserved its own entry before it read anything has ended it with the failure already.
    if (!logger || ImportLogEntry::takeFailureLogged())
        return;
    static const QHash<QString, ImportConfigKind> kinds = {
        {QStringLiteral("PRINT_REPORT"), ImportConfigKind::printReport},
        {QStringLiteral("REST_API"), ImportConfigKind::restApi},
        {QStringLiteral("JSON"), ImportConfigKind::json},
        {QStringLiteral("GOOGLE_SHEETS"), ImportConfigKind::googleSheets}};
    try {
        const QString table = task.outputTableName.trimmed().isEmpty() ? task.name : task.outputTableName;
        const qint64 logId = logger->logBefore(
            source, buildImportConfigSqlCommand(kinds.value(import.first), table, import.second), flowId);
        logger->logAfter(logId, QStringLiteral("error"), std::nullopt, std::nullopt, 0, errorText(error));
        logger->flush();
    } catch (const std::exception &failure) {
        printLine(QStringLiteral("Warning: The failed import could not be written to the command log: ") +
                  readableMessage(QString::fromUtf8(failure.what())));
    }
}

} // namespace

QList<RaruzazizTask> runnableTasks(const QList<RaruzazizTask> &tasks, const QList<TaskConnection> &connections) {
    QSet<QString> blocked;
    for (const RaruzazizTask &task : tasks)
        if (task.isDisabled) {
            blocked.insert(task.id);
            for (const RaruzazizTask *downstream : TaskTraversal::findDownstreamTasks(connections, tasks, task))
                blocked.insert(downstream->id);
        }
    QList<RaruzazizTask> runnable;
    for (const RaruzazizTask &task : tasks)
        if (!blocked.contains(task.id))
            runnable.append(task);
    return runnable;
}

QHash<int, QString> FlowScript::stepIds() const {
    QHash<QString, QString> names;
    for (const RaruzazizTask &task : executionOrder)
        names.insert(task.id, task.name);
    QHash<int, QString> ids;
    for (auto it = stepTaskIds.begin(); it != stepTaskIds.end(); ++it)
        if (names.contains(it.value()))
            ids.insert(it.key(), names.value(it.value()));
    return ids;
}

namespace {

QList<RaruzazizTask> runnableTasksOrThrow(const FlowScriptRequest &request) {
    if (request.tasks.isEmpty())
        throw std::runtime_error("No tasks to generate SQL code from");
    QList<RaruzazizTask> runnable = runnableTasks(request.tasks, request.connections);
    if (runnable.isEmpty())
        throw std::runtime_error("No runnable tasks — all tasks are disabled or blocked");
    return runnable;
}

} // namespace

QList<RaruzazizTask> flowRunOrder(const FlowScriptRequest &request) {
    return determineExecutionOrder(runnableTasksOrThrow(request), request.connections);
}

FlowScript generateFlowScript(const FlowScriptRequest &request) {
    FlowScript script;
    const QList<RaruzazizTask> runnable = runnableTasksOrThrow(request);
    script.skippedTasks = int(request.tasks.size() - runnable.size());
    if (script.skippedTasks > 0)
        std::cout << "SQL run: skipping " << script.skippedTasks << " disabled/blocked task(s)" << std::endl;
    QSet<QString> runnableIds;
    for (const RaruzazizTask &task : runnable)
        runnableIds.insert(task.id);
    QList<generator::RaruzazizTask> records;
    for (const RaruzazizTask &task : runnable)
        records.append(generator::buildGeneratorTask(task, request.connections, runnableIds));

    SqlScriptRequest generation;
    generation.tasks = records;
    generation.projectName = request.workflowName.value_or(QStringLiteral("workflow"));
    generation.settings = request.settings;
    if (request.settings.useCustomHeader)
        generation.customHeader = request.settings.customHeader;
    generation.flowName = request.flowFileName;
    generation.workflowName = request.workflowName;
    generation.databasePath = request.databasePath;
    generation.flowGroups = request.flowGroups;
    generation.visualizationStore = request.visualizationStore;
    generation.runWidensCsvNumeric = request.runWidensCsvNumeric;
    GeneratedSqlScript generated = SqlGenerator::generateSqlCode(generation);
    script.text = generated.text;
    script.tasksLeftOut = generated.tasksLeftOut;
    script.stepTaskIds = stepTaskIdsOf(SqlGenerator::_sortTasksTopologically(records), request.flowGroups);
    script.executionOrder = determineExecutionOrder(runnable, request.connections);
    return script;
}

std::optional<std::pair<QString, QString>> applicationSideImportOf(const RaruzazizTask &task) {
    if (task.type != kImportData)
        return std::nullopt;
    const std::optional<QString> *configuration = nullptr;
    if (task.inputData == QLatin1String("PRINT_REPORT"))
        configuration = &task.printReportJson;
    else if (task.inputData == QLatin1String("REST_API"))
        configuration = &task.restApiImportJson;
    else if (task.inputData == QLatin1String("JSON"))
        configuration = &task.jsonImportJson;
    else if (task.inputData == QLatin1String("GOOGLE_SHEETS"))
        configuration = &task.googleSheetsImportJson;
    if (!configuration || !configuration->has_value() || (*configuration)->trimmed().isEmpty())
        return std::nullopt;
    return std::make_pair(task.inputData, **configuration);
}

QStringList runApplicationSideImports(DuckDbManager &manager, const QList<RaruzazizTask> &order,
                                      FlowImportRunner *importer, const std::optional<QString> &flowId,
                                      const QString &source, const std::function<void(const QString &)> &say) {
    const auto report = say ? say : std::function<void(const QString &)>(printLine);
    QStringList notes;
    for (const RaruzazizTask &task : order) {
        const auto import = applicationSideImportOf(task);
        if (!import)
            continue;
        const QString label = importLabelOf(import->first);
        report(QStringLiteral("Importing ") + label + QStringLiteral(" for task: ") + task.name);
        qint64 unread = 0;
        ImportLogEntry::takeFailureLogged(); // of an import before this one
        try {
            FlowImportRunner &runner = importer ? *importer : ImporterRegistry::standard();
            unread = runner.runImport(manager, task, import->first, import->second, flowId, source);
        } catch (const std::exception &error) {
            report(capitalized(label) + QStringLiteral(" import failed: ") +
                   readableMessage(QString::fromUtf8(error.what())));
            logFailedImport(manager, task, *import, flowId, source, error);
            throw;
        }
        report(capitalized(label) + QStringLiteral(" import completed: ") + task.name);
        if (unread > 0) {
            notes.append(QStringLiteral("Import Data task \"") + task.name + QStringLiteral("\": ") +
                         importUnreadValuesText({.unreadValues = unread}) + QLatin1Char('.'));
            noteInTableImportLogRow(manager, getImportDataOutputTableName(generator::buildGeneratorTask(task, {}, {})),
                                    notes.last());
        }
    }
    return notes;
}

CalledFlow ProjectFlowScriptSource::findFlow(DuckDbManager &manager, const QString &flowName, const QString &) {
    const QString name = flowName.trimmed();
    if (name.isEmpty())
        throw DoFlowLoadFailure(QStringLiteral("DO FLOW requires a flow name."));
    const QString quoted = QLatin1Char('"') + name + QLatin1Char('"');
    const ResultRows rows =
        manager.query(QStringLiteral("SELECT flow_id, name, flow_json FROM kto_meta.flows WHERE name = ?"), {name});
    if (rows.isEmpty())
        throw DoFlowLoadFailure(QStringLiteral("DO FLOW flow not found: ") + quoted);
    if (rows.size() > 1)
        throw DoFlowLoadFailure(QStringLiteral("Multiple flows named ") + quoted + QStringLiteral(" (") +
                                QString::number(rows.size()) +
                                QStringLiteral("). Rename duplicates or re-save the Do Flow task."));
    const Json document = parseJson(rows.first().value(QStringLiteral("flow_json")).toString());
    if (!document.is_object() || !document.contains("tasks") || !document["tasks"].is_array() ||
        document["tasks"].empty())
        throw DoFlowLoadFailure(QStringLiteral("DO FLOW ") + quoted + QStringLiteral(" contains no tasks."));
    const QString stored = rows.first().value(QStringLiteral("name")).toString();
    return {rows.first().value(QStringLiteral("flow_id")).toString(), stored.isEmpty() ? name : stored};
}

QString ProjectFlowScriptSource::generateScript(DuckDbManager &manager, const CalledFlow &flow,
                                                const QString &namespaceOrStepId, const QString &databasePath) {
    const ResultRows rows =
        manager.query(QStringLiteral("SELECT flow_json FROM kto_meta.flows WHERE flow_id = ?"), {flow.flowId});
    if (rows.isEmpty())
        throw DoFlowLoadFailure(QStringLiteral("DO FLOW flow not found: \"") + flow.flowName + QLatin1Char('"'));
    // Generated as a batch run of the flow would be: fields from the project's tables, its loop groups.
    const FlowScriptRequest request = BatchWorkflowLoader::scriptRequest(
        manager, databasePath, parseJson(rows.first().value(QStringLiteral("flow_json")).toString()));
    runApplicationSideImports(manager, flowRunOrder(request), importer_, flow.flowId, QStringLiteral("DO FLOW"));
    const FlowScript script = generateFlowScript(request);
    createExportFolders(script);
    if (!doScriptNamespaceFromStepId(namespaceOrStepId))
        return script.text;
    QStringList statements;
    for (const QString &statement : SqlStatementSplitter::splitStatements(script.text))
        statements.append(applyDoScriptTaskNamespace(statement, namespaceOrStepId) + QLatin1Char(';'));
    return statements.join(QLatin1Char('\n'));
}

} // namespace kto
