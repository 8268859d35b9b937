#pragma once

// Record counts after a complete ACL run: records out from each task's data file (its size over the
// record length of the output table's layout), records in from the inputs' records out by task type.
// Pure work on copies of the tasks, so it runs on a worker thread while the window stays responsive.

#include "model/task/acl_field.h"
#include "model/task/raruzaziz_task.h"

#include <QList>
#include <functional>
#include <optional>

namespace kto {

class TaskRecordCountCalculator {
public:
    // The layout of the task's output table.
    using FieldsReader = std::function<QList<AclField>(const QString &projectPath, const RaruzazizTask &task)>;
    // The data file of a task, or empty when it has none.
    using DataFileFinder = std::function<QString(const RaruzazizTask &task)>;

    // The largest end byte of the layout's fields (0 without fields).
    static qint64 calculateRecordLength(const QList<AclField> &fields);
    // Records out of one task, then its records in; a step whose condition fails leaves the counts of
    // that task as they were, with a log line naming it.
    static void calculateTaskRecordCount(const QString &aclProjectPath, const FieldsReader &fields,
                                         const DataFileFinder &dataFile, QList<RaruzazizTask> &tasks,
                                         RaruzazizTask &task);
    // Every task of `runOrder` (ids) in turn, so each input's count is set before a later task reads it.
    static void calculateAll(const QString &aclProjectPath, const FieldsReader &fields, const DataFileFinder &dataFile,
                             QList<RaruzazizTask> &tasks, const QStringList &runOrder);
};

class InputRecordCountCalculator {
public:
    // Throws std::runtime_error ("Input task not found", "Input task 1 not found", ...) when an input is missing.
    static void calculateInputRecordCounts(const QList<RaruzazizTask> &tasks, RaruzazizTask &task);
};

} // namespace kto
