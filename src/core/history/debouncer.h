#pragma once

#include <QTimer>
#include <functional>
#include <memory>

namespace kto {

// A restartable one-shot delay. The history takes it as an interface so that tests can fire it by hand.
class Debouncer {
public:
    virtual ~Debouncer() = default;
    // Cancels a running delay and starts a new one that calls `fire` after `milliseconds`.
    virtual void start(int milliseconds, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// The real delay: a single-shot QTimer on the calling thread's event loop.
class QTimerDebouncer : public Debouncer {
public:
    QTimerDebouncer();
    void start(int milliseconds, std::function<void()> fire) override;
    void cancel() override;
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> fire_;
};

} // namespace kto
