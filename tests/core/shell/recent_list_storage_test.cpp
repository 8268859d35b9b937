#include "shell/recent_list_storage.h"
#include "support/temp_app_support.h"
#include "support/test_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kto;
using kto::testing::readBytes;
using kto::testing::writeBytes;

namespace {

class RecentListTest : public test::TempAppSupport {
protected:
    QTemporaryDir documents;
    QTemporaryDir projects;
    RecentListStorage storage() const { return RecentListStorage(supportDir.path(), documents.path()); }

    QString project(const QString &name) const { return writeBytes(projects.filePath(name), "x"); }
    QString listFile(const QString &name) const { return supportFile(name); }
};

TEST_F(RecentListTest, MissingEmptyOrMalformedFilesAreResetToAnEmptyArray) {
    const QString file = RecentListStorage::quindleListFile();
    EXPECT_TRUE(storage().load(file).isEmpty());
    EXPECT_EQ(readBytes(listFile(file)), "[]");
    for (const QByteArray &content : {QByteArray("  "), QByteArray("{\"path\":\"a\"}"), QByteArray("not json")}) {
        writeBytes(listFile(file), content);
        EXPECT_TRUE(storage().load(file).isEmpty()) << content.toStdString();
        EXPECT_EQ(readBytes(listFile(file)), "[]") << content.toStdString();
    }
}

TEST_F(RecentListTest, LoadDropsInvalidEntriesAndKeepsUnknownKeys) {
    const QString file = RecentListStorage::aclListFile();
    writeBytes(listFile(file), R"([1,{"name":"x"},{"path":""},{"path":5},{"path":"/a.acl","name":"a","extra":true}])");
    const QList<Json> entries = storage().load(file);
    ASSERT_EQ(entries.size(), 1);
    storage().save(file, entries);
    EXPECT_EQ(readBytes(listFile(file)), R"([{"path":"/a.acl","name":"a","extra":true}])");
}

TEST_F(RecentListTest, MigratesTheDocumentsCopyOnceAndLeavesItInPlace) {
    const QString file = RecentListStorage::quindleListFile();
    const QByteArray legacy = R"([{"path":"/x/a.kto","name":"a","timestamp":1},{"name":"nopath"},)"
                              R"({"path":"/x/b.kto","name":"b","timestamp":2}])";
    writeBytes(QDir(documents.path()).filePath(file), legacy);
    EXPECT_EQ(storage().load(file).size(), 2);
    EXPECT_EQ(readBytes(QDir(documents.path()).filePath(file)), legacy);

    writeBytes(QDir(documents.path()).filePath(file), R"([{"path":"/x/c.kto"}])");
    EXPECT_EQ(storage().load(file).size(), 2) << "the list file exists now, so no second migration";
}

TEST_F(RecentListTest, ClearEmptiesTheAclListAndDeletesItsOlderCopy) {
    const QString file = RecentListStorage::aclListFile();
    writeBytes(listFile(file), R"([{"path":"/a.acl"}])");
    writeBytes(QDir(documents.path()).filePath(file), "[]");
    storage().clear();
    EXPECT_EQ(readBytes(listFile(file)), "[]");
    EXPECT_FALSE(QFile::exists(QDir(documents.path()).filePath(file)));
}

TEST_F(RecentListTest, AddMovesToFrontDropsGoneFilesAndKeepsFive) {
    const RecentProjectsManager manager = RecentProjectsManager::quindle(storage());
    QStringList paths;
    for (int i = 1; i <= 6; ++i) {
        paths.append(project(QString("p%1.kto").arg(i)));
        manager.addRecentProject(paths.last(), QString("p%1").arg(i));
    }
    QList<Json> list = manager.getRecentProjects();
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(jsonString(list.first(), "path"), paths[5]);
    EXPECT_EQ(jsonString(list.last(), "path"), paths[1]) << "the oldest was dropped";

    manager.addRecentProject(paths[2], "renamed");
    list = manager.getRecentProjects();
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(jsonString(list.first(), "name"), "renamed");
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [&](const Json &e) { return jsonString(e, "path") == paths[2]; }),
              1);

    const QString upper = QString(paths[3]).replace("p4.kto", "P4.kto");
    writeBytes(upper, "x");
    manager.addRecentProject(upper, "case");
    EXPECT_EQ(manager.getRecentProjects().size(), 5) << "paths differing in case are different entries";

    QFile::remove(paths[5]);
    list = manager.getRecentProjects();
    EXPECT_EQ(list.size(), 4);
    EXPECT_FALSE(readBytes(listFile(RecentListStorage::quindleListFile())).contains("p6.kto"))
        << "the file is rewritten without the gone project";
}

