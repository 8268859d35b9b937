/*
 * Moves a window of rows over a table too long to scroll in the grid. Buttons, slider, wheel and
 * keys end in showRowAt, which asks the model for a new window start; the model's windowMoved then
 * brings the slider and buttons into line. updateWindow works out the window's size from the
 * grid's height and switches between paged and plain scrolling, so it has to run again when that
 * height or the row count changes. Wheel and key events come in through handleGridEvent, from
 * whoever watches the grid and its viewport.
 */
#include "viewer/viewer_navigation_strip.h"

#include "theme/app_theme.h"
#include "viewer/table_viewer_model.h"
#include "viewer/viewer_header.h"
#include "viewer/viewer_icon_button.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QSlider>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace kto {

namespace {

// placeBubble counts on this width too when it keeps the bubble inside the strip.
constexpr int kStripWidth = 80;

} // namespace

ViewerNavigationStrip::ViewerNavigationStrip(TableViewerModel *model, QTableView *grid, QWidget *parent)
    : QWidget(parent), model_(model), grid_(grid) {
    setObjectName(QStringLiteral("navigationStrip"));
    setFixedWidth(kStripWidth);
    auto *strip = new QVBoxLayout(this);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    moveUp_ = viewerIconButton(this, QStyle::SP_ArrowUp, QStringLiteral("Move up"), "arrow_upward");
    moveUp_->setFixedHeight(30);
    moveUp_->setIconSize(QSize(20, 20));
    // Held down, the button keeps emitting clicked, so the window goes on moving row by row.
    moveUp_->setAutoRepeat(true);
    connect(moveUp_, &QToolButton::clicked, this, &ViewerNavigationStrip::navigateUp);
    strip->addWidget(moveUp_, 0, Qt::AlignHCenter);
    slider_ = new QSlider(Qt::Vertical, this);
    slider_->setObjectName(QStringLiteral("recordSlider"));
    slider_->setInvertedAppearance(true); // the first record at the top
    slider_->setInvertedControls(true);
    slider_->setTracking(false); // the window moves when the thumb is let go
    connect(slider_, &QSlider::sliderMoved, this, &ViewerNavigationStrip::placeBubble);
    connect(slider_, &QSlider::sliderReleased, this, [this] { bubble_->hide(); });
    // Reached by the user's own changes, since the strip blocks the slider's signals when it sets
    // the value itself. A value equal to the window's start asks for nothing.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        if (value != model_->windowStart())
            showRowAt(value);
    });
    strip->addWidget(slider_, 1, Qt::AlignHCenter);
    moveDown_ = viewerIconButton(this, QStyle::SP_ArrowDown, QStringLiteral("Move down"), "arrow_downward");
    moveDown_->setFixedHeight(30);
    moveDown_->setIconSize(QSize(20, 20));
    moveDown_->setAutoRepeat(true);
    connect(moveDown_, &QToolButton::clicked, this, &ViewerNavigationStrip::navigateDown);
    strip->addWidget(moveDown_, 0, Qt::AlignHCenter);
    bubble_ = new QLabel(this);
    bubble_->setObjectName(QStringLiteral("recordBubble"));
    bubble_->setContentsMargins(6, 2, 6, 2);
    QFont bubbleFont = font();
    bubbleFont.setPixelSize(12);
    bubbleFont.setBold(true);
    bubble_->setFont(bubbleFont);
    bubble_->hide();
    // Matches paged_, which starts false: updateWindow changes the visibility only when paged_
    // flips.
    hide();
    // Setting 0 here fires the signal once more, and the test for 0 ends it there.
    connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (paged_ && value != 0) // the window is the view: the grid itself never scrolls it
            grid_->verticalScrollBar()->setValue(0);
    });
    connect(model_, &TableViewerModel::windowMoved, this, [this] {
        // Without the blocker the new value would come back through valueChanged as a request to
        // move the window. Starts beyond INT_MAX are capped because a QSlider holds an int.
        const QSignalBlocker guard(slider_);
        slider_->setValue(int(std::min<qint64>(model_->windowStart(), INT_MAX)));
        moveUp_->setEnabled(model_->windowStart() >= 1);
        moveDown_->setEnabled(model_->windowStart() + model_->windowSize() < model_->absoluteRows());
    });
}

