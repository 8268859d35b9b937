#include "platform/app_support_migration.h"

#include "platform/console.h"
#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace kto {

void AppSupportMigration::migrateIfNeeded() { migrateIntoDirectory(legacySupportRoots(), UserFolders::appSupport()); }

QStringList AppSupportMigration::legacySupportRoots() {
    const QString appData = qEnvironmentVariable("APPDATA");
    if (appData.isEmpty())
        return {};
    const QDir root(appData);
    return {
        QDir::toNativeSeparators(root.filePath(QStringLiteral("com.example/desktop_app"))),
        QDir::toNativeSeparators(root.filePath(QStringLiteral("tamsor"))),
        QDir::toNativeSeparators(root.filePath(QStringLiteral("Mirrowen Inc/Mirrowen"))),
        QDir::toNativeSeparators(root.filePath(QStringLiteral("Ferrowick Consulting/Mirrowen"))),
        QDir::toNativeSeparators(root.filePath(QStringLiteral("Mirrowen"))),
    };
}

bool AppSupportMigration::hasSettingsFile(const QString &folder) {
    const QDir dir(folder);
    return QFileInfo::exists(dir.filePath(settingsFileName())) ||
           QFileInfo::exists(dir.filePath(legacySettingsFileName()));
}

void AppSupportMigration::migrateIntoDirectory(const QStringList &oldFolders, const QString &target) {
    if (hasSettingsFile(target))
        return;
    for (const QString &folder : oldFolders) {
        if (!QFileInfo(folder).isDir() || !hasSettingsFile(folder))
            continue;
        copyDirectoryContents(folder, target);
        printLine(QStringLiteral("AppSupportMigration: migrated support data from ") + folder + QStringLiteral(" to ") +
                  target);
        return;
    }
}

void AppSupportMigration::copyDirectoryContents(const QString &source, const QString &target) {
    if (!QDir().mkpath(target))
        throw std::runtime_error("cannot create " + target.toStdString());
    const QDir from(source);
    for (const QFileInfo &entry : from.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // A link is not followed: it may point anywhere (another user's files, the whole home folder, a
        // folder that holds the link itself), and only the old folder's own contents belong to the copy.
        if (entry.isSymLink() || (!entry.isDir() && !entry.isFile()))
            continue;
        const QString to = QDir(target).filePath(entry.fileName());
        if (entry.isDir()) {
            copyDirectoryContents(entry.filePath(), to);
        } else if (!QFileInfo::exists(to) && !QFile::copy(entry.filePath(), to)) {
            throw std::runtime_error("cannot copy " + entry.filePath().toStdString());
        }
    }
}

} // namespace kto
