/*
 * A list box whose row height follows from its own height. fitRows computes one height and the
 * delegate reports it for each row, so rows are laid out by the box and not by their text; event
 * runs fitRows again when size, font or style changes.
 */
#include "widgets/whole_row_list.h"

#include <QEvent>
#include <QStyledItemDelegate>
#include <algorithm>

namespace kto {

namespace {

// Above and below a row's text.
constexpr int kRowPadding = 4;

class WholeRowDelegate : public QStyledItemDelegate {
public:
    explicit WholeRowDelegate(WholeRowList *list) : QStyledItemDelegate(list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), list_->rowHeight()};
    }

private:
    WholeRowList *list_;
};

} // namespace

WholeRowList::WholeRowList(int boxHeight, QWidget *parent) : QListWidget(parent) {
    setFixedHeight(boxHeight);
    // A horizontal bar would take its height from the rows; a long name ends in an ellipsis instead.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setItemDelegate(new WholeRowDelegate(this));
    fitRows();
}

bool WholeRowList::event(QEvent *event) {
    const bool handled = QListWidget::event(event);
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::Resize: fitRows(); break;
    default: break;
    }
    return handled;
}

// With 110 px inside and a 17 px line, a row needs 25, so 4 rows fit; each gets 27, and the 2 px
// left become the bottom margin. At least one row is kept, however low the box.
void WholeRowList::fitRows() {
    const int inside = height() - 2 * frameWidth();
    const int line = std::max(fontMetrics().height(), style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this));
    const int rows = std::max(1, inside / (line + 2 * kRowPadding));
    const int rowHeight = std::max(1, inside / rows);
    setViewportMargins(0, 0, 0, std::max(0, inside - rows * rowHeight));
    if (rowHeight != rowHeight_) {
        rowHeight_ = rowHeight;
        scheduleDelayedItemsLayout();
    }
}

} // namespace kto
