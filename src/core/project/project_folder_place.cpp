#include "project/project_folder_place.h"

#include "platform/user_folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <sys/stat.h>

namespace kto {

namespace {

// Where an absolute path really leads, as the system follows it: the links of its existing part resolved,
// so a ".." after a link goes up from where the link points.
std::optional<QString> resolvedPath(const QString &path) {
    QString existing = path;
    QStringList rest;
    while (!QFileInfo::exists(existing)) {
        if (QFileInfo(existing).isSymLink())
            return std::nullopt;
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return std::nullopt;
        rest.prepend(existing.mid(slash + 1));
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
    if (rest.contains(QStringLiteral("..")))
        return std::nullopt;
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    return QDir::cleanPath(canonical + QLatin1Char('/') + rest.join(QLatin1Char('/')));
}

bool isInside(const QString &path, const QString &folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// `place` as an absolute path with its links not followed; none for a remote address or a placeholder.
std::optional<QString> absolutePlace(const QString &place, const QString &projectFolder) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (place.contains(QStringLiteral("{{")) || scheme.match(place).hasMatch())
        return std::nullopt;
    QString path = place;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    if (QDir::isAbsolutePath(path))
        return path;
    if (projectFolder.isEmpty())
        return std::nullopt;
    // The runs read and write a relative path from the project's folder.
    return QDir(projectFolder).absolutePath() + QLatin1Char('/') + path;
}

QString settingsFolder() {
    const QString folder = QDir(UserFolders::appSupport()).absolutePath();
    return resolvedPath(folder).value_or(QDir::cleanPath(folder));
}

std::optional<QString> projectFolderDestination(const QString &projectFolder) {
    if (projectFolder.isEmpty())
        return std::nullopt;
    return resolvedPath(QDir(projectFolder).absolutePath());
}

// True when the file at `path` is one of the settings folder's files under another name: a hard link,
// which no resolving of names reveals.
bool isSettingsFileByAnotherName(const QString &path, const QString &settings) {
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0 || !S_ISREG(file.st_mode) || file.st_nlink < 2)
        return false;
    for (QDirIterator it(settings, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         it.hasNext();) {
        struct stat kept {};
        if (::stat(QFile::encodeName(it.next()).constData(), &kept) == 0 && kept.st_dev == file.st_dev &&
            kept.st_ino == file.st_ino)
            return true;
    }
    return false;
}

// `place` inside the folder, with "\" read as a separator.
bool insideWithSlashes(const QString &place, const QString &projectFolder) {
    const std::optional<QString> absolute = absolutePlace(place, projectFolder);
    const std::optional<QString> resolved = absolute ? resolvedPath(*absolute) : std::nullopt;
    const std::optional<QString> folder = projectFolderDestination(projectFolder);
    if (!resolved || !folder || *resolved == *folder || !isInside(*resolved, *folder))
        return false;
    // A project saved in a folder that holds the settings (the home folder) reaches no key through it.
    const QString settings = settingsFolder();
    return isInside(*folder, settings) || !isInside(*resolved, settings);
}

// The first link on the way to `place` and where it leads: "("/p/exports" is a link to "/s")", or "".
QString linkOnTheWay(const QString &place, const QString &projectFolder) {
    const std::optional<QString> absolute = absolutePlace(place, projectFolder);
    if (!absolute)
        return {};
    // Every part before the first link is a real folder, so a ".." there is its parent, and the link is
    // named by its own path ("data/../cfg" is "cfg").
    QString prefix;
    for (const QString &part : absolute->split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            prefix.truncate(std::max<qsizetype>(prefix.lastIndexOf(QLatin1Char('/')), 0));
            continue;
        }
        prefix += QLatin1Char('/') + part;
        if (const QFileInfo info(prefix); info.isSymLink())
            return QStringLiteral(" (\"") + prefix + QStringLiteral("\" is a link to \"") + info.symLinkTarget() +
                   QStringLiteral("\")");
    }
    return {};
}

void addFolderTree(const QString &folder, bool withFiles, QSet<QString> &seen, QStringList &into, int limit) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || seen.contains(canonical) || into.size() > limit)
        return;
    seen.insert(canonical);
    into << folder;
    const QDir dir(folder.isEmpty() ? QStringLiteral("/") : folder);
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString child = folder + QLatin1Char('/') + entry.fileName();
        if (entry.isDir())
            addFolderTree(child, withFiles, seen, into, limit);
        else if (withFiles)
            into << child;
    }
}

} // namespace

std::optional<QString> placeDestination(const QString &place, const QString &projectFolder) {
    const std::optional<QString> absolute = absolutePlace(place, projectFolder);
    return absolute ? resolvedPath(*absolute) : std::nullopt;
}

