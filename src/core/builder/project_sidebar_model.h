#pragma once

#include "visualization/visualization_config.h"

// What the project sidebar shows, computed from the page's session and workspace: the placeholder, the
// loading state or the sections with their items (name, active look, drag payload), and the entries of
// the items' context menus. The widget draws this and routes gestures back to the page.

#include "builder/project_session.h"
#include "builder/workspace_view.h"

#include <QList>
#include <QString>
#include <QVariantMap>

namespace kto {

enum class SidebarItemKind { table, flow, script, visualization, log, macro };

struct SidebarItem {
    SidebarItemKind kind = SidebarItemKind::table;
    QString name;         // the shown name
    ResultRow row;        // the Quindle row of a flow, script, visualization or macro; empty otherwise
    bool quindle = false; // built for a Quindle section
    bool active = false;
    bool benford = false;
    QString icon;                 // Material glyph before the name; empty for none
    bool iconQuarterTurn = false; // the horizontal bar chart
    QVariantMap payload;          // drag data; empty when the item cannot be dragged

    bool draggable() const { return !payload.isEmpty(); }
    bool operator==(const SidebarItem &other) const = default;
};

struct SidebarSection {
    SidebarItemKind kind = SidebarItemKind::table;
    QString header;
    QString plusTooltip; // empty: no "+" button
    QString plusColor;   // "green" or "purple"
    QString emptyText;
    QList<SidebarItem> items;
    bool operator==(const SidebarSection &other) const = default;
};

struct SidebarContent {
    enum class State { noProject, loading, sections };
    State state = State::noProject;
    QString placeholderIcon;
    QString placeholderTitle;
    QString placeholderText; // the line below the title, or the loading text
    QList<SidebarSection> sections;
    bool operator==(const SidebarContent &other) const = default;
};

// The current flow's identity, which the flow items compare against.
struct SidebarSelection {
    std::optional<QString> currentFlowId;
    std::optional<QString> currentFlowName;
};

SidebarContent projectSidebarContent(const ProjectSession &session, const WorkspaceView &workspace,
                                     const SidebarSelection &selection);

// The visualization's chart icon by its chart_type (lower-cased, "pie" when missing).
ChartIcon visualizationChartIcon(const QVariant &chartType);

// Context menu entries.
enum class SidebarCommand {
    viewData,
    viewBenfordResults,
    renameTable,
    duplicateTable,
    tableProperties,
    deleteTable,
    aclTableProperties,
    linkTableDataFile,
    run,
    quickView,
    schedule,
    edit,
    rename,
    duplicate,
    properties,
    remove,
    open,
};
struct SidebarMenuEntry {
    QString label;
    QString icon;
    SidebarCommand command;
    bool destructive = false;
    bool operator==(const SidebarMenuEntry &other) const = default;
};

QList<SidebarMenuEntry> tableContextMenuEntries(AppMode mode, bool hasBenfordInfo);
// Quindle flows and SQL scripts; "Scheduler" third only when schedulable.
QList<SidebarMenuEntry> quindleFlowOrScriptMenuEntries(bool canSchedule);
QList<SidebarMenuEntry> aclFlowMenuEntries();
QList<SidebarMenuEntry> aclScriptMenuEntries();
QList<SidebarMenuEntry> visualizationMenuEntries();
// A stored macro: Quick view, Rename and Delete.
QList<SidebarMenuEntry> macroMenuEntries();

// Only in the Quindle mode with a project path that is not blank.
bool canScheduleFromSidebar(const ProjectSession &session);

} // namespace kto
