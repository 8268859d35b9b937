#include "xlsx/file_signature.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <utility>

namespace kto {

namespace {

constexpr qint64 kHeadBytes = 4096;

QString hexBytes(const QByteArray &bytes) { return QString::fromLatin1(bytes.left(8).toHex(' ').toUpper()); }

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
