#pragma once

#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

namespace kto {

class CommandLogWindow;

// The column beside a windowed log's table: "Older entries" and "Newer entries" move the window by one
// entry, and the vertical slider between them (the top is the oldest window) moves it to where it is
// released, a bubble showing the first entry's number while it is dragged.
class CommandLogNavigation : public QWidget {
    Q_OBJECT
public:
    // `window` is the viewer's, which outlives this column.
    explicit CommandLogNavigation(CommandLogWindow &window, QWidget *parent = nullptr);

    // The slider and the buttons follow the window that is shown.
    void showWindow();

signals:
    void olderRequested();
    void newerRequested();
    // The slider was let go at `value`, 1 the oldest window and 0 the newest.
    void sliderReleasedAt(double value);

private:
    static constexpr int kSliderSteps = 1000;

    CommandLogWindow &window_;
    QToolButton *older_;
    QToolButton *newer_;
    QSlider *slider_;
    QLabel *sliderBubble_;
};

} // namespace kto
