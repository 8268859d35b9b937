// The second connections to the open file, usable while a statement runs on the main one: the
// watchers' reads, the table viewer's rows and counts, and the chart queries with a stop of their own.

#include "project/duckdb_manager.h"

#include "project/duckdb_manager_private.h"

namespace kto {

using namespace duckdb_manager_detail;

ResultRows DuckDbManager::watchQuery(const QString &sql, const QVariantList &params, LogReads reads) {
    const auto settled = reads == LogReads::committed ? std::unique_lock<std::mutex>() : settleLogFor(sql);
    std::lock_guard watch(watchMutex_);
    Connection *connection = nullptr;
    {
        std::lock_guard lock(stateMutex_);
        connection = watchConnection_.get();
    }
    if (!connection)
        throw DuckDbException(kNoConnection);
    return rowsFromResult(runOn(*connection, sql, params));
}

ResultRows DuckDbManager::readBesideRun(const QString &path, const QString &sql, const QVariantList &params) {
    if (isOpen() && sameProjectPath(projectPath(), path))
        return watchQuery(sql, params, LogReads::committed);
    const bool opened = ensureOpen(path);
    try {
        ResultRows rows = query(sql, params);
        if (opened)
            closeProject();
        return rows;
    } catch (...) {
        if (opened)
            closeProject();
        throw;
    }
}

ResultRows DuckDbManager::readerSelect(const QString &sql, ReaderLane lane) {
    const auto settled = settleLogFor(sql);
    std::lock_guard reader(lane == ReaderLane::Rows ? watchMutex_ : countMutex_);
    Connection *connection = nullptr;
    {
        std::lock_guard lock(stateMutex_);
        connection = lane == ReaderLane::Rows ? watchConnection_.get() : countConnection_.get();
    }
    if (!connection)
        throw DuckDbException(kNoConnection);
    return rowsFromResult(connection->querySingleSelect(sql), ExactValues::asText);
}

void DuckDbManager::interruptReader(ReaderLane lane) {
    std::lock_guard lock(stateMutex_);
    if (Connection *connection = lane == ReaderLane::Rows ? watchConnection_.get() : countConnection_.get())
        connection->interrupt();
}

ResultRows DuckDbManager::chartQuery(const QString &sql, const std::shared_ptr<ChartQueryStop> &stop) {
    std::lock_guard chart(chartMutex_);
    Connection *connection = nullptr;
    {
        std::lock_guard lock(stateMutex_);
        if (!chartConnection_)
            throw DuckDbException(kNoConnection);
        if (stop->stopped)
            throw DuckDbException(kCancelled, true);
        connection = chartConnection_.get();
        chartStop_ = stop;
    }
    const auto finished = [&] {
        std::lock_guard lock(stateMutex_);
        chartStop_.reset();
    };
    try {
        // A sum past 15 digits comes as the engine's text, so that a label can show every digit of it.
        ResultRows rows = rowsFromResult(connection->querySingleSelect(sql), ExactValues::asText);
        finished();
        return rows;
    } catch (const std::exception &) {
        finished();
        if (stop->stopped)
            throw DuckDbException(kCancelled, true);
        throw;
    }
}

void DuckDbManager::stopChartQuery(const std::shared_ptr<ChartQueryStop> &stop) {
    std::lock_guard lock(stateMutex_);
    stop->stopped = true;
    if (chartStop_ == stop && chartConnection_) {
        chartConnection_->interrupt();
        startInterrupter();
    }
}

} // namespace kto
