#pragma once

#include "model/settings/app_mode.h"
#include "text/json.h"

#include <QList>
#include <QString>

namespace kto {

// The recent-project list files in the application-support folder: a compact JSON array of objects with
// "path", "name" and "timestamp", newest first. An older copy of the same name in the documents folder is
// taken over once, while the list file does not exist yet.
class RecentListStorage {
public:
    // Empty folders mean the user's own application-support and documents folders.
    RecentListStorage() = default;
    RecentListStorage(const QString &supportFolder, const QString &documentsFolder);

    // The entries with a non-empty string "path", in file order; a missing, empty or malformed file is
    // reset to "[]". Throws only when the empty file cannot be written.
    QList<Json> load(const QString &fileName) const;
    // Errors are printed, never raised.
    void save(const QString &fileName, const QList<Json> &entries) const;
    // Empties the ACL list and deletes its older copy in the documents folder.
    void clear() const;

    static QString aclListFile() { return QStringLiteral("recent_acl_projects.json"); }
    static QString quindleListFile() { return QStringLiteral("recent_quindle_projects.json"); }

private:
    QString resolveFile(const QString &fileName) const;
    QString legacyDocumentsFile(const QString &fileName) const;
    void writeEmpty(const QString &fileName) const;
    void writeText(const QString &fileName, const QByteArray &text) const;
    void migrateFromLegacyDocumentsIfNeeded(const QString &fileName) const;
    QString supportFolder() const;
    QString documentsFolder() const;
    QString supportFolder_;
    QString documentsFolder_;
};

// One recent-project list (ACL or Quindle): entries whose file is gone are dropped on every read.
class RecentProjectsManager {
public:
    RecentProjectsManager(const QString &fileName, const QString &kindLabel,
                          RecentListStorage storage = RecentListStorage());
    static RecentProjectsManager quindle(RecentListStorage storage = RecentListStorage());
    static RecentProjectsManager acl(RecentListStorage storage = RecentListStorage());

    QList<Json> getRecentProjects() const;
    // Puts the project first (once), keeping at most five entries. Never fails.
    void addRecentProject(const QString &path, const QString &name) const;

    // "Just now", "1 minute ago", "3 days ago", ... for a time in milliseconds since the epoch.
    static QString getRelativeTime(qint64 timestampMs, qint64 nowMs);

    static constexpr int kMaxEntries = 5;

private:
    QString fileName_;
    QString kindLabel_;
    RecentListStorage storage_;
};

// One line of the welcome screen's recent list.
struct WelcomeRecentEntry {
    AppMode mode = AppMode::Quindle;
    QString path;
    QString name;
    QString relativeTime;
    qint64 timestamp = 0;

    // The folder part of the path with its trailing separator; the path itself when it has no folder.
    QString projectDirectory() const;
    // The extension in lower case with its dot; ".kto" or ".acl" by mode when there is none.
    QString fileExtension() const;
};

class WelcomeRecentProjectLoader {
public:
    // ACL and Quindle entries together, newest first, at most twelve.
    static QList<WelcomeRecentEntry> loadMerged(const RecentListStorage &storage = RecentListStorage());
    static constexpr int kMaxMerged = 12;
    // The last path part without a final ".acl" or ".kto" in any case.
    static QString displayName(const QString &path, AppMode mode);
};

} // namespace kto
