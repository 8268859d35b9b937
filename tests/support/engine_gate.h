#pragma once

#include "project/duckdb_manager.h"

#include <chrono>
#include <condition_variable>
#include <duckdb.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace kto::testing {

// Registers a SQL function `name`(BIGINT) -> BOOLEAN in the open project's database: every connection of
// it sees the function, a project opened later does not; registering it again changes nothing. `call`
// fills the chunk's answers; `extra` (deleted with the function) is what it reads its state from.
inline void registerTestFunction(DuckDbManager &manager, const char *name, duckdb_scalar_function_t call, void *extra,
                                 duckdb_delete_callback_t deleteExtra) {
    if (!manager
             .query(QStringLiteral("SELECT 1 FROM duckdb_functions() WHERE function_name = ?"),
                    {QString::fromLatin1(name)})
             .isEmpty()) {
        if (extra)
            deleteExtra(extra);
        return;
    }
    manager.runInTransaction([&](Connection &connection, const std::atomic<bool> &) {
        duckdb_scalar_function function = duckdb_create_scalar_function();
        duckdb_scalar_function_set_name(function, name);
        duckdb_logical_type bigint = duckdb_create_logical_type(DUCKDB_TYPE_BIGINT);
        duckdb_logical_type boolean = duckdb_create_logical_type(DUCKDB_TYPE_BOOLEAN);
        duckdb_scalar_function_add_parameter(function, bigint);
        duckdb_scalar_function_set_return_type(function, boolean);
        duckdb_destroy_logical_type(&bigint);
        duckdb_destroy_logical_type(&boolean);
        duckdb_scalar_function_set_volatile(function);
        if (extra)
            duckdb_scalar_function_set_extra_info(function, extra, deleteExtra);
        duckdb_scalar_function_set_function(function, call);
        const duckdb_state registered = duckdb_register_scalar_function(connection.handle(), function);
        duckdb_destroy_scalar_function(&function);
        if (registered == DuckDBError)
            throw std::runtime_error(std::string(name) + " could not be registered");
    });
}

inline void answerAll(duckdb_data_chunk input, duckdb_vector output, bool answer) {
    const idx_t rows = duckdb_data_chunk_get_size(input);
    auto *answers = static_cast<bool *>(duckdb_vector_get_data(output));
    for (idx_t row = 0; row < rows; ++row)
        answers[row] = answer;
}

// The SQL function kto_test_pause(x): false for every row, after a millisecond's sleep for each chunk of
// rows. `SELECT count(*) FROM range(20000000000) t(i) WHERE kto_test_pause(i)` runs for days, keeps no
// processor busy and no row meanwhile, and the engine still sees an interrupt between two chunks.
inline void registerEnginePause(DuckDbManager &manager) {
    registerTestFunction(
        manager, "kto_test_pause",
        [](duckdb_function_info, duckdb_data_chunk input, duckdb_vector output) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            answerAll(input, output, false);
        },
        nullptr, [](void *) {});
}

// A statement that takes as long as the test wants and no processor time meanwhile: the SQL function
// kto_test_gate(x) answers true for every row, and while the gate is shut each call waits until it opens.
// A scan over `range(n) t(i) WHERE kto_test_gate(i)` therefore holds its run at the gate, so a test
// can look at the run while it lasts without a scan long enough to outlast a busy machine.
class EngineGate {
public:
    // Registers the function in the open project's database; the gate starts open. One gate per database.
    explicit EngineGate(DuckDbManager &manager) : state_(std::make_shared<State>()) {
        registerTestFunction(manager, "kto_test_gate", &EngineGate::call, new std::shared_ptr<State>(state_),
                             [](void *held) { delete static_cast<std::shared_ptr<State> *>(held); });
    }
    // Opens the gate, so a statement still waiting at it runs on.
    ~EngineGate() { open(); }
    EngineGate(const EngineGate &) = delete;
    EngineGate &operator=(const EngineGate &) = delete;

    void shut() {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state_->shut = true;
    }
    void open() {
        {
            const std::lock_guard<std::mutex> lock(state_->mutex);
            state_->shut = false;
        }
        state_->changed.notify_all();
    }
    // How many chunks of rows have waited at the gate so far.
    int waits() const {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        return state_->waits;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool shut = false;
        int waits = 0;
    };

    static void call(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output) {
        State &state = **static_cast<std::shared_ptr<State> *>(duckdb_scalar_function_get_extra_info(info));
        {
            std::unique_lock<std::mutex> lock(state.mutex);
            if (state.shut) {
                ++state.waits;
                // A test that never opens the gate fails on its own bounds; the statement then ends.
                state.changed.wait_for(lock, std::chrono::minutes(5), [&] { return !state.shut; });
            }
        }
        answerAll(input, output, true);
    }

    std::shared_ptr<State> state_;
};

} // namespace kto::testing
