#pragma once

#include "visualization/chart_renderer.h"

#include <functional>

class QObject;

namespace kto {

class DuckDbManager;

struct ChartQueryOutcome {
    ChartData data;
    QString error;
};

// Runs a chart's own query on a worker thread and on the engine's chart connection, so neither the window
// nor a run waits for it; `done` runs on the user-interface thread, and not at all once `owner` is gone.
// An owner that goes away stops its own queries only and does not wait for them.
void runChartQuery(QObject *owner, DuckDbManager &manager, const VisualizationConfig &config, int pointLimit,
                   std::function<void(const ChartQueryOutcome &)> done);

} // namespace kto
