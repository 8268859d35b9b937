#include "text/nul_line_scan.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace kto {
namespace {

std::optional<NulOnlyLine> scan(QByteArray bytes) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return findNulOnlyLine(buffer);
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

} // namespace
} // namespace kto
