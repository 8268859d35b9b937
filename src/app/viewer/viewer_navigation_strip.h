#pragma once

#include <QWidget>

class QEvent;
class QLabel;
class QSlider;
class QTableView;
class QToolButton;

namespace kto {

struct ColorScheme;
class TableViewerModel;

// The paging of the table viewer's grid. A table of 200 rows or more is seen through a window of rows that
// fits the grid, and this strip beside it (move up, the record slider, move down) moves the window; the
// wheel and the keys move it too. A smaller table is all in the window and scrolls in the grid as usual.
class ViewerNavigationStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 36; // of every row in the grid

    ViewerNavigationStrip(TableViewerModel *model, QTableView *grid, QWidget *parent);

    bool paged() const { return paged_; }
    QSlider *slider() const { return slider_; }
    // Fits the window to the grid's height and the table's rows, and shows the strip when the table is paged.
    void updateWindow();
    // Moves the window so that `row` (absolute, from 0) is its first row where it can.
    void showRowAt(qint64 row);
    void navigateDown();
    void navigateUp();
    // The wheel over a paged grid and the keys in it move the window; true when `event` was taken.
    bool handleGridEvent(QObject *watched, QEvent *event);
    void applyTheme(const ColorScheme &scheme);

private:
    void moveCurrentBy(qint64 rows);
    void placeBubble(int value);

    TableViewerModel *model_;
    QTableView *grid_;
    QToolButton *moveUp_ = nullptr;
    QToolButton *moveDown_ = nullptr;
    QSlider *slider_ = nullptr;
    QLabel *bubble_ = nullptr;
    bool paged_ = false;
    int recordsPerScreen_ = 200;
};

} // namespace kto
