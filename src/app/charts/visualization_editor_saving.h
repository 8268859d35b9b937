#pragma once

#include "visualization/visualization_editor_model.h"
#include "visualization/visualization_png_exporter.h"

#include <QString>

class QWidget;

namespace kto {

class DuckDbManager;

// The visualization editor's two saves, with what they ask and say on the way: the chart into the project
// (or as a flow task's record), asking what to do with a name already taken, and its picture as a PNG file.
class VisualizationEditorSaving {
public:
    // Whether `request` may be saved; if not, a notice says why and the source table drop-down takes the
    // focus when no table is chosen.
    static bool ready(QWidget *parent, const VisualizationSaveRequest &request, QWidget *sourceField);
    // Saves the chart, opening the project first when the chart is stored there. Throws on failure.
    static VisualizationSaveResult save(QWidget *parent, DuckDbManager &manager,
                                        const VisualizationSaveRequest &request, const QString &projectPath);
    // Says what a save did, with the note about a working table as the source.
    static void announce(QWidget *parent, const VisualizationSaveResult &result, const QString &sourceTable);
    // Asks where to write the picture of `config`; empty when the user cancels.
    static QString askPngPath(QWidget *parent, DuckDbManager &manager, const VisualizationConfig &config);
    // Writes the picture from the previewed data and says where it went, or why it did not.
    static void writePng(QWidget *parent, DuckDbManager &manager, const VisualizationPngExporter::Request &request,
                         const ChartData &preview);

private:
    static std::optional<DuplicateNameAction> askDuplicateName(QWidget *parent, const QString &name);
};

} // namespace kto
