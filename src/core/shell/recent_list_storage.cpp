#include "shell/recent_list_storage.h"

#include "platform/console.h"
#include "platform/user_folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <stdexcept>

namespace kto {

namespace {

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

QList<Json> validEntries(const Json &array) {
    QList<Json> entries;
    for (const Json &item : array)
        if (item.is_object() && !jsonString(item, "path").isEmpty())
            entries.append(item);
    return entries;
}

QByteArray readTrimmed(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    return file.readAll().trimmed();
}

qsizetype lastSeparator(const QString &path) {
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

} // namespace

RecentListStorage::RecentListStorage(const QString &supportFolder, const QString &documentsFolder)
    : supportFolder_(supportFolder), documentsFolder_(documentsFolder) {}

QString RecentListStorage::supportFolder() const {
    return supportFolder_.isEmpty() ? UserFolders::appSupport() : supportFolder_;
}

QString RecentListStorage::documentsFolder() const {
    return documentsFolder_.isEmpty() ? UserFolders::documents() : documentsFolder_;
}

QString RecentListStorage::resolveFile(const QString &fileName) const {
    const QString folder = supportFolder();
    if (folder.isEmpty())
        throw std::runtime_error("the application-support folder cannot be resolved");
    return folder + QLatin1Char('/') + fileName;
}

QString RecentListStorage::legacyDocumentsFile(const QString &fileName) const {
    const QString folder = documentsFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(fileName);
}

void RecentListStorage::writeText(const QString &fileName, const QByteArray &text) const {
    const QString path = resolveFile(fileName);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw std::runtime_error(("cannot create the folder of " + path).toStdString());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

void RecentListStorage::writeEmpty(const QString &fileName) const { writeText(fileName, "[]"); }

void RecentListStorage::migrateFromLegacyDocumentsIfNeeded(const QString &fileName) const {
    if (QFileInfo::exists(resolveFile(fileName)))
        return;
    const QString legacy = legacyDocumentsFile(fileName);
    if (legacy.isEmpty() || !QFileInfo::exists(legacy))
        return;
    try {
        const QByteArray text = readTrimmed(legacy);
        const Json json = text.isEmpty() ? Json() : Json::parse(text.toStdString());
        if (!json.is_array()) {
            writeEmpty(fileName);
            return;
        }
        save(fileName, validEntries(json));
        printLine(QStringLiteral("Migrated recent list from Documents to application support: ") + fileName);
    } catch (const std::exception &e) {
        printLine(QStringLiteral("Legacy recent list %1 unreadable during migration; starting fresh: %2")
                      .arg(fileName, errorText(e)));
        writeEmpty(fileName);
    }
}

QList<Json> RecentListStorage::load(const QString &fileName) const {
    migrateFromLegacyDocumentsIfNeeded(fileName);
    const QString path = resolveFile(fileName);
    if (!QFileInfo::exists(path)) {
        writeEmpty(fileName);
        return {};
    }
    try {
        const QByteArray text = readTrimmed(path);
        if (text.isEmpty()) {
            writeEmpty(fileName);
            return {};
        }
        const Json json = Json::parse(text.toStdString());
        if (json.is_array())
            return validEntries(json);
        printLine(QStringLiteral("Recent list %1 is not a JSON array; resetting.").arg(fileName));
    } catch (const std::exception &e) {
        printLine(QStringLiteral("Recent list %1 is invalid; resetting: %2").arg(fileName, errorText(e)));
    }
    writeEmpty(fileName);
    return {};
}

void RecentListStorage::save(const QString &fileName, const QList<Json> &entries) const {
    try {
        Json array = Json::array();
        for (const Json &entry : entries)
            array.push_back(entry);
        writeText(fileName, QByteArray::fromStdString(array.dump()));
    } catch (const std::exception &e) {
        printLine(QStringLiteral("Error saving recent list %1: %2").arg(fileName, errorText(e)));
    }
}

void RecentListStorage::clear() const {
    const QString fileName = aclListFile();
    try {
        writeEmpty(fileName);
    } catch (const std::exception &e) {
        printLine(QStringLiteral("Error clearing recent list %1: %2").arg(fileName, errorText(e)));
        return;
    }
    const QString legacy = legacyDocumentsFile(fileName);
    QFile old(legacy);
    if (!legacy.isEmpty() && old.exists() && !old.remove())
        printLine(QStringLiteral("Could not delete legacy recent list %1: %2").arg(fileName, old.errorString()));
}

RecentProjectsManager::RecentProjectsManager(const QString &fileName, const QString &kindLabel,
                                             RecentListStorage storage)
    : fileName_(fileName), kindLabel_(kindLabel), storage_(std::move(storage)) {}

RecentProjectsManager RecentProjectsManager::quindle(RecentListStorage storage) {
    return {RecentListStorage::quindleListFile(), QStringLiteral("Korvel"), std::move(storage)};
}

RecentProjectsManager RecentProjectsManager::acl(RecentListStorage storage) {
    return {RecentListStorage::aclListFile(), QStringLiteral("ACL"), std::move(storage)};
}

QList<Json> RecentProjectsManager::getRecentProjects() const {
    try {
        const QList<Json> all = storage_.load(fileName_);
        QList<Json> kept;
        for (const Json &entry : all)
            if (QFileInfo(jsonString(entry, "path")).isFile())
                kept.append(entry);
        if (kept.size() != all.size())
            storage_.save(fileName_, kept);
        return kept;
    } catch (const std::exception &e) {
        printLine(QStringLiteral("Error getting recent %1 projects: %2").arg(kindLabel_, errorText(e)));
        storage_.save(fileName_, {});
        return {};
    }
}

void RecentProjectsManager::addRecentProject(const QString &path, const QString &name) const {
    try {
        QList<Json> entries = getRecentProjects();
        entries.removeIf([&](const Json &entry) { return jsonString(entry, "path") == path; });
        Json entry = Json::object();
        entry["path"] = toStd(path);
        entry["name"] = toStd(name);
        entry["timestamp"] = QDateTime::currentMSecsSinceEpoch();
        entries.prepend(entry);
        if (entries.size() > kMaxEntries)
            entries.resize(kMaxEntries);
        storage_.save(fileName_, entries);
    } catch (const std::exception &e) {
        printLine(QStringLiteral("Error adding recent %1 project: %2").arg(kindLabel_, errorText(e)));
    }
}

QString RecentProjectsManager::getRelativeTime(qint64 timestampMs, qint64 nowMs) {
    const qint64 minutes = (nowMs - timestampMs) / 60000;
    if (minutes < 1)
        return QStringLiteral("Just now");
    const auto words = [](qint64 n, const char *unit) {
        return QStringLiteral("%1 %2%3 ago").arg(n).arg(QLatin1String(unit), n == 1 ? QString() : QStringLiteral("s"));
    };
    if (minutes < 60)
        return words(minutes, "minute");
    if (minutes < 60 * 24)
        return words(minutes / 60, "hour");
    return words(minutes / (60 * 24), "day");
}

QString WelcomeRecentEntry::projectDirectory() const {
    const qsizetype cut = lastSeparator(path);
    if (cut < 0)
        return path;
    const QString folder = path.left(cut);
    if (folder == QLatin1String("."))
        return path;
    // A root ("/" or "C:\") keeps its own separator; any other folder gets the one the path uses.
    if (folder.isEmpty() || QRegularExpression(QStringLiteral("^[A-Za-z]:$")).match(folder).hasMatch())
        return path.left(cut + 1);
    return folder + path.at(cut);
}

QString WelcomeRecentEntry::fileExtension() const {
    const QString last = path.mid(lastSeparator(path) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return mode == AppMode::ACL_Raruzaziz ? QStringLiteral(".acl") : QStringLiteral(".kto");
    return last.mid(dot); // as the file is named on disk: Audit.ACL is not Audit.acl there
}

QString WelcomeRecentProjectLoader::displayName(const QString &path, AppMode mode) {
    QString name = path.mid(lastSeparator(path) + 1);
    const QString ending = mode == AppMode::ACL_Raruzaziz ? QStringLiteral(".acl") : QStringLiteral(".kto");
    if (name.endsWith(ending, Qt::CaseInsensitive))
        name.chop(ending.size());
    return name;
}

QList<WelcomeRecentEntry> WelcomeRecentProjectLoader::loadMerged(const RecentListStorage &storage) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<WelcomeRecentEntry> merged;
    const auto take = [&](const RecentProjectsManager &manager, AppMode mode) {
        for (const Json &item : manager.getRecentProjects()) {
            WelcomeRecentEntry entry;
            entry.mode = mode;
            entry.path = jsonString(item, "path");
            entry.name = displayName(entry.path, mode);
            entry.timestamp = jsonInt(item, "timestamp", 0); // entries written by hand may lack one
            entry.relativeTime = RecentProjectsManager::getRelativeTime(entry.timestamp, now);
            merged.append(entry);
        }
    };
    take(RecentProjectsManager::acl(storage), AppMode::ACL_Raruzaziz);
    take(RecentProjectsManager::quindle(storage), AppMode::Quindle);
    std::stable_sort(merged.begin(), merged.end(), [](const WelcomeRecentEntry &a, const WelcomeRecentEntry &b) {
        return a.timestamp > b.timestamp;
    });
    if (merged.size() > kMaxMerged)
        merged.resize(kMaxMerged);
    return merged;
}

} // namespace kto
