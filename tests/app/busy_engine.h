#pragma once

// For checking that a screen's engine work waits off the UI thread: a long statement that holds the
// manager's main connection, and the longest time the UI thread left a 10 ms timer unanswered.

#include "support/long_statement.h"
#include "support/slow_build.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kto::test {

// A watchdog ends the statement after `limitMs`, so a UI thread that does wait for the engine is freed
// again and the check fails instead of hanging.
class BusyEngine {
public:
    explicit BusyEngine(DuckDbManager &manager, int limitMs = 3000)
        : statement_(std::make_unique<testing::LongStatement>(manager)) {
        watchdog_ = std::thread([this, limitMs] {
            std::unique_lock lock(mutex_);
            released_.wait_for(lock, std::chrono::milliseconds(slowBuildMs(limitMs)), [this] { return done_; });
            statement_.reset();
        });
    }
    ~BusyEngine() { release(); }
    BusyEngine(const BusyEngine &) = delete;
    BusyEngine &operator=(const BusyEngine &) = delete;

    // Ends the statement now; what waited behind it goes on.
    void release() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        released_.notify_all();
        if (watchdog_.joinable())
            watchdog_.join();
    }

private:
    std::unique_ptr<testing::LongStatement> statement_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool done_ = false;
    std::thread watchdog_;
};

class UiHeartbeat {
public:
    UiHeartbeat() {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.elapsed() - last_);
            last_ = clock_.elapsed();
        });
        timer_.start(10);
    }
    // Up to now, counting the time since the last answer.
    qint64 longestGapMs() const { return std::max(longest_, clock_.elapsed() - last_); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

} // namespace kto::test
