#pragma once

#include "model/task/task_status.h"

#include <QtGlobal>

class QPainter;
class QRectF;

namespace kto {

// The border that shows a task's run status on its tile card: green once completed, a red that pulses
// while failed, green and blue segments that run round the card while in progress.
class StatusBorderPainter {
public:
    // Paints the border round the card at the given phase of its animation (nothing while not processed).
    static void paint(QPainter &painter, const QRectF &card, TaskStatus status, qint64 animationMs);
};

} // namespace kto
