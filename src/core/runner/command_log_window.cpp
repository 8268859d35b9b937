#include "runner/command_log_window.h"

#include <cmath>

namespace kto {

void CommandLogWindow::reset(qint64 totalCount) {
    total_ = qMax<qint64>(totalCount, 0);
    windowed_ = total_ > kWholeLogLimit;
    slider_ = 0.0;
    start_ = windowed_ ? lastStart() : 0;
}

int CommandLogWindow::windowSize() const {
    if (!windowed_)
        return static_cast<int>(qMin<qint64>(total_, kWholeLogLimit));
    return static_cast<int>(qBound<qint64>(qint64(1), qint64(records_), qMax<qint64>(total_, 1)));
}

qint64 CommandLogWindow::lastStart() const { return qBound<qint64>(0, total_ - windowSize(), total_); }

qint64 CommandLogWindow::clampStart(qint64 start) const { return qBound<qint64>(0, start, lastStart()); }

qint64 CommandLogWindow::visibleEnd(int loadedCount) const { return qBound<qint64>(0, start_ + loadedCount, total_); }

QString CommandLogWindow::countText(int loadedCount) const {
    if (!windowed_)
        return QString::number(total_) + QStringLiteral(" entries");
    return QStringLiteral("Showing ") + QString::number(start_ + 1) + QChar(0x2013) +
           QString::number(visibleEnd(loadedCount)) + QStringLiteral(" of ") + QString::number(total_);
}

std::optional<int> CommandLogWindow::takeHeight(double h) {
    if (!std::isfinite(h) || h <= 0)
        return std::nullopt;
    const double rest = h - kHeaderHeight;
    if (rest <= 0)
        return std::nullopt;
    const int n = qBound(kMinRecords, static_cast<int>(std::floor(rest / kRowHeight)), kMaxRecords);
    if (n == records_)
        return std::nullopt;
    records_ = n;
    return n;
}

qint64 CommandLogWindow::startForSlider(double value) const {
    return clampStart(std::llround((1.0 - qBound(0.0, value, 1.0)) * static_cast<double>(lastStart())));
}

double CommandLogWindow::sliderForStart(qint64 start, bool towardsOlder) const {
    const qint64 last = lastStart();
    if (last < 1)
        return towardsOlder ? 1.0 : 0.0;
    return qBound(0.0, 1.0 - static_cast<double>(start) / static_cast<double>(last), 1.0);
}

qint64 CommandLogWindow::sliderEntryNumber(double value) const {
    return std::llround((1.0 - qBound(0.0, value, 1.0)) * static_cast<double>(lastStart())) + 1;
}

} // namespace kto
