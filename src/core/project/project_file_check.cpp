#include "project/project_file_check.h"

#include "engine/database.h"
#include "text/count_text.h"
#include "text/sql_text.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cerrno>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kto {

namespace {

// The engine's file layout: a main header and two database headers of 4 KiB each, then the blocks. Each
// database header begins with its checksum; the one with the higher iteration is the one in force.
constexpr qint64 kHeaderSize = 4096;
constexpr qint64 kBlocksStart = 3 * kHeaderSize;
constexpr qint64 kMagicOffset = 8;

struct DatabaseHeader {
    quint64 iteration = 0;
    quint64 metaBlock = 0; // where the catalog begins, written last by a checkpoint
    quint64 freeList = 0;
    quint64 blockCount = 0; // the blocks the file had at that checkpoint
    quint64 blockAllocSize = 0;
};

DatabaseHeader readDatabaseHeader(const QByteArray &bytes) {
    const auto field = [&bytes](qsizetype at) { return qFromLittleEndian<quint64>(bytes.constData() + at); };
    return {field(8), field(16), field(24), field(32), field(40)};
}

// A pointer to a metadata block: the block in its low 56 bits, an index inside it above; all bits set for none.
std::optional<quint64> blockOf(quint64 pointer) {
    if (pointer == ~quint64(0))
        return std::nullopt;
    return pointer & ((quint64(1) << 56) - 1);
}

QString byteCount(qint64 bytes) { return groupedCount(bytes) + QStringLiteral(" bytes"); }

// Whether the engine, opening the file read-only, reads every row of every table in it. A checkpoint cuts the
// free blocks off the end of the file while its header still counts them, and the next session's writes into
// those blocks leave the file ending inside one (a full disk, a kill): the headers alone cannot tell that from
// a file cut short, the engine's reads can. A log it refuses says nothing of the file: its replay is judged
// when the project opens; nor does another process's lock, which the open reports.
bool engineReadsWhole(const QString &path) {
    try {
        Database database(path, /*readOnly=*/true);
        Connection conn(database);
        const Result tables = conn.query(QStringLiteral("SELECT schema_name, table_name FROM duckdb_tables() WHERE "
                                                        "database_name = current_database()"));
        for (qint64 row = 0; row < tables.rowCount(); ++row)
            conn.query(QStringLiteral("SELECT sum(hash(t)::HUGEINT) FROM ") +
                       sqlQuoteIdentifier(tables.value(row, 0).toString()) + QLatin1Char('.') +
                       sqlQuoteIdentifier(tables.value(row, 1).toString()) + QStringLiteral(" t"));
        return true;
    } catch (const DuckDbException &error) {
        const QString text = QString::fromUtf8(error.what());
        return text.contains(QLatin1String("WAL")) || text.contains(QLatin1String("Could not set lock on file"));
    }
}

} // namespace

std::optional<QString> projectFileDamageReason(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < kBlocksStart)
        return std::nullopt;
    const QByteArray head = file.read(kBlocksStart);
    if (head.size() < kBlocksStart || head.mid(kMagicOffset, 4) != "DUCK")
        return std::nullopt;
    const DatabaseHeader first = readDatabaseHeader(head.mid(kHeaderSize, kHeaderSize));
    const DatabaseHeader second = readDatabaseHeader(head.mid(2 * kHeaderSize, kHeaderSize));
    const DatabaseHeader &active = first.iteration >= second.iteration ? first : second;
    // A block size the engine never writes means the header itself is unreadable: the engine reports that.
    if (active.blockAllocSize < kHeaderSize || active.blockAllocSize > (quint64(1) << 30))
        return std::nullopt;
    // The engine writes whole blocks and cuts free ones off the end of the file, so the header's block count may lie
    // past the end; but a file that ends before the blocks of the catalog and of the free list (which are in use), or
    // inside a block the checkpoint knows, lost its end. Past those blocks the engine writes the data of work not yet
    // checkpointed, and a process killed there leaves a block half written: the log replays that work, so the file
    // is whole.
    quint64 lastBlock = 0;
    for (const quint64 pointer : {active.metaBlock, active.freeList})
        if (const std::optional<quint64> block = blockOf(pointer); block && *block < (quint64(1) << 40))
            lastBlock = std::max(lastBlock, *block + 1);
    const qint64 blockBytes = file.size() - kBlocksStart;
    const quint64 wholeBlocks = quint64(blockBytes) / active.blockAllocSize;
    const bool endsOnABlock = blockBytes % qint64(active.blockAllocSize) == 0;
    if (wholeBlocks >= lastBlock && (endsOnABlock || wholeBlocks >= active.blockCount))
        return std::nullopt;
    file.close();
    if (engineReadsWhole(path))
        return std::nullopt;
    return QStringLiteral("The project file is damaged: it holds %1 and ends before the end of its data, so part of it "
                          "is missing (a copy or a download cut short, or a full disk). It was not opened, and nothing "
                          "was written to it. Open a backup copy of the project, or copy the file again from where it "
                          "came from.")
        .arg(byteCount(file.size()));
}

std::optional<bool> holdsProjectTables(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(kMagicOffset + 4).mid(kMagicOffset) != "DUCK" ||
        QFileInfo::exists(path + QStringLiteral(".wal")))
        return std::nullopt;
    file.close();
    try {
        Database database(path, /*readOnly=*/true);
        Connection conn(database);
        return conn.query(QStringLiteral("SELECT count(*) FROM duckdb_tables() WHERE database_name = "
                                         "current_database() AND schema_name = 'kto_meta' AND table_name IN "
                                         "('sql_scripts', 'flows')"))
                   .value(0, 0)
                   .toInt() == 2;
    } catch (const DuckDbException &) {
        return std::nullopt; // the open says why
    }
}

QString notAProjectRefusal(const QString &path) {
    return path + QStringLiteral(" is not a Korvel project: the database file holds none of a project's saved scripts "
                                 "and flows (kto_meta.sql_scripts, kto_meta.flows), as one another program made. It "
                                 "was not opened, and nothing was written to it.");
}

std::optional<QString> projectReadOnlyReason(const QString &path) {
    const QByteArray file = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct statvfs volume {};
    // A read-only mount refuses even root; permission bits refuse everyone else.
    if (::statvfs(folder.constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY))
        return QStringLiteral("it is on a read-only file system");
    if (::access(file.constData(), W_OK) != 0 && errno != ENOENT)
        return errno == EROFS ? QStringLiteral("it is on a read-only file system")
                              : QStringLiteral("this user may not write the project file");
    if (::access(folder.constData(), W_OK) != 0)
        return errno == EROFS ? QStringLiteral("it is on a read-only file system")
                              : QStringLiteral("this user may not write in its folder, where the engine keeps the "
                                               "project's write-ahead log");
    return std::nullopt;
}

QString readOnlyRefusal(const QString &projectPath, const QString &reason) {
    return QStringLiteral("The project %1 is open read-only: %2. Nothing was run, since every run is written into "
                          "the project's command log.")
        .arg(projectPath, reason);
}

} // namespace kto
