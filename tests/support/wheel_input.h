#pragma once

#include <QApplication>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>

namespace kto::test {

// Turns the mouse wheel over the middle of `target` by `notches` (negative: towards the user, which
// scrolls down), delivered as the window system delivers it: a widget that leaves it unaccepted hands it
// to its parent. QTest delivers its mouse events the same way.
inline void turnWheel(QWidget *target, int notches, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(target, &wheel);
}

} // namespace kto::test
