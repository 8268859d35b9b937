#include "canvas/task_type_icon.h"

#include "model/task/task_type_info.h"
#include "widgets/material_icons.h"

namespace kto {

QColor TaskTypeIcon::color(TaskType type) { return QColor::fromRgba(TaskTypeInfo::getStyle(type).color); }

QPixmap TaskTypeIcon::pixmap(TaskType type, int size, const QColor &color) {
    const TaskTypeStyle &style = TaskTypeInfo::getStyle(type);
    return MaterialIcons::pixmap(style.icon.name, size, color.isValid() ? color : TaskTypeIcon::color(type),
                                 style.icon.mirrored);
}

QIcon TaskTypeIcon::icon(TaskType type, const QColor &color) {
    const TaskTypeStyle &style = TaskTypeInfo::getStyle(type);
    return MaterialIcons::icon(style.icon.name, color.isValid() ? color : TaskTypeIcon::color(type),
                               style.icon.mirrored);
}

} // namespace kto
