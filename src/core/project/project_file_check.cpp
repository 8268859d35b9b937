#include "project/project_file_check.h"

#include "text/count_text.h"

#include <QFile>
#include <QtEndian>

namespace kto {

namespace {

// The engine's file layout: a main header and two database headers of 4 KiB each, then the blocks. Each
// database header begins with its checksum; the one with the higher iteration is the one in force.
constexpr qint64 kHeaderSize = 4096;
constexpr qint64 kBlocksStart = 3 * kHeaderSize;
constexpr qint64 kMagicOffset = 8;

struct DatabaseHeader {
    quint64 iteration = 0;
    quint64 blockCount = 0;
    quint64 blockAllocSize = 0;
};

DatabaseHeader readDatabaseHeader(const QByteArray &bytes) {
    const auto field = [&bytes](qsizetype at) { return qFromLittleEndian<quint64>(bytes.constData() + at); };
    return {field(8), field(32), field(40)};
}

QString byteCount(qint64 bytes) { return groupedCount(bytes) + QStringLiteral(" bytes"); }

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
    if (active.blockAllocSize < kHeaderSize || active.blockAllocSize > (quint64(1) << 30) ||
        active.blockCount > (quint64(1) << 40))
        return std::nullopt;
    const qint64 expected = kBlocksStart + qint64(active.blockCount * active.blockAllocSize);
    if (file.size() >= expected)
        return std::nullopt;
    return QStringLiteral("The project file is damaged: it holds %1, but its header records %2 of data, so its end "
                          "is missing (a copy or a download cut short, or a full disk). It was not opened, and "
                          "nothing was written to it. Open a backup copy of the project, or copy the file again "
                          "from where it came from.")
        .arg(byteCount(file.size()), byteCount(expected));
}

} // namespace kto
