#pragma once

#include "model/task/task_type.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QPainter;
class QRectF;

namespace kto {

struct MaterialIcon;

// The icon of a task type, in the type's colour unless another is given; shared by the canvas, the
// ribbon, the sidebar and the dialogs.
class TaskTypeIcon {
public:
    static QColor color(TaskType type);
    static QPixmap pixmap(TaskType type, int size, const QColor &color = {});
    static QIcon icon(TaskType type, const QColor &color = {});
    // The glyph painted into the square (the Benford Analysis curve for that type), as tiles and cards show it.
    static void paint(QPainter &painter, const QRectF &square, const QString &typeName, const MaterialIcon &icon,
                      const QColor &color);
};

} // namespace kto
