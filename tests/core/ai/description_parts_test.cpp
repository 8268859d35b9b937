#include "ai/description_parts.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// A block with two tables and a script whose body has four lines of 100 characters.
DescriptionParts sample() {
    DescriptionParts pieces;
    pieces.frame("<t>\n");
    pieces.item("table \"A\"", "Table: A\n");
    pieces.item("table \"B\"", QString(100, 'b') + "\n");
    pieces.item("script \"S\"", "Script: S\nContent:\n");
    QString body;
    for (int i = 0; i < 4; ++i)
        body += QString(99, QChar('0' + i)) + "\n";
    pieces.body("the SQL of script \"S\"", body);
    pieces.frame("</t>\n");
    return pieces;
}

} // namespace

TEST(DescriptionParts, AreCutByWholeItemsAndBodiesWithinTheLimit) {
    const DescriptionParts pieces = sample();
    const qsizetype whole = pieces.wholeText().size();
    const struct {
        qsizetype maxChars;
        QStringList leftOut;
        QString tail; // how the text ends before the closing frame
    } cases[] = {
        {whole, {}, QString(99, '3') + "\n"},
        // The body is cut at the last line that fits, and the cut is said in the text.
        {whole - 150,
         {"the SQL of script \"S\" (cut after 199 of 400 characters)"},
         QString(99, '1') + "\n(cut here to stay within the token limit)\n"},
        // Too little room for a useful cut: the body is left out and a note stands for it.
        {200, {"the SQL of script \"S\""}, "Content:\n" + leftOutBodyNote()},
        // An item that does not fit is left out whole; the items after it still get their turn.
        {90, {"table \"B\"", "the SQL of script \"S\""}, "Content:\n" + leftOutBodyNote()},
        // Not even the frames fit: nothing goes.
        {5, {"the whole project description"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.maxChars);
        const FittedDescription fitted = pieces.fit(c.maxChars);
        EXPECT_LE(fitted.text.size(), c.maxChars);
        EXPECT_EQ(fitted.leftOut, c.leftOut);
        if (!c.tail.isEmpty())
            EXPECT_TRUE(fitted.text.endsWith(c.tail + "</t>\n")) << fitted.text.toStdString();
        EXPECT_EQ(fitted.text.contains("Table: A\n"), c.maxChars > 5);
    }
    EXPECT_EQ(leftOutNotice(4000, {"table \"B\"", "flow \"F\""}),
              "Left out to stay within 4000 tokens: table \"B\", flow \"F\".");
    EXPECT_EQ(leftOutNotice(4000, {}), "");
}
