#include "acl/acl_section_lines.h"

#include "acl/acl_project_parser.h"
#include "acl/acl_project_text.h"
#include "platform/console.h"

#include <QFileInfo>

namespace kto {

std::optional<QStringList> readActiveLines(const QString &projectPath, AclReadMode mode) {
    const QString active = AclProjectParser::getActiveAclFilePath(projectPath);
    if (active.isEmpty() || !QFileInfo::exists(active))
        return std::nullopt;
    const std::optional<QByteArray> bytes = readWholeFile(active);
    if (!bytes) {
        printLine(QStringLiteral("Cannot read ACL project file: ") + active);
        return std::nullopt;
    }
    const QString text = decodeUtf8Lenient(*bytes);
    return mode == AclReadMode::stream ? splitStreamLines(text) : splitAtLineFeeds(text);
}

namespace {

// The position after `keyword` and at least one white-space character; -1 when the text does not
// begin so.
qsizetype afterKeywordAndSpace(const QString &trimmed, QLatin1String keyword) {
    if (!trimmed.startsWith(keyword))
        return -1;
    qsizetype i = keyword.size();
    if (i >= trimmed.size() || !isAclSpace(trimmed.at(i)))
        return -1;
    while (i < trimmed.size() && isAclSpace(trimmed.at(i)))
        ++i;
    return i < trimmed.size() ? i : -1;
}

} // namespace

std::optional<QString> sectionHeaderName(const QString &trimmed, QLatin1String keyword) {
    const qsizetype at = afterKeywordAndSpace(trimmed, keyword);
    if (at < 0)
        return std::nullopt;
    return trimAclLine(trimmed.mid(at));
}

std::optional<QString> wordAfterKeyword(const QString &trimmed, QLatin1String keyword) {
    const qsizetype at = afterKeywordAndSpace(trimmed, keyword);
    if (at < 0)
        return std::nullopt;
    qsizetype end = at;
    while (end < trimmed.size() && !isAclSpace(trimmed.at(end)))
        ++end;
    return trimmed.mid(at, end - at);
}

qsizetype sectionEnd(const QStringList &lines, qsizetype header) {
    for (qsizetype i = header + 1; i < lines.size(); ++i)
        if (trimAclLine(lines.at(i)).startsWith(QLatin1Char('^')))
            return i;
    return lines.size();
}

} // namespace kto
