#pragma once

#include <QString>
#include <QStringList>

namespace kto {

// Brings an older per-user support folder (under APPDATA) over into the current one, once: only while the
// current folder holds no settings file, and only the first older folder that holds one.
class AppSupportMigration {
public:
    static void migrateIfNeeded();
    static void migrateIntoDirectory(const QStringList &oldFolders, const QString &target);
    static QStringList legacySupportRoots();

    static QString settingsFileName() { return QStringLiteral("quindle_raruzaziz_settings.json"); }
    static QString legacySettingsFileName() { return QStringLiteral("tamsor_settings.json"); }

private:
    static bool hasSettingsFile(const QString &folder);
    static void copyDirectoryContents(const QString &source, const QString &target);
};

} // namespace kto
