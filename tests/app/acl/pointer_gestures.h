#pragma once

#include "../shell/modal_helper.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

namespace kto::testing {

// A left click at `at` in `widget`, press and release.
inline void clickAt(QWidget *widget, QPointF at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, {}, {});
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// Opens `menu` and clicks its entry `label`, as the pointer does.
inline void clickMenuEntry(QMenu *menu, const QString &label) {
    ASSERT_NE(menu, nullptr);
    menu->popup(QPoint(40, 40));
    ASSERT_TRUE(test::waitFor([&] { return menu->isVisible(); }));
    QAction *entry = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == label)
            entry = action;
    ASSERT_NE(entry, nullptr) << label.toStdString();
    clickAt(menu, menu->actionGeometry(entry).center());
}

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

// Right-clicks the sidebar's entry `name` under `page` and clicks `label` in the menu it opens.
inline bool sidebarEntryMenu(QWidget *page, const QString &name, const QString &label) {
    QWidget *target = nullptr;
    for (QWidget *item : page->findChildren<QWidget *>("sidebarItem"))
        if (item->property("itemName").toString() == name)
            target = item;
    if (!target)
        return false;
    bool picked = false;
    QTimer picker;
    QObject::connect(&picker, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || picked)
            return;
        for (QAction *action : menu->actions())
            if (action->text() == label) {
                picked = true;
                clickAt(menu, menu->actionGeometry(action).center());
                return;
            }
    });
    picker.start(10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), target->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(target, &event);
    return test::waitFor([&] { return picked; });
}

} // namespace kto::testing
