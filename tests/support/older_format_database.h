#pragma once

#include "engine/database.h"
#include "text/sql_text.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace kto::testing {

// An engine file in the storage format older than the one whose write-ahead logs name their file, as an older
// release or another program on the engine leaves it: the statements run in it, and it is closed whole.
inline void writeOlderFormatDatabase(const QString &path, const QStringList &statements) {
    Database memory;
    Connection conn(memory);
    conn.execute("ATTACH " + duckDbSqlStringLiteral(path) + " AS older (STORAGE_VERSION 'v1.2.0')");
    conn.execute("USE older");
    for (const QString &statement : statements)
        conn.execute(statement);
    conn.execute("USE memory");
    conn.execute("DETACH older");
    // A day back, so that any later write shows in the time whatever the file system's resolution.
    const struct timespec dayAgo[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), dayAgo, 0);
}

// All a program could change of a file and beside it: its bytes, its modification time to the nanosecond, and
// the names in its folder.
struct FileState {
    QByteArray bytes;
    qint64 modifiedNs = -1;
    QStringList folder;

    static FileState of(const QString &path) {
        FileState state;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            state.bytes = file.readAll();
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) == 0)
            state.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        state.folder = QFileInfo(path).dir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        return state;
    }
    bool operator==(const FileState &) const = default;
};

} // namespace kto::testing
