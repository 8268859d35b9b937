#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace kto::testing {

// Double-clicks the sidebar's entry `name` under `page`, as the user opens a flow, a script or a table.
inline bool doubleClickSidebarEntry(QWidget *page, const QString &name) {
    for (QWidget *item : page->findChildren<QWidget *>("sidebarItem"))
        if (item->property("itemName").toString() == name) {
            QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(10, 10), item->mapToGlobal(QPointF(10, 10)),
                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(item, &doubleClick);
            return true;
        }
    return false;
}

} // namespace kto::testing
