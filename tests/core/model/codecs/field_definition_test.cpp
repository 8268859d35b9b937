/*
 * Checks the definition of a calculated field in its stored text, its JSON and its generated
 * script. The text starts with "name|formula"; a third segment of 1 opens pairs of condition and
 * value, STATIC names a source field, and DFTYPE adds a confirmed type.
 * FieldDefinition::fromString gives nothing for a text it cannot use, while the constructor throws
 * for the same kinds of gap. Two static helpers read or change the confirmed type on the text
 * itself, without a FieldDefinition in the caller's hands.
 */
#include "model/codecs/field_definition.h"

#include "core/model/qt_print.h"
#include "text/json.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// Records a failure when the text is unusable and then returns a filler, so the calling test goes
// on without reading an empty optional.
FieldDefinition read(const QString &text) {
    const std::optional<FieldDefinition> definition = FieldDefinition::fromString(text);
    EXPECT_TRUE(definition.has_value()) << text.toStdString();
    return definition.value_or(FieldDefinition("?", "?"));
}

TEST(FieldDefinition, TextFormsRoundTrip) {
    // These are in the form that toString writes, so they must come back unchanged. The bar at the
    // end of "Band|'Low'|1|" belongs to that form when there are no conditions, and a static field
    // may have an empty formula.
    const char *const texts[] = {
        "Net|Gross - Tax", "Net|Gross - Tax|DFTYPE|Numeric", "Band|'Low'|1|Amount > 100|'High'|Amount > 50|'Mid'",
        "Band|'Low'|1|",   "Last|Name|STATIC|Name|1",        "Last||STATIC|Name|0|DFTYPE|Character",
    };
    for (const char *text : texts)
        EXPECT_EQ(read(text).toString(), text);
}

TEST(FieldDefinition, ReadsEachForm) {
    // Segments are trimmed, the marker matches in any case, and the type is stored in its standard
    // spelling.
    const FieldDefinition plain = read(" Net | Gross - Tax |DFTYPE| numeric ");
    EXPECT_EQ(plain.fieldName(), "Net");
    EXPECT_EQ(plain.formula(), "Gross - Tax");
    EXPECT_FALSE(plain.isConditional() || plain.isStatic());
    EXPECT_EQ(plain.confirmedAclType(), "Numeric");

    // After the 1 the segments are taken in twos. The pair that starts with the marker is left out
    // of the conditions, reading goes on with B>2, and the last segment has no partner and is
    // dropped.
    const FieldDefinition conditional = read("Band|'Low'|1| A>1 | 'High' |dftype|x|B>2|'Mid'|orphan");
    EXPECT_TRUE(conditional.isConditional());
    EXPECT_EQ(conditional.conditions(), QList<FieldCondition>({{"A>1", "'High'"}, {"B>2", "'Mid'"}}));

    // The conditional mark must be exactly "1": with a space before it the text is a plain field
    // and its pairs are not read. The flag of a static field is trimmed, as " 0 " shows below.
    EXPECT_FALSE(read("Band|'Low'| 1|A>1|'High'").isConditional());
    EXPECT_TRUE(read("Band|'Low'| 1|A>1|'High'").conditions().isEmpty());
    EXPECT_TRUE(read("Band|'Low'|1|A>1").conditions().isEmpty());

    const FieldDefinition staticField = read("Last|x|static| Name ");
    EXPECT_TRUE(staticField.isStatic());
    EXPECT_EQ(staticField.staticSourceField(), "Name");
    // A missing flag means true; it takes an explicit 0 to turn it off.
    EXPECT_TRUE(staticField.treatBlankAsNull());
    EXPECT_FALSE(read("Last|x|STATIC|Name| 0 ").treatBlankAsNull());
    EXPECT_EQ(read("Last|x|STATIC|Name| 0 ").toString(), "Last|x|STATIC|Name|0");
}

TEST(FieldDefinition, UnusableTextsGiveNothing) {
    // Each text lacks a name, a formula or a static source. In the last one the type marker does
    // not make up for the blank formula.
    for (const char *text : {"", "Net", "DFTYPE|Numeric", "dftype|Numeric", "|Gross", "Net|", "Last|x|STATIC",
                             "Last|x|STATIC|  |1", "Net| |DFTYPE|Numeric"})
        EXPECT_EQ(FieldDefinition::fromString(text), std::nullopt) << text;
}

