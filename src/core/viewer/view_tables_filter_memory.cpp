/*
 * Remembers filter text by table name, next to the active filter of the shown table, and finds the
 * task behind a table's data. Switching tables, changing project or leaving the data view empties
 * both stores together. The shown table is passed in by the caller on each call.
 */
#include "viewer/view_tables_filter_memory.h"

#include "model/task/raruzaziz_task.h"

namespace kto {

bool ViewTablesFilterMemory::resetForTableSwitch(const std::optional<QString> &shownTable, const QString &nextTable) {
    if (shownTable && *shownTable == nextTable)
        return false;
    byTable_.clear();
    activeWhere_.clear();
    return true;
}

bool ViewTablesFilterMemory::onApplied(const std::optional<QString> &shownTable, const QString &table,
                                       const QString &where) {
    const QString trimmed = where.trimmed();
    if (shownTable && *shownTable == table && activeWhere_ != trimmed)
        activeWhere_ = trimmed;
    const bool known = byTable_.contains(table);
    // Compares trimmed text, so " a > 1 " after "a > 1" returns false; true means the stored entry
    // changed.
    if (byTable_.value(table) == trimmed || (!known && trimmed.isEmpty()))
        return false;
    if (trimmed.isEmpty())
        byTable_.remove(table);
    else
        byTable_.insert(table, trimmed);
    return true;
}

void ViewTablesFilterMemory::clearAfterNewTables() { clear(); }

void ViewTablesFilterMemory::syncContext(const std::optional<QString> &projectPath, UiViewMode viewMode) {
    if (!projectSeen_ || projectPath_ != projectPath) {
        clear();
        projectPath_ = projectPath;
        projectSeen_ = true;
    }
    // Needs the previous call's mode, so lastViewMode_ is updated only afterwards.
    if (lastViewMode_ == UiViewMode::viewData && viewMode != UiViewMode::viewData)
        clear();
    lastViewMode_ = viewMode;
}

void ViewTablesFilterMemory::clear() {
    byTable_.clear();
    activeWhere_.clear();
}

// The result is remembered itself or points into tasks, so it must not outlive them.
const RaruzazizTask *taskForTableViewData(const QList<RaruzazizTask> &tasks, const RaruzazizTask *remembered,
                                          const std::optional<QString> &tableName) {
    if (!tableName || tableName->isEmpty())
        return nullptr;
    const auto matches = [&](const RaruzazizTask &task) {
        return task.name == *tableName || (!task.outputTableName.isEmpty() && task.outputTableName == *tableName);
    };
    // Checked first so that it wins when several tasks match the table.
    if (remembered && matches(*remembered))
        return remembered;
    for (const RaruzazizTask &task : tasks)
        if (matches(task))
            return &task;
    return nullptr;
}

} // namespace kto
