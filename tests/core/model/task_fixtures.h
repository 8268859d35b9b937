/*
 * Builds ready-made tasks and fields for the model tests, with a task's icon and colour taken from
 * the style its type name leads to.
 */
#pragma once

#include "model/task/raruzaziz_task.h"

namespace kto::test {

inline RaruzazizTask makeTask(const QString &id, const QString &type, QPointF position = {},
                              const QString &inputData = {}) {
    // An unknown type name gets the openTable style, while the task itself keeps the text it was
    // given.
    const TaskTypeStyle &style = TaskTypeInfo::getStyle(TaskTypeInfo::getTaskTypeFromString(type));
    return RaruzazizTask({.id = id,
                          .type = type,
                          .name = QStringLiteral("Task ") + id,
                          .icon = style.icon,
                          .color = style.color,
                          .position = position,
                          .inputData = inputData});
}

inline AclField field(const QString &name, const QString &type = QStringLiteral("Character")) {
    return AclField(name, type, 1, 10);
}

} // namespace kto::test
