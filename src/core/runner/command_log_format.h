#pragma once

#include "project/result_row.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kto {

// What the log views show of one entry, read by column name or position.
struct CommandLogEntryView {
    // "pending": the statement runs now; "interrupted": the application ended while it ran (marked
    // when the project was opened again); "rolled back": it ran in a transaction whose work did not stay.
    // Any other status but "error" counts as a success.
    enum class State { success, error, pending, interrupted, rolledBack };
    State state = State::success;
    QString idText;       // empty when the entry has no id; such an entry cannot be ticked
    QString status;       // as stored; empty when absent
    QString command;      // as run
    QString source;       // engine name hidden; empty when absent
    QString errorMessage; // engine name hidden; empty when absent
    QVariant timestamp;
    QVariant durationMs;
    bool isError = false;
    bool isComment = false;

    static CommandLogEntryView of(const ResultRow &entry);
};

// The views never show the engine's own name: "DuckDB", then "duckdb", become "Korvel".
QString hideEngineName(const QString &text);

// "yyyy-MM-dd HH:mm:ss" of the stored value as it stands (no time-zone conversion); unparsable text
// unchanged; "Unknown time" when absent.
QString formatLogTimestamp(const QVariant &value);
// Milliseconds as seconds with one decimal ("1.2s"); "-" for none or 0.
QString formatLogDuration(const QVariant &value);
// The status column's text: the error message of an error, "Running" and "Interrupted" for the two
// unfinished states, "Rolled back" for work that did not stay, else the status as stored ("-" when absent).
QString logStatusText(const CommandLogEntryView &view);
// The error details of an entry, as the status column's tooltip shows them.
QString buildLogErrorTooltip(const ResultRow &entry);
// A command too long for the three lines of its cell.
bool isExpandableCommand(const QString &command);

// The header box over the selection boxes: shown only when some entry can be ticked.
enum class SelectAllState { none, all, mixed };
QSet<QString> selectableLogIds(const ResultRows &entries);
SelectAllState selectAllState(const QSet<QString> &selectable, const QSet<QString> &selection);
// Activating the box: ticks every selectable id when none was ticked, else unticks them all. Ticks of
// entries not loaded stay.
QSet<QString> toggleSelectAll(const QSet<QString> &selectable, const QSet<QString> &selection);

} // namespace kto
