/*
 * Scans the lines of an ACL project from top to bottom to pull out section names, script bodies,
 * stored flows and log file names. Each lookup calls readActiveLines afresh, keeps no state
 * between calls and turns a failed read into an empty list or nullopt. Headers are recognised on
 * the trimmed line, while script bodies and multi-line flows are collected from the raw one. The
 * text getFlowJson returns fits decodeFlowJsonString, which parses it and tries a repaired copy
 * only when the first parse fails.
 */
#include "acl/acl_project_parser.h"

#include "acl/acl_project_text.h"
#include "acl/acl_section_lines.h"
#include "acl/tamsor_script_bridge.h"
#include "platform/console.h"
#include "text/json.h"

#include <QFileInfo>
#include <algorithm>
#include <stdexcept>

namespace kto {

namespace {

// Sorts its own copy by UTF-16 code units, not by locale or numeric value: "B" comes before "a",
// and "T10" before "T2".
QStringList sortedByCode(QStringList names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The names of every header of `keyword` kind, as they stand.
QStringList sectionNames(const QString &projectPath, const QLatin1String &keyword) {
    const std::optional<QStringList> lines = readActiveLines(projectPath, AclReadMode::stream);
    QStringList names;
    // An unreadable project gives the same empty list as one without such sections. A name that
    // occurs twice stays twice, unlike in getTableNames.
    if (!lines)
        return names;
    for (const QString &line : *lines)
        if (std::optional<QString> name = sectionHeaderName(trimAclLine(line), keyword))
            names.append(*name);
    return names;
}

// Lets getLogFileNames tell a real ".LOG" ending from a longer word such as ".LOGS".
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

} // namespace

// The working copy is looked for at the moment of the call, so a result kept for later can go
// stale. A path without the .acl ending has no working copy and comes back as it is.
QString AclProjectParser::getActiveAclFilePath(const QString &projectPath) {
    QString workingCopy = aclWorkingCopyPath(projectPath);
    if (!workingCopy.isEmpty() && QFileInfo::exists(workingCopy))
        return workingCopy;
    return projectPath;
}

// Tests the prefix alone, so a line can pass without naming a table; getTableNames therefore still
// checks what parseLayoutLineForTableName returns.
bool AclProjectParser::isLayoutLine(const QString &line) {
    const QString trimmed = trimAclLine(line);
    return trimmed.startsWith(QLatin1String("^LAYOUT")) || trimmed.startsWith(QLatin1String("^^AYOUT"));
}

std::optional<QString> AclProjectParser::parseLayoutLineForTableName(const QString &line) {
    const QString trimmed = trimAclLine(line);
    if (std::optional<QString> name = wordAfterKeyword(trimmed, QLatin1String("^^AYOUT")))
        return name;
    return wordAfterKeyword(trimmed, QLatin1String("^LAYOUT"));
}

QStringList AclProjectParser::getTableNames(const QString &projectPath) {
    const std::optional<QStringList> lines = readActiveLines(projectPath, AclReadMode::stream);
    QStringList names;
    if (!lines)
        return names;
    for (const QString &line : *lines) {
        if (!isLayoutLine(line))
            continue;
        const std::optional<QString> name = parseLayoutLineForTableName(line);
        // The ACLPRE_ prefix is matched in any letter case, but duplicates only in the same case:
        // "Sales" and "SALES" would both be listed.
        if (!name || name->toUpper().startsWith(QLatin1String("ACLPRE_")) || names.contains(*name))
            continue;
        names.append(*name);
    }
    return sortedByCode(names);
}

QStringList AclProjectParser::getScriptNames(const QString &projectPath) {
    // The stub and the flow scripts the application wrote are its own. A batch that only bears a flow
    // script's name is the user's (the application never removes it), so it is listed for them to remove.
    QStringList names = sectionNames(projectPath, QLatin1String("^BATCH"));
    names.removeIf([&](const QString &name) {
        if (name == QLatin1String("TamsorScript"))
            return true;
        if (!TamsorScriptBridge::isFlowScriptBatchName(name))
            return false;
        // Reads the project again for each batch with a flow script's name. One generated line
        // anywhere in the body is enough to hide the batch.
        const QStringList body = getScriptContent(projectPath, name).value_or(QString()).split(QLatin1Char('\n'));
        return std::any_of(body.cbegin(), body.cend(), isGeneratedFlowScriptLine);
    });
    return sortedByCode(names);
}

QStringList AclProjectParser::getFlowNames(const QString &projectPath) {
    return sortedByCode(sectionNames(projectPath, QLatin1String("^FLOW")));
}

std::optional<QString> AclProjectParser::getScriptContent(const QString &projectPath, const QString &scriptName) {
    const std::optional<QStringList> lines = readActiveLines(projectPath, AclReadMode::wholeText);
    if (!lines)
        return std::nullopt;
    bool matched = false;
    bool collecting = false;
    QString body;
    for (const QString &line : *lines) {
        const QString trimmed = trimAclLine(line);
        if (std::optional<QString> name = sectionHeaderName(trimmed, QLatin1String("^BATCH"))) {
            if (*name == scriptName) {
                matched = collecting = true;
                // A header of the same name met while collecting starts the body afresh, so of two
                // adjacent duplicates the later body is returned.
                body.clear();
                continue;
            }
            if (collecting)
                break;
            continue;
        }
        if (!collecting)
            continue;
        // Any trimmed line beginning with "^" ends the body, even an indented one or a header of
        // another kind.
        if (trimmed.startsWith(QLatin1Char('^')))
            break;
        body += line;
        body += QLatin1Char('\n');
    }
    // A header with no line after it counts as not found. A body of one empty line is "\n" here,
    // so it passes and comes back as an empty string.
    if (!matched || body.isEmpty())
        return std::nullopt;
    // Drops only the line feed added after the last line: "A\nB\n" becomes "A\nB", and blank lines
    // at the end of the script survive.
    body.chop(1);
    return body;
}

std::optional<QString> AclProjectParser::getFlowJson(const QString &projectPath, const QString &flowName) {
    const std::optional<QStringList> lines = readActiveLines(projectPath, AclReadMode::stream);
    if (!lines)
        return std::nullopt;
    bool matched = false;
    bool collecting = false;
    QString body;
    for (qsizetype i = 0; i < lines->size(); ++i) {
        const QString &line = lines->at(i);
        const QString trimmed = trimAclLine(line);
        if (std::optional<QString> name = sectionHeaderName(trimmed, QLatin1String("^FLOW"))) {
            if (*name == flowName) {
                matched = collecting = true;
                body.clear();
                continue;
            }
            if (collecting)
                break;
            continue;
        }
        if (!collecting)
            continue;
        if (trimmed.startsWith(QLatin1Char('^')))
            break;
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("[PARENT_FOLDER_ID]")))
            continue;
        // A backslash followed by the letter n marks the form saveFlow writes, with the whole
        // document on one line. That line is the full answer, so anything collected before it is
        // dropped.
        if (trimmed.startsWith(QLatin1String("\\n")))
            return stripFlowJsonStoragePrefix(line);
        body += line;
        // The file's last line gets no line feed, so the final chop has to test for one first.
        if (i + 1 < lines->size())
            body += QLatin1Char('\n');
    }
    if (!matched || body.isEmpty())
        return std::nullopt;
    if (body.endsWith(QLatin1Char('\n')))
        body.chop(1);
    return body;
}

