/*
 * Links a visualization task to the task that feeds it and converts between its stored text and a
 * chart record. The functions keep no state: the caller passes in the task list, and the source is
 * the task whose id equals the first input connection; further connections are ignored. prefill()
 * turns stored text into a record for editing, and configurationText() turns the edited record
 * back into text.
 */
#include "editors/visualization_flow_editor_model.h"

#include "model/task/raruzaziz_task.h"
#include "text/json.h"

namespace kto {

QString VisualizationFlowEditorModel::sourceTableName(const RaruzazizTask &task, const QList<RaruzazizTask> &tasks) {
    if (task.inputConnections.isEmpty())
        return {};
    for (const RaruzazizTask &source : tasks) {
        if (source.id != task.inputConnections.first())
            continue;
        // An Open Table source with blank input data falls through to the next choices: with an
        // output table name of " sales " the result is "sales", and with a blank one it is the
        // source's name, untrimmed.
        if (source.type == QLatin1String("Open Table") && !source.inputData.trimmed().isEmpty())
            return source.inputData.trimmed();
        if (!source.outputTableName.trimmed().isEmpty())
            return source.outputTableName.trimmed();
        return source.name;
    }
    // The connection names an id that is not in the list; the result is empty, as it is without an
    // input.
    return {};
}

FieldList VisualizationFlowEditorModel::expectedFields(const RaruzazizTask &task, const QList<RaruzazizTask> &tasks) {
    if (!task.inputConnections.isEmpty())
        for (const RaruzazizTask &source : tasks)
            if (source.id == task.inputConnections.first() && source.hasOutputFields())
                return source.getOutputFields();
    // Also reached when the source is not in the list or has no output fields yet.
    return task.getPrimaryInputFields();
}

bool VisualizationFlowEditorModel::sourceDataOutdated(const RaruzazizTask &task, const QList<RaruzazizTask> &tasks,
                                                      bool sourceTableExists) {
    if (!sourceTableExists || task.inputConnections.isEmpty())
        return false;
    for (const RaruzazizTask &source : tasks)
        if (source.id == task.inputConnections.first())
            return source.type != QLatin1String("Open Table") && source.status != TaskStatus::completed;
    return false;
}

std::optional<VisualizationRecord> VisualizationFlowEditorModel::prefill(const QString &inputData,
                                                                         const QString &sourceTable) {
    const std::optional<VisualizationFlowTaskConfig> config = VisualizationFlowTaskConfig::tryParse(inputData);
    if (!config)
        return std::nullopt;
    return config->toRecord(sourceTable, sourceTable, VisualizationCreationSource{}, std::nullopt, std::nullopt);
}

QString VisualizationFlowEditorModel::configurationText(const QString &inputData, const VisualizationRecord &saved,
                                                        const QString &title, const QString &sourceTable) {
    // Only an id the stored text really carries is kept (the reader makes one up for a text without).
    QString storedId;
    // tryParse() only tells whether the text is a valid configuration; the id is then read from
    // the raw JSON, because the parsed object would also show a made-up one. If that read throws,
    // storedId stays empty and the saved record's id is used.
    if (VisualizationFlowTaskConfig::tryParse(inputData)) {
        try {
            storedId = jsonString(parseJson(inputData), "visualizationId").trimmed();
        } catch (const std::exception &) {}
    }
    VisualizationFlowTaskConfig config;
    config.visualizationId = !storedId.isEmpty() ? storedId : saved.visualizationId;
    config.visualizationName = title;
    config.config = saved.toConfig();
    // Must follow the toConfig() assignment, which replaces the whole nested config and would
    // overwrite the table set here.
    config.config.sourceTable = sourceTable;
    return config.toInputData();
}

} // namespace kto
