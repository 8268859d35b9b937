#pragma once

#include <functional>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace kto {

// How the text of a file that other programs wrote is encoded, as far as its bytes tell: a UTF-16
// byte-order mark (spreadsheet and shell exports on Windows write one) or, without one, the NUL bytes
// of UTF-16 on one side of every unit; else UTF-8 when the bytes are valid UTF-8 (with or without its
// mark), else the Windows code page 1252 that such programs write in Western locales (Latin-1 but for
// the letters and signs at 0x80 to 0x9F, the euro sign among them).
enum class TextFileEncoding { utf8, utf16le, utf16be, windows1252 };

// How many of a file's first bytes tell what it holds.
constexpr qsizetype kTextFileHeadBytes = 4096;
// Whether the bytes are some and all NUL, as no text begins (a disk image, a file whose writing never ended).
bool holdsOnlyNulBytes(QByteArrayView bytes);

// From the file's first bytes; `complete` tells that they are the whole file. Without it a UTF-8
// sequence cut at the end of the bytes still counts as UTF-8.
TextFileEncoding detectTextFileEncoding(QByteArrayView bytes, bool complete);
// The same for the whole of a large file's bytes, checked block by block: after each block `checked` is
// called with the bytes checked so far, so that the reader of a mapped file can let go of them.
TextFileEncoding detectTextFileEncodingInBlocks(QByteArrayView bytes,
                                                const std::function<void(QByteArrayView checked)> &checked);
// "UTF-16" or "Windows-1252" (none for UTF-8), as a message names the encoding.
QString textFileEncodingName(TextFileEncoding encoding);

// Decodes text of that encoding, dropping a leading byte-order mark. Stateful across calls, so a file may be
// fed in pieces; invalid input becomes U+FFFD.
class TextFileDecoder {
public:
    explicit TextFileDecoder(TextFileEncoding encoding);
    QString decode(QByteArrayView bytes);
    // Whether UTF-8 or UTF-16 met bytes that are no text of it.
    bool hasError() const { return decoder_.hasError(); }

private:
    TextFileEncoding encoding_;
    QStringDecoder decoder_; // the UTF encodings
};

// Bytes of code page 1252 as text: one character per byte, Latin-1 but for the letters and signs at
// 0x80 to 0x9F (the five bytes it leaves unassigned keep their Latin-1 reading).
QString windows1252Text(QByteArrayView bytes);

// The whole text as UTF-8 (the mark dropped); for UTF-8 itself the bytes as they are.
QByteArray textFileBytesToUtf8(const QByteArray &bytes);

} // namespace kto
