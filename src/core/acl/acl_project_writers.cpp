// The script and flow writers of AclProjectParser. Each reads the whole project file, changes one
// section and writes the whole file back.

#include "acl/acl_project_parser.h"
#include "acl/acl_project_text.h"
#include "acl/acl_section_lines.h"
#include "platform/console.h"

namespace kto {

namespace {

// The first header of `keyword` kind named `name`; -1 when there is none.
qsizetype findSection(const QStringList &lines, QLatin1String keyword, const QString &name) {
    // Names must match in letter case too. A line that is no such header yields nullopt, which
    // never equals a name.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (sectionHeaderName(trimAclLine(lines.at(i)), keyword) == name)
            return i;
    return -1;
}

// Ends the last line with a line feed as well: a and b give "a\nb\n", where a plain join would
// leave b open.
QString joinEachWithLineFeed(const QStringList &lines) {
    QString text;
    for (const QString &line : lines) {
        text += line;
        text += QLatin1Char('\n');
    }
    return text;
}

// Flows are saved with retries, while script saves and deletions get a single attempt. `error` is
// handed on only when retrying; the single attempt prints its reason instead.
bool write(const QString &target, const QString &text, bool retry, QString *error = nullptr) {
    const QByteArray bytes = text.toUtf8();
    if (retry)
        return writeAclProjectFileWithRetry(target, bytes, 500, error);
    const AclWriteResult result = writeAclProjectFile(target, bytes);
    if (result.status != AclWriteStatus::written)
        printLine(QStringLiteral("ACL project write failed: ") + result.error);
    return result.status == AclWriteStatus::written;
}

bool deleteSection(const QString &projectPath, QLatin1String keyword, const QString &name, const QString &operation) {
    const QString target = aclWriteTargetPath(projectPath);
    const std::optional<QString> text = readAclProjectForWrite(target, operation);
    if (!text)
        return false;
    QStringList lines = splitAtLineFeeds(*text);
    const qsizetype header = findSection(lines, keyword, name);
    // A missing section is a failure, not a deletion already done: the file stays unwritten and
    // the caller gets false.
    if (header < 0) {
        printLine(operation + QStringLiteral(": no section named ") + name);
        return false;
    }
    lines.remove(header, sectionEnd(lines, header) - header);
    return write(target, joinEachWithLineFeed(lines), false);
}

bool bodyWouldOpenSection(const QString &body) {
    // Splits at a lone CR too, although saveScript itself cuts only at LF, so a "^" hidden behind
    // a CR is also caught. Trimming catches indented ones, which getScriptContent would take as
    // the end of the body.
    for (const QString &line : splitStreamLines(body))
        if (trimAclLine(line).startsWith(QLatin1Char('^')))
            return true;
    return false;
}

} // namespace

bool AclProjectParser::isWritableSectionName(const QString &name) {
    // Headers are trimmed before their name is read, so a name with a blank at its end could never
    // be found again.
    if (name.isEmpty() || trimAclLine(name) != name || name.startsWith(QLatin1Char('^')))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return false;
    return true;
}

bool AclProjectParser::saveScript(const QString &projectPath, const QString &scriptName, const QString &body,
                                  bool *unchanged) {
    // Both refusals come before the project is read, so a bad name or body leaves the file
    // untouched.
    if (!isWritableSectionName(scriptName)) {
        printLine(QStringLiteral("saveScript: refused the script name ") + scriptName);
        return false;
    }
    if (bodyWouldOpenSection(body)) {
        printLine(QStringLiteral("saveScript: refused a body line that begins with ^ in ") + scriptName);
        return false;
    }
    const QString target = aclWriteTargetPath(projectPath);
    const std::optional<QString> text = readAclProjectForWrite(target, QStringLiteral("saveScript"));
    if (!text)
        return false;
    QStringList lines = splitAtLineFeeds(*text);
    // An empty body still yields one empty line, so the header is always followed by something.
    const QStringList bodyLines = splitAtLineFeeds(body);
    const qsizetype header = findSection(lines, QLatin1String("^BATCH"), scriptName);
    if (header >= 0) {
        const qsizetype end = sectionEnd(lines, header);
        lines = lines.mid(0, header + 1) + bodyLines + lines.mid(end);
    } else {
        lines.append(QStringLiteral("^BATCH ") + scriptName);
        lines += bodyLines;
    }
    const QString written = lines.join(QLatin1Char('\n'));
    if (unchanged)
        *unchanged = written == *text; // the writer leaves equal bytes alone
    return write(target, written, false);
}

bool AclProjectParser::deleteScript(const QString &projectPath, const QString &scriptName) {
    return deleteSection(projectPath, QLatin1String("^BATCH"), scriptName, QStringLiteral("deleteScript"));
}

bool AclProjectParser::saveFlow(const QString &projectPath, const QString &flowName, const QString &flowJson,
                                QString *failure, bool *unchanged) {
    if (!isWritableSectionName(flowName)) {
        printLine(QStringLiteral("saveFlow: refused the flow name ") + flowName);
        return false;
    }
    const QString target = aclWriteTargetPath(projectPath);
    const std::optional<QString> text = readAclProjectForWrite(target, QStringLiteral("saveFlow"));
    if (!text)
        return false;
    // A literal backslash and n, the mark by which getFlowJson recognises a flow stored on one
    // line.
    QString stored = QStringLiteral("\\n");
    // Raw line breaks are removed to keep the document on one line. In valid JSON they stand only
    // between tokens, and an escaped break inside a string is two ordinary characters, so the
    // content is unchanged.
    for (const QChar c : flowJson)
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            stored += c;
    // Unlike saveScript, this splits at every kind of line break and later joins with LF, so CR LF
    // endings in the whole project become LF.
    const QStringList lines = splitStreamLines(*text);
    const qsizetype header = findSection(lines, QLatin1String("^FLOW"), flowName);
    // A new flow gets folder 0. An existing one keeps its folder, provided the folder line comes
    // directly after the header.
    QString folderId = QStringLiteral("0");
    QStringList before = lines;
    QStringList after;
    if (header >= 0) {
        if (header + 1 < lines.size())
            if (std::optional<QString> id =
                    sectionHeaderName(trimAclLine(lines.at(header + 1)), QLatin1String("[PARENT_FOLDER_ID]")))
                folderId = *id;
        // The rewritten section takes the place of the old one. Without an old one, `before` holds
        // the whole file and `after` is empty, so the flow lands at the end.
        before = lines.mid(0, header);
        after = lines.mid(sectionEnd(lines, header));
    }
    const QStringList section = {QStringLiteral("^FLOW     ") + flowName,
                                 QStringLiteral("[PARENT_FOLDER_ID] ") + folderId, stored};
    const QString written = joinEachWithLineFeed(before + section + after);
    if (unchanged)
        *unchanged = written == *text; // the writer leaves equal bytes alone
    return write(target, written, true, failure);
}

bool AclProjectParser::deleteFlow(const QString &projectPath, const QString &flowName) {
    return deleteSection(projectPath, QLatin1String("^FLOW"), flowName, QStringLiteral("deleteFlow"));
}

} // namespace kto
