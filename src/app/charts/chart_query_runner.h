#pragma once

#include "visualization/chart_renderer.h"

#include <functional>

class QObject;
class QThread;

namespace kto {

class DuckDbManager;

struct ChartQueryOutcome {
    ChartData data;
    QString error;
};

// Runs a chart's own query on a worker thread, so the window stays responsive while the engine
// aggregates; `done` runs on the user-interface thread, and not at all once `owner` is gone. The worker
// is a child of `owner`: an owner that goes away first waits for it (see waitForChartQueries).
QThread *runChartQuery(QObject *owner, DuckDbManager &manager, const VisualizationConfig &config, int pointLimit,
                       std::function<void(const ChartQueryOutcome &)> done);
// Interrupts and waits for the owner's running chart queries (for its destructor).
void waitForChartQueries(QObject *owner, DuckDbManager &manager);

} // namespace kto
