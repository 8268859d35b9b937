#pragma once

// The header grammar of ACL project files, shared by its readers and writers.

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <optional>

namespace kto {

enum class AclReadMode {
    stream,    // lines end at LF, CR LF or CR; no empty last line
    wholeText, // cut at every LF; a CR stays on its line
};

// The active file's lines (the working copy while it exists); none when it is missing or unreadable.
// Invalid UTF-8 is decoded with replacement characters in either mode.
std::optional<QStringList> readActiveLines(const QString &projectPath, AclReadMode mode);

// `trimmed` begins with `keyword`, white space and a rest: the rest, trimmed.
std::optional<QString> sectionHeaderName(const QString &trimmed, QLatin1String keyword);
// `trimmed` begins with `keyword`, white space and a word: that word.
std::optional<QString> wordAfterKeyword(const QString &trimmed, QLatin1String keyword);

// Where the section of the first header at or after `from` ends: the next line whose trimmed text
// begins with "^", or the line count.
qsizetype sectionEnd(const QStringList &lines, qsizetype header);

} // namespace kto
