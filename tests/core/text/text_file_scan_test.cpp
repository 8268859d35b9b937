#include "text/text_file_scan.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kto {
namespace {

std::string describe(const std::optional<NulByte> &nul, const std::optional<LongLine> &longLine, LineEndKinds kinds) {
    QString text = nul ? QStringLiteral("nul %1@%2").arg(nul->line).arg(nul->offset) : QStringLiteral("no nul");
    text += longLine
                ? QStringLiteral(" | long %1@%2:%3").arg(longLine->line).arg(longLine->offset).arg(longLine->length)
                : QStringLiteral(" | no long line");
    text += QStringLiteral(" |");
    if (kinds.crlf)
        text += QStringLiteral(" crlf");
    if (kinds.lf)
        text += QStringLiteral(" lf");
    if (kinds.cr)
        text += QStringLiteral(" cr");
    return text.toStdString();
}

class TextFileScanTest : public ::testing::Test {
protected:
    QString write(const QByteArray &bytes) {
        QString path = dir.filePath(QStringLiteral("scanned.txt"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    static std::string scanned(const QString &path, qint64 limit, int threads, qint64 rangeBytes) {
        const std::optional<TextFileScan> scan = scanTextFile(path, limit, threads, rangeBytes);
        return scan ? describe(scan->nul, scan->longLine, scan->lineEnds) : "unread";
    }

    // What the searches of one fact each find, reading the file from its start three times over.
    static std::string searched(const QString &path, qint64 limit) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return "unread";
        const std::optional<NulByte> nul = findNulByte(file);
        file.seek(0);
        const std::optional<LongLine> longLine = findLongLine(file, limit);
        file.seek(0);
        return describe(nul, longLine, findLineEndKinds(file));
    }

    QTemporaryDir dir;
};

// Each file is scanned in ranges of every size from one byte to past its end, so each boundary between two ranges
// falls at every byte once: the facts put together are those of the whole file, and those the searches of one fact
// each find.
TEST_F(TextFileScanTest, FindsWhatTheSearchesOfOneFactFindAtEveryRangeBoundary) {
    const struct {
        const char *what;
        QByteArray bytes;
        qint64 limit;
        const char *found;
    } cases[] = {
        {"an empty file", "", 4, "no nul | no long line |"},
        {"no line feed", "abc", 4, "no nul | no long line |"},
        {"no line feed, too long", "abcde", 4, "no nul | long 1@0:5 |"},
        {"LF only", "a,b\n1,2\n3,4", 4, "no nul | no long line | lf"},
        {"CRLF only", "a,b\r\n1,2\r\n", 4, "no nul | no long line | crlf"},
        {"a feed opening the file", "\na\r\n", 4, "no nul | no long line | crlf lf"},
        {"CR only", "a\rb\r", 4, "no nul | no long line | cr"},
        {"mixed", "a\r\nb\nc\rd\n", 4, "no nul | no long line | crlf lf cr"},
        {"CRLF split between ranges", "abc\r\nd\r\nef\r\n", 4, "no nul | no long line | crlf"},
        {"CR ending the file", "ab\r\ncd\r", 4, "no nul | no long line | crlf cr"},
        {"CR before a NUL", QByteArray("a\r\0\n", 4), 4, "nul 1@2 | no long line | lf cr"},
        {"NUL as the first byte", QByteArray("\0a\nb\n", 5), 4, "nul 1@0 | no long line | lf"},
        {"NUL as the last byte", QByteArray("a\nb\n\0", 5), 4, "nul 3@4 | no long line | lf"},
        {"NULs after the first", QByteArray("ab\nc\0d\0\n\0", 9), 4, "nul 2@4 | no long line | lf"},
        {"a line at the limit", "ab\n1234\ncd\n", 4, "no nul | no long line | lf"},
        {"a line one byte over it", "ab\n12345\ncd\n", 4, "no nul | long 2@3:5 | lf"},
        {"a line far over it", "ab\ncd\n123456789012\nx\n", 4, "no nul | long 3@6:12 | lf"},
        {"the first of two long lines", "ab\n123456\nc\n1234567\n", 4, "no nul | long 2@3:6 | lf"},
        {"a long last line", "ab\n12345", 4, "no nul | long 2@3:5 | lf"},
        {"a carriage return counts in its line", "ab\n123\r\n", 4, "no nul | no long line | crlf lf"},
        {"a carriage return past the limit", "ab\n1234\r\n", 4, "no nul | long 2@3:5 | crlf lf"},
        {"a long first line", "123456\n", 4, "no nul | long 1@0:6 | lf"},
        {"a NUL and a long line", QByteArray("a\nb\0\n123456\n", 12), 4, "nul 2@3 | long 3@5:6 | lf"},
        {"a limit of a byte", "ab\nc\n\n", 1, "no nul | long 1@0:2 | lf"},
        {"a limit of nothing", "\n\na\n", 0, "no nul | long 3@2:1 | lf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = write(c.bytes);
        const std::string found = c.found;
        EXPECT_EQ(searched(path, c.limit), found);
        for (qint64 rangeBytes = 1; rangeBytes <= c.bytes.size() + 1; ++rangeBytes)
            EXPECT_EQ(scanned(path, c.limit, 4, rangeBytes), found) << "ranges of " << rangeBytes;
        EXPECT_EQ(scanned(path, c.limit, 4, kTextFileScanRangeBytes), found);
    }
}

// A file of the size where threads share the scan, with the engine's limit of a line: only the first and last line
// feed of each block of 1 MB are looked at, and the long line that crosses from one range into the next, the CRLF
// split between two ranges and the first NUL, opening a range, are found as the search of each one finds them.
TEST_F(TextFileScanTest, ThreadsScanALargeFileInRangesAsOneSearchWould) {
    const qint64 limit = 1'999'999;
    const qint64 range = kTextFileScanRangeBytes;
    const auto filled = [](QByteArray bytes, qint64 upTo) {
        while (bytes.size() < upTo)
            bytes += QByteArray("id,name\n").left(int(std::min<qint64>(8, upTo - bytes.size())));
        return bytes;
    };
    for (const qint64 length : {limit, limit + 1}) {
        SCOPED_TRACE(length);
        QByteArray bytes = filled("id,name\n", range - 1000);
        if (!bytes.endsWith('\n'))
            bytes += '\n';
        const qint64 longAt = bytes.size();
        bytes += QByteArray(length, 'x') + '\n';
        bytes = filled(bytes, 2 * range - 1) + "\r\n"; // the carriage return ends the second range
        bytes = filled(bytes, 3 * range) + '\0';       // the NUL opens the fourth
        bytes = filled(bytes, 4 * range + 10) + '\0';  // and the fifth holds another
        bytes = filled(bytes, 4 * range + 1000);
        const QString path = write(bytes);
        const qint64 linesBefore = bytes.left(longAt).count('\n');
        const std::string expected =
            describe(NulByte{bytes.left(3 * range).count('\n') + 1, 3 * range},
                     length > limit ? std::optional(LongLine{linesBefore + 1, longAt, length}) : std::nullopt,
                     {.crlf = true, .lf = true, .cr = false});
        EXPECT_EQ(searched(path, limit), expected);
        EXPECT_EQ(scanned(path, limit, 4, range), expected);
        EXPECT_EQ(scanned(path, limit, 1, range), expected);
    }
}

// The numbers past 10 integer digits, by their least count of digits: "digits:count@first offsets".
std::string describe(const LongNumbers &found) {
    QStringList parts;
    for (int digits = LongNumbers::kMinDigits; digits <= LongNumbers::kMaxDigits; ++digits) {
        if (found.countOf(digits) == 0)
            break;
        QStringList at;
        for (const qint64 offset : found.offsetsOf(digits))
            at.append(QString::number(offset));
        parts.append(QStringLiteral("%1:%2@%3").arg(digits).arg(found.countOf(digits)).arg(at.join(',')));
    }
    return parts.join(' ').toStdString();
}

// What an 18-digit decimal of 0 to 8 decimals may not hold is found by its integer digits, thousands groups and
// exponent counted, in ranges of every size as in the text whole.
TEST_F(TextFileScanTest, FindsTheNumbersTooLongForEighteenDigitsAtEveryRangeBoundary) {
    const struct {
        const char *what;
        QByteArray bytes;
        const char *found;
    } cases[] = {
        {"none", "id,amount\n1,12345.67\n2,1234567890.5\n", ""},
        {"11 and 19 digits", "a,12345678901.5,1234567890123456789\n",
         "11:2@2,16 12:1@16 13:1@16 14:1@16 15:1@16 16:1@16 17:1@16 18:1@16 19:1@16"},
        {"24 digits at the end, no line end", "x;123456789012345678901234",
         "11:1@2 12:1@2 13:1@2 14:1@2 15:1@2 "
         "16:1@2 17:1@2 18:1@2 19:1@2"},
        {"thousands groups", "\"12,345,678,901,234\"\n", "11:1@1 12:1@1 13:1@1 14:1@1"},
        {"values parted by commas are no groups", "1234567890,1234,5678901234\n", ""},
        {"three-digit values look like groups", "123,456,789,012\n", "11:1@0 12:1@0"},
        {"an exponent", "1.5E+11;2e9;7e-3\n", "11:1@0 12:1@0"},
        {"a fraction does not count", "0.123456789012345678\n", ""},
        {"a sign and a negative amount", "-123456789012\n", "11:1@1 12:1@1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = write(c.bytes);
        const std::string found = c.found;
        EXPECT_EQ(describe(findLongNumbers(c.bytes)), found);
        for (qint64 rangeBytes = 1; rangeBytes <= c.bytes.size() + 1; ++rangeBytes) {
            const std::optional<TextFileScan> scan = scanTextFile(path, 100, 4, rangeBytes);
            ASSERT_TRUE(scan);
            EXPECT_EQ(describe(scan->longNumbers), found) << "ranges of " << rangeBytes;
        }
    }
}

// A text of many kinds of numbers, words and separators, long enough for blocks and ranges of every kind: the scan,
// which looks at 64 bytes at a time and reads only the bytes around a long number, finds what reading every byte
// finds.
TEST_F(TextFileScanTest, FindsEveryLongNumberAsReadingEachByteWould) {
    QByteArray bytes;
    quint32 seed = 12345;
    const auto next = [&seed](quint32 below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    const QByteArray separators = ",;\n \t\"-+.eE|x";
    while (bytes.size() < (3 << 20)) {
        switch (next(6)) {
        case 0: // digits, mostly short, now and then past 10
            bytes += QByteArray::number(next(1000)).repeated(int(1 + next(next(20) == 0 ? 9 : 2)));
            break;
        case 1: // thousands groups
            bytes += QByteArray::number(1 + next(999));
            for (quint32 groups = next(7); groups > 0; --groups)
                bytes += ',' + QByteArray::number(100 + next(900));
            break;
        case 2: // an exponent
            bytes += QByteArray::number(next(100)) + '.' + QByteArray::number(next(100)) + (next(2) ? 'e' : 'E') +
                     (next(2) ? "+" : "") + QByteArray::number(next(25));
            break;
        case 3: bytes += "Customer "; break;
        default: bytes += separators.at(int(next(quint32(separators.size()))));
        }
    }
    const QString path = write(bytes);
    const std::string found = describe(findLongNumbers(bytes));
    ASSERT_FALSE(found.empty());
    for (const qint64 rangeBytes :
         {kTextFileScanRangeBytes, qint64(65536 + 7), qint64(4099), qint64(1000), qint64(63)}) {
        const std::optional<TextFileScan> scan = scanTextFile(path, 1 << 30, 4, rangeBytes);
        ASSERT_TRUE(scan);
        EXPECT_EQ(describe(scan->longNumbers), found) << "ranges of " << rangeBytes;
    }
}

// Only the first few offsets are kept; the count goes on.
TEST_F(TextFileScanTest, KeepsTheFirstOffsetsOfManyLongNumbers) {
    QByteArray bytes;
    for (int i = 0; i < LongNumbers::kKeptOffsets + 24; ++i)
        bytes += "12345678901234567890\n";
    const LongNumbers found = findLongNumbers(bytes);
    EXPECT_EQ(found.countOf(19), LongNumbers::kKeptOffsets + 24);
    ASSERT_EQ(found.offsetsOf(19).size(), size_t(LongNumbers::kKeptOffsets));
    EXPECT_EQ(found.offsetsOf(19).back(), 21 * (LongNumbers::kKeptOffsets - 1));
}

TEST_F(TextFileScanTest, AFileThatCannotBeReadHasNoScan) {
    EXPECT_EQ(scanned(dir.filePath(QStringLiteral("missing.txt")), 4, 4, 4), "unread");
    EXPECT_EQ(scanned(dir.path(), 4, 4, 4), "unread");
}

} // namespace
} // namespace kto
