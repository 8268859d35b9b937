#pragma once

// ACL Zivavador's own project log, as the log viewer shows it: every command with the time it ran,
// grouped by date and, within a date, by the table the commands worked on.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

struct AclLogEntry {
    QString command;   // without its "@ " mark, trimmed
    QString timestamp; // the line after the command, trimmed, or empty
    QString id;        // "acl_log_" and the entry's position
    bool operator==(const AclLogEntry &) const = default;
};

// One line of the view: 1 a date group, 2 a table group, 3 a command.
struct AclLogRow {
    int level = 3;
    QString label;
    std::optional<QString> timestamp;
    std::optional<QString> command;
    QStringList entryIds;
    std::optional<QString> key;
    std::optional<QString> dateKey;
    std::optional<QString> groupKey;
};

enum class AclLogCheck { clear, mixed, ticked };

class AclLogEntries {
public:
    static QList<AclLogEntry> _parseAclLogEntries(const QString &text);
    static QList<AclLogRow> _buildLogHierarchy(const QList<AclLogEntry> &entries);
    // Every group collapsed except the last date and the last table group.
    static QSet<QString> _initialCollapsedKeysForHierarchy(const QList<AclLogRow> &rows);
    static bool _isDateTimestamp(const QString &timestamp);
    static QString _dateKeyFromTimestamp(const QString &timestamp);
    static bool isRowVisible(const AclLogRow &row, const QSet<QString> &collapsed);
    static AclLogCheck checkState(const AclLogRow &row, const QSet<QString> &selected);
    // A click on a row's box: a command toggles its entry; a group selects all when none is selected,
    // else clears all.
    static void toggleSelection(const AclLogRow &row, QSet<QString> &selected);
    // The selected commands in log order, each followed by "\n"; empty commands left out.
    static QString scriptFromSelection(const QList<AclLogEntry> &entries, const QSet<QString> &selected);
    // The log file of a project: the log name joined to the project's folder, spelt as the folder holds
    // it when only the letter case differs; none without a project.
    static std::optional<QString> logFilePath(const QString &projectPath, const QString &logName);
    // The logs the project file lists, then the log ACL keeps beside the project under the project's
    // own name ("Audit.LOG" for Audit.ACL) when it exists and is not listed: a project that never
    // recorded its log file still has it.
    static QStringList projectLogNames(const QString &projectPath, const QStringList &listed);
    // Reads and parses it; empty when it is missing, unreadable or not valid UTF-8.
    static QList<AclLogEntry> loadLogEntries(const QString &projectPath, const QString &logName);
};

} // namespace kto
