/*
 * Paints a table cell in two steps: the style draws the item without its text, background and
 * selection included, and the elided text then goes on top inside the padding.
 */
#include "viewer/padded_cell_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace kto {

void PaddedCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // Left in place, the text would also be drawn by the style, unpadded.
    opt.text.clear();
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    const QRect area = option.rect.adjusted(12, 0, -12, 0);
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(QPalette::Text));
    painter->drawText(area, int(opt.displayAlignment), opt.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
    painter->restore();
}

} // namespace kto
