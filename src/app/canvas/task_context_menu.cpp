/*
 * Shows the context menus of tasks and loop groups and carries out the picked command. For a task,
 * show() gathers conditions from the controller, lets taskContextMenuEntries() turn them into
 * entries, and uses an entry's value string both as the action's data and to choose the branch
 * once the menu has closed. Changes to the flow go through the controller by id, while previews
 * and dialogs work from a copy of the task taken before the menu opened. Events are handled while
 * the menu is open, so the task is looked up again before acting.
 */
#include "canvas/task_context_menu.h"

#include "builder/builder_controller.h"
#include "canvas/flow_delete_confirm.h"
#include "canvas/flow_group_topology.h"
#include "canvas/task_context_menu_model.h"
#include "canvas/task_properties_dialog.h"
#include "charts/benford_results_dialog.h"
#include "model/task/do_flow_config.h"
#include "model/codecs/benford_task_config.h"
#include "project/objects/project_object_ui.h"
#include "theme/theme_helper.h"
#include "viewer/quick_view.h"
#include "viewer/table_viewer_dialogs.h"
#include "viewer/task_data_viewer_handler.h"
#include "widgets/popup_menu.h"
#include "widgets/material_icons.h"
#include "widgets/notice.h"

#include <QMenu>
#include <QPointer>

