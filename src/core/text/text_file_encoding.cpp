#include "text/text_file_encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

namespace kto {

namespace {

// The code points of bytes 0x80 to 0x9F in code page 1252; the five it leaves undefined keep their own.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Whether the bytes are UTF-8; an incomplete sequence at the very end counts when more bytes follow.
bool isUtf8(QByteArrayView bytes, bool complete) {
    qsizetype i = 0;
    const qsizetype size = bytes.size();
    while (i < size) {
        // Eight ASCII bytes at a time: most text is ASCII, and a large file is read whole.
        for (std::uint64_t word = 0; i + 8 <= size; i += 8) {
            std::memcpy(&word, bytes.data() + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
        }
        if (i >= size)
            break;
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int more = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            least = 0x10000;
        } else {
            return false;
        }
        char32_t code = lead & (0x3F >> more);
        for (int k = 1; k <= more; ++k) {
            if (i + k >= size)
                return !complete;
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

QStringConverter::Encoding converterOf(TextFileEncoding encoding) {
    switch (encoding) {
    case TextFileEncoding::utf16le: return QStringConverter::Utf16LE;
    case TextFileEncoding::utf16be: return QStringConverter::Utf16BE;
    default: return QStringConverter::Utf8;
    }
}

// UTF-16 without a mark (some spreadsheet exports write none): text holds no NUL bytes, while Latin text in
// UTF-16 has one in nearly every unit, always on the same side. None when the bytes do not show it.
std::optional<TextFileEncoding> unmarkedUtf16(QByteArrayView bytes) {
    const qsizetype units = std::min<qsizetype>(bytes.size(), 4096) / 2;
    qsizetype evenNuls = 0, oddNuls = 0;
    for (qsizetype u = 0; u < units; ++u) {
        evenNuls += bytes[2 * u] == '\0' ? 1 : 0;
        oddNuls += bytes[2 * u + 1] == '\0' ? 1 : 0;
    }
    if (units < 2)
        return std::nullopt;
    if (oddNuls * 2 >= units && evenNuls == 0)
        return TextFileEncoding::utf16le;
    if (evenNuls * 2 >= units && oddNuls == 0)
        return TextFileEncoding::utf16be;
    return std::nullopt;
}

} // namespace

bool holdsOnlyNulBytes(QByteArrayView bytes) {
    return !bytes.isEmpty() && std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

TextFileEncoding detectTextFileEncoding(QByteArrayView bytes, bool complete) {
    if (bytes.startsWith("\xFF\xFE"))
        return TextFileEncoding::utf16le;
    if (bytes.startsWith("\xFE\xFF"))
        return TextFileEncoding::utf16be;
    if (const std::optional<TextFileEncoding> utf16 = unmarkedUtf16(bytes))
        return *utf16;
    return isUtf8(bytes, complete) ? TextFileEncoding::utf8 : TextFileEncoding::windows1252;
}

TextFileEncoding detectTextFileEncodingInBlocks(QByteArrayView bytes,
                                                const std::function<void(QByteArrayView checked)> &checked) {
    constexpr qsizetype kBlock = 16 << 20;
    const TextFileEncoding start = detectTextFileEncoding(bytes.first(std::min(bytes.size(), kBlock)), false);
    if (start != TextFileEncoding::utf8)
        return start;
    for (qsizetype at = 0; at < bytes.size();) {
        qsizetype cut = std::min(bytes.size(), at + kBlock);
        // Blocks end before a sequence's first byte, so no sequence is split between two of them.
        for (int back = 0;
             back < 3 && cut < bytes.size() && cut > at + 1 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80;
             ++back)
            --cut;
        if (!isUtf8(bytes.sliced(at, cut - at), true))
            return TextFileEncoding::windows1252;
        at = cut;
        checked(bytes.first(at));
    }
    return TextFileEncoding::utf8;
}

QString textFileEncodingName(TextFileEncoding encoding) {
    switch (encoding) {
    case TextFileEncoding::utf8: return {};
    case TextFileEncoding::utf16le:
    case TextFileEncoding::utf16be: return QStringLiteral("UTF-16");
    case TextFileEncoding::windows1252: return QStringLiteral("Windows-1252");
    }
    return {};
}

TextFileDecoder::TextFileDecoder(TextFileEncoding encoding) : encoding_(encoding), decoder_(converterOf(encoding)) {}

QString windows1252Text(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        *out++ = b >= 0x80 && b < 0xA0 ? QChar(kWindows1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

QString TextFileDecoder::decode(QByteArrayView bytes) {
    return encoding_ == TextFileEncoding::windows1252 ? windows1252Text(bytes) : QString(decoder_.decode(bytes));
}

QByteArray textFileBytesToUtf8(const QByteArray &bytes) {
    const TextFileEncoding encoding = detectTextFileEncoding(bytes, true);
    if (encoding == TextFileEncoding::utf8)
        return bytes;
    return TextFileDecoder(encoding).decode(bytes).toUtf8();
}

} // namespace kto
