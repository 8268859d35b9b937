#include "editors/parse_date_helper_model.h"

#include "../project/project_fixture.h"

#include <gtest/gtest.h>

using namespace kto;
using namespace kto::testing;

namespace {

QList<AclField> fields(const QStringList &names) {
    QList<AclField> list;
    for (const QString &name : names)
        list.append(AclField(name, "Character", 1, 10));
    return list;
}

} // namespace

TEST(ParseDateHelperModel, PreviewQuotesTheFieldAndFollowsTheType) {
    ParseDateHelperModel model(fields({"Order \"Date\"", "Other"}), "", "");
    ASSERT_EQ(model.fieldName(), "Order \"Date\"");
    const auto preview = model.preview();
    ASSERT_TRUE(preview);
    EXPECT_EQ(*preview, FlexibleDateParse::toDateSql("\"Order \"\"Date\"\"\"", {}));
    model.setTimestamp(true);
    model.setSpec(FlexibleDateParseSpec::custom("%d.%m.%Y %H:%M"));
    EXPECT_EQ(model.preview(), FlexibleDateParse::toTimestampSql("\"Order \"\"Date\"\"\"",
                                                                 FlexibleDateParseSpec::custom("%d.%m.%Y %H:%M")));
    EXPECT_EQ(model.suggestMessage(), "Custom strptime pattern");
    EXPECT_FALSE(model.canSample());
    EXPECT_FALSE(model.beginSuggestion()) << "no project or table: no suggestion and no message";

    ParseDateHelperModel empty({}, "p.kto", "t");
    EXPECT_FALSE(empty.fieldName());
    EXPECT_FALSE(empty.preview());
    EXPECT_FALSE(empty.beginSuggestion());
}

TEST(ParseDateHelperModel, SuggestionMarksAPresetWithoutChoosingIt) {
    ParseDateHelperModel model(fields({"d"}), "p.kto", "Sales");
    ASSERT_TRUE(model.beginSuggestion());
    EXPECT_TRUE(model.isSuggesting());
    model.finishSuggestion({"01/31/2024", "12/25/2023", "02/29/2024"});
    EXPECT_FALSE(model.isSuggesting());
    EXPECT_EQ(model.suggestedPresetId(), "us_mdy_slash");
    EXPECT_EQ(model.suggestMessage(), "Suggested: MM/DD/YYYY (→). Select it or choose another format.");
    EXPECT_EQ(model.spec(), FlexibleDateParseSpec()) << "the format stays automatic";

    const struct {
        FlexibleDateParseSpec pick;
        QString message;
    } picks[] = {
        {FlexibleDateParseSpec::preset("us_mdy_slash"), "Using suggested format."},
        {FlexibleDateParseSpec::preset("iso_ymd"), "Using your selection (suggested was MM/DD/YYYY)."},
        {FlexibleDateParseSpec(), "Using your selection (suggested was MM/DD/YYYY)."}, // auto keeps the line
        {FlexibleDateParseSpec::custom("%Y"), "Custom strptime pattern"},
    };
    for (const auto &p : picks) {
        model.setSpec(p.pick);
        EXPECT_EQ(model.suggestMessage(), p.message);
    }
}

TEST(ParseDateHelperModel, SuggestionMessagesWithoutAPreset) {
    ParseDateHelperModel model(fields({"d"}), "p.kto", "Sales");
    model.beginSuggestion();
    model.finishSuggestion({});
    EXPECT_EQ(model.suggestMessage(), "No sample values available to suggest a format.");
    EXPECT_FALSE(model.suggestedPresetId());
    model.setTimestamp(true);
    model.beginSuggestion();
    model.finishSuggestion({"abc", "n/a"});
    EXPECT_EQ(model.suggestMessage(), "Could not confidently suggest a format — pick one below.");
    model.beginSuggestion();
    model.failSuggestion();
    EXPECT_FALSE(model.isSuggesting());
    EXPECT_EQ(model.suggestMessage(), "Could not load samples for format suggestion.");
}

class ParseDateSamplesTest : public ProjectFixture {};

TEST_F(ParseDateSamplesTest, SamplesComeFromTheProjectTable) {
    manager.execute("CREATE TABLE \"Sales 24\" (\"Order Date\" VARCHAR)");
    manager.execute(
        "INSERT INTO \"Sales 24\" SELECT CASE WHEN i % 2 = 0 THEN NULL ELSE ' 03/0' || (i % 9 + 1) || '/2024 ' END "
        "FROM range(400) t(i)");
    const QStringList samples = loadProjectFieldSamples(manager, path, "Order Date", "Sales 24");
    ASSERT_EQ(samples.size(), 80);
    EXPECT_TRUE(samples.first().startsWith("03/0")) << samples.first().toStdString();
    EXPECT_FALSE(samples.first().endsWith(' '));
    EXPECT_TRUE(loadProjectFieldSamples(manager, path, "Missing", "Sales 24").isEmpty());
    EXPECT_TRUE(loadProjectFieldSamples(manager, path, "Order Date", " ").isEmpty());
}
