#pragma once

// For checking that a screen's engine work waits off the UI thread: a long statement that holds the
// manager's main connection, and the longest time the UI thread left a 10 ms timer unanswered.

#include "support/long_statement.h"
#include "support/slow_build.h"

#include "text/sql_text.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Holds the manager's row-reader lane (the second connection that previews and type probes read on)
// with a read of a named pipe, which waits until the pipe is written; a watchdog writes it after
// `limitMs` for the same reason as above.
class BusyReaderLane {
public:
    BusyReaderLane(DuckDbManager &manager, const QString &folder, int limitMs = 3000)
        : fifo_(QDir(folder).filePath(QStringLiteral("hold.fifo"))) {
        ::mkfifo(QFile::encodeName(fifo_).constData(), 0600);
        reader_ = std::thread([this, &manager, path = fifo_] {
            try {
                manager.readerSelect(QStringLiteral("SELECT count(*) FROM read_csv(") + duckDbSqlStringLiteral(path) +
                                     QStringLiteral(")"));
            } catch (const std::exception &) {
                // what the read gave is of no interest
            }
            readerDone_ = true;
        });
        // The writing end opens once the engine has opened the reading end and waits on it.
        QElapsedTimer clock;
        clock.start();
        while ((writer_ = ::open(QFile::encodeName(fifo_).constData(), O_WRONLY | O_NONBLOCK)) < 0 &&
               clock.elapsed() < slowBuildMs(10000))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        watchdog_ = std::thread([this, limitMs] {
            std::unique_lock lock(mutex_);
            released_.wait_for(lock, std::chrono::milliseconds(slowBuildMs(limitMs)), [this] { return done_; });
            // The engine may open the pipe more than once (to sniff, then to read): each opening gets rows.
            int writer = writer_;
            const QByteArray name = QFile::encodeName(fifo_);
            while (!readerDone_) {
                if (writer >= 0) {
                    const char rows[] = "a\n1\n";
                    [[maybe_unused]] const auto written = ::write(writer, rows, sizeof rows - 1);
                    ::close(writer);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            }
            if (writer >= 0)
                ::close(writer);
        });
    }
    ~BusyReaderLane() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        released_.notify_all();
        watchdog_.join();
        reader_.join();
    }
    BusyReaderLane(const BusyReaderLane &) = delete;
    BusyReaderLane &operator=(const BusyReaderLane &) = delete;

    bool holding() const { return writer_ >= 0; }

private:
    QString fifo_;
    int writer_ = -1;
    std::atomic<bool> readerDone_ = false;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool done_ = false;
    std::thread watchdog_;
};

// The longest the event loop may go unanswered while the engine is busy elsewhere: a frozen window stalls
// for as long as the engine is held, far past it; an instrumented build on a loaded machine only ticks later.
inline constexpr qint64 kAnsweringGapMs = slowBuildMs(100);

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
