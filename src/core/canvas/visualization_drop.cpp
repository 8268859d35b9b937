#include "canvas/visualization_drop.h"

#include "platform/console.h"
#include "project/duckdb_manager.h"
#include "visualization/visualization_record.h"

#include <exception>

namespace kto {

VisualizationDropTask visualizationDropTask(DuckDbManager &manager, const QString &projectPath,
                                            const QString &visualizationId, const QString &visualizationName) {
    VisualizationDropTask task;
    task.name = visualizationName.trimmed().isEmpty() ? QStringLiteral("Visualization") : visualizationName.trimmed();
    const QString id = visualizationId.trimmed();
    if (id.isEmpty())
        return task;
    VisualizationFlowTaskConfig config{.visualizationId = id, .visualizationName = task.name};
    if (!projectPath.trimmed().isEmpty()) {
        try {
            manager.ensureOpen(projectPath.trimmed());
            if (const std::optional<VisualizationRecord> record = VisualizationRepository::loadById(manager, id)) {
                task.name = record->name;
                config = {.visualizationId = record->visualizationId,
                          .visualizationName = record->name,
                          .config = record->toConfig()};
            }
        } catch (const std::exception &failure) {
            printLine(QStringLiteral("Could not preload visualization for flow drop: ") +
                      QString::fromUtf8(failure.what()));
        }
    }
    task.inputData = config.toInputData();
    return task;
}

} // namespace kto
