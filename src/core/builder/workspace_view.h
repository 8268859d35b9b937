#pragma once

#include "model/settings/ui_view_mode.h"
#include "project/result_row.h"

#include <QSet>
#include <QString>
#include <optional>

namespace kto {

// What the builder page's workspace shows and the selection on the canvas. The generation counters are
// part of a view's identity: raising one makes its widget load afresh.
struct WorkspaceView {
    UiViewMode viewMode = UiViewMode::blank;
    std::optional<QString> currentTableName;
    std::optional<ResultRow> currentSqlScript; // the kto_meta.sql_scripts row in the code view
    std::optional<QString> currentAclScriptName;
    std::optional<QString> currentLog;
    std::optional<QString> currentMacroName;
    std::optional<QString> currentMacroId; // the kto_meta.macros row the macro editor saves into
    std::optional<QString> currentVisualizationId;
    std::optional<QString> currentVisualizationName; // none while the chart is not stored yet
    QString visualizationSourceTableName;
    QString visualizationSourceTableId;
    qint64 visualizationEditorGeneration = 0; // a fresh editor each time one is opened or created
    qint64 tableViewGeneration = 0;
    qint64 logViewGeneration = 0;
    QSet<QString> selectedTaskIds;

    // The flow canvas or the macro editor.
    bool onCanvas() const { return viewMode == UiViewMode::viewFlow || viewMode == UiViewMode::macroEdit; }

    // What a new or loaded flow forgets of the workspace.
    void forgetContent() {
        currentTableName.reset();
        currentSqlScript.reset();
        currentAclScriptName.reset();
        currentMacroName.reset();
        currentMacroId.reset();
    }
};

} // namespace kto