void ViewerNavigationStrip::applyTheme(const ColorScheme &s) {
    setStyleSheetIfChanged(bubble_, QStringLiteral("background: %1; color: %2; border-radius: 4px;")
                                        .arg(cssColor(s.primary), cssColor(s.onPrimary)));
    // Inverted appearance: the part above the thumb is the part already passed.
    setStyleSheetIfChanged(slider_,
                           QStringLiteral("QSlider::groove:vertical { width: 4px; background: %1; border-radius: 2px; }"
                                          "QSlider::sub-page:vertical { background: %1; border-radius: 2px; }"
                                          "QSlider::add-page:vertical { background: %2; border-radius: 2px; }"
                                          "QSlider::handle:vertical { background: %2; height: 20px; width: 20px;"
                                          " margin: 0 -8px; border-radius: 10px; }")
                               .arg(cssColor(s.outlineVariant), cssColor(s.primary)));
}

// The rows that fit are what is left of the grid below its header, inside its frame and above a
// visible horizontal scroll bar. A grid 600 high with a frame of 1 and no scroll bar leaves 600 -
// 56 - 2 = 542, and 542 / 36 gives 15 records.
void ViewerNavigationStrip::updateWindow() {
    const qint64 rows = model_->absoluteRows();
    const int available = grid_->height() - ViewerHeader::kHeight - 2 * grid_->frameWidth() -
                          (grid_->horizontalScrollBar()->isVisible() ? grid_->horizontalScrollBar()->height() : 0);
    // A grid without a height has not been laid out, so the last count stays. Otherwise the count
    // is held between 3 and 200, and a grid too low for even its header gets 3.
    if (grid_->height() > 0)
        recordsPerScreen_ = available <= 0 ? 3 : std::clamp(available / kRowHeight, 3, 200);
    const bool paged = rows >= TableViewerModel::kPageSize;
    if (paged != paged_) {
        paged_ = paged;
        grid_->setVerticalScrollBarPolicy(paged ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        setVisible(paged);
    }
    // The window is set before the slider's range, because the largest start below is worked out
    // from the size the model reports back.
    model_->setWindow(model_->windowStart(), paged ? recordsPerScreen_ : TableViewerModel::kPageSize);
    const qint64 largestStart = std::max<qint64>(0, rows - model_->windowSize());
    {
        // Changing the range can clip the value and emit valueChanged, which would move the
        // window. The range goes first because the slider also clips a new value to it. With 1000
        // rows and a window of 15 the range is 0 to 985.
        const QSignalBlocker guard(slider_);
        slider_->setRange(0, int(std::min<qint64>(largestStart, INT_MAX)));
        slider_->setPageStep(std::max(1, model_->windowSize()));
        slider_->setSingleStep(1);
        slider_->setValue(int(std::min<qint64>(model_->windowStart(), INT_MAX)));
    }
    moveUp_->setEnabled(model_->windowStart() >= 1);
    moveDown_->setEnabled(model_->windowStart() + model_->windowSize() < rows);
}

// A request made while the model is loading is dropped, not queued, so callers must not assume
// that the window has moved.
void ViewerNavigationStrip::showRowAt(qint64 row) {
    if (model_->loading())
        return;
    // The start is read again after the call, as the model may settle on another row than the one
    // asked for; the selection is cleared only if the window really moved.
    const qint64 before = model_->windowStart();
    model_->setWindow(row, model_->windowSize());
    if (model_->windowStart() != before)
        grid_->selectionModel()->clearSelection(); // the selection names a place on the screen
}

void ViewerNavigationStrip::navigateDown() {
    if (model_->windowStart() + model_->windowSize() < model_->absoluteRows())
        showRowAt(model_->windowStart() + 1);
}

void ViewerNavigationStrip::navigateUp() {
    if (model_->windowStart() > 0)
        showRowAt(model_->windowStart() - 1);
}

// The keyboard moves the current cell; past the window's edge the window follows.
void ViewerNavigationStrip::moveCurrentBy(qint64 rows) {
    const QModelIndex current = grid_->currentIndex();
    // The column is noted before the window moves, so that the cell set at the end stays in it;
    // with no current cell it is the first.
    const int column = current.isValid() ? current.column() : 0;
    const qint64 total = model_->absoluteRows();
    if (total <= 0 || model_->columnCount() == 0)
        return;
    const qint64 from = current.isValid() ? model_->absoluteRow(current.row()) : model_->windowStart();
    // Clamping lets callers overshoot: Ctrl+End passes the whole row count and lands on the last
    // row. Below, the window moves just far enough to hold the target. With start 100 and size 15,
    // target 115 asks for start 101 and becomes window row 14.
    const qint64 target = std::clamp<qint64>(from + rows, 0, total - 1);
    const qint64 start = model_->windowStart();
    if (target < start)
        showRowAt(target);
    else if (target >= start + model_->windowSize())
        showRowAt(target - model_->windowSize() + 1);
    // Worked out from the start as it is now. If showRowAt dropped the move, the row lies outside
    // the window and the current cell stays where it was.
    const int windowRow = int(target - model_->windowStart());
    if (windowRow >= 0 && windowRow < model_->rowCount())
        grid_->setCurrentIndex(model_->index(windowRow, column));
}

void ViewerNavigationStrip::placeBubble(int value) {
    // At least 1, so that a range of 0 to 0 does not divide by zero.
    const int largest = std::max(1, slider_->maximum());
    // The slider counts from 0 and the bubble from 1; the sum is made in 64 bits so that INT_MAX
    // does not overflow.
    bubble_->setText(QString::number(qint64(value) + 1));
    bubble_->adjustSize();
    const double v = 1.0 - double(value) / largest;
    // The bubble travels from 30, the height of the upper button, downwards. In a strip 490 high,
    // half the range gives 0.5 * 400 + 30 = 230.
    const int top = int((1.0 - v) * std::max(0, height() - 90)) + 30;
    // A bubble 40 wide sits at 25, one 70 wide moves left to 10, and one wider than the strip
    // starts at 0.
    bubble_->move(std::max(0, std::min(25, kStripWidth - bubble_->width())), top);
    bubble_->show();
    bubble_->raise();
}

bool ViewerNavigationStrip::handleGridEvent(QObject *watched, QEvent *event) {
    if (paged_ && watched == grid_->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->angleDelta();
        // Mostly sideways turns are left to the grid, which still scrolls its columns.
        if (std::abs(delta.y()) >= std::abs(delta.x()) && delta.y() != 0) {
            // Turns smaller than 120 count as one notch. A delta of -240 with 3 lines per notch
            // moves the window 6 rows down.
            const int notches = std::max(1, std::abs(delta.y()) / 120);
            const qint64 step = qint64(notches) * std::max(1, QApplication::wheelScrollLines());
            showRowAt(model_->windowStart() + (delta.y() < 0 ? step : -step));
            return true;
        }
    }
    if (paged_ && watched == grid_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool control = key->modifiers() & Qt::ControlModifier;
        // One row less than the window: from the last row, Page Down makes that row the first of
        // the new window. A window of one row still moves by 1.
        const qint64 page = std::max(1, model_->windowSize() - 1);
        switch (key->key()) {
        case Qt::Key_Down: moveCurrentBy(1); return true;
        case Qt::Key_Up: moveCurrentBy(-1); return true;
        case Qt::Key_PageDown: moveCurrentBy(page); return true;
        case Qt::Key_PageUp: moveCurrentBy(-page); return true;
        // Home and End without Ctrl fall through to the grid's own handling.
        case Qt::Key_Home:
            if (control) {
                moveCurrentBy(-model_->absoluteRows());
                return true;
            }
            break;
        case Qt::Key_End:
            if (control) {
                moveCurrentBy(model_->absoluteRows());
                return true;
            }
            break;
        default: break;
        }
    }
    return false;
}

} // namespace kto
