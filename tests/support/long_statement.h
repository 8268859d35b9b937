#pragma once

#include "project/duckdb_manager.h"
#include "support/engine_gate.h"

#include <QThread>
#include <thread>

// A statement that holds the manager's main connection until the test ends, for the reads that must
// answer beside a run instead of waiting behind it. It pauses rather than computes (kto_test_pause), so
// the engine's threads leave the processors to the test meanwhile.
namespace kto::testing {

class LongStatement {
public:
    explicit LongStatement(DuckDbManager &manager) : manager_(manager) {
        registerEnginePause(manager);
        thread_ = std::thread([this] {
            try {
                manager_.execute(
                    QStringLiteral("SELECT count(*) FROM range(20000000000) t(i) WHERE kto_test_pause(i)"));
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
