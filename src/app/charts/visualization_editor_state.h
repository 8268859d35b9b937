#pragma once

#include "model/task/acl_field.h"
#include "visualization/visualization_config.h"

#include <QList>

namespace kto {

// What the visualization editor's panes share with the editor: the definition the controls edit, the
// source table's fields they offer, and whether the controls are being filled from the definition (their
// changes then report nothing).
struct VisualizationEditorState {
    VisualizationConfig config;
    QList<AclField> fields;
    bool syncing = false;
};

} // namespace kto
