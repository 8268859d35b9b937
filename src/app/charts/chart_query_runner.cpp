#include "charts/chart_query_runner.h"

#include "project/duckdb_manager.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace kto {

QThread *runChartQuery(QObject *owner, DuckDbManager &manager, const VisualizationConfig &config, int pointLimit,
                       std::function<void(const ChartQueryOutcome &)> done) {
    QPointer<QObject> guard(owner);
    DuckDbManager *engine = &manager;
    QThread *worker = QThread::create([guard, engine, config, pointLimit, done = std::move(done)] {
        ChartQueryOutcome outcome;
        try {
            if (config.chartType == VisualizationChartType::scatter) {
                const ResultRows rows = engine->query(ScatterQueryBuilder::build(config, pointLimit));
                outcome.data.points = ScatterQueryBuilder::parseRows(rows, config);
                outcome.data.trend = ScatterTrendStats::fromPoints(outcome.data.points);
                outcome.data.pointLimitReached = outcome.data.points.size() >= pointLimit;
            } else {
                outcome.data.rows =
                    PieAggregationQueryBuilder::parseRows(engine->query(PieAggregationQueryBuilder::build(config)));
            }
        } catch (const std::exception &failure) {
            outcome.error = QString::fromUtf8(failure.what());
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done, outcome] {
                if (guard)
                    done(outcome);
            },
            Qt::QueuedConnection);
    });
    worker->setObjectName(QStringLiteral("kto_chart_query"));
    worker->setParent(owner);
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    return worker;
}

void waitForChartQueries(QObject *owner, DuckDbManager &manager) {
    QList<QThread *> running;
    for (QThread *thread :
         owner->findChildren<QThread *>(QStringLiteral("kto_chart_query"), Qt::FindDirectChildrenOnly))
        if (thread->isRunning())
            running.append(thread);
    if (!running.isEmpty())
        manager.cancelActiveOperation();
    for (QThread *thread : running)
        thread->wait();
}

} // namespace kto
