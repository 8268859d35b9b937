/*
 * Checks where settings of earlier installations are looked for and how they are copied into a new
 * support folder. The first test covers the list of candidate folders derived from APPDATA; the
 * others build folders under a temporary root and pass them to migrateIntoDirectory directly, so
 * they do not depend on that variable.
 */
#include "platform/app_support_migration.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// The parent folders are made first because QFile creates none. A failed assertion leaves only
// this helper, and the calling test goes on.
void writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

TEST(AppSupportMigration, LegacyRootsFollowAppData) {
    qunsetenv("APPDATA");
    EXPECT_TRUE(AppSupportMigration::legacySupportRoots().isEmpty());
    qputenv("APPDATA", "/roaming");
    const QStringList roots = AppSupportMigration::legacySupportRoots();
    // Asserted, not merely expected, because at(4) below needs five entries.
    ASSERT_EQ(roots.size(), 5);
    EXPECT_EQ(QDir::fromNativeSeparators(roots.at(0)), "/roaming/com.example/desktop_app");
    EXPECT_EQ(QDir::fromNativeSeparators(roots.at(4)), "/roaming/Mirrowen");
    // The environment belongs to the whole process, so the made-up path must not reach later
    // tests.
    qunsetenv("APPDATA");
}

TEST(AppSupportMigration, CopiesOnlyTheFirstQualifyingFolderAndOnlyOnce) {
    QTemporaryDir root;
    const QString empty = root.filePath("empty"), legacy = root.filePath("legacy"), later = root.filePath("later");
    const QString target = root.filePath("target");
    QDir().mkpath(empty);
    writeFile(legacy + "/tamsor_settings.json", "{\"a\":1}");
    writeFile(legacy + "/logs/old.log", "log");
    writeFile(later + "/quindle_raruzaziz_settings.json", "{}");

    // The missing folder and the empty one do not qualify, so legacy is taken, and later is passed
    // over although it holds settings.
    AppSupportMigration::migrateIntoDirectory({root.filePath("missing"), empty, legacy, later}, target);
    EXPECT_TRUE(QFile::exists(target + "/tamsor_settings.json"));
    EXPECT_TRUE(QFile::exists(target + "/logs/old.log"));
    EXPECT_FALSE(QFile::exists(target + "/quindle_raruzaziz_settings.json"));
    EXPECT_TRUE(QFile::exists(legacy + "/tamsor_settings.json")) << "the old folder is left untouched";

    // A target that already has settings is never overwritten.
    writeFile(legacy + "/logs/new.log", "x");
    // The target holds tamsor_settings.json from the first call, so nothing at all is copied, not
    // even a log it lacks.
    AppSupportMigration::migrateIntoDirectory({legacy}, target);
    EXPECT_FALSE(QFile::exists(target + "/logs/new.log"));
}

TEST(AppSupportMigration, LinksInTheOldFolderAreNotFollowed) {
    QTemporaryDir root;
    const QString legacy = root.filePath("legacy"), outside = root.filePath("outside");
    const QString target = root.filePath("target");
    writeFile(legacy + "/tamsor_settings.json", "{}");
    writeFile(legacy + "/logs/own.log", "mine");
    writeFile(outside + "/private.key", "not ours");
    ASSERT_TRUE(QFile::link(outside, legacy + "/linked folder"));
    ASSERT_TRUE(QFile::link(outside + "/private.key", legacy + "/linked.key"));
    ASSERT_TRUE(QFile::link(legacy, legacy + "/logs/loop")); // a link back up: followed, it never ends
    ASSERT_TRUE(QFile::link(root.filePath("gone"), legacy + "/dangling"));

    AppSupportMigration::migrateIntoDirectory({legacy}, target);
    EXPECT_TRUE(QFile::exists(target + "/tamsor_settings.json"));
    EXPECT_TRUE(QFile::exists(target + "/logs/own.log"));
    // Both questions are needed: exists() follows a link and is false for a dangling one, so only
    // isSymLink() would notice that the link itself was copied.
    for (const char *name : {"linked folder", "linked.key", "logs/loop", "dangling"})
        EXPECT_FALSE(QFileInfo(target + "/" + name).exists() || QFileInfo(target + "/" + name).isSymLink()) << name;
}

} // namespace
