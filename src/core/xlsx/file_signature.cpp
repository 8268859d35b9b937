#include "xlsx/file_signature.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <utility>

namespace kto {

namespace {

constexpr qint64 kHeadBytes = 4096;

QString hexBytes(const QByteArray &bytes) { return QString::fromLatin1(bytes.left(8).toHex(' ').toUpper()); }

quint32 littleEndian32(const QByteArray &bytes, qsizetype at) {
    if (at < 0 || at + 4 > bytes.size())
        return 0xFFFFFFFF;
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Whether a compound file (the container of older Office documents, and of workbooks saved with a password) holds a
// stream of that name. Only its directory is read, sector by sector along its chain and a bounded number of them.
bool compoundFileHasStream(QFile &file, const QByteArray &head, const QString &name) {
    if (head.size() < 512)
        return false;
    const int shift = static_cast<unsigned char>(head[30]) | static_cast<unsigned char>(head[31]) << 8;
    if (shift != 9 && shift != 12)
        return false;
    const qint64 sectorSize = qint64(1) << shift;
    const quint32 perFatSector = quint32(sectorSize / 4);
    const quint32 fatSectors = std::min<quint32>(littleEndian32(head, 44), 109); // those the header lists
    const auto readAt = [&](qint64 offset, qint64 bytes) {
        return file.seek(offset) ? file.read(bytes) : QByteArray();
    };
    QByteArray wanted; // as the directory writes names: UTF-16, little-endian
    for (const QChar c : name)
        wanted.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    quint32 sector = littleEndian32(head, 48);
    for (int read = 0; read < 64 && sector < 0xFFFFFFFA; ++read) {
        const QByteArray entries = readAt((sector + 1) * sectorSize, sectorSize);
        for (qsizetype at = 0; at + 128 <= entries.size(); at += 128) {
            const int nameBytes =
                static_cast<unsigned char>(entries[at + 64]) | static_cast<unsigned char>(entries[at + 65]) << 8;
            if (nameBytes == wanted.size() + 2 && entries.mid(at, wanted.size()) == wanted)
                return true;
        }
        const quint32 fatIndex = sector / perFatSector;
        if (fatIndex >= fatSectors)
            return false;
        const quint32 fatSector = littleEndian32(head, 76 + qsizetype(fatIndex) * 4);
        sector = littleEndian32(readAt((fatSector + 1) * sectorSize + (sector % perFatSector) * 4, 4), 0);
    }
    return false;
}

} // namespace

bool beginsAsZip(const QByteArray &head) {
    return head.startsWith(QByteArrayLiteral("PK\x03\x04")) || head.startsWith(QByteArrayLiteral("PK\x05\x06")) ||
           head.startsWith(QByteArrayLiteral("PK\x07\x08"));
}

std::optional<QString> nonZipFileKind(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt; // the reader reports why it cannot be opened
    const QByteArray head = file.read(kHeadBytes);
    if (beginsAsZip(head))
        return std::nullopt;
    if (head.isEmpty())
        return QStringLiteral("no bytes at all (the file is empty)");
    static const std::pair<QByteArray, const char *> signatures[] = {
        {QByteArrayLiteral("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"),
         "an older Office document (such as an Excel 97-2003 .xls workbook)"},
        {QByteArrayLiteral("%PDF"), "a PDF document"},
        {QByteArrayLiteral("\x1F\x8B"), "a gzip archive"},
        {QByteArrayLiteral("7z\xBC\xAF\x27\x1C"), "a 7-Zip archive"},
        {QByteArrayLiteral("Rar!"), "a RAR archive"},
        {QByteArrayLiteral("\x89PNG"), "a PNG image"},
        {QByteArrayLiteral("\xFF\xD8\xFF"), "a JPEG image"},
    };
    // A workbook saved with a password to open it is an encrypted package inside a compound file.
    if (head.startsWith(signatures[0].first) && compoundFileHasStream(file, head, QStringLiteral("EncryptedPackage")))
        return QStringLiteral("a workbook protected by a password to open it, whose contents are encrypted (remove the "
                              "password in the spreadsheet program and save it again)");
    for (const auto &[signature, kind] : signatures)
        if (head.startsWith(signature))
            return QString::fromLatin1(kind);
    if (std::all_of(head.begin(), head.end(), [](char c) { return c == '\0'; }))
        return QStringLiteral("only NUL bytes");
    // Text: no NUL byte, and what the start holds reads as UTF-8 (a character cut at the end aside).
    if (!head.contains('\0')) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(head.size() == kHeadBytes ? head.left(kHeadBytes - 4) : head);
        if (!utf8.hasError()) {
            const QString start = text.trimmed().left(64).toLower();
            if (start.startsWith(QLatin1String("<!doctype html")) || start.startsWith(QLatin1String("<html")))
                return QStringLiteral("a web page (HTML)");
            if (start.startsWith(QLatin1String("<?xml")))
                return QStringLiteral("an XML document");
            return QStringLiteral("text");
        }
    }
    return QStringLiteral("data that begins with the bytes ") + hexBytes(head);
}

} // namespace kto