namespace kto {

namespace {

void warn(QWidget *parent, const QString &text) { Notice::show(parent, text, ThemeHelper::getWarningColor(), 4000); }

// The flow a Do Flow task calls, or the script a Do SCRIPT task calls, in its read-only preview.
void quickViewEmbeddedTask(QWidget *parent, BuilderController &controller, const RaruzazizTask &task) {
    const ProjectSession &session = controller.session();
    // An unset path becomes an empty string and blanks are trimmed, so one isEmpty() test covers
    // both cases.
    const QString kto = session.ktoProjectPath.value_or(QString()).trimmed();
    const QString acl = session.aclProjectPath.value_or(QString()).trimmed();
    const auto error = [parent](const QString &text) {
        Notice::show(parent, text, ThemeHelper::getErrorColor(), 4000);
    };
    // A flow is looked up by the id parsed from the task's input data and needs the kto path,
    // whatever the session's mode.
    if (task.type == QLatin1String("Do Flow")) {
        const DoFlowConfig config = DoFlowConfig::parse(task.inputData);
        if (!config.isConfigured())
            return warn(parent, QStringLiteral("Configure this task before Quick view"));
        if (kto.isEmpty())
            return warn(parent, QStringLiteral("No Korvel project is open"));
        return QuickView::showKoFlow(parent, controller.databaseManager(), kto, config.flowId, config.flowName, error);
    }
    const QString script = task.inputData.trimmed();
    if (script.isEmpty())
        return warn(parent, QStringLiteral("Configure this task before Quick view"));
    // The mode decides where the script comes from: the acl path when isQuindle() is false, the
    // kto path when it is true. Only the path that is needed is checked.
    if (!session.isQuindle())
        return acl.isEmpty() ? warn(parent, QStringLiteral("No ACL project is open"))
                             : QuickView::showAclScript(parent, acl, script, error);
    if (kto.isEmpty())
        return warn(parent, QStringLiteral("No Korvel project is open"));
    QuickView::showKoScript(parent, controller.databaseManager(), kto, script, {}, error);
}

// The results table a completed Benford Analysis task wrote, over the table it read.
void showBenfordResults(QWidget *parent, BuilderController &controller, const RaruzazizTask &task) {
    const QString project = controller.session().ktoProjectPath.value_or(QString());
    if (!controller.session().isQuindle() || project.isEmpty())
        return warn(parent, QStringLiteral("Benford results require a Korvel project"));
    // Stays empty when the task has no input or the input is not found in the flow; of several
    // inputs only the first counts.
    QString source;
    if (!task.inputConnections.isEmpty())
        if (const RaruzazizTask *input = controller.flow().task(task.inputConnections.first()))
            source = input->outputTableName.isEmpty() ? input->name : input->outputTableName;
    // A task without an output table name is taken to have written a table under its own name; the
    // input above follows the same rule.
    const QString results = task.outputTableName.isEmpty() ? task.name : task.outputTableName;
    const BenfordTaskConfig config = parseBenfordInputData(task.inputData);
    try {
        // Created inside the try, so an exception while opening the project also ends as a notice.
        // The scope lives until showResults() returns.
        ProjectOpenScope scope(controller.databaseManager(), project);
        BenfordResultsDialog::showResults(parent, controller.databaseManager(), config.benfordLeadingDigitCount,
                                          results, config.benfordField, source);
    } catch (const std::exception &failure) {
        Notice::show(parent, QStringLiteral("Error opening Benford results: ") + QString::fromUtf8(failure.what()),
                     ThemeHelper::getErrorColor(), 4000);
    }
}

// The first match wins, so a disabled entry looks disabled even if it is also marked as dangerous.
QColor iconColor(const TaskMenuEntry &entry, const RaruzazizTask &task) {
    if (!entry.enabled)
        return ThemeHelper::getDisabledTextColor();
    if (entry.danger)
        return ThemeHelper::getErrorColor();
    if (entry.value == QLatin1String("run_from_here") ||
        (entry.value == QLatin1String("toggle_disabled") && task.isDisabled))
        return ThemeHelper::getSuccessColor();
    // The entry is enabled when this line is reached, so it can still be picked; only its icon is
    // dimmed until the task has completed.
    if (entry.value == QLatin1String("preview_live_data") && task.status != TaskStatus::completed)
        return ThemeHelper::getDisabledTextColor();
    return ThemeHelper::getPrimaryTextColor();
}

} // namespace

void TaskContextMenu::show(QWidget *parent, BuilderController &controller, const QString &taskId,
                           const QPoint &globalPos, const std::function<void(const QString &)> &openEditor) {
    const RaruzazizTask *found = controller.flow().task(taskId);
    if (!found)
        return;
    // A copy, since the pointer refers to a task owned by the flow, which may change while the
    // menu is open.
    const RaruzazizTask task = *found;
    const bool quindleCanvas =
        controller.mode() == AppMode::Quindle && controller.workspace().viewMode == UiViewMode::viewFlow;
    // The selection when the task is part of it, in canvas order; else the task alone.
    QStringList selection;
    if (controller.workspace().selectedTaskIds.contains(taskId)) {
        // Walks the tasks rather than the selected ids, so createFlowGroupFromSelection() gets
        // them in the flow's order and ids without a task drop out.
        for (const RaruzazizTask &each : controller.flow().tasks)
            if (controller.workspace().selectedTaskIds.contains(each.id))
                selection.append(each.id);
    } else {
        selection = {taskId};
    }
    const QList<FlowGroupConfig> groups = controller.flowGroups();
    const std::optional<FlowGroupConfig> loop = flow_groups::findContaining(groups, taskId);
    TaskMenuConditions conditions;
    conditions.quindleCanvas = quindleCanvas;
    conditions.canRunFromHere = quindleCanvas && controller.canRunFromHere(taskId);
    conditions.canQuickView = !task.inputData.trimmed().isEmpty();
    conditions.inLoopGroup = loop.has_value();
    // Offered only for two or more selected tasks when the clicked one is in no loop yet.
    conditions.canCreateLoop = quindleCanvas && !loop && selection.size() > 1;
    // Joining is worked out only for a task outside any loop; otherwise the list of groups stays
    // empty.
    if (quindleCanvas && !loop)
        conditions.eligibleGroups = FlowGroupTopology::eligibleGroupsToJoin(controller.flow().connections, groups,
                                                                            taskId, controller.flow().tasks);

    PopupMenu menu(parent);
    menu.setObjectName(QStringLiteral("taskContextMenu"));
    // QMenu hides the tooltips of its actions by default; without this the reason for a disabled
    // entry would not show.
    menu.setToolTipsVisible(true);
    for (const TaskMenuEntry &entry : taskContextMenuEntries(task, conditions)) {
        if (entry.value == QLatin1String("delete") || entry.value == QLatin1String("properties"))
            menu.addSeparator();
        QAction *action = menu.addAction(MaterialIcons::icon(entry.icon, iconColor(entry, task)), entry.label);
        action->setData(entry.value);
        action->setObjectName(entry.value);
        action->setEnabled(entry.enabled);
        if (!entry.enabled) {
            action->setToolTip(entry.disabledTooltip);
            if (entry.strikeWhenDisabled) {
                QFont struck = action->font();
                struck.setStrikeOut(true);
                action->setFont(struck);
            }
        }
        if (entry.danger) {
            PopupMenu::markDestructive(action);
            // Starts from the action's current font, so a strike-out set above is kept.
            QFont font = action->font();
            font.setWeight(QFont::DemiBold);
            action->setFont(font);
        }
    }
    // Blocks in an event loop of its own until the menu closes, and returns null when it is
    // dismissed without a choice.
    QAction *picked = menu.exec(globalPos);
    if (!picked || !picked->isEnabled())
        return;
    const QString value = picked->data().toString();
    // Tells the delete branch whether the parent still exists after its confirmation.
    QPointer<QWidget> view(parent);
    // The task may have been removed while the menu was open; then no command runs.
    if (!controller.flow().task(taskId))
        return;
    if (value == QLatin1String("run_from_here")) {
        controller.runFromHere(taskId);
    } else if (value == QLatin1String("edit")) {
        // The caller must pass a callable, as an empty std::function throws when called.
        openEditor(taskId);
    } else if (value == QLatin1String("quick_view")) {
        quickViewEmbeddedTask(parent, controller, task);
    } else if (value == QLatin1String("view_data")) {
        showTaskDataViewer(parent, controller, task);
    } else if (value == QLatin1String("preview_live_data")) {
        controller.previewLiveDataForTask(taskId);
    } else if (value == QLatin1String("view_results")) {
        showBenfordResults(parent, controller, task);
    } else if (value == QLatin1String("properties")) {
        // With no stored failure the text is empty, and the dialog then leaves out its error row.
        TaskPropertiesDialog dialog(task, parent, controller.aclRunFailureFor(taskId).value_or(QString()));
        dialog.exec();
    } else if (value == QLatin1String("toggle_disabled")) {
        controller.toggleTaskDisabled(taskId);
    } else if (value == QLatin1String("duplicate")) {
        controller.duplicateTask(taskId);
    } else if (value == QLatin1String("create_group")) {
        controller.createFlowGroupFromSelection(selection);
    } else if (value.startsWith(QLatin1String("add_to_group:"))) {
        // The prefix is 13 characters long, so "add_to_group:g7" yields the group id "g7".
        controller.addTaskToFlowGroup(value.mid(13), taskId);
    } else if (value == QLatin1String("group_settings") && loop) {
        // The loop was found before the menu opened; testing it in the condition keeps its id from
        // being read when the task was in none.
        controller.editFlowGroup(loop->id);
    } else if (value == QLatin1String("ungroup") && loop) {
        controller.ungroupFlowGroup(loop->id);
    } else if (value == QLatin1String("delete")) {
        // Evaluated from left to right: the question comes first, then the parent and the task are
        // checked, as either may have gone while it was open.
        if (confirmFlowDeleteIfNeeded(parent, controller.settings().confirmFlowDelete,
                                      QStringLiteral("Are you sure you want to delete \"") + task.name +
                                          QStringLiteral("\"?"),
                                      QStringLiteral("Delete Task")) &&
            view && controller.flow().task(taskId))
            controller.deleteTasks({taskId});
    }
}

void FlowGroupContextMenu::show(QWidget *parent, BuilderController &controller, const QString &groupId,
                                const QPoint &globalPos) {
    QMenu menu(parent);
    menu.setObjectName(QStringLiteral("flowGroupContextMenu"));
    const QColor ink = ThemeHelper::getPrimaryTextColor();
    QAction *settings =
        menu.addAction(MaterialIcons::icon(QStringLiteral("settings"), ink), QStringLiteral("Loop Settings"));
    settings->setObjectName(QStringLiteral("group_settings"));
    QAction *remove =
        menu.addAction(MaterialIcons::icon(QStringLiteral("link_off"), ink), QStringLiteral("Remove Loop"));
    remove->setObjectName(QStringLiteral("ungroup"));
    // The actions are compared by pointer; a dismissed menu gives null, which matches neither.
    QAction *picked = menu.exec(globalPos);
    if (picked == settings)
        controller.editFlowGroup(groupId);
    else if (picked == remove)
        controller.ungroupFlowGroup(groupId);
}

} // namespace kto
