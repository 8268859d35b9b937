#include "acl/acl_project_access.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace kto {

namespace {
const QString kReadOnlyVolume = QStringLiteral("it is on a read-only file system");
}

std::optional<QString> aclProjectReadOnlyReason(const QString &projectPath) {
    if (projectPath.isEmpty())
        return std::nullopt;
#ifdef Q_OS_UNIX
    const QByteArray file = QFile::encodeName(projectPath);
    const QByteArray folder = QFile::encodeName(QFileInfo(projectPath).absolutePath());
    struct statvfs volume {};
    // A read-only mount refuses even root; permission bits refuse everyone else.
    if (::statvfs(folder.constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY))
        return kReadOnlyVolume;
    if (::access(file.constData(), W_OK) != 0 && errno != ENOENT)
        return errno == EROFS ? kReadOnlyVolume : QStringLiteral("this user may not write the project file");
    if (::access(folder.constData(), W_OK) != 0)
        return errno == EROFS ? kReadOnlyVolume
                              : QStringLiteral("this user may not write in its folder, where ACL writes the flow "
                                               "script, its log and the data files of a run");
#endif
    return std::nullopt;
}

QString aclReadOnlyRunRefusal(const QString &projectPath, const QString &reason) {
    return QStringLiteral("The ACL project %1 is open read-only: %2. ACL was not started, since it could write "
                          "nothing there.")
        .arg(projectPath, reason);
}

QString aclReadOnlyOpenNotice(const QString &projectPath, const QString &reason) {
    return QStringLiteral("The ACL project %1 is open read-only: %2. Its tables and scripts can be looked at, but "
                          "nothing can be run in ACL or saved into it.")
        .arg(projectPath, reason);
}

} // namespace kto
