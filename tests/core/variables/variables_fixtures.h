/*
 * Lets tests compare variable lists by qualified name and build tasks with a name of their own, on
 * top of the propagation fixtures.
 */
#pragma once

#include "../propagation/propagation_fixtures.h"
#include "model/task/task_scalar_variable.h"

namespace kto::test {

// Order and duplicates are kept, so a comparison checks both.
inline QStringList qualifiedNames(const QList<TaskScalarVariable> &list) {
    QStringList names;
    for (const TaskScalarVariable &v : list)
        names.append(v.qualifiedName);
    return names;
}

// A task whose name is its key.
inline RaruzazizTask namedTask(const QString &id, const QString &type, const QString &name,
                               const QString &inputData = {}) {
    RaruzazizTask task = makeTask(id, type, {}, inputData);
    task.name = name;
    return task;
}

} // namespace kto::test
