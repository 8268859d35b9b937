/*
 * Draws a checkable table cell as a glyph and turns a click or a key press on it into a new check
 * state. The state lives in the model under Qt::CheckStateRole: paint reads it from there and
 * editorEvent writes it back through setData, so the delegate keeps none itself.
 */
#include "runner/command_log_tick_delegate.h"

#include "theme/theme_helper.h"
#include "widgets/material_icons.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace kto {

QString CommandLogTickDelegate::glyph(Qt::CheckState state) {
    switch (state) {
    case Qt::Checked: return QStringLiteral("check_box");
    case Qt::PartiallyChecked: return QStringLiteral("indeterminate_check_box");
    case Qt::Unchecked: break;
    }
    return QStringLiteral("check_box_outline_blank");
}

QColor CommandLogTickDelegate::color(Qt::CheckState state, bool enabled) {
    if (!enabled)
        return ThemeHelper::getDisabledTextColor();
    return state == Qt::Unchecked ? ThemeHelper::getSecondaryTextColor() : ThemeHelper::getPrimaryColor();
}

QRect CommandLogTickDelegate::boxRect(const QRect &cell) {
    // Centred across the cell, 4 below its top: a cell 40 wide puts the box 10 from its left edge.
    return QRect(cell.left() + (cell.width() - 20) / 2, cell.top() + 4, 20, 20);
}

void CommandLogTickDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const {
    QStyleOptionViewItem plain = option;
    // Brings in the index's background brush, without which the panel below would miss the tint of
    // a ticked row.
    initStyleOption(&plain, index);
    const QWidget *view = option.widget;
    QStyle *style = view ? view->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &plain, painter, view); // the row's tint only
    const auto state = Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
    const bool enabled = index.flags().testFlag(Qt::ItemIsEnabled);
    painter->drawPixmap(boxRect(option.rect), MaterialIcons::pixmap(glyph(state), 20, color(state, enabled)));
}

bool CommandLogTickDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                         const QModelIndex &index) {
    if (!index.flags().testFlag(Qt::ItemIsEnabled) || !index.flags().testFlag(Qt::ItemIsUserCheckable))
        return false;
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
            return false;
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
    } else {
        // Press and double click are taken without a toggle, which waits for the release.
        return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    }
    const auto state = Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
    // A partly checked box becomes checked; only a checked one is cleared. The caller gets the
    // model's own answer.
    return model->setData(index, state == Qt::Checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

} // namespace kto
