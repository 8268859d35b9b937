#pragma once

#include <QColor>
#include <QString>
#include <QStyledItemDelegate>

namespace kto {

// The tick box of a log row drawn as the theme's glyph at the top of the cell, where the row's texts
// start; the style's own box has too little contrast on the dark themes. A click or the space bar
// toggles it.
class CommandLogTickDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The glyph and colour of a box in `state`, shared with the header's select-all box.
    static QString glyph(Qt::CheckState state);
    static QColor color(Qt::CheckState state, bool enabled);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    static QRect boxRect(const QRect &cell);
};

} // namespace kto
