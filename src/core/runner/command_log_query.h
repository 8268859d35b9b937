#pragma once

#include "project/result_row.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kto {

class DuckDbManager;

// The read side of kto_meta.command_log for the log views and the script builder. Only finished
// entries are read, oldest first. No operation raises: a failed read looks like an empty log, so the
// views ask tableExists first.
class CommandLogQuery {
public:
    static ResultRows fetchWindow(DuckDbManager &manager, const QString &projectPath, int limit, qint64 offset);
    static qint64 countEntries(DuckDbManager &manager, const QString &projectPath);
    static bool tableExists(DuckDbManager &manager, const QString &projectPath);
    static ResultRows fetchEntriesByLogIds(DuckDbManager &manager, const QString &projectPath,
                                           const QSet<QString> &logIds);
    // The columns a view adds to the log of older project files.
    static const QStringList &columnUpgradeStatements();
};

// A column of a log entry: the exact name first, then a case-insensitive match, for each name in turn;
// null when none matches.
QVariant commandLogEntryValue(const ResultRow &entry, const QStringList &names);

} // namespace kto
