// Where each table's data file lies, and pointing a table at another data file.

#include "acl/acl_project_parser.h"
#include "acl/acl_project_text.h"
#include "acl/acl_section_lines.h"
#include "platform/console.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace kto {

namespace {

bool isSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

QString joinStoredPath(const QString &directory, const QString &fileName) {
    if (directory.isEmpty() || isAbsoluteAclPath(fileName))
        return fileName;
    if (isSeparator(directory.back()))
        return directory + fileName;
    const bool windows = directory.contains(QLatin1Char('\\')) && !directory.contains(QLatin1Char('/'));
    return directory + (windows ? QLatin1Char('\\') : QLatin1Char('/')) + fileName;
}

void putPath(AclDataFileMap &map, const QString &table, const QString &path) {
    for (auto &entry : map)
        if (entry.first == table) {
            entry.second = path;
            return;
        }
    map.append({table, path});
}

std::optional<QString> formatLinePath(const QString &trimmed) {
    static const QRegularExpression full(
        QStringLiteral(R"re(^\^FORMAT\s+\S+\s+\S+\s+"([^"]*)"\s+"([^"]*\.[fF][iI][lL])")re"));
    static const QRegularExpression emptyDirectory(QStringLiteral(R"re(""\s+"([^"]*\.[fF][iI][lL])")re"));
    static const QRegularExpression anyQuoted(QStringLiteral(R"re("([^"]*\.[fF][iI][lL])")re"));
    static const QRegularExpression bare(QStringLiteral(R"(^\^FORMAT\s+\S+\s+\S+\s+(\S*\.fil\S*))"));
    if (const QRegularExpressionMatch m = full.match(trimmed); m.hasMatch())
        return joinStoredPath(m.captured(1).trimmed(), m.captured(2).trimmed());
    if (const QRegularExpressionMatch m = emptyDirectory.match(trimmed); m.hasMatch())
        return m.captured(1).trimmed();
    if (const QRegularExpressionMatch m = anyQuoted.match(trimmed); m.hasMatch())
        return m.captured(1).trimmed();
    if (trimmed.contains(QLatin1String(".fil")))
        if (const QRegularExpressionMatch m = bare.match(trimmed); m.hasMatch()) {
            const QString word = m.captured(1);
            return word.left(word.lastIndexOf(QLatin1String(".fil")) + 4);
        }
    return std::nullopt;
}

AclDataFileMap discoverDataFilesFromDirectory(const QString &projectPath) {
    AclDataFileMap map;
    const QStringList tables = AclProjectParser::getTableNames(projectPath);
    const QDir folder = QFileInfo(projectPath).absoluteDir();
    for (const QFileInfo &entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!entry.fileName().endsWith(QLatin1String(".fil"), Qt::CaseInsensitive))
            continue;
        const QString stem = entry.fileName().left(entry.fileName().size() - 4).toLower();
        for (const QString &table : tables)
            if (table.toLower() == stem) {
                map.append({table, entry.filePath()});
                break;
            }
    }
    return map;
}

// The entry of `name` in `folder`, matching letter case when it can and ignoring it otherwise.
std::optional<QString> findIgnoringCase(const QDir &folder, const QString &name) {
    if (name.isEmpty())
        return std::nullopt;
    if (QFileInfo::exists(folder.filePath(name)))
        return folder.filePath(name);
    for (const QString &entry : folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return folder.filePath(entry);
    return std::nullopt;
}

// A relative path below `base`, each component looked up ignoring case; only files count.
std::optional<QString> findFileBelow(const QString &base, const QString &relative) {
    QString current = base;
    const QStringList parts = relative.split(QRegularExpression(QStringLiteral(R"([/\\])")), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    for (const QString &part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            current = QFileInfo(current).absolutePath();
            continue;
        }
        const std::optional<QString> next = findIgnoringCase(QDir(current), part);
        if (!next)
            return std::nullopt;
        current = *next;
    }
    return QFileInfo(current).isFile() ? std::optional<QString>(QDir::cleanPath(current)) : std::nullopt;
}

QString normalisedFolder(const QString &path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::cleanPath(QFileInfo(p).absoluteFilePath()).toLower();
}

} // namespace

bool isAbsoluteAclPath(const QString &path) {
    if (path.isEmpty())
        return false;
    if (isSeparator(path.front()))
        return true;
    return path.size() >= 2 && path.at(1) == QLatin1Char(':') && path.at(0).isLetter() && path.at(0).unicode() < 128;
}

QString aclPathFileName(const QString &path) {
    qsizetype at = path.size() - 1;
    while (at >= 0 && !isSeparator(path.at(at)))
        --at;
    return path.mid(at + 1);
}

std::optional<QString> resolveAclDataFilePath(const QString &projectPath, const QString &storedPath) {
    if (storedPath.isEmpty())
        return std::nullopt;
    if (QDir::isAbsolutePath(storedPath) && QFileInfo(storedPath).isFile())
        return QDir::cleanPath(storedPath);
    const QString projectFolder = QFileInfo(projectPath).absolutePath();
    const QString fileName = aclPathFileName(storedPath);
    const bool driveLetter = isAbsoluteAclPath(storedPath) && !isSeparator(storedPath.front());
    if (isAbsoluteAclPath(storedPath)) {
        if (!driveLetter)
            if (std::optional<QString> found = findFileBelow(QStringLiteral("/"), storedPath))
                return found;
    } else {
        if (std::optional<QString> found = findFileBelow(projectFolder, storedPath))
            return found;
        if (std::optional<QString> found = findFileBelow(projectPath, storedPath))
            return found;
        if (std::optional<QString> found = findFileBelow(projectPath, fileName))
            return found;
    }
    return findFileBelow(projectFolder, fileName);
}

QString AclProjectParser::buildFormatLine(const QString &tableName, const QString &directory, const QString &fileName) {
    const QString pad(std::max<qsizetype>(0, 60 - tableName.size()), QLatin1Char(' '));
    return QStringLiteral("^FORMAT   ") + tableName + pad + QLatin1Char(' ') + tableName + pad + QStringLiteral(" \"") +
           directory + QStringLiteral("\" \"") + fileName + QStringLiteral("\" 0 ASCII");
}

AclDataFileMap AclProjectParser::getDataFilePaths(const QString &projectPath) {
    const std::optional<QStringList> lines = readActiveLines(projectPath, AclReadMode::wholeText);
    if (!lines)
        return {};
    AclDataFileMap map;
    for (const QString &line : *lines) {
        const QString trimmed = trimAclLine(line);
        if (!trimmed.startsWith(QLatin1String("^FORMAT")))
            continue;
        const std::optional<QString> table = wordAfterKeyword(trimmed, QLatin1String("^FORMAT"));
        const std::optional<QString> path = formatLinePath(trimmed);
        if (table && path)
            putPath(map, *table, *path);
    }
    return map.isEmpty() ? discoverDataFilesFromDirectory(projectPath) : map;
}

bool AclProjectParser::updateTableDataFile(const QString &projectPath, const QString &tableName,
                                           const QString &newFilPath) {
    for (const QChar c : newFilPath)
        if (c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            printLine(QStringLiteral("updateTableDataFile: a data file path cannot hold quotes or line breaks"));
            return false;
        }
    const QString target = aclWriteTargetPath(projectPath);
    const std::optional<QString> text = readAclProjectForWrite(target, QStringLiteral("updateTableDataFile"));
    if (!text)
        return false;
    QStringList lines = splitStreamLines(*text);
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size() && at < 0; ++i)
        if (wordAfterKeyword(trimAclLine(lines.at(i)), QLatin1String("^FORMAT")) == tableName)
            at = i;
    if (at < 0) {
        printLine(QStringLiteral("updateTableDataFile: no format line for ") + tableName);
        return false;
    }
    const QString fileName = aclPathFileName(newFilPath);
    QString directory = newFilPath.left(newFilPath.size() - fileName.size());
    while (directory.size() > 1 && isSeparator(directory.back()))
        directory.chop(1);
    if (!directory.isEmpty() && normalisedFolder(directory) == normalisedFolder(QFileInfo(target).absolutePath()))
        directory.clear();
    lines[at] = buildFormatLine(tableName, directory, fileName);
    return writeAclProjectFileWithRetry(target, lines.join(QLatin1Char('\n')).toUtf8());
}

} // namespace kto
