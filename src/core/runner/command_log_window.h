#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace kto {

// Which part of the command log the pane shows. A log of up to 200 entries is shown whole; a longer one
// one window at a time, sized to the pane's height, oldest first within the window. Entries are
// addressed by their 0-based index in the log's time order.
class CommandLogWindow {
public:
    static constexpr int kWholeLogLimit = 200;
    static constexpr int kHeaderHeight = 48;
    static constexpr int kRowHeight = 56;
    static constexpr int kMinRecords = 5;
    static constexpr int kMaxRecords = 150;

    // A fresh count: windowed beyond the limit, at the newest window.
    void reset(qint64 totalCount);

    qint64 totalCount() const { return total_; }
    bool windowed() const { return windowed_; }
    qint64 windowStart() const { return start_; }
    int recordsPerScreen() const { return records_; }
    double sliderValue() const { return slider_; }

    // Rows to fetch for the current window: the window size when windowed, else the whole log.
    int windowSize() const;
    // The start of the newest full window.
    qint64 lastStart() const;
    qint64 clampStart(qint64 start) const;
    // One past the last shown index, for `loadedCount` rows at the window's start.
    qint64 visibleEnd(int loadedCount) const;
    // "Showing 193–201 of 201" while windowed, else "201 entries".
    QString countText(int loadedCount) const;

    bool canGoOlder() const { return windowed_ && start_ >= 1; }
    bool canGoNewer() const { return windowed_ && start_ < lastStart(); }

    // The window size for a table area of height h; none when h gives no usable room or the size is
    // unchanged. Stores the new size; the caller refetches at `startForSlider(sliderValue())`.
    std::optional<int> takeHeight(double h);
    // The start a slider position points at: 1 is the oldest window, 0 the newest.
    qint64 startForSlider(double value) const;
    // The slider position after a move to `start` by the arrow buttons.
    double sliderForStart(qint64 start, bool towardsOlder) const;
    // The 1-based number of the first entry of the window the slider points at.
    qint64 sliderEntryNumber(double value) const;

    // A fetched window has landed at `start`.
    void setWindowStart(qint64 start) { start_ = clampStart(start); }
    void setSliderValue(double value) { slider_ = qBound(0.0, value, 1.0); }

private:
    qint64 total_ = 0;
    bool windowed_ = false;
    qint64 start_ = 0;
    int records_ = 50;
    double slider_ = 0.0;
};

} // namespace kto
