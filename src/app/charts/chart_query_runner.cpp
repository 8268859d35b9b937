/*
 * Runs a chart's query on a worker thread and hands the outcome back through the application's
 * event loop. A ticket object ties the query to its owner: destroying the ticket requests the
 * stop, while the shared stop token lives on as long as the worker needs it. The manager is held
 * by plain pointer and must outlive the worker.
 */
#include "charts/chart_query_runner.h"

#include "project/duckdb_manager.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace kto {

namespace {

// Lives as a child of the chart's owner: when the owner goes, the query it started is stopped.
class ChartQueryTicket : public QObject {
public:
    ChartQueryTicket(QObject *owner, DuckDbManager &manager)
        : QObject(owner), manager_(manager), stop_(std::make_shared<DuckDbManager::ChartQueryStop>()) {}
    // Runs when the owner is destroyed and also after a normal finish, when the queued call
    // deletes the ticket.
    ~ChartQueryTicket() override { manager_.stopChartQuery(stop_); }
    std::shared_ptr<DuckDbManager::ChartQueryStop> stop() const { return stop_; }

private:
    DuckDbManager &manager_;
    std::shared_ptr<DuckDbManager::ChartQueryStop> stop_;
};

// Exceptions derived from std::exception end up as text in the outcome, because one that escaped
// the thread function would end the program.
ChartQueryOutcome chartOutcome(DuckDbManager &engine, const VisualizationConfig &config, int pointLimit,
                               const std::shared_ptr<DuckDbManager::ChartQueryStop> &stop) {
    ChartQueryOutcome outcome;
    try {
        if (config.chartType == VisualizationChartType::scatter) {
            const ResultRows rows = engine.chartQuery(ScatterQueryBuilder::build(config, pointLimit), stop);
            outcome.data.points = ScatterQueryBuilder::parseRows(rows, config);
            outcome.data.trend = ScatterTrendStats::fromPoints(outcome.data.points);
            // With a limit of 5000, exactly 5000 parsed points set the flag, even if the table
            // holds no more.
            outcome.data.pointLimitReached = outcome.data.points.size() >= pointLimit;
        } else {
            outcome.data.rows = PieAggregationQueryBuilder::parseRows(
                engine.chartQuery(PieAggregationQueryBuilder::build(config), stop));
        }
    } catch (const std::exception &failure) {
        outcome.error = QString::fromUtf8(failure.what());
    }
    return outcome;
}

} // namespace

// Returns at once. done is called at most once, and not at all if the owner has gone by then.
void runChartQuery(QObject *owner, DuckDbManager &manager, const VisualizationConfig &config, int pointLimit,
                   std::function<void(const ChartQueryOutcome &)> done) {
    auto *ticket = new ChartQueryTicket(owner, manager);
    QPointer<QObject> guard(owner);
    QPointer<ChartQueryTicket> ticketGuard(ticket);
    DuckDbManager *engine = &manager;
    const auto stop = ticket->stop();
    // The thread has no parent: an owner that goes first must not take a running thread with it.
    QThread *worker = QThread::create([guard, ticketGuard, engine, config, pointLimit, stop, done = std::move(done)] {
        const ChartQueryOutcome outcome = chartOutcome(*engine, config, pointLimit, stop);
        // Without an application object the outcome is dropped. The call is queued to the
        // application and not to the owner, which may be gone already; both guards are looked at
        // only inside that call.
        if (QCoreApplication *application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application,
                [guard, ticketGuard, done, outcome] {
                    // If the owner went first, it took the ticket along and this deletes null,
                    // which does nothing. Otherwise the ticket is gone before done runs, so done
                    // may start the next query.
                    delete ticketGuard.data();
                    if (guard)
                        done(outcome);
                },
                Qt::QueuedConnection);
    });
    worker->setObjectName(QStringLiteral("kto_chart_query"));
    // With no parent to delete it, the thread object frees itself after it has finished.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

} // namespace kto
