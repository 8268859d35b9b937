#include "builder/frame_menus.h"

namespace kto {

namespace {

FrameMenuItem item(const QString &label, const QString &icon, FrameCommand command, const QString &documentLabel = {}) {
    return {label, icon, command, documentLabel};
}

FrameMenuItem separator() { return {kMenuSeparator, {}, FrameCommand::none, {}}; }

} // namespace

QList<FrameMenuItem> fileMenuItems(const FrameInputs &in) {
    QList<FrameMenuItem> items{item(QStringLiteral("New"), QStringLiteral("add"), FrameCommand::newSubmenu)};
    // The project's imports and export stand before the view's save items, so they keep their place when a
    // flow, script or chart is opened.
    if (in.isQuindle() && !in.ktoProjectPath.isEmpty())
        items << item(QStringLiteral("Import from another Korvel project"), QStringLiteral("import_export"),
                      FrameCommand::importFromAnotherProject)
              << item(QStringLiteral("Import from Alteryx project"), QStringLiteral("account_tree"),
                      FrameCommand::importFromAlteryx)
              << item(QStringLiteral("Export Project..."), QStringLiteral("output"), FrameCommand::exportProject);
    switch (in.view) {
    case UiViewMode::viewCode:
        items << item(QStringLiteral("Save Script"), QStringLiteral("save"), FrameCommand::saveCurrent)
              << item(QStringLiteral("Save Script As..."), QStringLiteral("save_as"), FrameCommand::saveScriptAs);
        break;
    case UiViewMode::macroEdit:
        items << item(QStringLiteral("Save Macro"), QStringLiteral("save"), FrameCommand::saveCurrent);
        break;
    case UiViewMode::viewFlow:
        items << item(QStringLiteral("Save Flow"), QStringLiteral("save"), FrameCommand::saveCurrent)
              << item(QStringLiteral("Save Flow As..."), QStringLiteral("save_as"),
                      in.isQuindle() ? FrameCommand::saveFlowAsQuindle : FrameCommand::saveFlowAsAcl);
        break;
    case UiViewMode::viewVisualization:
        items << item(QStringLiteral("Save Visualization"), QStringLiteral("save"), FrameCommand::saveCurrent)
              << item(QStringLiteral("Save as PNG"), QStringLiteral("image"), FrameCommand::saveVisualizationAsPng);
        break;
    default: break;
    }
    if (!in.isQuindle() && !in.aclProjectPath.isEmpty())
        items << item(QStringLiteral("Import from another project"), QStringLiteral("import_export"),
                      FrameCommand::importFromAnotherProject)
              << item(QStringLiteral("ACL Project Info"), QStringLiteral("info"), FrameCommand::aclProjectInfo);
    if (in.isQuindle())
        items << item(QStringLiteral("Project properties"), QStringLiteral("info"), FrameCommand::projectProperties)
              << item(QStringLiteral("Close Korvel Project"), QStringLiteral("close_fullscreen"),
                      FrameCommand::closeProject);
    else // picking a project file and the recent list open from the menu bar
        items << item(QStringLiteral("Select ACL Project"), QStringLiteral("folder_open"),
                      FrameCommand::selectAclProject)
              << item(QStringLiteral("Recent Projects"), QStringLiteral("history"), FrameCommand::recentAclProjects)
              << item(QStringLiteral("Close ACL Project"), QStringLiteral("close_fullscreen"),
                      FrameCommand::closeProject);
    items << separator() << item(QStringLiteral("App Settings"), QStringLiteral("settings"), FrameCommand::appSettings)
          << separator() << item(QStringLiteral("Exit"), QStringLiteral("exit_to_app"), FrameCommand::exit);
    return items;
}

QList<FrameMenuItem> editMenuItems(const FrameInputs &in) {
    const bool variables = in.isQuindle() && !in.ktoProjectPath.isEmpty();
    const FrameMenuItem displayVariables =
        item(QStringLiteral("Display variables"), QStringLiteral("data_object"), FrameCommand::displayVariables);
    if (!in.onCanvas())
        return variables ? QList<FrameMenuItem>{displayVariables} : QList<FrameMenuItem>{};
    QList<FrameMenuItem> items{
        item(QStringLiteral("Auto Layout"), QStringLiteral("auto_awesome"), FrameCommand::autoLayout),
        item(QStringLiteral("Undo"), QStringLiteral("undo"), FrameCommand::undo),
        item(QStringLiteral("Redo"), QStringLiteral("redo"), FrameCommand::redo),
        item(QStringLiteral("Confirm order"), QStringLiteral("check_circle"), FrameCommand::confirmOrder),
        item(QStringLiteral("Delete all tasks and connectors"), QStringLiteral("delete_forever"),
             FrameCommand::deleteAllTasks),
    };
    if (in.isQuindle())
        items << item(QStringLiteral("Stop Task Monitoring"), QStringLiteral("stop"), FrameCommand::stopFileMonitoring);
    else
        items << item(QStringLiteral("Start File Monitoring"), QStringLiteral("folder_open"),
                      FrameCommand::startFileMonitoring)
              << item(QStringLiteral("Stop File Monitoring"), QStringLiteral("stop"), FrameCommand::stopFileMonitoring);
    items << item(QStringLiteral("Clear Task Status"), QStringLiteral("refresh"), FrameCommand::clearTaskStatus);
    if (variables)
        items << item(QStringLiteral("Recalculate field propagation"), QStringLiteral("sync"),
                      FrameCommand::recalculatePropagation)
              << displayVariables;
    return items;
}

QString tasksMenuTitle(AppMode mode) {
    return mode == AppMode::Quindle ? QStringLiteral("Korvel Tasks") : QStringLiteral("ACL Zivavador Tasks");
}

QList<FrameMenuItem> tasksMenuItems(const FrameInputs &in) {
    if (in.isQuindle()) {
        QList<FrameMenuItem> items;
        if (in.view == UiViewMode::viewFlow && in.hasCurrentFlowName)
            items << item(QStringLiteral("Generate SQL Code"), QStringLiteral("storage"), FrameCommand::generateSqlCode,
                          QStringLiteral("SQL"));
        items << item(QStringLiteral("Manual SQL code to run"), QStringLiteral("edit"), FrameCommand::manualSql)
              << item(QStringLiteral("Refresh Sidebar"), QStringLiteral("refresh"), FrameCommand::refreshSidebar);
        return items;
    }
    QList<FrameMenuItem> items{item(QStringLiteral("Launch ACL"), QStringLiteral("launch"), FrameCommand::launchAcl)};
    const FrameMenuItem generate = item(QStringLiteral("Generate ACL Code"), QStringLiteral("code"),
                                        FrameCommand::generateAclCode, QStringLiteral("ACL"));
    const FrameMenuItem runInAcl =
        item(QStringLiteral("Run Script in ACL"), QStringLiteral("play_arrow"), FrameCommand::runScriptInAcl);
    if (in.view == UiViewMode::viewCode)
        items << runInAcl;
    else if (in.view == UiViewMode::viewFlow)
        items << generate << runInAcl;
    return items;
}

QList<FrameMenuItem> toolsMenuItems(const FrameInputs &in) {
    QList<FrameMenuItem> items{
        item(QStringLiteral("AI Settings"), QStringLiteral("smart_toy"), FrameCommand::aiSettings),
        item(QStringLiteral("ACL Settings"), QStringLiteral("analytics"), FrameCommand::aclSettings)};
    if (in.isQuindle() && !in.ktoProjectPath.isEmpty())
        items << item(QStringLiteral("Secrets Manager"), QStringLiteral("lock"), FrameCommand::secretsManager);
    if (in.isQuindle())
        items << item(QStringLiteral("Scheduler"), QStringLiteral("schedule"), FrameCommand::scheduler);
    return items;
}

QList<FrameMenuItem> helpMenuItems(const FrameInputs &in) {
    QList<FrameMenuItem> items{
        item(QStringLiteral("Help"), QStringLiteral("help"), FrameCommand::help),
        item(QStringLiteral("First time walkthrough"), QStringLiteral("school"), FrameCommand::firstTimeWalkthrough),
    };
    if (in.isQuindle())
        items << item(QStringLiteral("Build your first analysis"), QStringLiteral("flag"),
                      FrameCommand::buildFirstAnalysis);
    items << item(QStringLiteral("AI Assistant Help"), QStringLiteral("psychology"), FrameCommand::aiAssistantHelp)
          << item(QStringLiteral("About"), QStringLiteral("info"), FrameCommand::about)
          << item(QStringLiteral("Open Source Licenses"), QStringLiteral("article"), FrameCommand::openSourceLicenses);
    return items;
}

QList<FrameMenu> menuBarMenus(const FrameInputs &in) {
    QList<FrameMenu> menus{{QStringLiteral("File"), fileMenuItems(in)}};
    const QList<FrameMenuItem> edit = editMenuItems(in);
    if (!edit.isEmpty())
        menus.append({QStringLiteral("Edit"), edit});
    menus.append({tasksMenuTitle(in.mode), tasksMenuItems(in)});
    const QList<FrameMenuItem> tools = toolsMenuItems(in);
    if (!tools.isEmpty())
        menus.append({QStringLiteral("Tools"), tools});
    menus.append({QStringLiteral("Help"), helpMenuItems(in)});
    return menus;
}

QString saveStatusTooltip(const QString &text, bool saved) {
    return saved ? text : text + QStringLiteral(" (unsaved changes)");
}

QList<QuickItem> quickItems(const FrameInputs &in) {
    using Kind = QuickItem::Kind;
    QList<QuickItem> items{{Kind::button, QStringLiteral("help"), QStringLiteral("Help"), FrameCommand::help}};
    auto save = [&](const QString &tooltip, FrameCommand command) {
        QuickItem button{Kind::button, QStringLiteral("save"), saveStatusTooltip(tooltip, in.saved), command};
        button.showSaveStatus = true;
        button.saved = in.saved;
        button.enabled = in.canSave && in.readOnlyReason.isEmpty();
        if (!in.readOnlyReason.isEmpty())
            button.disabledReason = QStringLiteral("The project is open read-only (") + in.readOnlyReason +
                                    QStringLiteral("): nothing can be saved into it.");
        return button;
    };
    auto toolbar = [](FrameCommand run) {
        QuickItem bar{Kind::executionToolbar};
        bar.runAction = run;
        return bar;
    };
    if (in.onCanvas()) {
        items << QuickItem{Kind::button, QStringLiteral("auto_awesome"), QStringLiteral("Auto Layout"),
                           FrameCommand::autoLayout}
              << QuickItem{Kind::undoRedo};
        items << save(in.view == UiViewMode::macroEdit ? QStringLiteral("Save Macro") : QStringLiteral("Save"),
                      FrameCommand::saveFlow);
        QuickItem generate{Kind::button, QStringLiteral("storage"),
                           in.isQuindle() ? QStringLiteral("Generate SQL Code") : QStringLiteral("Generate ACL Code"),
                           FrameCommand::generateCode};
        generate.documentLabel = in.isQuindle() ? QStringLiteral("SQL") : QStringLiteral("ACL");
        items << generate << toolbar(FrameCommand::runCode);
    } else if (in.view == UiViewMode::viewCode) {
        items << save(QStringLiteral("Save Script"), FrameCommand::saveCurrent) << toolbar(FrameCommand::runAclScript);
    } else if (in.view == UiViewMode::viewVisualization) {
        items << save(QStringLiteral("Save Visualization"), FrameCommand::saveCurrent)
              << QuickItem{Kind::button, QStringLiteral("image"), QStringLiteral("Save as PNG"),
                           FrameCommand::saveVisualizationAsPng};
    }
    if (in.isQuindle()) {
        items << QuickItem{Kind::aiActionButtons};
    } else {
        static const QList<UiViewMode> aiViews{UiViewMode::viewFlow, UiViewMode::macroEdit, UiViewMode::viewCode,
                                               UiViewMode::viewData, UiViewMode::viewLog};
        if (aiViews.contains(in.view))
            items << QuickItem{Kind::aiIconButton, QStringLiteral("psychology"), QStringLiteral("AI Assistant"),
                               FrameCommand::toggleAiAssistant};
    }
    return items;
}

QList<ExecutionPill> executionPills(const FrameInputs &in, FrameCommand runAction) {
    const bool hasContinue = in.view == UiViewMode::viewFlow && in.isQuindle();
    const bool writable = in.readOnlyReason.isEmpty();
    const bool canRun = !in.running && !in.stopping && writable;
    const bool canContinue = hasContinue && in.canContinue && !in.running && !in.stopping && writable;
    const bool canStop = in.isQuindle() && in.running && !in.stopping;
    QList<ExecutionPill> pills{{QStringLiteral("Run"), QStringLiteral("play_arrow"), ExecutionPill::Tone::success,
                                canRun, runAction, QStringLiteral("Run the selected SQL, Flow, or Script.")}};
    if (hasContinue)
        pills.append({QStringLiteral("Continue"), QStringLiteral("playlist_play"), ExecutionPill::Tone::success,
                      canContinue, FrameCommand::continueFlow,
                      QStringLiteral("Continue: run only tasks that are not yet complete, in flow order.")});
    if (in.isQuindle())
        pills.append({in.stopping ? QStringLiteral("Stopping...") : QStringLiteral("Stop"), QStringLiteral("stop"),
                      ExecutionPill::Tone::error, canStop, FrameCommand::stopFlow,
                      QStringLiteral("Stop the current execution.")});
    for (ExecutionPill &pill : pills) {
        if (!pill.enabled)
            pill.command = FrameCommand::none; // a disabled pill has no action
        if (!writable && pill.command == FrameCommand::none && pill.tone == ExecutionPill::Tone::success)
            pill.tooltip = QStringLiteral("The project is open read-only (") + in.readOnlyReason +
                           (in.isQuindle() ? QStringLiteral("): flows and scripts do not run, since every run is "
                                                            "written into the project's command log.")
                                           : QStringLiteral("): flows and scripts do not run in ACL, since it could "
                                                            "write nothing there."));
    }
    return pills;
}

QList<FrameMenuItem> newSubmenuItems(AppMode mode) {
    QList<FrameMenuItem> items{
        item(QStringLiteral("New Table"), QStringLiteral("table_chart"), FrameCommand::newTable)};
    if (mode == AppMode::Quindle)
        items << item(QStringLiteral("New SQL Script"), QStringLiteral("code"), FrameCommand::newSqlScript);
    else
        items << item(QStringLiteral("New ACL Script"), QStringLiteral("code"), FrameCommand::newAclScript);
    items << item(QStringLiteral("New Visual Flow"), QStringLiteral("account_tree"), FrameCommand::newVisualFlow);
    if (mode != AppMode::Quindle)
        items << item(QStringLiteral("New ACL Project"), QStringLiteral("create_new_folder"),
                      FrameCommand::newAclProject);
    return items;
}

} // namespace kto
