/*
 * Watches the mouse events of the list's viewport and turns a press, a move and a release into one
 * row move on the list's model. A press on a draggable row only records it; the drag begins once
 * the pointer has gone far enough, and from then on moves and the final release are kept from the
 * list. Each move scrolls near the edges and shows the drop line at the gap that gapAt() finds,
 * and the release uses the same gapAt(). cancel() returns everything to idle and runs before each
 * new press and each drop.
 */
#include "widgets/list_row_reorder.h"

#include "theme/theme_helper.h"

#include <QApplication>
#include <QFrame>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>

namespace kto {

namespace {

constexpr int kIndicatorHeight = 2;
constexpr int kScrollMargin = 16;

} // namespace

ListRowReorder *ListRowReorder::install(QListWidget *list) { return new ListRowReorder(list); }

ListRowReorder::ListRowReorder(QListWidget *list)
    : QObject(list), list_(list), viewport_(list->viewport()), indicator_(new QFrame(viewport_)) {
    setObjectName(QStringLiteral("listRowReorder"));
    // Qt starts its own drag only from a selected row; these lists have none, and two drags must not race.
    list->setDragDropMode(QAbstractItemView::NoDragDrop);
    indicator_->setObjectName(QStringLiteral("listRowDropIndicator"));
    indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    indicator_->setStyleSheet(QStringLiteral("background: %1;").arg(ThemeHelper::getPrimaryColor().name()));
    indicator_->hide();
    viewport_->installEventFilter(this);
}

// The pointer is compared with each row's middle: above it means the gap before that row,
// otherwise the search goes on. With unscrolled 40 px rows, y = 18 gives gap 0 and y = 19 gives
// gap 1; below the last middle, or in an empty list, the result is the row count.
int ListRowReorder::gapAt(const QPoint &viewportPos) const {
    for (int row = 0; row < list_->count(); ++row) {
        const QRect rect = list_->visualItemRect(list_->item(row));
        if (viewportPos.y() < rect.center().y())
            return row;
    }
    return list_->count();
}

bool ListRowReorder::eventFilter(QObject *watched, QEvent *event) {
    // Compared by the pointer kept: while the list is destroyed its viewport still gets events, and the
    // list may no longer be asked for it.
    if (watched != viewport_)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        cancel();
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QPoint pos = mouse->position().toPoint();
        QListWidgetItem *item = list_->itemAt(pos);
        if (item && item->flags().testFlag(Qt::ItemIsDragEnabled)) {
            pressedRow_ = list_->row(item);
            pressPos_ = pos;
        }
        // The list still gets the press, so an ordinary click works as long as no drag follows.
        return false;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (pressedRow_ < 0 || !mouse->buttons().testFlag(Qt::LeftButton))
            return false;
        const QPoint pos = mouse->position().toPoint();
        if (!dragging_) {
            if ((pos - pressPos_).manhattanLength() < QApplication::startDragDistance())
                return false;
            startDrag();
        }
        // Scrolling comes first, so the gap is worked out from where the rows stand afterwards.
        autoScroll(pos);
        showIndicator(gapAt(pos));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!dragging_ || mouse->button() != Qt::LeftButton) {
            pressedRow_ = -1;
            return false;
        }
        finish(mouse->position().toPoint());
        // The release ends the drag; the list must not take it for a click on a row.
        return true;
    }
    case QEvent::Hide: cancel(); return false;
    default: return false;
    }
}

void ListRowReorder::startDrag() {
    dragging_ = true;
    viewport_->setCursor(Qt::ClosedHandCursor);
}

void ListRowReorder::showIndicator(int gap) {
    int y = 0;
    if (list_->count() > 0) {
        y = gap < list_->count() ? list_->visualItemRect(list_->item(gap)).top()
                                 : list_->visualItemRect(list_->item(list_->count() - 1)).bottom() + 1;
    }
    // The line straddles the boundary but stays inside the viewport: gap 0 at y = 0 would start at
    // -1 and is drawn at 0. The inner max keeps the upper bound from falling below the lower one,
    // which std::clamp requires.
    y = std::clamp(y - kIndicatorHeight / 2, 0, std::max(0, viewport_->height() - kIndicatorHeight));
    indicator_->setGeometry(0, y, viewport_->width(), kIndicatorHeight);
    indicator_->show();
    indicator_->raise();
}

void ListRowReorder::autoScroll(const QPoint &viewportPos) {
    QScrollBar *bar = list_->verticalScrollBar();
    const int step = std::max(1, bar->singleStep());
    if (viewportPos.y() < kScrollMargin)
        bar->setValue(bar->value() - step);
    else if (viewportPos.y() > viewport_->height() - kScrollMargin)
        bar->setValue(bar->value() + step);
}

void ListRowReorder::finish(const QPoint &viewportPos) {
    // Read before cancel(), which resets pressedRow_ to -1.
    const int from = pressedRow_;
    const int gap = gapAt(viewportPos);
    cancel();
    // The gaps on both sides of the dragged row leave it where it is: for row 2 these are 2 and 3.
    // Dropping row 1 at gap 4 does move it, and it ends as row 3.
    if (from < 0 || gap == from || gap == from + 1)
        return;
    // After the release is handled: the owner may redraw the list, or the whole editor, on the move.
    QMetaObject::invokeMethod(
        list_,
        [list = QPointer<QListWidget>(list_), from, gap] {
            // The list may have been destroyed or have lost rows before the queued call runs, so
            // both are checked again.
            if (list && from < list->count() && gap <= list->count())
                list->model()->moveRow(QModelIndex(), from, QModelIndex(), gap);
        },
        Qt::QueuedConnection);
}

void ListRowReorder::cancel() {
    if (dragging_)
        viewport_->unsetCursor();
    dragging_ = false;
    pressedRow_ = -1;
    indicator_->hide();
}

} // namespace kto
