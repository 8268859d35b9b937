/*
 * Answers a task with SQL comment text alone, chosen by the task's type. Nothing else in the
 * context is read, so a task's settings make no difference to the result.
 */
#include "sqlgen/pending_generators.h"

namespace kto {

namespace {

QString unconfiguredComment(TaskType type) {
    switch (type) {
    case TaskType::runningTotals: return QStringLiteral("-- No field specified for running total\n");
    case TaskType::summarize: return QStringLiteral("-- No group by fields specified\n");
    case TaskType::defineField:
        return QStringLiteral("-- Missing field name or formula\n"
                              "-- Please configure the field name and formula in the task settings\n");
    case TaskType::duplicates: return QStringLiteral("-- No fields specified for duplicate detection\n");
    case TaskType::sample: return QStringLiteral("-- Invalid row_count: cannot be empty\n");
    case TaskType::sequence: return QStringLiteral("-- No sequence field specified\n");
    case TaskType::unpivot: return QStringLiteral("-- Unpivot not fully configured; no SQL generated.\n");
    case TaskType::unique: return QStringLiteral("-- Unique not fully configured; no SQL generated.\n");
    // Types without wording of their own share this line. The type text must hold no line break,
    // since what followed it would be read as SQL; the closing newline keeps the next script text
    // out of the comment.
    default:
        return QStringLiteral("-- ") + taskTypeText(type) +
               QStringLiteral(" not fully configured; no SQL generated.\n");
    }
}

} // namespace

QString generatePendingTaskSql(const TaskSqlContext &context) { return unconfiguredComment(context.task.type); }

} // namespace kto
