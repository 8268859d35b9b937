/*
 * Runs a callback once after a restartable delay, using a single-shot timer.
 */
#include "history/debouncer.h"

namespace kto {

QTimerDebouncer::QTimerDebouncer() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // Moved to a local first, because the callback may call cancel() or start(), which would
        // otherwise replace the function while it runs.
        auto fire = std::move(fire_);
        fire_ = nullptr;
        if (fire)
            fire();
    });
}

void QTimerDebouncer::start(int milliseconds, std::function<void()> fire) {
    fire_ = std::move(fire);
    timer_.start(milliseconds);
}

void QTimerDebouncer::cancel() {
    timer_.stop();
    fire_ = nullptr;
}

} // namespace kto
