#pragma once

#include "model/settings/app_mode.h"
#include "model/settings/ui_view_mode.h"
#include "model/task/raruzaziz_task.h"

#include <QList>
#include <QString>

namespace kto {

// Which task types may feed which: Export to PNG takes only a Visualization or a Benford Analysis, a
// Visualization feeds only Export to PNG, and after Do SCRIPT, Do Flow or External Script only one of
// these, Open Table, Import Data or Set Variable may follow. Types are compared by display name (an
// unknown name counts as Open Table).
bool connectionTypesAllowed(const QString &sourceType, const QString &targetType);

// The whole rule: no reverse connection, no cycle (the target is the source or already leads to it), then
// the type rule. A connection that already exists is refused by the connecting operation, not here.
bool canConnectTasks(const RaruzazizTask &source, const RaruzazizTask &target, const QList<TaskConnection> &connections,
                     const QList<RaruzazizTask> &tasks);
bool wouldCreateCircularDependency(const RaruzazizTask &source, const RaruzazizTask &target,
                                   const QList<TaskConnection> &connections);

// The red notice of a connection drag released on a task the rules refuse.
QString connectionRefusalMessage(const RaruzazizTask &source, const RaruzazizTask &target,
                                 const QList<TaskConnection> &connections);

// One entry of the task palette: a row of the style table.
struct PaletteEntry {
    QString name; // display name
    TaskType taskType;
    MaterialIcon icon;
    quint32 color; // opaque ARGB
};
QList<PaletteEntry> taskPalette();
const PaletteEntry *paletteEntry(const QList<PaletteEntry> &palette, const QString &name);

// The palette entries a connection from the source may lead to, in palette order: offered on the ribbon,
// taking input, and allowed after the source by the type rules.
QList<PaletteEntry> connectableTaskTypesFor(const RaruzazizTask &source, AppMode mode, UiViewMode view);

// A hover target of a connection drag: not the source, takes another input, allowed by the rules.
bool acceptsConnectionDrop(const RaruzazizTask &source, const RaruzazizTask &candidate,
                           const QList<TaskConnection> &connections, const QList<RaruzazizTask> &tasks);

} // namespace kto