TEST_F(RecentListTest, MergedListIsNewestFirstAndCutToTwelve) {
    const auto entries = [&](const QString &prefix, const QString &ext, int count, qint64 base) {
        Json array = Json::array();
        for (int i = 0; i < count; ++i)
            array.push_back({{"path", toStd(project(prefix + QString::number(i) + ext))},
                             {"name", "n"},
                             {"timestamp", base + i * 10}});
        return QByteArray::fromStdString(array.dump());
    };
    writeBytes(listFile(RecentListStorage::aclListFile()), entries("acl", ".ACL", 7, 1005));
    writeBytes(listFile(RecentListStorage::quindleListFile()), entries("ko", ".KTO", 7, 1000));
    const QList<WelcomeRecentEntry> merged = WelcomeRecentProjectLoader::loadMerged(storage());
    ASSERT_EQ(merged.size(), 12);
    for (int i = 1; i < merged.size(); ++i)
        EXPECT_GE(merged[i - 1].timestamp, merged[i].timestamp);
    EXPECT_EQ(merged.first().mode, AppMode::ACL_Raruzaziz);
    EXPECT_EQ(merged.first().name, "acl6");
    EXPECT_EQ(merged[1].name, "ko6");
    EXPECT_EQ(merged[1].fileExtension(), ".KTO");
}

TEST(WelcomeRecentEntry, FolderExtensionAndName) {
    struct Case {
        AppMode mode;
        QString path, folder, extension, name;
    };
    const std::vector<Case> cases = {
        {AppMode::Quindle, "report.kto", "report.kto", ".kto", "report"},
        {AppMode::Quindle, "C:\\report.kto", "C:\\", ".kto", "report"},
        {AppMode::Quindle, "C:\\Work\\report.KTO", "C:\\Work\\", ".KTO", "report"},
        {AppMode::Quindle, "/home/u/Audit.2024.kto", "/home/u/", ".kto", "Audit.2024"},
        {AppMode::ACL_Raruzaziz, "/home/u/legacy", "/home/u/", ".acl", "legacy"},
        {AppMode::Quindle, "/home/u/noext", "/home/u/", ".kto", "noext"},
        {AppMode::ACL_Raruzaziz, "/Audit.ACL", "/", ".ACL", "Audit"},
    };
    for (const Case &c : cases) {
        WelcomeRecentEntry e{c.mode, c.path, WelcomeRecentProjectLoader::displayName(c.path, c.mode), {}, 0};
        EXPECT_EQ(e.projectDirectory(), c.folder) << c.path.toStdString();
        EXPECT_EQ(e.fileExtension(), c.extension) << c.path.toStdString();
        EXPECT_EQ(e.name, c.name) << c.path.toStdString();
    }
}

TEST(RecentProjectsManager, RelativeTime) {
    const qint64 now = 10'000'000'000;
    const qint64 minute = 60'000;
    const std::vector<std::pair<qint64, QString>> cases = {
        {0, "Just now"},
        {minute - 1, "Just now"},
        {minute, "1 minute ago"},
        {59 * minute, "59 minutes ago"},
        {60 * minute, "1 hour ago"},
        {23 * 60 * minute, "23 hours ago"},
        {24 * 60 * minute, "1 day ago"},
        {3 * 24 * 60 * minute + 5, "3 days ago"},
    };
    for (const auto &[age, text] : cases)
        EXPECT_EQ(RecentProjectsManager::getRelativeTime(now - age, now), text) << age;
}

} // namespace
