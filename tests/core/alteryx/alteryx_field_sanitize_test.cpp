#include "alteryx/alteryx_field_sanitize.h"

#include <gtest/gtest.h>

using namespace kto;

TEST(AlteryxFieldSanitize, FieldNamesAreSafeNonEmptyAndStable) {
    const std::pair<const char *, const char *> cases[] = {
        {" Customer Name ", "Customer_Name"},
        {"2nd Quarter ($)", "f_2nd_Quarter"},
        {"__a - b__", "a_b"},
        {"%%%", "Field"},
        {"   ", "Field"},
        {"123", "f_123"},
        {"Net_Amount", "Net_Amount"},
        {"Größe", "Gr_e"},
    };
    for (const auto &[name, expected] : cases) {
        const QString once = AlteryxFieldSanitize::fieldName(QString::fromUtf8(name));
        EXPECT_EQ(once, expected) << name;
        EXPECT_EQ(AlteryxFieldSanitize::fieldName(once), once) << name;
    }
}

TEST(AlteryxFieldSanitize, UnwrapsUpToThreeCdataSections) {
    EXPECT_EQ(AlteryxFieldSanitize::unwrapCdata("  <![CDATA[ [Age] > 30 ]]> "), "[Age] > 30");
    EXPECT_EQ(AlteryxFieldSanitize::unwrapCdata("a <![CDATA[x]]> b <![CDATA[y]]>"), "x");
    EXPECT_EQ(AlteryxFieldSanitize::unwrapCdata("<![cdata[inner]]>"), "inner");
    EXPECT_EQ(AlteryxFieldSanitize::unwrapCdata("plain"), "plain");
}

TEST(AlteryxFieldSanitize, TranslatesExpressionsTokenByToken) {
    const std::pair<const char *, const char *> cases[] = {
        {"[Customer Name] = \"O'Brien\"", "Customer_Name = 'O''Brien'"},
        {"IsNull([Region]) or [Amount] > 100", "(Region) IS NULL OR Amount > 100"},
        {"!IsEmpty([Code])", "((Code) IS NOT NULL AND CAST((Code) AS VARCHAR) != '')"},
        {"IsEmpty([Code])", "((Code) IS NULL OR CAST((Code) AS VARCHAR) = '')"},
        {"[Row-1:Sales] < [Sales]", "Fetch(Sales, -1) < Sales"},
        {"[Row+2:Sales]", "Fetch(Sales, 2)"},
        {"[Row+0:Sales]", "Sales"},
        {"[Row1:Sales]", "Row1_Sales"},
        {"[Qty] != 0 and not IsNull([Due Date])", "Qty != 0 AND (Due_Date) IS NOT NULL"},
        {"! IsNull ([x])", "(x) IS NOT NULL"},
        {"<![CDATA[[Status] = \"Open\"]]>", "Status = 'Open'"},
        {"[A] &gt; 3 &amp;&amp; [B] &lt; 2", "A > 3 && B < 2"},
        // Entities are decoded once: "&amp;quot;" is the text "&quot;".
        {"[Note] = &quot;&amp;quot;&#39;&quot;", "Note = '&quot;'''"},
        // A nested call is one argument, not cut at its first ")".
        {"IsNull(Trim([x]))", "(trim(x)) IS NULL"},
        {"![Flag]", "NOT Flag"},
        {"!([Flag])", "NOT (Flag)"},
        // Literals keep their content: no keyword, bracket or "!" inside them is rewritten.
        {"[Mode] = \"and\"", "Mode = 'and'"},
        {"[Note] = \"see [x]! or not\"", "Note = 'see [x]! or not'"},
        {"[Note] = 'IsNull(a)'", "Note = 'IsNull(a)'"},
        {"", ""},
        {"   ", ""},
        {"<![CDATA[]]>", ""},
    };
    for (const auto &[alteryx, expected] : cases)
        EXPECT_EQ(AlteryxFieldSanitize::expressionToDuckDb(alteryx), expected) << alteryx;
}

// "+" joins texts where an operand is a text (a literal, a text function, a field known as text) and adds
// otherwise; where it can be neither as told, the part is named as written.
TEST(AlteryxFieldSanitize, PlusJoinsTextsAndAddsNumbersAsItsOperandsTell) {
    using K = AlteryxFieldSanitize::ValueKind;
    const AlteryxFieldSanitize::FieldKinds kinds{{"Code", K::text}, {"Last_Name", K::text}, {"Qty", K::number}};
    const struct {
        const char *alteryx;
        const char *sql;
        QStringList untold; // each part, "=" before it where it joins a text and a number
    } cases[] = {
        {"[Code] + \"XYZ\"", "concat(Code, 'XYZ')", {}},
        {"Left([S],2) + \"|\" + Right([S],2)",
         "concat(left(CAST((S) AS VARCHAR), greatest((2), 0)), '|', right(CAST((S) AS VARCHAR), greatest((2), 0)))",
         {}},
        // Without a literal an empty value stays empty only where every operand is.
        {"[Code]+[Last Name]",
         "(CASE WHEN (Code) IS NULL AND (Last_Name) IS NULL THEN NULL ELSE concat(Code, Last_Name) END)",
         {}},
        {"[Qty] + 1", "Qty + 1", {}},
        {"-[Qty] + [Other]", "-Qty + Other", {}},
        {"([Code] + 'x') = \"ax\" and [Qty] + [Qty] > 2", "(concat(Code, 'x')) = 'ax' AND Qty + Qty > 2", {}},
        {"IIF([Qty] > 1, [Code] + \"!\", \"none\")", "CASE WHEN Qty > 1 THEN concat(Code, '!') ELSE 'none' END", {}},
        {"[Row-1:Code] + [Code]",
         "(CASE WHEN (Fetch(Code, -1)) IS NULL AND (Code) IS NULL THEN NULL ELSE concat(Fetch(Code, -1), Code) END)",
         {}},
        {"[A] + [B] > 0 or [Code] = \"+\"", "A + B > 0 OR Code = '+'", {"[A] + [B]"}},
        {"[Code] + [Qty]", "Code + Qty", {"=[Code] + [Qty]"}},
        {"\"n\" + [A] - 1", "'n' + A - 1", {"=\"n\" + [A] - 1"}},
        {"[A] +", "A +", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AlteryxFieldSanitize::expressionToDuckDb(c.alteryx, kinds), c.sql) << c.alteryx;
        QStringList untold;
        for (const AlteryxFieldSanitize::Addition &part : AlteryxFieldSanitize::untoldAdditions(c.alteryx, kinds))
            untold.append((part.textAndNumber ? "=" : "") + part.expression);
        EXPECT_EQ(untold, c.untold) << c.alteryx;
    }
}

TEST(AlteryxFieldSanitize, TranslationsAreCheckedByTheEngineParser) {
    // Sound translations are one expression; a broken one, or one that would end the statement, is not.
    for (const char *sound :
         {"[Qty] * [Price] > 10 and !IsNull([Region])", "[Row-1:Sales] + 1", "[Name] = \"x'); DROP TABLE t; --\""})
        EXPECT_TRUE(AlteryxFieldSanitize::isOneSqlExpression(AlteryxFieldSanitize::expressionToDuckDb(sound))) << sound;
    for (const char *broken : {"IF [a] THEN 1 ELSE 2 ENDIF", "[a] = 1; DROP TABLE t", "[a] ="})
        EXPECT_FALSE(AlteryxFieldSanitize::isOneSqlExpression(AlteryxFieldSanitize::expressionToDuckDb(broken)))
            << broken;
}