TEST(FieldDefinition, ConstructionChecks) {
    // Each construction is wrapped in a function so that it runs inside the try block below and
    // not while the table is built.
    const struct {
        std::function<void()> build;
        const char *message;
    } cases[] = {
        {[] { FieldDefinition("", "x"); }, "Field name cannot be empty"},
        {[] { FieldDefinition("n", ""); }, "Field formula cannot be empty"},
        {[] { FieldDefinition("n", "x", true, true, QString("s")); }, "Field cannot be both conditional and static"},
        {[] { FieldDefinition("n", "", false, true, QString(" ")); }, "Static field source cannot be empty"},
        {[] { FieldDefinition("n", "", false, true); }, "Static field source cannot be empty"},
    };
    for (const auto &c : cases) {
        try {
            c.build();
            // Reached only when the constructor did not throw; it marks the test as failed and
            // lets the remaining cases run.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const std::invalid_argument &error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(FieldDefinition, ConfirmedTypeMarkers) {
    // With two markers the first one counts for reading, while writing takes both away, so no
    // older type can surface afterwards.
    EXPECT_EQ(FieldDefinition::confirmedAclTypeFromConfig("N|f|DFTYPE|Datetime|DFTYPE|Numeric"), "Datetime");
    EXPECT_EQ(FieldDefinition::confirmedAclTypeFromConfig("N|f|DFTYPE|"), std::nullopt);
    EXPECT_EQ(FieldDefinition::confirmedAclTypeFromConfig("N|f"), std::nullopt);
    // An empty text and nullopt both mean removal; any other type is put into its standard
    // spelling first, so varchar becomes Character.
    EXPECT_EQ(FieldDefinition::withConfirmedAclType("N|f|DFTYPE|Datetime|DFTYPE|Numeric", QString()), "N|f");
    EXPECT_EQ(FieldDefinition::withConfirmedAclType("N|f|DFTYPE|Datetime", std::nullopt), "N|f");
    EXPECT_EQ(FieldDefinition::withConfirmedAclType("N|f|DFTYPE|Datetime", QString(" varchar ")),
              "N|f|DFTYPE|Character");
    // Returns the type and the text without its marker, in that order.
    const auto [category, rest] = FieldDefinition::_stripConfirmedType("N|f|dftype| Logical ");
    EXPECT_EQ(category, "Logical");
    EXPECT_EQ(rest, "N|f");
    EXPECT_EQ(FieldDefinition::_stripConfirmedType("N|f").second, "N|f");
}

TEST(FieldDefinition, TextsHoldingBarsSurviveSaveAndReload) {
    // A bar inside a name, formula, condition or source would be taken for a segment end if it
    // were written plainly. Each definition puts bars in a different place, and the whole object
    // must be equal after reading.
    const FieldDefinition definitions[] = {
        FieldDefinition("Full", "First || ' ' || Last", false, false, std::nullopt, true, {}, QString("Character")),
        FieldDefinition("Tag", "'none'", true, false, std::nullopt, true,
                        {{"Code || 'x' = 'ax'", "'a|b'"}, {"Flag", "'plain'"}}),
        FieldDefinition("Last", "", false, true, QString("A|B"), false),
        FieldDefinition("a|b", "1"),
    };
    for (const FieldDefinition &definition : definitions) {
        const QString text = definition.toString();
        EXPECT_EQ(FieldDefinition::fromString(text), definition) << text.toStdString();
    }
    const QString text = definitions[0].toString();
    EXPECT_EQ(FieldDefinition::confirmedAclTypeFromConfig(text), "Character");
    // The helpers must also work on the text written for values with bars: the type changes and is
    // then removed, while the formula keeps its "||".
    const QString numeric = FieldDefinition::withConfirmedAclType(text, QString("Numeric"));
    EXPECT_EQ(read(numeric).confirmedAclType(), "Numeric");
    EXPECT_EQ(read(numeric).formula(), "First || ' ' || Last");
    EXPECT_EQ(read(FieldDefinition::withConfirmedAclType(numeric, QString())).confirmedAclType(), std::nullopt);
}

TEST(FieldDefinition, JsonForm) {
    // A static field writes a null formula, and confirmedAclType is left out when there is none.
    // The other keys are written for each kind of field, with empty or default values where they
    // do not apply.
    EXPECT_EQ(read("Last||STATIC|Name|0").toJson().dump(),
              R"({"type":"calculate_field","fieldName":"Last","formula":null,"isConditional":false,"isStatic":true,)"
              R"("conditions":[],"staticOptions":{"sourceField":"Name","treatBlankAsNull":false}})");
    EXPECT_EQ(read("Band|'Low'|1|A>1|'High'|DFTYPE|Character").toJson().dump(),
              R"({"type":"calculate_field","fieldName":"Band","formula":"'Low'","isConditional":true,)"
              R"("isStatic":false,"conditions":[{"condition":"A>1","value":"'High'"}],)"
              R"("staticOptions":{"sourceField":null,"treatBlankAsNull":true},"confirmedAclType":"Character"})");
}

TEST(FieldDefinition, StoredJsonOfWrongKindsFallsBackPerKey) {
    // Each value of the wrong kind falls back alone: "yes" is no boolean and gives false, "no"
    // leaves the blank rule at its default of true, and the number 7 gives no type. The name and
    // formula beside them are kept.
    const std::optional<FieldDefinition> definition = FieldDefinition::fromString(
        R"({"type":"calculate_field","fieldName":"Net","formula":"a || b","isConditional":"yes",)"
        R"("conditions":5,"staticOptions":{"treatBlankAsNull":"no"},"confirmedAclType":7})");
    // ASSERT stops the test here, because the lines below dereference the optional.
    ASSERT_TRUE(definition);
    EXPECT_EQ(definition->formula(), "a || b");
    EXPECT_FALSE(definition->isConditional());
    EXPECT_TRUE(definition->treatBlankAsNull());
    EXPECT_EQ(definition->confirmedAclType(), std::nullopt);
}

TEST(FieldDefinition, AclScript) {
    EXPECT_EQ(read("Net|Gross - Tax").toAclCode(), "DEFINE FIELD Net COMPUTED Gross - Tax");
    // The flag for blanks adds the IF line, so the source is taken only where it is not empty.
    EXPECT_EQ(read("Last||STATIC| Name |1").toAclCode(), "DEFINE FIELD Last COMPUTED\nSTATIC IF Name <> \"\"\nName");
    // A pair is stored as condition and value but written the other way round, "'High' IF A>1".
    // The default comes last and has no IF, and it is the only line when there are no conditions.
    EXPECT_EQ(read("Band|'Low'|1|A>1|'High'|B>2|'Mid'").toAclCode(),
              "DEFINE FIELD Band COMPUTED\n\n 'High' IF A>1\n 'Mid' IF B>2\n 'Low'\n");
    EXPECT_EQ(read("Band|'Low'|1|").toAclCode(), "DEFINE FIELD Band COMPUTED\n\n 'Low'\n");
}

} // namespace
