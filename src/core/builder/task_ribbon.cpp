#include "builder/task_ribbon.h"

#include "help/task_help_content.h"

#include <stdexcept>

namespace kto {

namespace {

// The ribbon's order; an empty name marks the gap that closes a group.
const QStringList &ribbonLayout() {
    static const QStringList layout{"Do SCRIPT",
                                    "External Script",
                                    "Import Data",
                                    "Open Table",
                                    "",
                                    "Extract Data",
                                    "Sort Data",
                                    "Join Table",
                                    "Find and Replace",
                                    "Append",
                                    "Export Data",
                                    "Export to PNG",
                                    "",
                                    "Duplicates",
                                    "Summarize",
                                    "Sequence",
                                    "Crosstab",
                                    "Unpivot",
                                    "Unique",
                                    "Text to Columns",
                                    "Count",
                                    "Total",
                                    "Statistics",
                                    "",
                                    "Running Totals",
                                    "Flatten File",
                                    "Define Field",
                                    "Set Variable",
                                    "Cleanse Fields",
                                    "Comments",
                                    "",
                                    "Sample",
                                    "Benford Analysis",
                                    "Visualization"};
    return layout;
}

// Shown in the Quindle mode only.
const QStringList &quindleOnly() {
    static const QStringList names{"Do SCRIPT", "External Script", "Find and Replace", "Export to PNG", "Unpivot",
                                   "Unique",    "Text to Columns", "Cleanse Fields",   "Visualization"};
    return names;
}

} // namespace

RibbonTile ribbonTileFor(const QString &name, AppMode mode) {
    for (const TaskTypeStyleRow &row : TaskTypeInfo::styleTable()) {
        if (row.style.name != name)
            continue;
        RibbonTile tile;
        tile.name = name;
        tile.label = TaskTypeInfo::ribbonLabelFor(name);
        tile.taskType = row.type;
        tile.icon = row.style.icon;
        tile.color = row.style.color | 0xFF000000u;
        tile.tooltip = taskRibbonTooltipMessage(name, mode);
        return tile;
    }
    throw std::logic_error("Unknown task type: " + name.toStdString());
}

QList<RibbonTile> taskRibbonTiles(AppMode mode, UiViewMode view) {
    const bool acl = mode == AppMode::ACL_Raruzaziz;
    QList<RibbonTile> tiles;
    for (const QString &name : ribbonLayout()) {
        if (name.isEmpty()) {
            // The gap stays even when the group's last tiles are hidden.
            if (!tiles.isEmpty())
                tiles.last().gapAfter = true;
            continue;
        }
        if (name == QLatin1String("Do SCRIPT") ? !isRibbonTaskVisibleForMode(name, mode, view)
                                               : (acl && quindleOnly().contains(name)))
            continue;
        tiles << ribbonTileFor(name, mode);
    }
    return tiles;
}

QVariantMap ribbonTilePayload(const RibbonTile &tile) {
    return {{QStringLiteral("name"), tile.name},
            {QStringLiteral("taskType"), static_cast<int>(tile.taskType)},
            {QStringLiteral("icon"), tile.icon.name},
            {QStringLiteral("color"), tile.color}};
}

} // namespace kto
