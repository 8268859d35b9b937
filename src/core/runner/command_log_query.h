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
// views ask tableExists first. Reads of the open project go through the watchers' connection, so they
// answer while a run holds the main one; they are still blocking calls, for a worker thread.
class CommandLogQuery {
public:
    static ResultRows fetchWindow(DuckDbManager &manager, const QString &projectPath, int limit, qint64 offset);
    // The same read for a caller that reports a failure: it raises instead of answering an empty log.
    static ResultRows readWindow(DuckDbManager &manager, const QString &projectPath, int limit, qint64 offset);
    static qint64 countEntries(DuckDbManager &manager, const QString &projectPath);
    static bool tableExists(DuckDbManager &manager, const QString &projectPath);
    static ResultRows fetchEntriesByLogIds(DuckDbManager &manager, const QString &projectPath,
                                           const QSet<QString> &logIds);
    // The columns a view adds to the log of older project files.
    static const QStringList &columnUpgradeStatements();
    // Runs those statements when a column is missing, stopping silently at the first failure.
    static void ensureLogColumns(DuckDbManager &manager, const QString &projectPath);
};

// A column of a log entry: the exact name first, then a case-insensitive match, for each name in turn;
// null when none matches.
QVariant commandLogEntryValue(const ResultRow &entry, const QStringList &names);

} // namespace kto
