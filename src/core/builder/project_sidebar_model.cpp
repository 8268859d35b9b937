#include "builder/project_sidebar_model.h"

namespace kto {

namespace {

QString rowString(const ResultRow &row, const QString &key) {
    const QVariant value = row.value(key);
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString();
}

SidebarSection section(SidebarItemKind kind, const QString &header, const QString &tooltip, const QString &color,
                       const QString &empty) {
    return {kind, header, tooltip, color, empty, {}};
}

SidebarItem tableItem(const QString &name, bool quindle, const ProjectSession &session, const WorkspaceView &view) {
    SidebarItem item;
    item.kind = SidebarItemKind::table;
    item.name = name;
    item.quindle = quindle;
    item.active = view.viewMode == UiViewMode::viewData && view.currentTableName == name;
    item.benford = quindle && session.benfordResultTables.contains(name);
    item.payload = {{QStringLiteral("type"), QStringLiteral("Open Table")}, {QStringLiteral("tableName"), name}};
    return item;
}

SidebarItem logItem(const QString &name, const WorkspaceView &view) {
    SidebarItem item;
    item.kind = SidebarItemKind::log;
    item.name = name;
    item.icon = QStringLiteral("history");
    item.active = view.viewMode == UiViewMode::viewLog && view.currentLog == name;
    return item;
}

} // namespace

ChartIcon visualizationChartIcon(const QVariant &chartType) {
    const QString type =
        chartType.isValid() && !chartType.isNull() ? chartType.toString().toLower() : QStringLiteral("pie");
    return chartTypeIcon(visualizationChartTypeFromId(type));
}

SidebarContent projectSidebarContent(const ProjectSession &session, const WorkspaceView &view,
                                     const SidebarSelection &selection) {
    SidebarContent content;
    if (session.isQuindle()) {
        if (!session.ktoProjectPath) {
            content.placeholderIcon = QStringLiteral("storage");
            content.placeholderTitle = QStringLiteral("No Korvel Project Loaded");
            content.placeholderText = QStringLiteral("Create or open a Korvel project to view tables");
            return content;
        }
        if (session.isLoadingKtoTables || session.isLoadingKtoMetadata) {
            content.state = SidebarContent::State::loading;
            content.placeholderText = QStringLiteral("Loading Korvel data...");
            return content;
        }
        content.state = SidebarContent::State::sections;
        SidebarSection tables = section(SidebarItemKind::table, QStringLiteral("Tables"),
                                        QStringLiteral("Import table (e.g. print report)"), QStringLiteral("green"),
                                        QStringLiteral("No tables available"));
        for (const QString &name : session.ktoTableNames)
            tables.items << tableItem(name, true, session, view);

        SidebarSection flows =
            section(SidebarItemKind::flow, QStringLiteral("Visual Flows"), QStringLiteral("New Flow"),
                    QStringLiteral("purple"), QStringLiteral("No visual flows available"));
        for (const ResultRow &row : session.flows) {
            SidebarItem item;
            item.kind = SidebarItemKind::flow;
            item.quindle = true;
            item.row = row;
            const QString name = rowString(row, QStringLiteral("name"));
            item.name = name.isEmpty() ? QStringLiteral("Unnamed Flow") : name;
            const QString id = rowString(row, QStringLiteral("flow_id"));
            item.active =
                view.viewMode == UiViewMode::viewFlow && selection.currentFlowId && *selection.currentFlowId == id;
            item.payload = {{QStringLiteral("type"), QStringLiteral("Visual Flow")},
                            {QStringLiteral("flowName"), item.name},
                            {QStringLiteral("flowId"), id}};
            flows.items << item;
        }

        SidebarSection scripts =
            section(SidebarItemKind::script, QStringLiteral("SQL Scripts"), QStringLiteral("New SQL Script"),
                    QStringLiteral("green"), QStringLiteral("No SQL scripts available"));
        const QString openScriptId =
            view.currentSqlScript ? rowString(*view.currentSqlScript, QStringLiteral("script_id")) : QString();
        for (const ResultRow &row : session.sqlScripts) {
            SidebarItem item;
            item.kind = SidebarItemKind::script;
            item.quindle = true;
            item.row = row;
            item.name = rowString(row, QStringLiteral("name"));
            if (item.name.isEmpty())
                item.name = QStringLiteral("Unnamed Script");
            item.active = view.viewMode == UiViewMode::viewCode && view.currentSqlScript &&
                          openScriptId == rowString(row, QStringLiteral("script_id"));
            item.payload = {{QStringLiteral("type"), QStringLiteral("Do SCRIPT")},
                            {QStringLiteral("scriptName"), item.name}};
            scripts.items << item;
        }

        SidebarSection visualizations = section(SidebarItemKind::visualization, QStringLiteral("Visualizations"),
                                                QStringLiteral("Create Visualization"), QStringLiteral("green"),
                                                QStringLiteral("No visualizations available"));
        for (const ResultRow &row : session.visualizations) {
            SidebarItem item;
            item.kind = SidebarItemKind::visualization;
            item.quindle = true;
            item.row = row;
            item.name = rowString(row, QStringLiteral("name"));
            if (item.name.isEmpty())
                item.name = QStringLiteral("Unnamed Visualization");
            const ChartIcon icon = visualizationChartIcon(row.value(QStringLiteral("chart_type")));
            item.icon = icon.glyph;
            item.iconQuarterTurn = icon.quarterTurn;
            const QString id = rowString(row, QStringLiteral("visualization_id"));
            item.active =
                view.viewMode == UiViewMode::viewVisualization && !id.isEmpty() && view.currentVisualizationId == id;
            if (!id.isEmpty())
                item.payload = {{QStringLiteral("type"), QStringLiteral("Visualization")},
                                {QStringLiteral("visualizationId"), id},
                                {QStringLiteral("visualizationName"), item.name}};
            visualizations.items << item;
        }

        SidebarSection logs =
            section(SidebarItemKind::log, QStringLiteral("Logs"), {}, {}, QStringLiteral("No logs available"));
        logs.items << logItem(QStringLiteral("Command Log"), view);
        content.sections = {tables, flows, scripts, visualizations};
        // No command creates a macro in this build: the section is there only for projects that hold one.
        if (!session.macros.isEmpty()) {
            SidebarSection macros = section(SidebarItemKind::macro, QStringLiteral("Macros"), {}, {}, {});
            for (const ResultRow &row : session.macros) {
                SidebarItem item;
                item.kind = SidebarItemKind::macro;
                item.quindle = true;
                item.row = row;
                item.name = rowString(row, QStringLiteral("name"));
                if (item.name.isEmpty())
                    item.name = QStringLiteral("Unnamed Macro");
                item.icon = QStringLiteral("widgets");
                item.active = view.viewMode == UiViewMode::macroEdit && view.currentMacroName == item.name;
                macros.items << item;
            }
            content.sections << macros;
        }
        content.sections << logs;
        return content;
    }

    if (!session.aclProjectPath) {
        content.placeholderIcon = QStringLiteral("folder_open");
        content.placeholderTitle = QStringLiteral("No ACL Project Loaded");
        content.placeholderText = QStringLiteral("Select an ACL project to view tables and scripts");
        return content;
    }
    content.state = SidebarContent::State::sections;
    SidebarSection tables =
        section(SidebarItemKind::table, QStringLiteral("Tables"), QStringLiteral("Import table (e.g. print report)"),
                QStringLiteral("green"), QStringLiteral("No tables available"));
    for (const QString &name : session.aclTableNames)
        tables.items << tableItem(name, false, session, view);
    SidebarSection flows = section(SidebarItemKind::flow, QStringLiteral("Flows"), QStringLiteral("New Flow"),
                                   QStringLiteral("purple"), QStringLiteral("No flows available"));
    for (const QString &name : session.aclFlowNames) {
        SidebarItem item;
        item.kind = SidebarItemKind::flow;
        item.name = name;
        item.active = view.viewMode == UiViewMode::viewFlow && selection.currentFlowName == name;
        flows.items << item;
    }
    SidebarSection scripts = section(SidebarItemKind::script, QStringLiteral("Scripts"), QStringLiteral("New Script"),
                                     QStringLiteral("green"), QStringLiteral("No scripts available"));
    for (const QString &name : session.aclScriptNames) {
        SidebarItem item;
        item.kind = SidebarItemKind::script;
        item.name = name;
        item.active = view.viewMode == UiViewMode::viewCode && view.currentAclScriptName == name;
        scripts.items << item;
    }
    SidebarSection logs =
        section(SidebarItemKind::log, QStringLiteral("Logs"), {}, {}, QStringLiteral("No logs available"));
    for (const QString &name : session.aclLogNames)
        logs.items << logItem(name, view);
    content.sections = {tables, flows, scripts, logs};
    return content;
}

QList<SidebarMenuEntry> tableContextMenuEntries(AppMode mode, bool hasBenfordInfo) {
    QList<SidebarMenuEntry> entries{
        {QStringLiteral("View Data"), QStringLiteral("table_chart"), SidebarCommand::viewData}};
    if (hasBenfordInfo)
        entries.append(
            {QStringLiteral("View Benford Results"), QStringLiteral("analytics"), SidebarCommand::viewBenfordResults});
    if (mode == AppMode::Quindle) {
        entries.append(
            {QStringLiteral("Rename"), QStringLiteral("drive_file_rename_outline"), SidebarCommand::renameTable});
        entries.append({QStringLiteral("Duplicate"), QStringLiteral("content_copy"), SidebarCommand::duplicateTable});
        entries.append({QStringLiteral("Properties"), QStringLiteral("info"), SidebarCommand::tableProperties});
        entries.append({QStringLiteral("Delete"), QStringLiteral("delete"), SidebarCommand::deleteTable, true});
    } else {
        entries.append({QStringLiteral("Properties"), QStringLiteral("info"), SidebarCommand::aclTableProperties});
        entries.append(
            {QStringLiteral("Link to new source data"), QStringLiteral("link"), SidebarCommand::linkTableDataFile});
    }
    return entries;
}

namespace {
const SidebarMenuEntry kRun{QStringLiteral("Run"), QStringLiteral("play_arrow"), SidebarCommand::run};
const SidebarMenuEntry kQuickView{QStringLiteral("Quick view"), QStringLiteral("visibility"),
                                  SidebarCommand::quickView};
const SidebarMenuEntry kSchedule{QStringLiteral("Scheduler"), QStringLiteral("schedule"), SidebarCommand::schedule};
const SidebarMenuEntry kEdit{QStringLiteral("Edit"), QStringLiteral("edit"), SidebarCommand::edit};
const SidebarMenuEntry kRename{QStringLiteral("Rename"), QStringLiteral("drive_file_rename_outline"),
                               SidebarCommand::rename};
const SidebarMenuEntry kDuplicate{QStringLiteral("Duplicate"), QStringLiteral("content_copy"),
                                  SidebarCommand::duplicate};
const SidebarMenuEntry kProperties{QStringLiteral("Properties"), QStringLiteral("info"), SidebarCommand::properties};
const SidebarMenuEntry kDelete{QStringLiteral("Delete"), QStringLiteral("delete"), SidebarCommand::remove, true};
} // namespace

QList<SidebarMenuEntry> quindleFlowOrScriptMenuEntries(bool canSchedule) {
    QList<SidebarMenuEntry> entries{kRun, kQuickView};
    if (canSchedule)
        entries << kSchedule;
    entries << kRename << kDuplicate << kProperties << kDelete;
    return entries;
}

QList<SidebarMenuEntry> aclFlowMenuEntries() { return {kRun, kQuickView, kRename, kDuplicate, kProperties, kDelete}; }

QList<SidebarMenuEntry> aclScriptMenuEntries() { return {kRun, kQuickView, kEdit, kDuplicate, kDelete}; }

QList<SidebarMenuEntry> visualizationMenuEntries() {
    return {
        {QStringLiteral("Open"), QStringLiteral("open_in_new"), SidebarCommand::open}, kRename, kDuplicate, kDelete};
}

QList<SidebarMenuEntry> macroMenuEntries() { return {kQuickView, kRename, kDelete}; }

bool canScheduleFromSidebar(const ProjectSession &session) { return session.isQuindle() && session.hasKtoProject(); }

} // namespace kto
