/*
 * Decides whether a task's stored configuration text is enough for its step to be written, and
 * words what is lacking. missingConfiguration picks a check by task type, usually hands the text
 * to that type's own parser, and reports the first gap it finds. lacksConfiguration turns a task's
 * type name into the enum value and keeps only the yes or no. An empty optional means that nothing
 * is lacking.
 */
#include "propagation/task_configuration_check.h"

#include "model/codecs/field_definition.h"
#include "model/codecs/text_to_columns_config.h"
#include "model/codecs/unique_config.h"
#include "model/codecs/unpivot_config.h"
#include "model/task/do_flow_config.h"
#include "model/task/raruzaziz_task.h"
#include "model/task/task_type_info.h"
#include "visualization/visualization_record.h"

namespace kto {

namespace {

std::optional<QString> visualizationLacks(const QString &inputData) {
    const std::optional<VisualizationFlowTaskConfig> config = VisualizationFlowTaskConfig::tryParse(inputData);
    // Text that does not parse has to be ruled out before config is read below.
    if (!config)
        return QStringLiteral("its chart is not set up");
    // The name is tested first, so a chart that lacks both name and fields is reported for its
    // name.
    if (!config->hasName())
        return QStringLiteral("it has no visualization name");
    if (!config->hasRequiredChartFields())
        return config->config.chartType == VisualizationChartType::scatter
                   ? QStringLiteral("its chart has no X and Y fields (and bubble size field, when sized) chosen")
                   : QStringLiteral("its chart has no category and value fields chosen");
    return std::nullopt;
}

} // namespace

std::optional<QString> TaskConfigurationCheck::missingConfiguration(TaskType type, const QString &inputData) {
    switch (type) {
    case TaskType::visualization: return visualizationLacks(inputData);
    case TaskType::defineField:
        // The parser itself returns nothing when it finds no definition, so no isComplete step
        // follows.
        if (!FieldDefinition::fromString(inputData))
            return QStringLiteral("it has no field name or formula");
        break;
    case TaskType::unique:
        if (!UniqueConfig::parse(inputData).isComplete())
            return QStringLiteral("it has no key fields chosen");
        break;
    case TaskType::unpivot:
        if (!UnpivotConfig::parse(inputData).isComplete())
            return QStringLiteral("its detail fields, fields to unpivot and attribute and value columns are not all "
                                  "chosen");
        break;
    case TaskType::textToColumns:
        if (!TextToColumnsConfig::parse(inputData).isComplete())
            return QStringLiteral("its source field and number of columns are not set");
        break;
    case TaskType::doScript:
        if (inputData.trimmed().isEmpty())
            return QStringLiteral("no script is selected");
        break;
    case TaskType::doFlow:
        // Only the flow name is tested, and trimming makes a name of blanks count as none.
        if (DoFlowConfig::parse(inputData).flowName.trimmed().isEmpty())
            return QStringLiteral("no flow is selected");
        break;
    case TaskType::externalScript:
        if (inputData.trimmed().isEmpty())
            return QStringLiteral("no script or program is selected");
        break;
    // A type without a case above is reported as lacking nothing, so a new type that needs
    // configuration needs its own case.
    default: break;
    }
    return std::nullopt;
}

bool TaskConfigurationCheck::lacksConfiguration(const RaruzazizTask &task) {
    return missingConfiguration(TaskTypeInfo::getTaskTypeFromString(task.type), task.inputData).has_value();
}

} // namespace kto
