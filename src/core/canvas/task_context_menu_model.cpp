/*
 * Builds a task's context menu as a plain list, shown in the order the entries are appended. The
 * caller works out the conditions that depend on the flow and passes them in; the rest is read
 * from the task itself. An entry that doesn't fit the task's type or the canvas is left out, while
 * one that fits but lacks a precondition stays in, disabled, with a tooltip that says what is
 * needed first.
 */
#include "canvas/task_context_menu_model.h"

namespace kto {

bool canViewTaskData(const RaruzazizTask &task) {
    if (task.type == QLatin1String("Open Table") || task.status == TaskStatus::completed)
        return true;
    if (task.type != QLatin1String("Import Data"))
        return false;
    // The bare text PRINT_REPORT doesn't count as import settings: with it, the answer rests on
    // printReportJson, which must be set and not blank.
    return (task.printReportJson && !task.printReportJson->trimmed().isEmpty()) ||
           (!task.inputData.isEmpty() && task.inputData != QLatin1String("PRINT_REPORT"));
}

QList<TaskMenuEntry> taskContextMenuEntries(const RaruzazizTask &task, const TaskMenuConditions &c) {
    QList<TaskMenuEntry> entries;
    const bool completed = task.status == TaskStatus::completed;
    if (c.quindleCanvas)
        entries.append({"run_from_here", "Run from here", "play_arrow", c.canRunFromHere,
                        "All input tasks must be completed (green)"});
    entries.append({"edit", "Edit Task", "edit"});
    if (task.type == QLatin1String("Do Flow") || task.type == QLatin1String("Do SCRIPT"))
        entries.append(
            {"quick_view", "Quick view", "visibility", c.canQuickView, "Configure this task before Quick view"});
    // An Import Data task can be viewed before it has completed, so its tooltip asks for settings
    // instead of a run.
    entries.append({"view_data", "View Data", "table_view", canViewTaskData(task),
                    task.type == QLatin1String("Import Data") ? QStringLiteral("Configure import settings first")
                                                              : QStringLiteral("Task must be completed to view data")});
    entries.append({"preview_live_data", "Preview Live Data", "preview"});
    if (task.type == QLatin1String("Benford Analysis"))
        entries.append(
            {"view_results", "View Results", "analytics", completed, "Task must be completed to view Benford results"});
    entries.append({"properties", "Properties", "info"});
    entries.append({"toggle_disabled", task.isDisabled ? QStringLiteral("Enable task") : QStringLiteral("Disable task"),
                    task.isDisabled ? QStringLiteral("toggle_on") : QStringLiteral("toggle_off")});
    entries.append({"duplicate", "Duplicate", "content_copy"});
    // inLoopGroup splits the loop entries in two sets that exclude each other: create or join
    // here, settings and removal below.
    if (c.quindleCanvas && !c.inLoopGroup) {
        TaskMenuEntry create{"create_group", "Create Loop", "repeat", c.canCreateLoop,
                             "Select 2+ connected tasks (one in; out optional)"};
        create.strikeWhenDisabled = false;
        entries.append(create);
        // The label is the same for each loop, so the value carries the group's id: a group with
        // id g1 gives "add_to_group:g1".
        for (const FlowGroupConfig &group : c.eligibleGroups)
            entries.append({QStringLiteral("add_to_group:") + group.id, "Add to loop", "add_circle_outline"});
    }
    if (c.quindleCanvas && c.inLoopGroup) {
        entries.append({"group_settings", "Loop Settings", "settings"});
        entries.append({"ungroup", "Remove Loop", "link_off"});
    }
    TaskMenuEntry remove{"delete", "Delete", "delete"};
    remove.danger = true;
    entries.append(remove);
    return entries;
}

} // namespace kto
