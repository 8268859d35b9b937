/*
 * Derives record counts from the sizes of the data files a run has left. calculateAll follows the
 * run order and, for each id it finds, sets the task's records out from its file and then its
 * records in from the records out of its inputs, which are read from the same task list. Inputs
 * must therefore come before the tasks they feed in the run order. A failed condition or a
 * standard exception is logged and ends the work on that task alone.
 */
#include "canvas/task_record_count_calculator.h"

#include "platform/console.h"

#include <QFileInfo>
#include <stdexcept>

namespace kto {

namespace {

// The reference points into `tasks`, so it holds only while that list is unchanged. `missing`
// becomes the exception's text, which calculateTaskRecordCount puts in its log line.
const RaruzazizTask &inputTask(const QList<RaruzazizTask> &tasks, const QString &id, const char *missing) {
    for (const RaruzazizTask &task : tasks)
        if (task.id == id)
            return task;
    throw std::runtime_error(missing);
}

} // namespace

// Start positions count from 1, so a field ends at start + length - 1: fields at 1 with length 10
// and at 21 with length 5 end at 10 and 25, giving 25. Taking the largest end instead of a sum
// covers gaps, overlaps and any field order.
qint64 TaskRecordCountCalculator::calculateRecordLength(const QList<AclField> &fields) {
    qint64 length = 0;
    for (const AclField &field : fields)
        length = std::max(length, field.startPosition() + field.length() - 1);
    return length;
}

// `task` should be an element of `tasks`, as calculateAll passes it, or later tasks won't find its
// new count in the list.
void TaskRecordCountCalculator::calculateTaskRecordCount(const QString &aclProjectPath, const FieldsReader &fields,
                                                         const DataFileFinder &dataFile, QList<RaruzazizTask> &tasks,
                                                         RaruzazizTask &task) {
    try {
        const QString path = dataFile(task);
        if (path.isEmpty() || !QFileInfo::exists(path))
            return printLine(QStringLiteral("Record count: no data file for ") + task.name);
        if (aclProjectPath.trimmed().isEmpty())
            return printLine(QStringLiteral("Record count: no ACL project for ") + task.name);
        const QList<AclField> layout = fields(aclProjectPath, task);
        if (layout.isEmpty())
            return printLine(QStringLiteral("Record count: no layout fields for ") + task.name);
        const QFileInfo file(path);
        // The file may have gone while the layout was read. Its size would then be 0 and pass for
        // a true count of no records.
        if (!file.exists())
            return printLine(QStringLiteral("Record count: the data file of ") + task.name +
                             QStringLiteral(" vanished"));
        const qint64 recordLength = calculateRecordLength(layout);
        // Guards the division below against a zero length.
        if (recordLength <= 0)
            return printLine(QStringLiteral("Record count error: record length 0 for ") + task.name);
        // Whole records only: 1030 bytes at 25 a record give 41, and the 5 left over are dropped.
        task.recordsOut = file.size() / recordLength;
        InputRecordCountCalculator::calculateInputRecordCounts(tasks, task);
    } catch (const std::exception &error) {
        printLine(QStringLiteral("Record count error for ") + task.name + QStringLiteral(": ") +
                  QString::fromUtf8(error.what()));
    }
}

void TaskRecordCountCalculator::calculateAll(const QString &aclProjectPath, const FieldsReader &fields,
                                             const DataFileFinder &dataFile, QList<RaruzazizTask> &tasks,
                                             const QStringList &runOrder) {
    for (const QString &id : runOrder)
        for (RaruzazizTask &task : tasks)
            if (task.id == id) {
                calculateTaskRecordCount(aclProjectPath, fields, dataFile, tasks, task);
                break;
            }
}

void InputRecordCountCalculator::calculateInputRecordCounts(const QList<RaruzazizTask> &tasks, RaruzazizTask &task) {
    const QStringList &inputs = task.inputConnections;
    if (task.type == QLatin1String("Open Table")) {
        // An Open Table has its records in emptied, not set to 0, whatever inputs it lists.
        task.recordsIn.reset();
    } else if (task.type == QLatin1String("Join Table")) {
        // With fewer than two inputs a join keeps the records in it had.
        if (inputs.size() < 2)
            return;
        const RaruzazizTask &first = inputTask(tasks, inputs.at(0), "Input task 1 not found");
        const RaruzazizTask &second = inputTask(tasks, inputs.at(1), "Input task 2 not found");
        // An input without a count adds 0 here and in the Append sum, whereas the single-input
        // case below passes the missing count on as missing.
        task.recordsIn = first.recordsOut.value_or(0) + second.recordsOut.value_or(0);
    } else if (task.type == QLatin1String("Append")) {
        qint64 sum = 0;
        for (const QString &id : inputs)
            sum += inputTask(tasks, id, "Input task not found").recordsOut.value_or(0);
        task.recordsIn = sum;
    } else if (!inputs.isEmpty()) {
        task.recordsIn = inputTask(tasks, inputs.first(), "Input task not found").recordsOut;
    }
}

} // namespace kto
