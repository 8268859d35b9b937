#pragma once

#include "model/task/task_type.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

namespace kto {

// A Material Design glyph, named as the icon font names it (the font draws it by ligature).
struct MaterialIcon {
    QString name;
    bool mirrored = false; // flipped in right-to-left layouts
};

// One row of the style table.
struct TaskTypeStyle {
    QString name; // display name
    MaterialIcon icon;
    quint32 color = 0; // ARGB
    int maxInputs = 1; // -1: any number
    bool acceptsInput = true;
    bool hasOutput = true;
};

struct TaskTypeStyleRow {
    TaskType type;
    TaskTypeStyle style;
};

class TaskTypeInfo {
public:
    static const TaskTypeStyle &getStyle(TaskType type);
    // Exact, case-sensitive lookup of a display name; anything unknown gives openTable.
    static TaskType getTaskTypeFromString(const QString &name);
    static QString ribbonLabelFor(const QString &name);
    // The style table in its own row order, which is the order of the task palette.
    static const QVector<TaskTypeStyleRow> &styleTable();
    // Whether a task of this type with inputCount input connections takes one more.
    static bool acceptsAnotherInput(TaskType type, int inputCount);
};

} // namespace kto
