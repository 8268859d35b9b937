#pragma once

#include <QString>

namespace kto {

class DuckDbManager;

// What a visualization entry of the sidebar becomes on the canvas: the Visualization task's name and
// configuration text.
struct VisualizationDropTask {
    QString name;
    QString inputData;
};

// Reads the stored chart so the task starts with its definition; a chart that is not stored (or that
// cannot be read) gives the default definition under the entry's id and name. Without an id the text
// stays empty. Touches the database: call it off the user-interface thread.
VisualizationDropTask visualizationDropTask(DuckDbManager &manager, const QString &projectPath,
                                            const QString &visualizationId, const QString &visualizationName);

} // namespace kto
