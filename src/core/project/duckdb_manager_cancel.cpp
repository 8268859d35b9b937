// Stopping work: the cancel that may come from any thread, the interrupter that repeats it until the
// statement has ended, and the run scope that holds a stop until its run ends.

#include "project/duckdb_manager.h"

#include "project/duckdb_manager_private.h"
#include "project/project_format_upgrade.h"
#include "project/sql_logger.h"

namespace kto {

using namespace duckdb_manager_detail;

DuckDbManager::RunScope::RunScope(DuckDbManager &manager) : manager_(manager) {
    std::lock_guard lock(manager_.stateMutex_);
    if (manager_.runDepth_++ > 0)
        return;
    manager_.runThread_ = std::this_thread::get_id();
    manager_.runStopped_ = false; // a stop from before the run is not this run's
}

DuckDbManager::RunScope::~RunScope() {
    {
        std::lock_guard lock(manager_.stateMutex_);
        if (--manager_.runDepth_ > 0)
            return;
        manager_.runThread_ = {};
        manager_.runStopped_ = false;
    }
    if (SqlLogger *logger = manager_.sqlLogger())
        logger->flush(); // the run has ended: everything it logged is in the file
}

bool DuckDbManager::inRun() const { return runDepth_.load() > 0; }

bool DuckDbManager::runStopRequested() const {
    std::lock_guard lock(stateMutex_);
    return runStoppedHere();
}

bool DuckDbManager::runStoppedHere() const { return runStopped_ && runThread_ == std::this_thread::get_id(); }

// Other threads' work on the connection is not the run's, so a stop of the run leaves it alone.
void DuckDbManager::refuseWorkOfAStoppedRun() const {
    std::lock_guard lock(stateMutex_);
    if (runStoppedHere())
        throw DuckDbException(kCancelled, true);
}

void DuckDbManager::cancelActiveOperation() {
    std::lock_guard lock(stateMutex_);
    userCancelRequested_ = true;
    if (runDepth_ > 0)
        runStopped_ = true;
    if (formatUpgrade_)
        formatUpgrade_->stop();
    if (commandToken_)
        commandToken_->cancelled = true;
    if (activeToken_)
        activeToken_->cancelled = true;
    if (!connection_ || finishingCommand_)
        return;
    connection_->interrupt();
    if (activeToken_)
        startInterrupter();
}

void DuckDbManager::startInterrupter() {
    if (interrupterRunning_)
        return;
    if (interrupter_.joinable())
        interrupter_.join(); // it has left the loop and gives up the lock for good
    interrupterRunning_ = true;
    interrupter_ = std::thread([this] {
        for (;;) {
            {
                std::lock_guard lock(stateMutex_);
                const bool main = connection_ && activeToken_ && activeToken_->cancelled;
                const bool chart = chartConnection_ && chartStop_ && chartStop_->stopped;
                if (!main && !chart) {
                    interrupterRunning_ = false;
                    return;
                }
                if (main)
                    connection_->interrupt();
                if (chart)
                    chartConnection_->interrupt();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

void DuckDbManager::stopInterrupter() {
    // With the connection gone the loop ends at its next look.
    if (interrupter_.joinable())
        interrupter_.join();
}

bool DuckDbManager::consumeUserCancelRequest() {
    std::lock_guard lock(stateMutex_);
    return std::exchange(userCancelRequested_, false);
}

} // namespace kto
