/*
 * Reads a flow file into one struct and then hands its contents to the page through callbacks in a
 * fixed order: clear, fill, rebuild connection lists, attach the ACL project, load fields task by
 * task. From the fill onwards the page's own lists, reached through callbacks.tasks() and
 * callbacks.connections(), are the working state, and the struct is only their source. Work that
 * needs the finished flow waits in a delayed step, which refreshes the fields, restarts the
 * history and shows the notice.
 */
#include "model/flow/workflow_file_loader.h"

#include "model/flow/flow_document.h"
#include "model/flow/workflow_import_validator.h"
#include "model/flow/workflow_json_loader_handler.h"
#include "model/flow/workflow_loader.h"
#include "platform/console.h"

#include <QRegularExpression>
#include <stdexcept>

namespace kto {

namespace {

// All connections read from a file share this one colour, while the JSON loader takes the colour
// of the source task.
constexpr quint32 kFileConnectionBlue = 0xFF2196F3;
constexpr int kFieldRefreshDelayMs = 200;

// Stored paths may come from either platform.
QString lastPathPart(const QString &path) {
    // One slash or backslash is a separator, and section -1 is the text after the last one, so
    // "C:\flows/a.kto" gives "a.kto".
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    return path.section(separators, -1);
}

struct FileFlowLoad {
    QString flowName;
    FlowTasks tasks;
    QList<TaskConnection> connections;
    qint64 taskCounter = 1;
    // Stays unset when the key is missing or not a string, and the page's ACL project is then left
    // alone.
    std::optional<QString> aclProjectPath;
};

QList<TaskConnection> readConnections(const Json &document, const QList<RaruzazizTask> &tasks) {
    QSet<QString> ids;
    for (const RaruzazizTask &task : tasks)
        ids.insert(task.id);
    QList<TaskConnection> connections;
    int index = 0;
    for (const Json &entry : WorkflowLoader::loadConnectionsFromWorkflowData(document)) {
        // Taken before the checks, so a warning's index counts dropped entries too.
        const int at = index++;
        // A missing end becomes the empty text, which connectionEndsProblem reports as a missing
        // source or target.
        const QString source = FlowDocument::connectionEnd(entry, {"fromTaskId", "sourceTaskId"}).value_or(QString());
        const QString target = FlowDocument::connectionEnd(entry, {"toTaskId", "targetTaskId"}).value_or(QString());
        if (auto problem = WorkflowImportValidator::connectionEndsProblem(at, source, target, ids)) {
            printLine(*problem);
            continue;
        }
        connections.append({source, target, kFileConnectionBlue});
    }
    return connections;
}

FileFlowLoad readFile(const QString &path) {
    const Json document = WorkflowLoader::loadWorkflowFromFile(path);
    // Another version is only reported and reading goes on; a file without the key passes
    // silently.
    if (auto version = document.find("version");
        version != document.end() && jsonValueText(*version) != kFlowDocumentVersion)
        printLine(QStringLiteral("Workflow file version ") + jsonValueText(*version) + QStringLiteral(" (expected ") +
                  kFlowDocumentVersion + QLatin1Char(')'));
    FileFlowLoad load;
    const QString name = jsonString(document, "workflowName").trimmed();
    load.flowName = name.isEmpty() ? WorkflowFileLoader::flowNameFromPath(path) : name;
    load.tasks = flowTasksFromEntries(WorkflowLoader::loadTasksFromWorkflowData(document));
    load.connections = readConnections(document, load.tasks.tasks);
    // Stored counters can lag behind the names in the flow; the next default name must not repeat one.
    QStringList names;
    for (const RaruzazizTask &task : load.tasks.tasks)
        names.append(task.name);
    // A stored 3 beside a suggested 7 gives 7, and a stored 9 stays 9.
    load.taskCounter = std::max(jsonInt(document, "taskCounter", 1), FlowDocument::suggestedTaskCounter(names));
    if (auto acl = document.find("aclProjectPath"); acl != document.end() && acl->is_string())
        load.aclProjectPath = fromStd(acl->get<std::string>());
    return load;
}

// Cuts at the last dot of the last path part, so "data.d/audit.v2.acl" gives "audit.v2" and dots
// in folder names do not matter.
QString aclProjectNameFromPath(const QString &path) {
    const QString part = lastPathPart(path);
    const qsizetype dot = part.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? part : part.left(dot);
}

} // namespace

QString WorkflowFileLoader::flowNameFromPath(const QString &path) {
    // The match is case-sensitive: "a.kto" becomes "a", but "a.KTO" stays as it is.
    return lastPathPart(path).remove(QStringLiteral(".kto"));
}

void WorkflowFileLoader::loadWorkflowFromFileDirect(FlowNoticeView &view, const QString &path,
                                                    const WorkflowFileLoaderCallbacks &callbacks,
                                                    const JoinConfigParser &parseJoin) {
    FileFlowLoad load;
    try {
        load = readFile(path);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("ERROR loading workflow from file: ") + QString::fromUtf8(error.what()));
        throw;
    }
    callbacks.setWorkflowFile(path, load.flowName);
    // Clearing has to come before the first addTask, or it would take the new tasks with it.
    callbacks.clearFlow();
    callbacks.setTaskCounter(load.taskCounter);
    for (const RaruzazizTask &task : load.tasks.tasks)
        callbacks.addTask(task);
    if (load.tasks.migratedExportTasks > 0)
        callbacks.reportMigratedExportTasks(load.tasks.migratedExportTasks);
    for (const TaskConnection &connection : load.connections)
        callbacks.addConnection(connection);
    // The ends' connection id lists are rebuilt as the JSON loader does; field propagation reads them.
    WorkflowJsonLoaderHandler::finishConnections(callbacks.tasks(), callbacks.connections(), parseJoin);
    // Set before the path is asked for below, so that check sees the file's project, or the one
    // the page already has when the file names none.
    if (load.aclProjectPath)
        callbacks.setAclProject(*load.aclProjectPath, aclProjectNameFromPath(*load.aclProjectPath));
    if (!callbacks.aclProjectPath().isEmpty()) {
        callbacks.loadAclProjectData();
        callbacks.notifyStartupFileHandled();
    }
    // The loop works on the page's tasks, not on the copies in load. Import Data tasks that
    // already have output fields keep them; Open Table tasks are loaded each time, after the
    // project data above.
    for (RaruzazizTask &task : callbacks.tasks()) {
        if (task.type == QLatin1String("Open Table"))
            callbacks.loadTableFields(task);
        else if (task.type == QLatin1String("Import Data") && task.getOutputFields().isEmpty())
            callbacks.restoreImportDataOutputFields(task);
    }
    // The lambda holds its own copy of the callbacks but only a reference to the view.
    callbacks.afterDelay(kFieldRefreshDelayMs, [&view, callbacks] {
        try {
            callbacks.refreshAllTaskFields();
            callbacks.refresh();
        } catch (const std::exception &error) {
            printLine(QStringLiteral("Field refresh after loading the workflow file failed: ") +
                      QString::fromUtf8(error.what()));
        }
        // Runs after a failed refresh as well, and after the refresh so that the new history
        // starts from the refreshed fields.
        callbacks.resetHistory();
        callbacks.refresh();
        if (!callbacks.aclProjectPath().isEmpty() && callbacks.isMounted())
            view.showNotice(QStringLiteral("Workflow loaded with ACL project: ") + callbacks.aclProjectName(),
                            NoticeTone::success, 3);
    });
}

} // namespace kto
