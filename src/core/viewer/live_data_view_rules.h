#pragma once

#include "model/settings/app_mode.h"
#include "viewer/task_data_viewer_handler.h"

#include <QSet>
#include <QString>
#include <optional>

namespace kto {

class RaruzazizTask;

// The split of canvas and live data pane for a given height: the canvas takes the ratio (held to 20..80%
// of the height left after the 6-pixel divider), the pane the rest.
struct LiveDataSplitGeometry {
    double available = 0; // H
    double canvasHeight = 0;
    double paneHeight = 0;
};
LiveDataSplitGeometry liveDataSplitGeometry(double height, double splitRatio,
                                            std::optional<double> dragTopHeight = std::nullopt);
// The canvas height after a drag moved the divider by dy; none when there is no height to share.
std::optional<double> liveDataDraggedCanvasHeight(double height, double startCanvasHeight, double dy);

// What the pane shows for its task, derived afresh at every rebuild.
struct LiveDataPaneContent {
    enum class Body { Message, Table, Visualization };
    Body body = Body::Message;
    QString message; // for Body::Message
    std::optional<QString> table;
    QString subtitle; // "Table: x" or "Source: x", or empty
    QString title;    // "Live Data View" or "Live Data View — Task003"
    QString viewKey;  // rebuilt when the task, its status or its table changes
};

struct LiveDataPaneInputs {
    const RaruzazizTask *task = nullptr;
    AppMode mode = AppMode::Quindle;
    QString ktoProjectPath;
    QString aclProjectPath;
    bool liveUpdate = false;
    TaskDataViewerHandler::DetectOutputTableName detectOutputTableName;
    // The page's choice of a Visualization task's source table.
    std::function<std::optional<QString>(const RaruzazizTask &)> resolveVisualizationSourceTable;
};
LiveDataPaneContent liveDataPaneContent(const LiveDataPaneInputs &inputs);

// The file exports, which have no table to follow.
bool isLiveDataFileExportTaskType(const QString &type);
} // namespace kto
