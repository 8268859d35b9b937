#include "text/readable_message.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

TEST(ReadableMessage, RunsOfNulBytesAndOverlongLinesAreCut) {
    const QString zeros = QString("\\0").repeated(10000);
    const QString longLine = QString("x").repeated(kMaxMessageLine + 7);
    const struct {
        QString message;
        QString readable;
    } cases[] = {
        {"Catalog Error: Table with name t does not exist!", "Catalog Error: Table with name t does not exist!"},
        // A path or a pattern with one "\0" in it is no run.
        {R"(No files found that match "C:\0ld\a.csv")", R"(No files found that match "C:\0ld\a.csv")"},
        {"CSV Error on Line: 1\nOriginal Line: " + zeros + "\nend",
         "CSV Error on Line: 1\nOriginal Line: \\0 (10,000 NUL bytes)\nend"},
        {"raw " + QString(3, QChar(0)) + " bytes", "raw \\0 (3 NUL bytes) bytes"},
        {"Original Line: a,b" + zeros + ",c", "Original Line: a,b\\0 (10,000 NUL bytes),c"},
        {longLine + "\nnext", QString("x").repeated(kMaxMessageLine) + "… (7 more characters)\nnext"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(readableMessage(c.message), c.readable);
}

} // namespace
} // namespace kto
