#include "batch/batch_stop_signals.h"

#include "platform/child_process_signals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <thread>

namespace kto {

namespace {

std::atomic<int> stopSignal{0};

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void watchBatchStopSignals(std::function<void()> stop) {
    const sigset_t set = stopSignals();
    sigset_t before;
    if (pthread_sigmask(SIG_BLOCK, &set, &before) != 0)
        return; // the signals keep their default: the process ends
    // The programs the run starts get the signals as the user's shell gave them to it.
    keepSignalMaskForChildren(before);
    std::thread([set, stop = std::move(stop)] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0)
                continue;
            int none = 0;
            if (!stopSignal.compare_exchange_strong(none, signal))
                std::_Exit(128 + signal); // the second: the run did not stop soon enough for its caller
            stop();
        }
    }).detach();
}

QString batchStopSignalName(int signal) {
    switch (signal) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(signal);
    }
}

std::optional<int> batchStopSignal() {
    const int signal = stopSignal.load();
    return signal ? std::optional<int>(signal) : std::nullopt;
}

} // namespace kto
