/*
 * Checks how crosstab settings are read from and written to one line of text,
 * "rows|columns|values|presort". CrosstabConfig splits the line into its segments, and
 * CrosstabAggSpec handles a single value token of the shape "field:method:argument". The cases
 * parse a text and compare the resulting lists or specs, and the round trips encode an object and
 * parse it again. Reading is forgiving: unknown words, blank pieces and broken escapes give a
 * usable value instead of an error.
 */
#include "model/codecs/crosstab_config.h"

#include "core/model/qt_print.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kto;
using M = CrosstabAggMethod;

namespace {

// Flattens each spec to "field/method/separator" so that a mismatch prints as readable text. A
// percentile's percentage is not part of it, so a table built on this helper cannot check one.
QStringList describe(const QList<CrosstabAggSpec> &specs) {
    QStringList out;
    for (const CrosstabAggSpec &s : specs)
        out.append(s.fieldName() + '/' + crosstabAggMethodWord(s.method()) + '/' + s.separator());
    return out;
}

TEST(CrosstabConfig, ParsesEveryValueSpecForm) {
    // A comma parts tokens in "Amount:sum,Qty:count", but not in the text that also holds concat,
    // where a comma could belong to the separator. A token without a method is a sum, and an empty
    // separator after "concat:" falls back to ",".
    const struct {
        const char *text;
        QStringList specs;
    } cases[] = {
        {"Region|Year|Amount:sum;Amount:avg", {"Amount/sum/,", "Amount/avg/,"}},
        {"Region|Year|Amount,Qty", {"Amount/sum/,", "Qty/sum/,"}},
        {"Region|Year|Amount:sum,Qty:count", {"Amount/sum/,", "Qty/count/,"}},
        {"Region|Year|Amount:SUM,Qty:Average", {"Amount/sum/,", "Qty/avg/,"}},
        {"Region|Year|Name:concat:%2C%20", {"Name/concat/, "}},
        {"Region|Year|Name:concat:", {"Name/concat/,"}},
        {"Region|Year|Name:concatenate: - ", {"Name/concat/ -"}}, // the token is trimmed
        {"Region|Year|Name:concat:100%", {"Name/concat/100%"}},   // malformed escape kept as it stands
        {"Region|Year|Name:concat:%FF", {"Name/concat/%FF"}},     // not UTF-8: kept
        {"Region|Year|Amount:sum,Name:concat", {"Amount/sum/,"}}, // one token: sum of Amount
        {"Region|Year|Amount:Median,Qty:countdistinct", {"Amount/median/,", "Qty/countdistinct/,"}},
        {"Region|Year|Amount:Geomean", {"Amount/sum/,"}}, // a word no method has reads as a sum
        {"Region|Year|Amount:max:ignored", {"Amount/max/,"}},
        {"Region|Year|;;", {}},
        {"Region|Year| :sum; Qty ", {"Qty/sum/,"}},
        {"Region|Year", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(describe(CrosstabConfig::parse(c.text).valueSpecs()), c.specs) << c.text;
}

TEST(CrosstabConfig, ReadsFieldListsAndPresort) {
    const CrosstabConfig config = CrosstabConfig::parse(" Region , ,Area|Year|Amount|false");
    EXPECT_EQ(config.rowFields(), QStringList({"Region", "Area"}));
    EXPECT_EQ(config.columnFields(), QStringList({"Year"}));
    EXPECT_FALSE(config.presort());
    // Together with the next loop this fixes the default: presort goes off for "0" or "false" in
    // any case and with padding, while "no", an empty segment or an absent one leaves it on.
    for (const char *text : {"a|b|c|0", "a|b|c| FALSE "})
        EXPECT_FALSE(CrosstabConfig::parse(text).presort()) << text;
    for (const char *text : {"a|b|c|", "a|b|c|no", "a|b|c", ""})
        EXPECT_TRUE(CrosstabConfig::parse(text).presort()) << text;
    EXPECT_EQ(CrosstabConfig::parse(""), CrosstabConfig());
}

TEST(CrosstabConfig, WritersDropPresortAndRoundTrip) {
    const CrosstabConfig config =
        CrosstabConfig::parse("Region,Area|Year|Amount:sum;Amount:avg;Name:concat:%2C%20|false");
    // Both writers stop after the third segment, so the false given above is lost and the reread
    // config has presort on. That is why only the specs are compared below, not the whole objects.
    EXPECT_EQ(config.encodeWithMethods(), "Region,Area|Year|Amount:sum;Amount:avg;Name:concat:%2C%20");
    // The short form drops the methods too. Amount stays twice because there is one entry per
    // spec, and both would read back as sums.
    EXPECT_EQ(config.encode(), "Region,Area|Year|Amount,Amount,Name");
    const CrosstabConfig reread = CrosstabConfig::parse(config.encodeWithMethods());
    EXPECT_TRUE(reread.presort());
    EXPECT_EQ(reread.valueSpecs(), config.valueSpecs());
    EXPECT_TRUE(CrosstabConfig::parse(config.encode()).presort());
    EXPECT_EQ(config.valueFieldNames(), QStringList({"Amount", "Amount", "Name"}));
}

TEST(CrosstabAggSpec, ConcatSeparatorsSurviveEncoding) {
    // The list holds the characters that the surrounding format uses as delimiters, the escape
    // sign itself, and a separator with outer spaces, which trimming the token would eat if they
    // were written plainly.
    for (const QString &separator :
         {QString(", "), QString(";"), QString("|"), QString(":"), QString("%"), QString(" – "), QString("a'b(c)")}) {
        const CrosstabAggSpec spec("Name", M::concat, separator);
        EXPECT_EQ(CrosstabAggSpec::parseToken(spec.encode()), spec) << spec.encode().toStdString();
        // The prefix "Name:concat:" is 4 + 1 + 6 + 1 = 12 characters long, so mid(12) leaves just
        // the written separator, which must hold no delimiter.
        EXPECT_FALSE(spec.encode().mid(12).contains(QRegularExpression("[|;:,]"))) << spec.encode().toStdString();
    }
    EXPECT_EQ(CrosstabAggSpec("Name", M::concat, ",").encode(), "Name:concat:%2C");
    EXPECT_EQ(CrosstabAggSpec("Amount", M::avg).encode(), "Amount:avg");
    // A percentile keeps its percentage; one out of range or unreadable reads as the median's 50.
    const CrosstabAggSpec quartile("Amount", M::percentile, ",", 25);
    // For a percentile the third part of the token carries the percentage, not the separator.
    EXPECT_EQ(quartile.encode(), "Amount:percentile:25");
    EXPECT_EQ(CrosstabAggSpec::parseToken(quartile.encode()), quartile);
    for (const char *token : {"Amount:percentile:150", "Amount:percentile:x", "Amount:percentile"})
        EXPECT_EQ(CrosstabAggSpec::parseToken(token).percent(), 50) << token;
}

TEST(CrosstabAggSpec, MethodsAliasesAndCopy) {
    EXPECT_EQ(tryParseCrosstabAggMethod(" Average "), M::avg);
    EXPECT_EQ(tryParseCrosstabAggMethod("CONCATENATE"), M::concat);
    EXPECT_EQ(tryParseCrosstabAggMethod("median"), M::median);
    // The strict reader reports an unknown word as nullopt; the fallback to sum belongs to reading
    // a whole token.
    EXPECT_EQ(tryParseCrosstabAggMethod("geomean"), std::nullopt);
    EXPECT_EQ(crosstabAggAlias(CrosstabAggSpec("Amount", M::avg)), "Amount_avg");
    const CrosstabAggSpec copy = CrosstabAggSpec("Name").copyWith(M::concat, QString("; "));
    EXPECT_EQ(copy, CrosstabAggSpec("Name", M::concat, "; "));
    // With nullopt for the method and no separator given, both keep their current values.
    EXPECT_EQ(copy.copyWith(std::nullopt), copy);
}

} // namespace