bool isPlaceInsideProject(const QString &place, const QString &projectFolder) {
    if (!insideWithSlashes(place, projectFolder))
        return false;
    // The engine and the file system here take "\" as part of a name ("out\..\project" is a folder of
    // its own beside "out"): that reading must lie inside too.
    return QDir::separator() == QLatin1Char('\\') || !place.contains(QLatin1Char('\\')) ||
           insideWithSlashes(QString(place).replace(QLatin1Char('\\'), QLatin1Char('_')), projectFolder);
}

bool isFileNamePattern(const QString &place) {
    static const QRegularExpression wildcard(QStringLiteral("[*?\\[]"));
    return wildcard.match(place).hasMatch();
}

QStringList fileNamePatternMatches(const QString &pattern, const QString &projectFolder, int limit) {
    const std::optional<QString> absolute = absolutePlace(pattern, projectFolder);
    if (!absolute)
        return {};
    const QStringList parts = absolute->split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList current{QString()}; // the root, as the prefix of every path
    for (qsizetype i = 0; i < parts.size() && !current.isEmpty(); ++i) {
        const QString &part = parts[i];
        const bool last = i + 1 == parts.size();
        QStringList next;
        if (!isFileNamePattern(part)) {
            for (const QString &prefix : current)
                next << prefix + QLatin1Char('/') + part;
        } else if (part == QLatin1String("**")) {
            // Any depth of folders, none included; followed through links, each folder once.
            QSet<QString> seen;
            for (const QString &prefix : current)
                if (QFileInfo(prefix.isEmpty() ? QStringLiteral("/") : prefix).isDir())
                    addFolderTree(prefix, last, seen, next, limit);
        } else {
            const QRegularExpression name(
                QRegularExpression::wildcardToRegularExpression(part, QRegularExpression::DefaultWildcardConversion));
            for (const QString &prefix : current)
                for (const QString &entry :
                     QDir(prefix.isEmpty() ? QStringLiteral("/") : prefix)
                         .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
                    if (name.match(entry).hasMatch())
                        next << prefix + QLatin1Char('/') + entry;
        }
        if (next.size() > limit)
            return next.mid(0, limit + 1);
        current = next;
    }
    QStringList found;
    for (const QString &path : current)
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) // a dangling link is a match the read fails on
            found << path;
    return found;
}

std::optional<QString> projectPlaceProblem(const QString &place, const QString &projectFolder) {
    if (!isPlaceInsideProject(place, projectFolder))
        return QStringLiteral(", outside the project's folder") + linkOnTheWay(place, projectFolder) + QLatin1Char('.');
    if (const std::optional<QString> destination = placeDestination(place, projectFolder);
        destination && isSettingsFileByAnotherName(*destination, settingsFolder()))
        return QStringLiteral(", a second name of a file of the application's settings and keys.");
    return std::nullopt;
}

bool isSettingsPlace(const QString &place, const QString &projectFolder) {
    const QString settings = settingsFolder();
    // A project kept inside the settings folder reads its own files there, as the judges let it.
    const std::optional<QString> folder = projectFolderDestination(projectFolder);
    const bool projectInSettings = folder && isInside(*folder, settings);
    const auto leadsThere = [&](const QString &file) {
        const std::optional<QString> destination = placeDestination(file, projectFolder);
        if (!destination)
            return false;
        if (isInside(*destination, settings) && !(projectInSettings && isInside(*destination, *folder)))
            return true;
        return isSettingsFileByAnotherName(*destination, settings);
    };
    if (!isFileNamePattern(place))
        return leadsThere(place);
    const QStringList matches = fileNamePatternMatches(place, projectFolder);
    return std::any_of(matches.cbegin(), matches.cend(), leadsThere);
}

std::optional<QString> projectReadProblem(const QString &place, const QString &projectFolder) {
    if (!isFileNamePattern(place))
        return projectPlaceProblem(place, projectFolder);
    // The part before the first wildcard names where the matches are looked for.
    const std::optional<QString> absolute = absolutePlace(place, projectFolder);
    const std::optional<QString> folder = projectFolderDestination(projectFolder);
    if (!absolute || !folder)
        return QStringLiteral(", outside the project's folder.");
    QString fixed;
    for (const QString &part : absolute->split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (isFileNamePattern(part))
            break;
        fixed += QLatin1Char('/') + part;
    }
    const std::optional<QString> base = resolvedPath(fixed.isEmpty() ? QStringLiteral("/") : fixed);
    if (!base || !isInside(*base, *folder))
        return QStringLiteral(", outside the project's folder") + linkOnTheWay(fixed, projectFolder) + QLatin1Char('.');
    constexpr int limit = 10000;
    const QStringList matches = fileNamePatternMatches(place, projectFolder, limit);
    if (matches.size() > limit)
        return QStringLiteral(", a pattern that matches more than %1 files, too many to check.").arg(limit);
    for (const QString &match : matches)
        if (const std::optional<QString> problem = projectPlaceProblem(match, projectFolder))
            return QStringLiteral(", which matches \"") + match + QLatin1Char('"') + *problem;
    return std::nullopt;
}

} // namespace kto
