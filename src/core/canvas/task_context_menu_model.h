#pragma once

// The entries of a task's context menu on the canvas: which appear, which are enabled and why not.
// The menu widget shows them and runs the chosen value; a disabled entry's value is never delivered.

#include "model/task/raruzaziz_task.h"
#include "model/flow/flow_group_config.h"

#include <QList>
#include <QString>

namespace kto {

struct TaskMenuConditions {
    bool quindleCanvas = false; // the Quindle mode's flow view (not the macro editor)
    bool canRunFromHere = false;
    bool canQuickView = false;
    bool inLoopGroup = false;
    bool canCreateLoop = false; // no loop yet and more than one task in the menu's selection
    QList<FlowGroupConfig> eligibleGroups;
};

struct TaskMenuEntry {
    QString value; // "run_from_here", "edit", ..., "add_to_group:<group id>"
    QString label;
    QString icon; // a Material icon name
    bool enabled = true;
    QString disabledTooltip;
    bool strikeWhenDisabled = true;
    bool danger = false;
};

QList<TaskMenuEntry> taskContextMenuEntries(const RaruzazizTask &task, const TaskMenuConditions &conditions);
// "Open Table", a completed task, or an Import Data task whose import is configured.
bool canViewTaskData(const RaruzazizTask &task);

} // namespace kto
