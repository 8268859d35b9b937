#include "canvas/connection_rules.h"
#include "help/task_help_content.h"

#include <QSet>
#include <functional>

namespace kto {

namespace {

TaskType typeOf(const QString &name) { return TaskTypeInfo::getTaskTypeFromString(name); }

bool isScriptLike(TaskType type) {
    return type == TaskType::doScript || type == TaskType::doFlow || type == TaskType::externalScript;
}

bool reverseExists(const RaruzazizTask &source, const RaruzazizTask &target) {
    return target.outputConnections.contains(source.id);
}

} // namespace

bool connectionTypesAllowed(const QString &sourceType, const QString &targetType) {
    const TaskType source = typeOf(sourceType);
    const TaskType target = typeOf(targetType);
    if (target == TaskType::exportToPng)
        return source == TaskType::visualization || source == TaskType::benfordAnalysis;
    if (source == TaskType::visualization)
        return false;
    if (isScriptLike(source))
        return isScriptLike(target) || target == TaskType::openTable || target == TaskType::importData ||
               target == TaskType::setVariable;
    return true;
}

bool wouldCreateCircularDependency(const RaruzazizTask &source, const RaruzazizTask &target,
                                   const QList<TaskConnection> &connections) {
    if (source.id == target.id)
        return true;
    QSet<QString> visited;
    std::function<bool(const QString &)> reaches = [&](const QString &id) {
        if (id == source.id)
            return true;
        if (visited.contains(id))
            return false;
        visited.insert(id);
        for (const TaskConnection &c : connections)
            if (c.sourceTaskId == id && reaches(c.targetTaskId))
                return true;
        return false;
    };
    return reaches(target.id);
}

bool canConnectTasks(const RaruzazizTask &source, const RaruzazizTask &target, const QList<TaskConnection> &connections,
                     const QList<RaruzazizTask> &) {
    if (reverseExists(source, target))
        return false;
    if (wouldCreateCircularDependency(source, target, connections))
        return false;
    return connectionTypesAllowed(source.type, target.type);
}

QString connectionRefusalMessage(const RaruzazizTask &source, const RaruzazizTask &target,
                                 const QList<TaskConnection> &connections) {
    if (reverseExists(source, target))
        return QStringLiteral("Invalid connection: Cannot connect a task back to its source.");
    if (wouldCreateCircularDependency(source, target, connections))
        return QStringLiteral("Invalid connection: This would create a circular dependency in the workflow.");
    if (typeOf(source.type) == TaskType::doScript) {
        const TaskType t = typeOf(target.type);
        if (t == TaskType::doScript || t == TaskType::openTable || t == TaskType::importData ||
            t == TaskType::setVariable)
            return QStringLiteral("Invalid connection: Connection rules prevent this connection.");
        return QStringLiteral("Invalid connection: After a Do Script, only another Do Script, Open Table, Import "
                              "Data, or Set Variable can follow.");
    }
    return QStringLiteral("Invalid connection: Connection rules prevent this connection.");
}

QList<PaletteEntry> taskPalette() {
    QList<PaletteEntry> palette;
    for (const TaskTypeStyleRow &row : TaskTypeInfo::styleTable())
        palette.append({row.style.name, row.type, row.style.icon, row.style.color | 0xFF000000u});
    return palette;
}

const PaletteEntry *paletteEntry(const QList<PaletteEntry> &palette, const QString &name) {
    for (const PaletteEntry &entry : palette)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

QList<PaletteEntry> connectableTaskTypesFor(const RaruzazizTask &source, AppMode mode, UiViewMode view) {
    QList<PaletteEntry> entries;
    for (const PaletteEntry &entry : taskPalette()) {
        if (!isRibbonTaskVisibleForMode(entry.name, mode, view))
            continue;
        if (!TaskTypeInfo::getStyle(entry.taskType).acceptsInput)
            continue;
        // A fresh probe without connections: only the type rules decide.
        if (!connectionTypesAllowed(source.type, entry.name))
            continue;
        entries.append(entry);
    }
    return entries;
}

bool acceptsConnectionDrop(const RaruzazizTask &source, const RaruzazizTask &candidate,
                           const QList<TaskConnection> &connections, const QList<RaruzazizTask> &tasks) {
    if (candidate.id == source.id)
        return false;
    const TaskType type = typeOf(candidate.type);
    if (!TaskTypeInfo::getStyle(type).acceptsInput ||
        !TaskTypeInfo::acceptsAnotherInput(type, int(candidate.inputConnections.size())))
        return false;
    return canConnectTasks(source, candidate, connections, tasks);
}

} // namespace kto
