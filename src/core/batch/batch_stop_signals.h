#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace kto {

// A scheduler ends a run that outlasts its limit with SIGTERM (as `timeout` does), a terminal with SIGINT or
// SIGHUP. Without a handler the process dies within a statement; the engine's log then has the statement's work
// undone on the next open, but the run leaves no word and no log row. Watched here instead, the first such signal
// stops the run as Cancel does: the statement running is interrupted and rolled back, its failure is logged, and the
// run ends with its exit code. A second one ends the process at once.
//
// Call once, first thing in the process's main thread, before any other thread starts: the signals are blocked in
// it and in every thread started after, and a thread of its own waits for them and calls `stop` on the first.
void watchBatchStopSignals(std::function<void()> stop);

// The signal that stopped the run, none before one came.
std::optional<int> batchStopSignal();
// "SIGTERM", "SIGINT" or "SIGHUP".
QString batchStopSignalName(int signal);

} // namespace kto