QString AclProjectParser::stripFlowJsonStoragePrefix(const QString &stored) {
    const QString trimmed = trimAclLine(stored);
    // The prefix is two literal characters, not a line break: \n{"a":1} gives {"a":1}. Text
    // without it is only trimmed.
    return trimmed.startsWith(QLatin1String("\\n")) ? trimmed.mid(2) : trimmed;
}

// Walks the text with two flags, inString and escaped. Inside strings a raw line feed becomes
// backslash and n, and other characters below 0x20, such as tabs, are dropped; outside strings
// everything is copied, since line breaks between tokens are legal JSON.
QString AclProjectParser::sanitizeJsonControlCharsInStrings(const QString &json) {
    QString out;
    out.reserve(json.size());
    bool inString = false;
    bool escaped = false;
    for (const QChar c : json) {
        // The character after a backslash is copied without being looked at, so an escaped quote
        // does not end the string.
        if (escaped) {
            out += c;
            escaped = false;
            continue;
        }
        if (!inString) {
            if (c == QLatin1Char('"'))
                inString = true;
            out += c;
            continue;
        }
        if (c == QLatin1Char('\\')) {
            escaped = true;
            out += c;
        } else if (c == QLatin1Char('"')) {
            inString = false;
            out += c;
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\\n");
        } else if (c.unicode() >= 0x20) {
            out += c;
        }
    }
    return out;
}

Json AclProjectParser::decodeFlowJsonString(const QString &stored) {
    const QString stripped = stripFlowJsonStoragePrefix(stored);
    // The last argument turns parse exceptions off; bad text yields a discarded value, which is
    // what allows the second attempt.
    Json document = Json::parse(toStd(stripped), nullptr, false);
    if (document.is_discarded())
        document = Json::parse(toStd(sanitizeJsonControlCharsInStrings(stripped)), nullptr, false);
    if (document.is_discarded())
        throw std::runtime_error("The stored flow is not valid JSON");
    // Text such as [1] parses well but is still refused, so callers can rely on getting an object.
    if (!document.is_object())
        throw std::runtime_error("The stored flow is not a JSON object");
    return document;
}

// "^LOGFILE" and "^^OGFILE" are of one length.
constexpr qsizetype kLogHeaderLength = 8;

// Keeps the order of the file instead of sorting, and lists a name once however many headers
// mention it.
QStringList AclProjectParser::getLogFileNames(const QString &projectPath) {
    const std::optional<QStringList> lines = readActiveLines(projectPath, AclReadMode::wholeText);
    QStringList names;
    if (!lines)
        return names;
    for (const QString &line : *lines) {
        const QString trimmed = trimAclLine(line);
        if (!trimmed.startsWith(QLatin1String("^LOGFILE")) && !trimmed.startsWith(QLatin1String("^^OGFILE")))
            continue;
        qsizetype at = -1;
        // Moves past each ".LOG" that continues as a word: in "A.LOGS.LOG" the hit at 1 is
        // followed by "S", so the search resumes at 2 and stops at 6.
        for (qsizetype from = 0;; from = at + 1) {
            at = trimmed.indexOf(QLatin1String(".LOG"), from, Qt::CaseInsensitive);
            if (at < 0 || at + 4 >= trimmed.size() || !isWordChar(trimmed.at(at + 4)))
                break;
        }
        if (at < 0)
            continue;
        // The path runs from its opening quote or an "=", else from after the header's keyword, so a name
        // with blanks ("Q4 Walk.LOG") is read whole.
        qsizetype begin = kLogHeaderLength;
        for (qsizetype i = at - 1; i >= kLogHeaderLength; --i)
            if (trimmed.at(i) == QLatin1Char('"') || trimmed.at(i) == QLatin1Char('=')) {
                begin = i + 1;
                break;
            }
        // For "^LOGFILE Run.LOG" the dot is at 12 and begin stays 8, so 12 + 4 - 8 = 8 characters
        // are taken, " Run.LOG", and trimming removes the blank.
        const QString path = trimAclLine(trimmed.mid(begin, at + 4 - begin));
        const QString name = aclPathFileName(path);
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

} // namespace kto
