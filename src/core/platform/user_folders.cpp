#include "platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

void UserFolders::provideRuntimeFolder() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const uid_t uid = ::geteuid();
    const passwd *user = ::getpwuid(uid);
    const QString name = user && user->pw_name ? QString::fromLocal8Bit(user->pw_name) : QString::number(uid);
    const QString path = QDir::tempPath() + QStringLiteral("/runtime-") + name;
    const QByteArray native = QFile::encodeName(path);
    ::mkdir(native.constData(), 0700);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid)
        return;
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return;
    qputenv("XDG_RUNTIME_DIR", native);
}

} // namespace kto
