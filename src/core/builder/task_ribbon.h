#pragma once

// The task ribbon's tiles for a mode and view: task types in the ribbon's fixed order, with the gaps
// between groups, and the drag data each tile carries.

#include "model/settings/app_mode.h"
#include "model/settings/ui_view_mode.h"
#include "model/task/task_type_info.h"

#include <QList>
#include <QVariantMap>

namespace kto {

struct RibbonTile {
    QString name;  // display name
    QString label; // the short text under the icon
    TaskType taskType = TaskType::openTable;
    MaterialIcon icon;
    quint32 color = 0; // ARGB, alpha 255
    QString tooltip;
    bool gapAfter = false; // a 12 px gap follows the tile
};

// Throws std::logic_error("Unknown task type: <name>") for a name outside the style table.
RibbonTile ribbonTileFor(const QString &name, AppMode mode);
QList<RibbonTile> taskRibbonTiles(AppMode mode, UiViewMode view);
// The drag data of a tile: name, taskType (its number), icon (its glyph name) and color.
QVariantMap ribbonTilePayload(const RibbonTile &tile);

} // namespace kto
