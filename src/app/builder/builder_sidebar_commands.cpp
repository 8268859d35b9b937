#include "builder/builder_sidebar_commands.h"

#include "builder/builder_acl_entries.h"
#include "builder/builder_controller.h"
#include "builder/builder_frame_commands.h"
#include "builder/builder_notice.h"
#include "builder/builder_workspace.h"
#include "builder/project_sidebar.h"
#include "builder/table_properties_dialog.h"
#include "charts/benford_results_dialog.h"
#include "charts/visualization_item_dialogs.h"
#include "macros/macro_sidebar_actions.h"
#include "project/duckdb_manager.h"
#include "project/objects/table_properties.h"
#include "scheduler/kto_scheduler_page.h"
#include "theme/theme_helper.h"
#include "viewer/quick_view.h"
#include "viewer/unified_table_viewer.h"
#include "widgets/material_icons.h"
#include "widgets/popup_menu.h"

#include <QTimer>

namespace kto {

namespace {

QString rowString(const ResultRow &row, const QString &key) {
    const QVariant value = row.value(key);
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

// The chart's shown name for its rename and delete dialogs.
QString visualizationName(const ResultRow &row) {
    return row.contains(QStringLiteral("name")) ? rowString(row, QStringLiteral("name"))
                                                : QStringLiteral("Visualization");
}

QString visualizationId(const ResultRow &row) { return rowString(row, QStringLiteral("visualization_id")); }

} // namespace

BuilderSidebarCommands::BuilderSidebarCommands(BuilderController &controller, DuckDbManager &manager,
                                               BuilderWorkspace &workspace, BuilderAclEntries &acl,
                                               BuilderFrameCommands &frame, QWidget *page)
    : QObject(page), controller_(controller), manager_(manager), workspace_(workspace), acl_(acl), frame_(frame),
      page_(page) {}

void BuilderSidebarCommands::attach(ProjectSidebar *sidebar) {
    connect(sidebar, &ProjectSidebar::itemActivated, this, &BuilderSidebarCommands::activate);
    connect(sidebar, &ProjectSidebar::itemContextMenuRequested, this, &BuilderSidebarCommands::showContextMenu);
    connect(sidebar, &ProjectSidebar::addRequested, this, &BuilderSidebarCommands::add);
}

void BuilderSidebarCommands::activate(const SidebarItem &item) {
    BuilderController &c = controller_;
    switch (item.kind) {
    case SidebarItemKind::table: c.viewTableData(item.name); return;
    case SidebarItemKind::flow:
        if (item.quindle)
            c.loadFlowFromQuindle(item.row);
        else
            c.loadFlowFromAclFile(item.name);
        return;
    case SidebarItemKind::script:
        if (item.quindle)
            c.showScriptEditor(item.row);
        else
            c.showAclScriptEditor(item.name);
        return;
    case SidebarItemKind::visualization: c.openVisualization(item.row); return;
    case SidebarItemKind::log: c.viewLogData(item.name); return;
    case SidebarItemKind::macro:
        showMacroQuickView(page_, manager_, item.row, c.session().ktoProjectPath.value_or(QString()));
        return;
    }
}

void BuilderSidebarCommands::add(SidebarItemKind kind) {
    switch (kind) {
    case SidebarItemKind::table: frame_.showAddTableOptions(); break;
    case SidebarItemKind::flow: frame_.requestNewFlow(); break;
    case SidebarItemKind::script:
        controller_.mode() == AppMode::Quindle ? controller_.newSqlScript()
                                               : frame_.runCommand(FrameCommand::newAclScript);
        break;
    case SidebarItemKind::visualization: controller_.createVisualization(); break;
    case SidebarItemKind::log:
    case SidebarItemKind::macro: break;
    }
}

// ---- the context menu ----

QList<SidebarMenuEntry> BuilderSidebarCommands::menuEntries(const SidebarItem &item,
                                                            std::optional<BenfordTableInfo> &benford) {
    const ProjectSession &session = controller_.session();
    const QString projectPath = session.ktoProjectPath.value_or(QString());
    switch (item.kind) {
    case SidebarItemKind::table:
        if (controller_.mode() == AppMode::Quindle && !projectPath.trimmed().isEmpty()) {
            // A failed lookup only leaves the Benford entry out.
            try {
                ProjectOpenScope scope(manager_, projectPath);
                benford = TableMetadataRegistry::benfordInfoForTable(manager_, item.name);
            } catch (const std::exception &) {
                benford.reset();
            }
        }
        return tableContextMenuEntries(controller_.mode(), benford.has_value());
    case SidebarItemKind::flow:
        return item.quindle ? quindleFlowOrScriptMenuEntries(canScheduleFromSidebar(session)) : aclFlowMenuEntries();
    case SidebarItemKind::script:
        return item.quindle ? quindleFlowOrScriptMenuEntries(canScheduleFromSidebar(session)) : aclScriptMenuEntries();
    case SidebarItemKind::visualization: return visualizationMenuEntries();
    case SidebarItemKind::macro: return macroMenuEntries();
    case SidebarItemKind::log: break;
    }
    return {};
}

void BuilderSidebarCommands::showContextMenu(const SidebarItem &item, const QPoint &globalPos) {
    if (item.kind == SidebarItemKind::log)
        return;
    const QString projectPath = controller_.session().ktoProjectPath.value_or(QString());
    std::optional<BenfordTableInfo> benford;
    const QList<SidebarMenuEntry> entries = menuEntries(item, benford);
    PopupMenu menu(page_);
    menu.setObjectName(QStringLiteral("sidebarContextMenu"));
    for (const SidebarMenuEntry &entry : entries) {
        const QColor ink = entry.destructive ? ThemeHelper::getErrorColor() : ThemeHelper::getPrimaryTextColor();
        QAction *action = menu.addAction(MaterialIcons::icon(entry.icon, ink), entry.label);
        if (entry.destructive) {
            PopupMenu::markDestructive(action);
            if (entries.size() > 1)
                menu.insertSeparator(action);
        }
        action->setData(static_cast<int>(entry.command));
    }
    QAction *picked = menu.exec(globalPos);
    if (!picked)
        return;
    const Pick pick{item, static_cast<SidebarCommand>(picked->data().toInt()), projectPath, benford};
    // The command starts after the menu has closed.
    QTimer::singleShot(0, this, [this, pick] { runPick(pick); });
}

void BuilderSidebarCommands::runPick(const Pick &pick) {
    const Side side = pick.item.quindle ? Side::korvel : Side::acl;
    for (const Row &row : commandTable())
        if (row.kind == pick.item.kind && row.command == pick.command && (row.side == Side::any || row.side == side))
            return row.run(*this, pick);
}

// Every command an item's menu offers, by the item's kind and section. Tables, charts and macros have one
// menu in either mode; flows and scripts a menu of each.
const QList<BuilderSidebarCommands::Row> &BuilderSidebarCommands::commandTable() {
    using Kind = SidebarItemKind;
    using Command = SidebarCommand;
    using Self = BuilderSidebarCommands;
    static const QList<Row> table{
        {Kind::table, Side::any, Command::viewData,
         [](Self &s, const Pick &p) { s.controller_.viewTableData(p.item.name); }},
        {Kind::table, Side::any, Command::viewBenfordResults, [](Self &s, const Pick &p) { s.showBenfordResults(p); }},
        {Kind::table, Side::any, Command::renameTable,
         [](Self &s, const Pick &p) { s.controller_.renameTable(p.item.name); }},
        {Kind::table, Side::any, Command::duplicateTable,
         [](Self &s, const Pick &p) { s.controller_.duplicateTable(p.item.name); }},
        {Kind::table, Side::any, Command::tableProperties,
         [](Self &s, const Pick &p) { s.showTableProperties(p.item.name); }},
        {Kind::table, Side::any, Command::deleteTable,
         [](Self &s, const Pick &p) { s.controller_.deleteTable(p.item.name); }},
        {Kind::table, Side::any, Command::aclTableProperties,
         [](Self &s, const Pick &p) { s.acl_.showTableProperties(p.item.name); }},
        {Kind::table, Side::any, Command::linkTableDataFile,
         [](Self &s, const Pick &p) { s.acl_.linkTableDataFile(p.item.name); }},

        {Kind::flow, Side::korvel, Command::run,
         [](Self &s, const Pick &p) { s.controller_.runStoredFlow(p.item.row); }},
        {Kind::flow, Side::korvel, Command::quickView, [](Self &s, const Pick &p) { s.quickViewFlow(p); }},
        {Kind::flow, Side::korvel, Command::schedule, [](Self &s, const Pick &p) { s.schedule(p); }},
        {Kind::flow, Side::korvel, Command::rename,
         [](Self &s, const Pick &p) { s.controller_.renameFlow(p.item.row); }},
        {Kind::flow, Side::korvel, Command::duplicate,
         [](Self &s, const Pick &p) { s.controller_.duplicateFlow(p.item.row); }},
        {Kind::flow, Side::korvel, Command::properties,
         [](Self &s, const Pick &p) { s.controller_.showFlowProperties(p.item.row); }},
        {Kind::flow, Side::korvel, Command::remove,
         [](Self &s, const Pick &p) { s.controller_.deleteFlow(p.item.row); }},

        {Kind::flow, Side::acl, Command::run,
         [](Self &s, const Pick &p) { s.controller_.runFlowFromAcl(p.item.name); }},
        {Kind::flow, Side::acl, Command::quickView, [](Self &s, const Pick &p) { s.acl_.quickViewFlow(p.item.name); }},
        {Kind::flow, Side::acl, Command::rename, [](Self &s, const Pick &p) { s.acl_.renameFlow(p.item.name); }},
        {Kind::flow, Side::acl, Command::duplicate, [](Self &s, const Pick &p) { s.acl_.duplicateFlow(p.item.name); }},
        {Kind::flow, Side::acl, Command::properties,
         [](Self &s, const Pick &p) { s.acl_.showFlowProperties(p.item.name); }},
        {Kind::flow, Side::acl, Command::remove, [](Self &s, const Pick &p) { s.acl_.deleteFlow(p.item.name); }},

        {Kind::script, Side::korvel, Command::run,
         [](Self &s, const Pick &p) { s.controller_.runSqlScript(p.item.row); }},
        {Kind::script, Side::korvel, Command::quickView, [](Self &s, const Pick &p) { s.quickViewScript(p); }},
        {Kind::script, Side::korvel, Command::schedule, [](Self &s, const Pick &p) { s.schedule(p); }},
        {Kind::script, Side::korvel, Command::rename,
         [](Self &s, const Pick &p) { s.controller_.renameSqlScript(p.item.row); }},
        {Kind::script, Side::korvel, Command::duplicate,
         [](Self &s, const Pick &p) { s.controller_.duplicateSqlScript(p.item.row); }},
        {Kind::script, Side::korvel, Command::properties,
         [](Self &s, const Pick &p) { s.controller_.showScriptProperties(p.item.row); }},
        {Kind::script, Side::korvel, Command::remove,
         [](Self &s, const Pick &p) { s.controller_.deleteSqlScript(p.item.row); }},

        {Kind::script, Side::acl, Command::run, [](Self &s, const Pick &p) { s.acl_.runScript(p.item.name); }},
        {Kind::script, Side::acl, Command::quickView,
         [](Self &s, const Pick &p) { s.acl_.quickViewScript(p.item.name); }},
        {Kind::script, Side::acl, Command::edit,
         [](Self &s, const Pick &p) { s.controller_.showAclScriptEditor(p.item.name); }},
        {Kind::script, Side::acl, Command::duplicate,
         [](Self &s, const Pick &p) { s.acl_.duplicateScript(p.item.name); }},
        {Kind::script, Side::acl, Command::remove,
         [](Self &s, const Pick &p) { s.controller_.deleteAclScript(p.item.name); }},

        {Kind::visualization, Side::any, Command::open,
         [](Self &s, const Pick &p) { s.controller_.openVisualization(p.item.row); }},
        {Kind::visualization, Side::any, Command::rename, [](Self &s, const Pick &p) { s.renameVisualization(p); }},
        {Kind::visualization, Side::any, Command::duplicate,
         [](Self &s, const Pick &p) { s.duplicateVisualization(p); }},
        {Kind::visualization, Side::any, Command::remove, [](Self &s, const Pick &p) { s.deleteVisualization(p); }},

        {Kind::macro, Side::any, Command::quickView, [](Self &s, const Pick &p) { s.runMacroCommand(p); }},
        {Kind::macro, Side::any, Command::rename, [](Self &s, const Pick &p) { s.runMacroCommand(p); }},
        {Kind::macro, Side::any, Command::remove, [](Self &s, const Pick &p) { s.runMacroCommand(p); }},
    };
    return table;
}

// ---- the handlers that do more than one call ----

void BuilderSidebarCommands::notifyError(const QString &text) { builderNotice(page_, text, NoticeTone::error); }

void BuilderSidebarCommands::showBenfordResults(const Pick &pick) {
    if (!pick.benford)
        return;
    try {
        ProjectOpenScope scope(manager_, pick.projectPath);
        BenfordResultsDialog::showResults(page_, manager_, pick.benford->leadingDigits, pick.benford->tableName,
                                          pick.benford->analyzedField, pick.benford->sourceTable);
    } catch (const std::exception &error) {
        notifyError(QStringLiteral("Error opening Benford results: ") + QString::fromUtf8(error.what()));
    }
}

void BuilderSidebarCommands::showTableProperties(const QString &tableName) {
    const QString projectPath = controller_.session().ktoProjectPath.value_or(QString());
    if (projectPath.trimmed().isEmpty()) {
        builderNotice(page_, QStringLiteral("No database project loaded"), NoticeTone::warning);
        return;
    }
    TablePropertiesFacts facts;
    try {
        facts = TableProperties::load(manager_, projectPath, tableName);
    } catch (const std::exception &error) {
        notifyError(QStringLiteral("Error loading table properties: ") + QString::fromUtf8(error.what()));
        return;
    }
    const auto row = [](const QString &key, const QString &id, const std::optional<QString> &name) {
        ResultRow r;
        r.insert(key, id);
        if (name && !name->trimmed().isEmpty())
            r.insert(QStringLiteral("name"), *name);
        return r;
    };
    TablePropertiesDialog::Links links;
    // The links start after the dialog closed, through the same paths as the sidebar's.
    links.openFlow = [this, row](const QString &id, const std::optional<QString> &name) {
        const ResultRow flow = row(QStringLiteral("flow_id"), id, name);
        QTimer::singleShot(0, this, [this, flow] { controller_.loadFlowFromQuindle(flow); });
    };
    links.openScript = [this, row](const QString &id, const std::optional<QString> &name) {
        const ResultRow script = row(QStringLiteral("script_id"), id, name);
        QTimer::singleShot(0, this, [this, script] { controller_.showScriptEditor(script); });
    };
    // A rebuilt table: the lists again, and the grid when it shows that table.
    links.tableChanged = [this, tableName] {
        controller_.reloadTables();
        UnifiedTableViewer *viewer = workspace_.tableViewer();
        if (viewer && viewer->tableName() == tableName)
            viewer->reload();
    };
    TablePropertiesDialog dialog(facts, links, manager_, projectPath, page_);
    dialog.exec();
}

void BuilderSidebarCommands::quickViewFlow(const Pick &pick) {
    QuickView::showKoFlow(page_, manager_, pick.projectPath, rowString(pick.item.row, QStringLiteral("flow_id")),
                          pick.item.name, [this](const QString &text) { notifyError(text); });
}

void BuilderSidebarCommands::quickViewScript(const Pick &pick) {
    QuickView::showKoScript(page_, manager_, pick.projectPath, pick.item.name,
                            rowString(pick.item.row, QStringLiteral("script_id")),
                            [this](const QString &text) { notifyError(text); });
}

void BuilderSidebarCommands::schedule(const Pick &pick) {
    // An item without a name is refused there, with the reason.
    showKtoScheduleNewForItem(page_, rowString(pick.item.row, QStringLiteral("name")),
                              pick.item.kind == SidebarItemKind::flow ? KtoScheduleItemType::flow
                                                                      : KtoScheduleItemType::script,
                              pick.projectPath);
}

void BuilderSidebarCommands::runMacroCommand(const Pick &pick) {
    BuilderController &c = controller_;
    runMacroSidebarCommand(
        page_, manager_, pick.item.row, pick.command, pick.projectPath, [&c] { c.reloadMetadata(); },
        c.workspace().currentMacroId,
        [&c](const std::optional<QString> &newName) { c.openMacroChangedInStore(newName); });
}

bool BuilderSidebarCommands::mayEditVisualization(const Pick &pick) {
    return !pick.projectPath.isEmpty() &&
           !controller_.refuseObjectEditWhileRunning(QStringLiteral("changing a visualization"));
}

void BuilderSidebarCommands::renameVisualization(const Pick &pick) {
    if (!mayEditVisualization(pick))
        return;
    BuilderController &c = controller_;
    const QString id = visualizationId(pick.item.row);
    VisualizationItemDialogs::rename(
        page_, manager_, visualizationName(pick.item.row), pick.projectPath, [&c] { c.reloadMetadata(); }, id);
    c.visualizationRenamed(id);
}

void BuilderSidebarCommands::duplicateVisualization(const Pick &pick) {
    if (!mayEditVisualization(pick))
        return;
    BuilderController &c = controller_;
    VisualizationItemDialogs::duplicate(
        page_, manager_, pick.projectPath, [&c] { c.reloadMetadata(); }, visualizationId(pick.item.row));
}

void BuilderSidebarCommands::deleteVisualization(const Pick &pick) {
    if (!mayEditVisualization(pick))
        return;
    BuilderController &c = controller_;
    const QString id = visualizationId(pick.item.row);
    VisualizationItemDialogs::remove(
        page_, manager_, pick.projectPath, visualizationName(pick.item.row), [&c, id] { c.visualizationDeleted(id); },
        [&c] { c.reloadMetadata(); }, id);
}

} // namespace kto
