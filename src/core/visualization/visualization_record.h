#pragma once

#include "visualization/visualization_config.h"

#include <QDateTime>
#include <optional>

namespace kto {

class DuckDbManager;

enum class VisualizationCreationSourceType { manual, flow, script };

// Where a stored chart came from; a flow's Visualization task records its own id and name.
struct VisualizationCreationSource {
    VisualizationCreationSourceType type = VisualizationCreationSourceType::manual;
    std::optional<QString> flowId, flowName, taskId, taskName, scriptId, scriptName;

    Json toJson() const;
    static VisualizationCreationSource fromJson(const Json &object);
};

// A chart saved in the project: its definition with its identity, name, table, origin and dates.
struct VisualizationRecord {
    QString visualizationId;
    QString name;
    VisualizationChartType chartType = VisualizationChartType::pie;
    QString sourceTableId;
    QString sourceTableName;
    QString title;
    VisualizationConfig config; // its source table and title are the record's
    VisualizationCreationSource creationSource;
    std::optional<QDateTime> createdDate;
    std::optional<QDateTime> modifiedDate;

    // Named and titled by the definition's resolved title.
    static VisualizationRecord fromConfig(const VisualizationConfig &config, const QString &visualizationId,
                                          const QString &sourceTableId, const QString &sourceTableName,
                                          const VisualizationCreationSource &creationSource,
                                          const std::optional<QDateTime> &createdDate,
                                          const std::optional<QDateTime> &modifiedDate);
    VisualizationConfig toConfig() const;
    // The text of the viz_json column.
    Json toJson() const;
    static VisualizationRecord fromJson(const Json &object);
};

// A Visualization task's configuration: the chart it saves into the project when the flow runs.
struct VisualizationFlowTaskConfig {
    int version = 1;
    QString visualizationId;
    QString visualizationName;
    VisualizationConfig config;

    // None for a blank text or one that is not a JSON object. A missing id is taken from the clock.
    static std::optional<VisualizationFlowTaskConfig> tryParse(const QString &text);
    QString toInputData() const;
    VisualizationFlowTaskConfig copyWith(const VisualizationConfig &newConfig) const;
    bool hasName() const { return !visualizationName.trimmed().isEmpty(); }
    bool hasRequiredChartFields() const { return config.hasRequiredFields(); }
    VisualizationRecord toRecord(const QString &sourceTableId, const QString &sourceTableName,
                                 const VisualizationCreationSource &creationSource,
                                 const std::optional<QDateTime> &createdDate,
                                 const std::optional<QDateTime> &modifiedDate) const;
};

// The project's stored charts in kto_meta.visualizations; database errors pass to the caller.
// Values are bound, never spliced into the statements.
struct VisualizationSummary {
    QString visualizationId;
    QString name;
    QString chartType;
    std::optional<QString> updatedAt;
};

struct VisualizationRepository {
    static void ensureSchema(DuckDbManager &manager);
    static std::optional<VisualizationRecord> loadById(DuckDbManager &manager, const QString &visualizationId);
    static void insert(DuckDbManager &manager, const VisualizationRecord &record);
    static void update(DuckDbManager &manager, const VisualizationRecord &record);
    static void remove(DuckDbManager &manager, const QString &visualizationId);
    // In the order the engine returns them.
    static QList<VisualizationSummary> listSummaries(DuckDbManager &manager);
    // Trimmed name, compared without letter case; `excludingId` (when not empty) leaves one row out.
    static bool nameExists(DuckDbManager &manager, const QString &name, const QString &excludingId = {});
    // Name and chart title both become the trimmed new name; throws "Visualization not found.".
    static void rename(DuckDbManager &manager, const QString &newName, const QString &visualizationId);
    // Whether the name, quoted as one identifier, is a table or view the engine can read.
    static bool tableExists(DuckDbManager &manager, const QString &tableName);
    // A copy under the next free " vN" name with a new id and dates; none when the id is not stored.
    static std::optional<VisualizationRecord> duplicate(DuckDbManager &manager, const QString &visualizationId);
};

} // namespace kto
