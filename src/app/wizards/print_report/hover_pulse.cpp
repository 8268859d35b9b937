#include "wizards/print_report/hover_pulse.h"

#include <cmath>
#include <numbers>

namespace kto {

HoverPulse::HoverPulse(QObject *parent) : QObject(parent) {
    timer_.setInterval(33);
    connect(&timer_, &QTimer::timeout, this, &HoverPulse::ticked);
}

void HoverPulse::start() {
    if (timer_.isActive())
        return;
    clock_.start();
    timer_.start();
    emit ticked();
}

void HoverPulse::stop() {
    if (!timer_.isActive())
        return;
    timer_.stop();
    emit ticked();
}

double HoverPulse::value() const {
    if (!timer_.isActive())
        return 0;
    // A cosine from its trough: the ease-in-out of each pass comes with it.
    const double phase = double(clock_.elapsed()) / kHalfPeriodMs * std::numbers::pi;
    return (1 - std::cos(phase)) / 2;
}

} // namespace kto
