#include "viewer/live_data_view_rules.h"

#include "model/flow/live_data_view_settings.h"
#include "model/task/raruzaziz_task.h"
#include "model/task/task_status.h"
#include "visualization/visualization_record.h"

#include <QStringList>
#include <algorithm>

namespace kto {

namespace {
constexpr double kDivider = 6;
}

LiveDataSplitGeometry liveDataSplitGeometry(double height, double splitRatio, std::optional<double> dragTopHeight) {
    LiveDataSplitGeometry geometry;
    geometry.available = std::max(0.0, height - kDivider);
    const double low = 0.2 * geometry.available, high = 0.8 * geometry.available;
    const double wanted =
        dragTopHeight ? *dragTopHeight : LiveDataViewSettings::clampSplitRatio(splitRatio) * geometry.available;
    geometry.canvasHeight = std::clamp(wanted, low, high);
    geometry.paneHeight = geometry.available - geometry.canvasHeight;
    return geometry;
}

std::optional<double> liveDataDraggedCanvasHeight(double height, double startCanvasHeight, double dy) {
    const double available = std::max(0.0, height - kDivider);
    if (available <= 0)
        return std::nullopt;
    return std::clamp(startCanvasHeight + dy, 0.2 * available, 0.8 * available);
}

LiveDataPaneContent liveDataPaneContent(const LiveDataPaneInputs &in) {
    LiveDataPaneContent content;
    const RaruzazizTask *task = in.task;
    content.title = task ? QString::fromUtf8("Live Data View — ") + task->name : QStringLiteral("Live Data View");
    const auto message = [&content](const QString &text) {
        content.body = LiveDataPaneContent::Body::Message;
        content.message = text;
        return content;
    };
    if (!task)
        return message(
            in.liveUpdate
                ? QStringLiteral("Add a task to preview it, or right-click a task and choose Preview Live Data.")
                : QStringLiteral("Right-click a task and choose Preview Live Data to select a preview task."));
    const bool openTable = task->type == QLatin1String("Open Table");
    const bool visualization = task->type == QLatin1String("Visualization");
    std::optional<QString> chosen;
    if (openTable)
        chosen = TaskDataViewerHandler::resolveOutputTableName(in.mode, *task, in.detectOutputTableName);
    const bool hasTable = chosen && !chosen->trimmed().isEmpty();
    const bool ready = task->status == TaskStatus::completed || (openTable && hasTable);
    std::optional<QString> source;
    if (ready && visualization) {
        if (in.resolveVisualizationSourceTable)
            if (const auto resolved = in.resolveVisualizationSourceTable(*task);
                resolved && !resolved->trimmed().isEmpty())
                source = resolved->trimmed();
        if (!source)
            if (const auto parsed = VisualizationFlowTaskConfig::tryParse(task->inputData);
                parsed && !parsed->config.sourceTable.trimmed().isEmpty())
                source = parsed->config.sourceTable.trimmed();
    }
    if (!visualization)
        content.table = openTable && hasTable ? chosen
                        : ready
                            ? TaskDataViewerHandler::resolveOutputTableName(in.mode, *task, in.detectOutputTableName)
                            : std::nullopt;
    if (visualization && source)
        content.subtitle = QStringLiteral("Source: ") + *source;
    else if (!visualization && content.table && !content.table->isEmpty())
        content.subtitle = QStringLiteral("Table: ") + *content.table;

    if (!ready)
        return message(
            openTable ? QStringLiteral("Select a table in the Open Table task to preview its data.")
                      : QStringLiteral("This task has not completed successfully. Run the task to view its data."));
    const QString status = taskStatusName(task->status);
    if (visualization) {
        if (in.mode != AppMode::Quindle)
            return message(QStringLiteral("Visualization Live Data View is only available in Korvel mode."));
        if (in.ktoProjectPath.isEmpty())
            return message(QStringLiteral("No Korvel project is open."));
        const auto parsed = VisualizationFlowTaskConfig::tryParse(task->inputData);
        if (!parsed || !parsed->hasName())
            return message(
                QStringLiteral("This Visualization task is not configured. Open the task editor to set it up."));
        if (!parsed->hasRequiredChartFields())
            return message(QStringLiteral(
                "This Visualization is missing required chart fields. Open the task editor to finish setup."));
        if (!source)
            return message(QStringLiteral("Connect this Visualization to an upstream table and run the flow."));
        content.body = LiveDataPaneContent::Body::Visualization;
        content.table = source;
        content.viewKey = QStringLiteral("live_viz_") + task->id + QLatin1Char('_') + status + QLatin1Char('_') +
                          *source + QLatin1Char('_') + parsed->visualizationId;
        return content;
    }
    if (!content.table)
        return message(QStringLiteral("Could not determine an output table for this task."));
    if (in.mode == AppMode::Quindle && in.ktoProjectPath.isEmpty())
        return message(QStringLiteral("No Korvel project is open."));
    if (in.mode != AppMode::Quindle && in.aclProjectPath.isEmpty())
        return message(QStringLiteral("No ACL project is open."));
    content.body = LiveDataPaneContent::Body::Table;
    content.viewKey = (in.mode == AppMode::Quindle ? QStringLiteral("live_data_") : QStringLiteral("live_data_acl_")) +
                      task->id + QLatin1Char('_') + status + QLatin1Char('_') + *content.table;
    return content;
}

bool isLiveDataFileExportTaskType(const QString &type) {
    static const QStringList exports = {"Export Data", "Export to Excel", "Export to Delimited", "Export to PNG"};
    return exports.contains(type);
}

} // namespace kto
