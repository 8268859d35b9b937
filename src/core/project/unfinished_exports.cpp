/*
 * Goes through the hidden copies in a folder whose names end in ".kto.part" and takes each one's
 * write lock first, so that a copy another process holds is passed over. With the lock in hand it
 * deletes the copy, its log and its journal, lets the lock go, and adds one note for the copy with
 * the names and total size of what was removed.
 */
#include "project/unfinished_exports.h"

#include "project/command_log_journal.h"
#include "project/project_file_lock.h"
#include "text/count_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kto {

QStringList removeUnfinishedExports(const QString &folder, const QString &except) {
    QStringList notes;
    const QString suffix = QStringLiteral(".kto.part");
    for (const QFileInfo &part : QDir(folder).entryInfoList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden)) {
        if (part.isSymLink() || !part.fileName().endsWith(suffix, Qt::CaseInsensitive))
            continue;
        const QString path = part.absoluteFilePath();
        if (path == QFileInfo(except).absoluteFilePath())
            continue;
        std::unique_ptr<ProjectFileLock> lock;
        try {
            lock = ProjectFileLock::acquire(path, ProjectFileLock::Access::write);
        } catch (const std::exception &) {
            continue;
        }
        qint64 bytes = 0;
        QStringList names;
        for (const QString &each : {path, path + QStringLiteral(".wal"), CommandLogJournal::pathFor(path)}) {
            const QFileInfo info(each);
            const qint64 size = info.size();
            if (info.isFile() && !info.isSymLink() && QFile::remove(each)) {
                bytes += size;
                names << info.fileName();
            }
        }
        lock.reset(); // its lock file goes with it
        // Nothing removed means nothing to tell. The name drops its leading dot and the five
        // characters of ".part": ".report.kto.part" is told as "report.kto". The size rounds up to
        // whole megabytes, so 1 byte reads as 1 and 2,000,001 bytes as 3.
        if (!names.isEmpty())
            notes << QStringLiteral(
                         "An earlier export to %1 was cut short and left its unfinished copy (%2, %3 MB); it "
                         "was removed.")
                         .arg(part.fileName().mid(1).chopped(5), names.join(QStringLiteral(", ")),
                              groupedCount((bytes + 999999) / 1000000));
    }
    return notes;
}

} // namespace kto
