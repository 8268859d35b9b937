#pragma once

#include "project/result_row.h"

#include <QDateTime>
#include <QSet>
#include <QString>

namespace kto {

class DuckDbManager;

// The body of a new script made of ticked log entries, in the order given (the log's order): each
// command without trailing white space and with one ";", statements separated by an empty line.
QString scriptBodyFromSelectedEntries(const ResultRows &entries, const QSet<QString> &selectedIds);

// What the user answers in the name dialog; none when cancelled.
struct SavedScriptDetails {
    QString name;
    QString description;
};

// Stores the body as a new row of kto_meta.sql_scripts (id from the clock in milliseconds, a blank
// description as NULL) and returns the id. Throws on an empty body or name and on a failed insert.
QString storeScriptFromLog(DuckDbManager &manager, const QString &projectPath, const QString &body,
                           const SavedScriptDetails &details, const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace kto
