/*
 * Reads an ACL log into entries, groups them for a collapsible list and turns ticked entries back
 * into script text. loadLogEntries finds and parses the file, and _buildLogHierarchy lays the
 * entries out as date, table and command rows. Collapsed rows are a set of row keys and the
 * selection is a set of entry ids; both are passed in, so the rows themselves stay unchanged. The
 * script is built from the entry list, so it keeps log order whatever the order of ticking.
 */
#include "acl/acl_log_entries.h"

#include "acl/acl_project_parser.h"
#include "acl/acl_project_text.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace kto {

// A line starting with "@ " is a command, and the line after it is its timestamp unless blank or
// another command. Other lines, such as command output, are dropped.
QList<AclLogEntry> AclLogEntries::_parseAclLogEntries(const QString &text) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    QList<AclLogEntry> entries;
    auto isTimestampLine = [&](qsizetype at) {
        return at < lines.size() && !lines.at(at).trimmed().isEmpty() &&
               !lines.at(at).trimmed().startsWith(QLatin1String("@ "));
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (!line.startsWith(QLatin1String("@ ")))
            continue;
        const QString command = line.mid(2).trimmed();
        // Status echoes are skipped together with their timestamp and use up no id.
        if (command.startsWith(QLatin1String("EXECUTE 'cmd /c echo Status"))) {
            if (isTimestampLine(i + 1))
                ++i;
            continue;
        }
        QString timestamp;
        if (isTimestampLine(i + 1))
            timestamp = lines.at(++i).trimmed();
        // The id is the position among kept entries, so it is unique within one log only.
        entries.append({command, timestamp, QStringLiteral("acl_log_") + QString::number(entries.size())});
    }
    return entries;
}

bool AclLogEntries::_isDateTimestamp(const QString &timestamp) {
    // The date is what follows the first " - ", and dash + 3 steps over that separator. A
    // timestamp holding only a time fails here.
    const QString trimmed = timestamp.trimmed();
    const qsizetype dash = trimmed.indexOf(QLatin1String(" - "));
    if (dash < 0)
        return false;
    static const QRegularExpression date(QStringLiteral("^\\d{1,2}/\\d{1,2}/\\d{2,4}$"));
    return date.match(trimmed.mid(dash + 3).trimmed()).hasMatch();
}

// An empty result means no date was found; the grouping then stays with the date before it.
QString AclLogEntries::_dateKeyFromTimestamp(const QString &timestamp) {
    if (!_isDateTimestamp(timestamp))
        return {};
    const QString trimmed = timestamp.trimmed();
    return trimmed.mid(trimmed.indexOf(QLatin1String(" - ")) + 3).trimmed();
}

// Cuts the entries into date ranges and each of those into table ranges. Both inner searches start
// one past the beginning, so a range holds at least one entry and the loops always move on.
QList<AclLogRow> AclLogEntries::_buildLogHierarchy(const QList<AclLogEntry> &entries) {
    QList<AclLogRow> rows;
    QString dateLabel = QStringLiteral("Unknown date");
    qsizetype i = 0;
    while (i < entries.size()) {
        // Entries before the first dated one fall under "Unknown date".
        const QString first = _dateKeyFromTimestamp(entries.at(i).timestamp);
        if (!first.isEmpty())
            dateLabel = first;
        qsizetype end = i + 1;
        while (end < entries.size()) {
            const QString key = _dateKeyFromTimestamp(entries.at(end).timestamp);
            if (!key.isEmpty() && key != dateLabel)
                break;
            ++end;
        }
        AclLogRow date;
        date.level = 1;
        date.label = dateLabel;
        date.key = dateLabel;
        for (qsizetype k = i; k < end; ++k)
            date.entryIds.append(entries.at(k).id);
        rows.append(date);
        qsizetype group = i;
        bool firstGroup = true;
        QHash<QString, int>
            opened; // the groups of this date so far, by key: a table opened again is a group of its own
        while (group < end) {
            qsizetype groupEnd = group + 1;
            while (groupEnd < end) {
                const QString command = entries.at(groupEnd).command.trimmed().toUpper();
                // A secondary table is opened to work with the current primary, so it stays in the
                // same group.
                if (command.startsWith(QLatin1String("OPEN ")) && !command.contains(QLatin1String("SECONDARY")))
                    break;
                // Closing the primary table ends its group: what follows (the next run of a script,
                // which begins so) does not work on that table.
                if (command == QLatin1String("CLOSE") || command.startsWith(QLatin1String("CLOSE PRIMARY")))
                    break;
                ++groupEnd;
            }
            const QString label = entries.at(group).command.trimmed();
            AclLogRow table;
            table.level = 2;
            table.label = label;
            table.dateKey = dateLabel;
            // For date D, opening A, B, A and B gives "D|0:OPEN A", "D|OPEN B", "D|OPEN A" and
            // "D|OPEN B#2". Distinct keys let each group collapse on its own.
            table.key = dateLabel + (firstGroup ? QStringLiteral("|0:") : QStringLiteral("|")) + label;
            if (const int earlier = opened[*table.key]++; earlier > 0)
                *table.key += QLatin1Char('#') + QString::number(earlier + 1);
            for (qsizetype k = group; k < groupEnd; ++k)
                table.entryIds.append(entries.at(k).id);
            rows.append(table);
            for (qsizetype k = group; k < groupEnd; ++k) {
                AclLogRow command;
                command.level = 3;
                command.timestamp = entries.at(k).timestamp;
                command.command = entries.at(k).command;
                command.entryIds = {entries.at(k).id};
                command.dateKey = dateLabel;
                // Taken after any "#" suffix was added, so commands point to their own group.
                command.groupKey = table.key;
                rows.append(command);
            }
            firstGroup = false;
            group = groupEnd;
        }
        i = end;
    }
    return rows;
}

