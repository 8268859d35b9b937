#pragma once

// The copy a "Duplicate" places on the canvas: same type, configuration and fields, a new id and name,
// one grid step to the lower right, fed by the same inputs, no outputs and a fresh run state. A copy
// never writes where its original writes: a table or export file of the original's own choosing gets
// a versioned name ("Big v2", "report v2.csv").

#include "model/task/raruzaziz_task.h"

#include <QSizeF>
#include <QStringList>
#include <functional>

namespace kto {

class TaskDuplicator {
public:
    // What the copy must not collide with: task names and chart names (for a Visualization's versioned
    // name), and the output tables and export files the flow's tasks write.
    struct NamesInUse {
        QStringList names;
        QStringList outputTables;
        QStringList exportFiles;
    };

    // `generateName` is called exactly once. The copy's input connections are set; its outputs are empty.
    static RaruzazizTask duplicateTask(const NamesInUse &inUse, const std::function<QString()> &generateName,
                                       const RaruzazizTask &task, const QSizeF &workspaceSize,
                                       const QList<TaskConnection> &connections);
    // The names a flow's tasks hold (trimmed, empty ones left out), chart names of Visualization tasks
    // included.
    static NamesInUse namesInUse(const QList<RaruzazizTask> &tasks);
    // A chart with a name of its own gets its next versioned form; a blank or generated ("Task007") one
    // takes the generated name.
    static QString resolveVisualizationDuplicateName(const QStringList &namesInUse, const QString &generatedName,
                                                     const QString &visualizationName);
    // The task's input ids in input order, then further sources of connections into it; each once.
    static QStringList upstreamIdsForTask(const RaruzazizTask &task, const QList<TaskConnection> &connections);
    // "report.csv" -> "report v2.csv" (or the first free number), the folder kept.
    static QString versionedFileName(const QString &path, const QStringList &pathsInUse);
    // Whether the task writes a table whose name its user chose (not one that follows its name or input).
    static bool writesOwnNamedTable(const RaruzazizTask &task);
};

} // namespace kto
