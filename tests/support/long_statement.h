#pragma once

#include "project/duckdb_manager.h"

#include <QThread>
#include <thread>

// A statement that holds the manager's main connection until the test ends, for the reads that must
// answer beside a run instead of waiting behind it.
namespace kto::testing {

class LongStatement {
public:
    explicit LongStatement(DuckDbManager &manager) : manager_(manager) {
        thread_ = std::thread([this] {
            try {
                manager_.execute(QStringLiteral("SELECT sum(i * i) FROM range(20000000000) t(i)"));
            } catch (const std::exception &) {
                // interrupted by the destructor
            }
        });
        while (!manager_.hasActiveOperation())
            QThread::msleep(5);
    }
    ~LongStatement() {
        manager_.cancelActiveOperation();
        thread_.join();
    }
    LongStatement(const LongStatement &) = delete;
    LongStatement &operator=(const LongStatement &) = delete;

private:
    DuckDbManager &manager_;
    std::thread thread_;
};

} // namespace kto::testing
