#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace kto {

namespace {
QString &appSupportOverride() {
    static QString path;
    return path;
}
} // namespace

void UserFolders::setAppSupportOverride(const QString &path) { appSupportOverride() = path; }

QString UserFolders::appSupport() {
    if (!appSupportOverride().isEmpty())
        return appSupportOverride();
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString UserFolders::documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

QString UserFolders::temp() { return QStandardPaths::writableLocation(QStandardPaths::TempLocation); }

QString UserFolders::privateTemp() {
    QString path = QDir(appSupport()).filePath(QStringLiteral("tmp"));
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace kto
