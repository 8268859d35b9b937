/*
 * Takes items off the front of a layout until none is left; a nested layout is emptied by
 * recursion before its item is deleted.
 */
#include "widgets/rebuilt_layout.h"

#include <QLayout>
#include <QWidget>

namespace kto {

void clearRebuiltLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clearRebuiltLayout(inner);
        }
        delete item;
    }
}

} // namespace kto
