#include "text/nul_line_scan.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace kto {
namespace {

std::optional<NulOnlyLine> scan(QByteArray bytes, qint64 maxBytes = -1) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return findNulOnlyLine(buffer, maxBytes);
}

TEST(NulLineScan, FindsTheFirstLineOfOnlyNulBytes) {
    const QByteArray nuls(8, '\0');
    const QByteArray block((1 << 20) - 3, 'x'); // a run that starts three bytes before a block ends
    struct Case {
        const char *what;
        QByteArray bytes;
        std::optional<NulOnlyLine> found;
    };
    const Case cases[] = {
        {"text", "a,b\n1,2\n", std::nullopt},
        {"empty lines", "a\n\n\r\n", std::nullopt},
        {"NULs inside values", "a,b\n1,x" + nuls + "y\n" + nuls + "z,2\n1," + nuls + "\n", std::nullopt},
        {"at the end", "a\nb\n" + nuls, NulOnlyLine{3, 4}},
        {"a whole line", "a\r\n" + nuls + "\r\nb\n" + nuls, NulOnlyLine{2, 3}},
        {"after a carriage return", "a\r" + nuls + "\r", NulOnlyLine{1, 2}},
        {"the first line", nuls + "\n", NulOnlyLine{1, 0}},
        {"across blocks", block + "\n\n" + QByteArray(1 << 20, '\0') + "\n", NulOnlyLine{3, (1 << 20) - 1}},
        {"across blocks, then text", block + "\n\n" + QByteArray(1 << 20, '\0') + "x\n", std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<NulOnlyLine> found = scan(c.bytes);
        ASSERT_EQ(found.has_value(), c.found.has_value()) << c.what;
        if (found) {
            EXPECT_EQ(found->line, c.found->line) << c.what;
            EXPECT_EQ(found->offset, c.found->offset) << c.what;
        }
    }
}

// Searched within a bound, a run of NUL bytes that reaches it counts: where an engine samples a file's start, such a
// run holds it up however long the run goes on.
TEST(NulLineScan, ABoundedSearchTakesARunThatReachesTheBound) {
    const QByteArray head = "id,name\n";
    const struct {
        const char *what;
        QByteArray bytes;
        qint64 maxBytes;
        std::optional<qint64> offset;
    } cases[] = {
        {"a run past the bound", head + QByteArray(3 << 20, '\0') + "\nx\n", 1 << 20, 8},
        {"a run past the bound, then text on its line", head + QByteArray(3 << 20, '\0') + "x\n", 1 << 20, 8},
        {"a run that starts past the bound", QByteArray(2 << 20, 'x') + "\n" + QByteArray(16, '\0'), 1 << 20,
         std::nullopt},
        {"text up to the bound", head + QByteArray(2 << 20, 'x'), 1 << 20, std::nullopt},
    };
    for (const auto &c : cases) {
        const std::optional<NulOnlyLine> found = scan(c.bytes, c.maxBytes);
        EXPECT_EQ(found ? std::optional<qint64>(found->offset) : std::nullopt, c.offset) << c.what;
    }
}

TEST(NulLineScan, FindsTheFirstLineLongerThanTheLimit) {
    const auto longLine = [](QByteArray bytes, qint64 limit, qint64 searchBytes) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const std::optional<LongLine> found = findLongLine(buffer, limit, searchBytes);
        return found ? QStringLiteral("%1@%2:%3").arg(found->line).arg(found->offset).arg(found->length) : QString();
    };
    const QByteArray mb(1 << 20, 'x');
    const QByteArray shortLines = QByteArray("abc\n").repeated(700000); // 2.8 MB
    const struct {
        const char *what;
        QByteArray bytes;
        qint64 limit;
        qint64 searchBytes;
        const char *found;
    } cases[] = {
        {"short lines", "a,b\n1,2\n3,4", 4, -1, ""},
        {"a line at the limit", "a,b\n1234\n", 4, -1, ""},
        {"a line past it", "a,b\n12345\n6\n", 4, -1, "2@4:5"},
        {"the last line, without a feed", "a,b\n12345", 4, -1, "2@4:5"},
        {"a line over blocks", "a\n" + mb + mb + "y\nz\n", 1 << 20, -1, "2@2:2097153"},
        {"a line over blocks to the end", "a\n" + mb + mb, 1 << 20, -1, "2@2:2097152"},
        {"a line that starts past the search", "a\n1\n12345\n", 4, 3, ""},
        {"a line that starts within it", "a\n12345\n", 4, 3, "2@2:5"},
        // A limit of a block or more: short lines over many blocks, and the long one among them by its number.
        {"short lines over blocks", shortLines, 1 << 20, -1, ""},
        {"a line at a block's limit", "a\n" + mb + "\nb\n", 1 << 20, -1, ""},
        {"a long line after short ones", shortLines + mb + "x\nc\n", 1 << 20, -1, "700001@2800000:1048577"},
        {"a long line past the search", shortLines + mb + "x\n", 1 << 20, 1 << 20, ""},
        {"a long line within the search", "a\n" + mb + "xx\n", 1 << 20, 1 << 20, "2@2:1048578"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(longLine(c.bytes, c.limit, c.searchBytes), c.found) << c.what;
}

TEST(NulLineScan, FindsTheFirstNulByteAndItsLine) {
    const QByteArray mb(1 << 20, 'x');
    struct Case {
        const char *what;
        QByteArray bytes;
        std::optional<std::pair<qint64, qint64>> found; // line, offset
    };
    const Case cases[] = {
        {"none", "a,b\n1,2\n", std::nullopt},
        {"in a value", QByteArray("a,b\n1,x\0y\n", 11), std::pair<qint64, qint64>{2, 7}},
        {"blocks after the start", "a\n" + mb + "\n" + mb + QByteArray("\ny\0", 3),
         std::pair<qint64, qint64>{4, 2 + (2 << 20) + 3}},
    };
    for (const Case &c : cases) {
        QByteArray bytes = c.bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const std::optional<NulByte> found = findNulByte(buffer);
        std::optional<std::pair<qint64, qint64>> where;
        if (found)
            where = std::pair<qint64, qint64>{found->line, found->offset};
        EXPECT_EQ(where, c.found) << c.what;
    }
}

// Line ends are told apart where a block of the read ends between a carriage return and its line feed.
TEST(NulLineScan, TellsTheKindsOfLineEndAcrossBlocks) {
    const QByteArray block((1 << 20) - 1, 'x'); // a carriage return as the last byte of the first block
    struct Case {
        const char *what;
        QByteArray bytes;
        bool crlf, lf, cr;
    };
    const Case cases[] = {
        {"none", "a,b", false, false, false},
        {"LF", "\na\nb\n", false, true, false},
        {"CRLF", "a\r\nb\r\n", true, false, false},
        {"CR", "a\rb\r", false, false, true},
        {"CRLF and LF", "a\r\nb\n", true, true, false},
        {"CRLF split by the blocks", block + "\r\nb\r\n", true, false, false},
        {"CR ending the first block", block + "\rb\r\n", true, false, true},
        {"CR ending the file", "a\r\nb\r", true, false, true},
        {"LF blocks, then CRLF", QByteArray("a\n").repeated(1 << 20) + "b\r\n", true, true, false},
        {"CRLF blocks, then LF", QByteArray("a\r\n").repeated(1 << 19) + "b\n", true, true, false},
    };
    for (const Case &c : cases) {
        QByteArray bytes = c.bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const LineEndKinds kinds = findLineEndKinds(buffer);
        EXPECT_EQ(kinds.crlf, c.crlf) << c.what;
        EXPECT_EQ(kinds.lf, c.lf) << c.what;
        EXPECT_EQ(kinds.cr, c.cr) << c.what;
    }
}

} // namespace
} // namespace kto