// Leaves open only the last date and the last table row, the newest part of a log written in time
// order.
QSet<QString> AclLogEntries::_initialCollapsedKeysForHierarchy(const QList<AclLogRow> &rows) {
    std::optional<QString> lastDate, lastTable;
    for (const AclLogRow &row : rows) {
        if (row.level == 1)
            lastDate = row.key;
        else if (row.level == 2)
            lastTable = row.key;
    }
    QSet<QString> collapsed;
    for (const AclLogRow &row : rows)
        if ((row.level == 1 && row.key != lastDate) || (row.level == 2 && row.key != lastTable))
            collapsed.insert(*row.key);
    return collapsed;
}

// A command row is hidden when its date or its table group is collapsed; a table row depends on
// its date alone.
bool AclLogEntries::isRowVisible(const AclLogRow &row, const QSet<QString> &collapsed) {
    if (row.level == 1)
        return true;
    if (row.dateKey && collapsed.contains(*row.dateKey))
        return false;
    return row.level == 2 || !(row.groupKey && collapsed.contains(*row.groupKey));
}

AclLogCheck AclLogEntries::checkState(const AclLogRow &row, const QSet<QString> &selected) {
    qsizetype count = 0;
    for (const QString &id : row.entryIds)
        count += selected.contains(id);
    // Tested before the comparison below, so a row without ids reads as clear and not as ticked.
    if (count == 0)
        return AclLogCheck::clear;
    return count == row.entryIds.size() ? AclLogCheck::ticked : AclLogCheck::mixed;
}

void AclLogEntries::toggleSelection(const AclLogRow &row, QSet<QString> &selected) {
    if (row.level == 3) {
        const QString &id = row.entryIds.first();
        // remove reports whether the id was there, so one call both tests and unticks. A command
        // row must carry an id, as _buildLogHierarchy provides.
        if (!selected.remove(id))
            selected.insert(id);
        return;
    }
    // Read once before the loop, which changes the selection. A clear row gets fully ticked; a
    // mixed or ticked one is emptied.
    const bool none = checkState(row, selected) == AclLogCheck::clear;
    for (const QString &id : row.entryIds) {
        if (none)
            selected.insert(id);
        else
            selected.remove(id);
    }
}

QString AclLogEntries::scriptFromSelection(const QList<AclLogEntry> &entries, const QSet<QString> &selected) {
    QString script;
    for (const AclLogEntry &entry : entries)
        if (selected.contains(entry.id) && !entry.command.trimmed().isEmpty())
            script += entry.command + QLatin1Char('\n');
    return script;
}

namespace {

// The file of that name in the folder, matched without case as ACL's own file system does; none when
// the folder holds none.
std::optional<QString> fileInFolder(const QDir &folder, const QString &name) {
    // The exact spelling is tried first, so it wins where a folder holds names that differ only in
    // case.
    if (folder.exists(name))
        return name;
    for (const QString &file : folder.entryList(QDir::Files))
        if (file.compare(name, Qt::CaseInsensitive) == 0)
            return file;
    return std::nullopt;
}

} // namespace

// Gives a path even when no such file exists; only a blank project path gives none.
std::optional<QString> AclLogEntries::logFilePath(const QString &projectPath, const QString &logName) {
    if (projectPath.trimmed().isEmpty())
        return std::nullopt;
    // A stored log name may be a Windows path; the file lies beside the project.
    const QDir folder(QFileInfo(projectPath).absolutePath());
    const QString name = aclPathFileName(logName);
    return folder.filePath(fileInFolder(folder, name).value_or(name));
}

QStringList AclLogEntries::projectLogNames(const QString &projectPath, const QStringList &listed) {
    QStringList names = listed;
    if (projectPath.trimmed().isEmpty())
        return names;
    const QFileInfo project(projectPath);
    // completeBaseName drops just the last extension, so "Audit.v2.ACL" looks for "Audit.v2.LOG".
    const std::optional<QString> own =
        fileInFolder(project.absoluteDir(), project.completeBaseName() + QStringLiteral(".LOG"));
    if (!own)
        return names;
    // The project's own log is added last, and only if no listed name has the same file name,
    // ignoring case.
    for (const QString &name : listed)
        if (aclPathFileName(name).compare(*own, Qt::CaseInsensitive) == 0)
            return names;
    names.append(*own);
    return names;
}

// A missing, unreadable or non-UTF-8 file gives an empty list, the same result as a log without
// commands.
QList<AclLogEntry> AclLogEntries::loadLogEntries(const QString &projectPath, const QString &logName) {
    const std::optional<QString> path = logFilePath(projectPath, logName);
    if (!path || !QFileInfo(*path).isFile())
        return {};
    const std::optional<QByteArray> bytes = readWholeFile(*path);
    if (!bytes || !isValidUtf8(*bytes))
        return {};
    return _parseAclLogEntries(QString::fromUtf8(*bytes));
}

} // namespace kto
