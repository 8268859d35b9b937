/*
 * Builds the pieces of text that the step generators share: single script lines, quoted tokens,
 * the status echo and the name of the table a step reads or writes. Lines gather in AclLines,
 * where add() flattens line breaks and addBlock() does not, and text() joins them at the end. A
 * usual step starts with aclStepPrologue, which opens the source task's table through
 * getAclTableNameForTask, and ends with a status echo. The echo's folder is cut from the project
 * path by one of two functions that differ only in which separator they try first.
 */
#include "acl/acl_generators/acl_step_text.h"

#include "acl/acl_table_names.h"
#include "importers/import_data_table_name.h"
#include "sqlgen/sql_utils.h"

#include <QSet>
#include <stdexcept>

namespace kto {

using GenTask = generator::RaruzazizTask;

bool holdsLineBreak(const QString &text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

QString aclOneLine(const QString &text) {
    QString line = text;
    // Each character is replaced separately, so a CR LF pair becomes two blanks.
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

AclLines &AclLines::add(const QString &line) {
    lines_.append(aclOneLine(line));
    return *this;
}

AclLines &AclLines::detail(const AclTaskContext &context, const QString &line) {
    if (context.high())
        add(line);
    return *this;
}

// The block is stored as one entry with its inner breaks intact, so values inside it must be
// checked for line breaks beforehand.
AclLines &AclLines::addBlock(const QString &block) {
    lines_.append(block);
    return *this;
}

QString AclLines::text() const {
    QString text;
    for (const QString &line : lines_)
        text += line + QLatin1Char('\n');
    return text;
}

QString _aclQuotedToken(const QString &text) {
    QString inner = text;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString _aclQuotedPath(const QString &path) {
    QString slashed = path;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return _aclQuotedToken(slashed);
}

namespace {

// Cuts at the last separator: "C:\work\p.acl" gives the folder "C:\work". A path such as "/p.acl"
// gives an empty folder, which still counts as found and leads to "/KTO_Status.log".
std::optional<AclStatusFolder> cutAt(const QString &path, QChar separator) {
    const qsizetype at = path.lastIndexOf(separator);
    if (at < 0)
        return std::nullopt;
    return AclStatusFolder{path.left(at), separator};
}

} // namespace

std::optional<AclStatusFolder> aclStatusFolder(const QString &projectPath) {
    // The slash is tried only when the path holds no backslash at all. For the mixed path
    // "C:/work\p.acl" this yields "C:/work", while the slash-first variant yields "C:".
    if (auto folder = cutAt(projectPath, QLatin1Char('\\')))
        return folder;
    return cutAt(projectPath, QLatin1Char('/'));
}

std::optional<AclStatusFolder> aclStatusFolderPreferSlash(const QString &projectPath) {
    if (auto folder = cutAt(projectPath, QLatin1Char('/')))
        return folder;
    return cutAt(projectPath, QLatin1Char('\\'));
}

QString aclEchoEscapedName(const QString &name) {
    QString escaped;
    // A single pass over the name, so carets added here are not escaped again: A&B's becomes
    // A^&B''s.
    for (QChar c : name) {
        if (c == QLatin1Char('&') || c == QLatin1Char('|') || c == QLatin1Char('<') || c == QLatin1Char('>') ||
            c == QLatin1Char('^') || c == QLatin1Char('"'))
            escaped += QLatin1Char('^');
        if (c == QLatin1Char('\''))
            escaped += QLatin1Char('\'');
        escaped += c;
    }
    return escaped;
}

QString aclStatusEchoLine(const QString &taskName, const AclStatusFolder &folder, const QString &completeText) {
    QString target = folder.folder + folder.separator + QStringLiteral("KTO_Status.log");
    // The path sits inside the single-quoted EXECUTE string, so its single quotes are doubled just
    // like those in the task name.
    target.replace(QLatin1Char('\''), QStringLiteral("''"));
    // completeText is inserted unescaped because it carries the ">>" that cmd must see as a
    // redirection into the quoted log path.
    return QStringLiteral("EXECUTE 'cmd /c echo Status ") + aclEchoEscapedName(taskName) + completeText +
           QLatin1Char('"') + target + QStringLiteral("\"' ASYNC");
}

bool isAclStatusEchoLine(const QString &line) {
    // This prefix must stay identical to the one aclStatusEchoLine writes, otherwise status steps
    // are no longer recognised.
    return line.trimmed().startsWith(QLatin1String("EXECUTE 'cmd /c echo Status "));
}

QString aclStatusEchoLine(const QString &taskName, const QString &projectPath) {
    const std::optional<AclStatusFolder> folder = aclStatusFolder(projectPath);
    if (!folder)
        throw std::runtime_error("The ACL project path \"" + projectPath.toStdString() +
                                 "\" names no folder for the status log");
    return aclStatusEchoLine(taskName, *folder);
}

void aclSourceLines(AclLines &lines, const AclTaskContext &context) {
    if (!context.source)
        return;
    lines.detail(context, QStringLiteral("COMMENT This task uses data from: ") + context.source->name);
    // Written at every comment level, unlike the line above it, because the step needs its table
    // open. No task list is passed, so the name comes from the source task itself.
    lines.add(QStringLiteral("OPEN ") + getAclTableNameForTask(*context.source));
}

void aclStepPrologue(AclLines &lines, const AclTaskContext &context, const QString &label) {
    lines.detail(context, QStringLiteral("COMMENT Task: ") + context.task.name + label);
    aclSourceLines(lines, context);
}

QString getAclTableNameForTask(const GenTask &source, const QList<GenTask> *allTasks) {
    const GenTask *table = &source;
    QSet<QString> visited; // a cycle of pass-through tasks must not loop forever
    // Without a task list the walk is skipped. It stops at the first task that does not pass its
    // input through, at one without a predecessor, or at one already visited.
    while (allTasks && passesThroughUpstreamTableContext(table->type) && !visited.contains(table->id)) {
        visited.insert(table->id);
        const GenTask *before = immediatePredecessorTask(*table, *allTasks);
        if (!before)
            break;
        table = before;
    }
    // An Open Table task names its table in its input data; with that empty it falls through to
    // the output-name rule at the end.
    if (table->type == TaskType::openTable && !table->inputData.isEmpty())
        return table->inputData;
    if (table->type == TaskType::importData)
        return getImportDataOutputTableName(*table);
    if (table->type == TaskType::macro)
        return table->name;
    return aclOutputTableName(*table);
}

QString aclOutputTableName(const GenTask &task) {
    const QString stored = task.outputTableName.trimmed();
    // A stored name of only blanks counts as missing, so the task name is used instead.
    return aclTableName(stored.isEmpty() ? task.name : stored);
}

QString aclSegment(const QStringList &parts, int oneBasedIndex) {
    // An index outside the list, such as 0 or 4 for three parts, gives an empty string instead of
    // an invalid access.
    return oneBasedIndex >= 1 && oneBasedIndex <= parts.size() ? parts.at(oneBasedIndex - 1) : QString();
}

QStringList aclListOf(const QString &segment) {
    // Splitting an empty string would give one empty entry, hence the separate case. "a,,b" keeps
    // its middle entry and gives three.
    return segment.isEmpty() ? QStringList() : segment.split(QLatin1Char(','));
}

} // namespace kto
