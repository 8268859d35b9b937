#pragma once

#include "canvas/task_disable_state.h"
#include "model/task/raruzaziz_task.h"

#include <QList>
#include <QPointF>
#include <optional>

namespace kto {

// What one task tile shows, worked out from the task, the flow's disable state and the settings; the
// canvas only paints it.
struct TileTextLine {
    QString text;
    double pixelSize = 14;
    bool italic = false;
    int weight = 400;     // CSS-like weight: 400 normal, 600 semi-bold, 700 bold
    bool yellow = false;  // otherwise white
    double gapBefore = 0; // space above the line
};

struct TileContent {
    // The task type's icon; a Visualization task shows the icon of its chart's type.
    MaterialIcon icon;
    bool iconQuarterTurn = false;
    bool configuredImport = false;
    int iconSize = 24;
    double iconGap = 4; // between the icon and the type name
    QList<TileTextLine> lines;
};

struct TileSettings {
    bool showTaskNumberInFlow = true;
    bool showTaskTableOutputName = false;
};

TileContent taskTileContent(const RaruzazizTask &task, const TileSettings &settings);

struct TileState {
    quint32 displayColor = 0; // the task's colour, mixed 62 % toward grey when inactive
    bool inactive = false;
    bool showStatusBorder = false;
    bool showDisabledBadge = false;
    bool showFieldPropagationBadge = false;
    bool showOutputPoint = false;
    bool showInputPoint = false;
    std::optional<QString> tooltip;
};

TileState taskTileState(const RaruzazizTask &task, const TaskDisableState &disableState, bool inRunningLoop = false);

// The colour mixed toward another: a + (b - a) * t per channel, alpha included.
quint32 mixColor(quint32 a, quint32 b, double t);

// The status border's two colours: green and blue for a running or completed task, red and red 900 for
// a failed one.
std::pair<quint32, quint32> statusBorderColors(TaskStatus status);

// The nine points of the Benford glyph in a w x h square (leading digits 1 to 9).
QList<QPointF> benfordCurvePoints(double w, double h);
// The glyph's stroke widths: the axes 0.06 w within [1, 1.75], the curve 0.12 w within [1.6, 3].
double benfordAxisWidth(double w);
double benfordCurveWidth(double w);

} // namespace kto
