/*
 * Compares two results member by member; an absent filter or table name differs from an empty one.
 */
#include "editors/task_editor_model.h"

namespace kto {

bool sameTaskEditValues(const TaskEditResult &a, const TaskEditResult &b) {
    return a.title == b.title && a.configuration == b.configuration && a.filter == b.filter &&
           a.outputTableName == b.outputTableName && a.fields == b.fields;
}

} // namespace kto
