/*
 * Makes the copy of a task and finds names for it that the flow doesn't use yet. namesInUse
 * gathers the flow's names, tables and files beforehand; duplicateTask then copies the whole task,
 * replaces what must be the copy's own and resets its run state. A new name comes from the
 * caller's generator or, where the user chose the old one, from nextKtoVersionedDuplicateName with
 * the matching list of names in use. The order inside duplicateTask counts, as the chart settings
 * and the output table take over the copy's final id and name.
 */
#include "canvas/task_duplicator.h"

#include "canvas/flow_canvas_geometry.h"
#include "model/task/kto_duplicate_name.h"
#include "visualization/visualization_record.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

namespace kto {

namespace {

// Matches the whole name, and case counts: Task007 matches, while Task007b and task007 don't. The
// pattern is built once, at the first call.
const QRegularExpression &taskNumberName() {
    static const QRegularExpression pattern(QStringLiteral("^Task\\d+$"));
    return pattern;
}

// Another task type, inputData that doesn't parse and a blank chart name all give an empty string,
// so callers need a single test.
QString visualizationNameOf(const RaruzazizTask &task) {
    if (task.type != QLatin1String("Visualization"))
        return {};
    const std::optional<VisualizationFlowTaskConfig> config = VisualizationFlowTaskConfig::tryParse(task.inputData);
    return config ? config->visualizationName.trimmed() : QString();
}

} // namespace

bool TaskDuplicator::writesOwnNamedTable(const RaruzazizTask &task) {
    // These types keep a table name their user gave; the others follow their own name or their input.
    static const QStringList types{QStringLiteral("Extract Data"), QStringLiteral("Benford Analysis"),
                                   QStringLiteral("Cleanse Fields")};
    const QString table = task.outputTableName.trimmed();
    // A table called exactly like its task follows the task's name, so it doesn't count as the
    // task's own, even for these types.
    return types.contains(task.type) && !table.isEmpty() && table != task.name;
}

TaskDuplicator::NamesInUse TaskDuplicator::namesInUse(const QList<RaruzazizTask> &tasks) {
    NamesInUse inUse;
    for (const RaruzazizTask &task : tasks) {
        if (const QString name = task.name.trimmed(); !name.isEmpty())
            inUse.names.append(name);
        // A Visualization adds its chart name besides its task name, because its copy uses one
        // name for both and that name must collide with neither.
        if (const QString chart = visualizationNameOf(task); !chart.isEmpty())
            inUse.names.append(chart);
        if (const QString table = task.outputTableName.trimmed(); !table.isEmpty())
            inUse.outputTables.append(table);
        if (const QString file = task.exportFilename.trimmed(); !file.isEmpty())
            inUse.exportFiles.append(file);
    }
    return inUse;
}

QString TaskDuplicator::resolveVisualizationDuplicateName(const QStringList &namesInUse, const QString &generatedName,
                                                          const QString &visualizationName) {
    const QString name = visualizationName.trimmed();
    if (!name.isEmpty() && !taskNumberName().match(name).hasMatch())
        return nextKtoVersionedDuplicateName(name, namesInUse);
    return generatedName;
}

QStringList TaskDuplicator::upstreamIdsForTask(const RaruzazizTask &task, const QList<TaskConnection> &connections) {
    QStringList ids;
    // The order of inputConnections is kept and repeats are dropped: inputs a, b, a with
    // connections from b and c give a, b, c.
    for (const QString &id : task.inputConnections)
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    for (const TaskConnection &c : connections)
        if (c.targetTaskId == task.id && !c.sourceTaskId.isEmpty() && !ids.contains(c.sourceTaskId))
            ids.append(c.sourceTaskId);
    return ids;
}

QString TaskDuplicator::versionedFileName(const QString &path, const QStringList &pathsInUse) {
    // Either separator may end the folder. With neither in the path both searches give -1, so the
    // folder is empty and the file is the whole path.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const QString folder = path.left(slash + 1);
    const QString file = path.mid(slash + 1);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    // The test is for more than 0 so that a leading dot belongs to the base: ".csv" has no
    // extension, while "report.tar.gz" splits into "report.tar" and ".gz".
    const QString base = dot > 0 ? file.left(dot) : file;
    const QString extension = dot > 0 ? file.mid(dot) : QString();
    // Compared as base names, so "report v2.csv" in use holds back "report v2" for the copy.
    QStringList bases;
    for (const QString &each : pathsInUse) {
        const QString other = each.trimmed();
        // A path with another folder prefix or extension is skipped, since it can't be the same
        // file: for "out/report.csv", "out/report v2.csv" yields the base "report v2", but
        // "out/report v2.xlsx" yields nothing.
        if (!other.startsWith(folder) || !other.endsWith(extension))
            continue;
        bases.append(other.mid(folder.size(), other.size() - folder.size() - extension.size()));
    }
    return folder + nextKtoVersionedDuplicateName(base, bases) + extension;
}

RaruzazizTask TaskDuplicator::duplicateTask(const NamesInUse &inUse, const std::function<QString()> &generateName,
                                            const RaruzazizTask &task, const QSizeF &workspaceSize,
                                            const QList<TaskConnection> &connections) {
    const QString generated = generateName();
    RaruzazizTask copy = task; // Qt's lists copy by value, so fields and variables are the copy's own
    copy.id = newTaskId();     // the clock, never twice the same
    copy.name = generated;
    copy.position = flow_geometry::snapStoredPosition(task.position + QPointF(40, 40), workspaceSize);
    if (task.type == QLatin1String("Visualization")) {
        const QString chart = visualizationNameOf(task);
        copy.name = resolveVisualizationDuplicateName(inUse.names, generated, chart);
        // The chart settings hold an id and a name of their own, so both are rewritten to match
        // the copy. inputData that doesn't parse stays as copied.
        if (std::optional<VisualizationFlowTaskConfig> config = VisualizationFlowTaskConfig::tryParse(task.inputData)) {
            config->visualizationId = copy.id;
            config->visualizationName = copy.name;
            copy.inputData = config->toInputData();
        }
    }
    // Looks at the original's table and name but assigns the copy's final name, so it must come
    // after the Visualization branch, which may still change that name.
    if (task.outputTableName == task.name)
        copy.outputTableName = copy.name;
    else if (writesOwnNamedTable(task))
        copy.outputTableName = nextKtoVersionedDuplicateName(task.outputTableName.trimmed(), inUse.outputTables);
    if (!task.exportFilename.trimmed().isEmpty())
        copy.exportFilename = versionedFileName(task.exportFilename.trimmed(), inUse.exportFiles);
    // The connection list is only read: the copy knows its inputs, but no TaskConnection into it
    // is created here.
    copy.inputConnections = upstreamIdsForTask(task, connections);
    copy.outputConnections.clear();
    // Status and counts describe the original's run, so they don't carry over, and the copy of a
    // disabled task starts enabled.
    copy.status = TaskStatus::notProcessed;
    copy.isDisabled = false;
    copy.recordsIn.reset();
    copy.recordsOut.reset();
    return copy;
}

} // namespace kto
