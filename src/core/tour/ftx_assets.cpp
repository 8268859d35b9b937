/*
 * Resolves asset names to full paths and copies assets into the user's folders. Both prepare
 * functions choose a target and hand it to copyAsset, which finds its source through path(), so a
 * root override redirects them too. A failure returns nullopt, with the reason written to error
 * unless that is null.
 */
#include "tour/ftx_assets.h"

#include "platform/user_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kto {

namespace {

// Shared by path() and setRootOverride() without a lock; being local, it is constructed at first
// use.
QString &rootOverride() {
    static QString root;
    return root;
}

std::optional<QString> copyAsset(const QString &asset, const QString &target, QString *error) {
    QFile source(FtxAssets::path(asset));
    if (!source.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read ") + source.fileName() + QStringLiteral(": ") + source.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = source.readAll();
    QSaveFile copy(target);
    // QSaveFile replaces the target only in commit(), so a failed open or a short write leaves an
    // earlier copy as it was.
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size() || !copy.commit()) {
        if (error)
            *error = QStringLiteral("cannot write ") + target + QStringLiteral(": ") + copy.errorString();
        return std::nullopt;
    }
    return target;
}

} // namespace

namespace FtxAssets {

QString path(const QString &asset) {
    const QString root = rootOverride().isEmpty() ? QCoreApplication::applicationDirPath() : rootOverride();
    return QDir(root).filePath(asset);
}

void setRootOverride(const QString &root) { rootOverride() = root; }

std::optional<QString> prepareSampleCsvFile(QString *error) {
    const QString folder = QDir(UserFolders::appSupport()).filePath(QStringLiteral("ftx"));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create ") + folder;
        return std::nullopt;
    }
    return copyAsset(QStringLiteral("assets/ftx/Sample_Employees.csv"),
                     QDir(folder).filePath(QStringLiteral("Sample_Employees.csv")), error);
}

std::optional<QString> prepareVideoCopy(const QString &asset, QString *error) {
    // Only the file name is kept: "assets/ftx/a.mp4" becomes "ftx_a.mp4", so assets of equal name
    // in different folders would share one copy.
    const QString target =
        QDir(UserFolders::privateTemp()).filePath(QStringLiteral("ftx_") + QFileInfo(asset).fileName());
    return copyAsset(asset, target, error);
}

} // namespace FtxAssets

} // namespace kto
