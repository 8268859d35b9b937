#pragma once

#include "model/settings/ui_view_mode.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace kto {

class RaruzazizTask;

// The WHERE filters the workspace table view remembers per table (Korvel mode): they live while the user
// stays in the table view on the tables of one project, and survive the rebuilds of the grid in between.
class ViewTablesFilterMemory {
public:
    // The WHERE text in force in the table view (the ribbon's runs read it).
    const QString &activeWhere() const { return activeWhere_; }
    QString remembered(const QString &table) const { return byTable_.value(table); }
    bool isEmpty() const { return byTable_.isEmpty(); }

    // Before another table is shown: true when the memory was dropped (the grid is then rebuilt).
    bool resetForTableSwitch(const std::optional<QString> &shownTable, const QString &nextTable);
    // The grid applied or cleared a filter; true when the remembered text changed.
    bool onApplied(const std::optional<QString> &shownTable, const QString &table, const QString &where);
    // After tables were added or replaced.
    void clearAfterNewTables();
    // At every build of the page: another project, or leaving the table view, forgets everything.
    void syncContext(const std::optional<QString> &projectPath, UiViewMode viewMode);
    // Closing the table view.
    void clear();

private:
    QHash<QString, QString> byTable_;
    QString activeWhere_;
    std::optional<QString> projectPath_;
    bool projectSeen_ = false;
    std::optional<UiViewMode> lastViewMode_;
};

// The canvas task whose output the shown table is: the remembered one when it still matches, else the
// first in canvas order whose name or non-empty output table name is the table.
const RaruzazizTask *taskForTableViewData(const QList<RaruzazizTask> &tasks, const RaruzazizTask *remembered,
                                          const std::optional<QString> &tableName);

} // namespace kto
