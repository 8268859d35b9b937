#include "importers/import_progress.h"

#include <algorithm>

namespace kto {

void ImportProgress::begin(const QString &step, double from, double to) {
    std::lock_guard lock(mutex_);
    step_ = step;
    from_ = std::max(from, shown_);
    to_ = std::max(to, from_);
    shown_ = from_;
    begun_ = true;
}

std::optional<std::pair<QString, int>> ImportProgress::shown(std::optional<double> statement) {
    std::lock_guard lock(mutex_);
    if (!begun_)
        return std::nullopt;
    if (statement)
        shown_ = std::max(shown_, from_ + (to_ - from_) * std::clamp(*statement, 0.0, 100.0) / 100.0);
    return std::pair{step_, int(shown_)};
}

} // namespace kto
