#include "importers/import_progress.h"

#include <algorithm>
#include <cmath>

namespace kto {

void ImportProgress::begin(const QString &step, double from, double to) { beginTimed(step, from, to, 0); }

void ImportProgress::beginTimed(const QString &step, double from, double to, qint64 expectedMs) {
    std::lock_guard lock(mutex_);
    step_ = step;
    from_ = std::max(from, shown_);
    to_ = std::max(to, from_);
    shown_ = from_;
    begun_ = true;
    expectedMs_ = std::max<qint64>(expectedMs, 0);
    began_ = std::chrono::steady_clock::now();
}

std::optional<std::pair<QString, int>> ImportProgress::shown(std::optional<double> statement) {
    std::lock_guard lock(mutex_);
    if (!begun_)
        return std::nullopt;
    if (expectedMs_ > 0) {
        // Two thirds of the share when the step takes as long as expected, and closer to its end the longer it takes.
        const double elapsed = double(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began_).count());
        statement = std::min(99.0, 100.0 * (1.0 - std::exp(-elapsed / double(expectedMs_))));
    }
    if (statement)
        shown_ = std::max(shown_, from_ + (to_ - from_) * std::clamp(*statement, 0.0, 100.0) / 100.0);
    return std::pair{step_, int(shown_)};
}

} // namespace kto
