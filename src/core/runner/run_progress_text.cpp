#include "runner/run_progress_text.h"

#include "project/duckdb_manager.h"

namespace kto {

QString runProgressText(const QList<RaruzazizTask> &tasks, std::optional<double> statementProgress) {
    QString step;
    for (const RaruzazizTask &task : tasks)
        if (task.status == TaskStatus::inProgress) {
            step = task.name;
            break;
        }
    const QString done = statementProgress ? QStringLiteral("%1% done").arg(int(*statementProgress)) : QString();
    if (step.isEmpty() || done.isEmpty())
        return step + done;
    return step + QStringLiteral(" \u00b7 ") + done;
}

QString runProgressText(const QList<RaruzazizTask> &tasks, const DuckDbManager &manager) {
    return runProgressText(tasks, manager.statementProgress());
}

} // namespace kto
