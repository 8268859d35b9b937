#pragma once

#include <QStyledItemDelegate>

namespace kto {

// Cells with 12 pixels of space on either side, cut with an ellipsis; the selection still fills the cell.
class PaddedCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace kto
