#include "platform/child_process_signals.h"

#include <atomic>
#include <pthread.h>

namespace kto {

namespace {

sigset_t keptMask;
std::atomic<bool> kept{false};

} // namespace

void keepSignalMaskForChildren(const sigset_t &mask) {
    keptMask = mask;
    kept.store(true, std::memory_order_release);
}

void restoreSignalMaskInChild() {
    if (kept.load(std::memory_order_acquire))
        pthread_sigmask(SIG_SETMASK, &keptMask, nullptr);
}

} // namespace kto
