#include "text/text_file_encoding.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace kto;

namespace {

QByteArray encoded(const QString &text, QStringConverter::Encoding encoding, bool bom) {
    return QStringEncoder(encoding, bom ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default).encode(text);
}

TEST(TextFileEncoding, TellsTheEncodingFromTheBytes) {
    const QString text = QString::fromUtf8("Name,City\r\nJosé,Zürich\r\n");
    const QByteArray utf8 = text.toUtf8();
    const struct {
        const char *name;
        QByteArray bytes;
        bool complete;
        TextFileEncoding encoding;
    } cases[] = {
        {"utf-8", utf8, true, TextFileEncoding::utf8},
        {"utf-8 with its mark", "\xEF\xBB\xBF" + utf8, true, TextFileEncoding::utf8},
        {"ascii", "a,b\n1,2\n", true, TextFileEncoding::utf8},
        {"empty", "", true, TextFileEncoding::utf8},
        // A first piece of a file may end inside a letter; only a whole file counts that as no UTF-8.
        {"cut inside a letter", utf8.left(utf8.indexOf("\xC3\xA9") + 1), false, TextFileEncoding::utf8},
        {"whole file ending inside a letter", utf8.left(utf8.indexOf("\xC3\xA9") + 1), true,
         TextFileEncoding::windows1252},
        {"utf-16le marked", encoded(text, QStringConverter::Utf16LE, true), true, TextFileEncoding::utf16le},
        {"utf-16be marked", encoded(text, QStringConverter::Utf16BE, true), true, TextFileEncoding::utf16be},
        {"utf-16le unmarked", encoded(text, QStringConverter::Utf16LE, false), true, TextFileEncoding::utf16le},
        {"utf-16be unmarked", encoded(text, QStringConverter::Utf16BE, false), true, TextFileEncoding::utf16be},
        {"windows-1252",
         "Jos\xE9,\x80"
         "5\n",
         true, TextFileEncoding::windows1252},
        {"an overlong form is no UTF-8", "a\xC0\xAF", true, TextFileEncoding::windows1252},
        {"a stray NUL in UTF-8", QByteArray("a,b\n1,\0x\n", 9), true, TextFileEncoding::utf8},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(detectTextFileEncoding(c.bytes, c.complete), c.encoding) << c.name;
        if (c.complete)
            EXPECT_EQ(detectTextFileEncodingInBlocks(c.bytes, [](QByteArrayView) {}), c.encoding) << c.name;
    }
}

TEST(TextFileEncoding, ALargeFileCheckedInBlocksReadsAsAWholeFileDoes) {
    // The blocks are 16 MiB: letters of two to four bytes put across that boundary at every offset.
    const qsizetype block = 16 << 20;
    const struct {
        const char *name;
        QByteArray letter;
        qsizetype before; // ASCII bytes before the letter
        TextFileEncoding encoding;
    } cases[] = {
        {"two bytes across", "\xC3\xA9", block - 1, TextFileEncoding::utf8},
        {"three bytes, one before", "\xE2\x82\xAC", block - 1, TextFileEncoding::utf8},
        {"three bytes, two before", "\xE2\x82\xAC", block - 2, TextFileEncoding::utf8},
        {"four bytes, three before", "\xF0\x9F\x98\x80", block - 3, TextFileEncoding::utf8},
        {"a code-page byte past the first block", "\xE9", block + 5, TextFileEncoding::windows1252},
        {"a letter cut short at the very end", "\xE2\x82", 2 * block - 2, TextFileEncoding::windows1252},
    };
    for (const auto &c : cases) {
        QByteArray bytes(c.before, 'a');
        bytes += c.letter;
        if (c.encoding == TextFileEncoding::utf8)
            bytes += QByteArray(100, 'b');
        qsizetype checkedUpTo = 0;
        bool inOrder = true;
        const TextFileEncoding found = detectTextFileEncodingInBlocks(bytes, [&](QByteArrayView checked) {
            inOrder = inOrder && checked.data() == bytes.constData() && checked.size() > checkedUpTo;
            checkedUpTo = checked.size();
        });
        EXPECT_EQ(found, c.encoding) << c.name;
        EXPECT_EQ(found, detectTextFileEncoding(bytes, true)) << c.name;
        EXPECT_TRUE(inOrder) << c.name;
        if (found == TextFileEncoding::utf8)
            EXPECT_EQ(checkedUpTo, bytes.size()) << c.name;
    }
}

TEST(TextFileEncoding, DecodesToUtf8WithoutTheMark) {
    const QString text = QString::fromUtf8("€ “quoted” – Œuvre š");
    EXPECT_EQ(textFileBytesToUtf8(encoded(text, QStringConverter::Utf16LE, true)), text.toUtf8());
    EXPECT_EQ(textFileBytesToUtf8(encoded(text, QStringConverter::Utf16BE, true)), text.toUtf8());
    // Code page 1252 at 0x80 to 0x9F, where Latin-1 has only control characters.
    EXPECT_EQ(textFileBytesToUtf8("\x80 \x93quoted\x94 \x96 \x8Cuvre \x9A"), text.toUtf8());
    EXPECT_EQ(textFileBytesToUtf8("\x81\xFF"), QString::fromUtf8("\u0081ÿ").toUtf8());
    const QByteArray marked = "\xEF\xBB\xBF" + text.toUtf8();
    EXPECT_EQ(textFileBytesToUtf8(marked), marked); // UTF-8 stays as it is; readers skip its mark
}

} // namespace
