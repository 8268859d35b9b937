#pragma once

// Drags a row of a list as a user does: press near the row's left edge (where the drag handle stands),
// move in steps and release over the gap the row should go to.

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>

namespace kto::test {

// A left-button event at a point of the widget; what the widget does not take goes on to its parents.
inline void sendMouse(QWidget *target, QEvent::Type type, const QPoint &at) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The point of the viewport a drop into the gap before `gap` (the row count: after the last row) is made at.
inline QPoint listGapPoint(QListWidget *list, int gap) {
    if (gap < list->count()) {
        const QRect rect = list->visualItemRect(list->item(gap));
        return {rect.left() + 12, rect.top() + 2};
    }
    const QRect last = list->visualItemRect(list->item(list->count() - 1));
    return {last.left() + 12, last.bottom() - 2};
}

// The events go, as the window system sends them, to the widget under the press (a label of the row's
// widget, say), which hands on what it does not use.
inline void dragListRow(QListWidget *list, int from, int gap) {
    QWidget *viewport = list->viewport();
    const QRect rect = list->visualItemRect(list->item(from));
    const QPoint start(rect.left() + 12, rect.center().y());
    const QPoint end = listGapPoint(list, gap);
    QWidget *grabber = viewport->childAt(start);
    if (!grabber)
        grabber = viewport;
    auto at = [&](const QPoint &p) { return grabber->mapFrom(viewport, p); };
    sendMouse(grabber, QEvent::MouseButtonPress, at(start));
    constexpr int kSteps = 6;
    for (int step = 1; step <= kSteps; ++step)
        sendMouse(grabber, QEvent::MouseMove, at(start + (end - start) * step / kSteps));
    sendMouse(grabber, QEvent::MouseButtonRelease, at(end));
    // The move is made after the release, and the owners redraw after the move.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

} // namespace kto::test
