/*
 * Checks the cleanse configuration from its stored JSON to the output fields, labels and SQL
 * fragments derived from it. Parsing falls back to an empty configuration or to older forms,
 * serializing leaves out fields that change nothing, and reconciling adapts a stored configuration
 * to the current upstream fields. The type helpers map type names to a small set of cleanse types
 * and back to field metadata, and refuse types or numbers that do not fit the expected form before
 * they become SQL.
 */
#include "model/codecs/cleanse_field_type.h"
#include "model/codecs/cleanse_fields_config.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// The parameters default to an empty object, so a plain action carries nothing but its type and
// enabled flag.
CleanseFieldAction action(const char *type, Json params = Json::object(), bool enabled = true) {
    return CleanseFieldAction(type, enabled, std::move(params));
}

TEST(CleanseFieldsConfig, ParseFallsBackToTheEmptyConfiguration) {
    // The version shows which path was taken. Text that is no JSON object gives a new
    // configuration with version 2, while a valid object without a version reads as 1.
    const std::pair<const char *, int> cases[] = {
        {"", 2},
        {"   ", 2},
        {"not json", 2},
        {"[1,2]", 2},
        {"{}", 1},
        {R"({"configurationVersion":3})", 3},
        // a value of the wrong kind anywhere empties the whole configuration
        {R"({"configurationVersion":1,"fields":[{"sourceFieldName":"A","outputFieldType":{"precision":"10"}}]})", 2},
        {R"({"removeNullRows":"yes","fields":[{"sourceFieldName":"A","outputFieldName":"B"}]})", 2},
        {R"({"fields":[{"sourceFieldName":"A","actions":[{"actionType":"trim","enabled":1}]}]})", 2},
    };
    for (const auto &[text, version] : cases) {
        const auto config = CleanseFieldsConfig::parse(text);
        EXPECT_EQ(config.configurationVersion(), version) << text;
        EXPECT_TRUE(config.fields().isEmpty()) << text;
        EXPECT_FALSE(config.removeNullRows()) << text;
    }
}

TEST(CleanseFieldsConfig, SerializeWritesKeysInOrderAndOnlyChangedFields) {
    const CleanseFieldConfig renamed("Amt", "Amount", "DECIMAL", 10, 4,
                                     {action("convertType", {{"conversionMode", "tryCast"}})});
    const CleanseFieldConfig unchanged("Name", "Name");
    // Changes neither name nor type, but the missing flag alone is enough to keep it in the text.
    const CleanseFieldConfig missing("Gone", "Gone", "VARCHAR", {}, {}, {}, true);
    const CleanseFieldsConfig config(2, {renamed, unchanged, missing}, true, false);
    const QString text = config.serialize();
    // The unchanged Name field is left out, and precision and scale appear only where they are
    // set.
    EXPECT_EQ(text,
              R"({"taskType":"cleanseFields","configurationVersion":2,"removeNullRows":true,)"
              R"("removeNullColumns":false,"fields":[{"sourceFieldName":"Amt","outputFieldName":"Amount",)"
              R"("outputFieldType":{"type":"DECIMAL","precision":10,"scale":4},"actions":[{"actionType":)"
              R"("convertType","enabled":true,"conversionMode":"tryCast"}]},{"sourceFieldName":"Gone",)"
              R"("outputFieldName":"Gone","outputFieldType":{"type":"VARCHAR"},"missingSource":true,"actions":[]}]})");
    // The round trip returns two of the three fields, because a passthrough field is not stored.
    EXPECT_EQ(CleanseFieldsConfig::parse(text), CleanseFieldsConfig(2, {renamed, missing}, true, false));

    const QString allPassthrough = CleanseFieldsConfig(2, {unchanged}).serialize();
    EXPECT_TRUE(allPassthrough.endsWith(R"("fields":[]})"));
    EXPECT_TRUE(CleanseFieldsConfig::parse(allPassthrough).fields().isEmpty());
}

TEST(CleanseFieldConfig, ReadsOlderTypeForms) {
    // A has its type as plain text with precision and scale beside it. B mixes both forms: 9 comes
    // from the type object and 1 from the older key. The numeric type of C falls back to VARCHAR,
    // and the last entry is skipped because it is no object, which leaves three fields.
    const auto config = CleanseFieldsConfig::parse(
        R"({"fields":[{"sourceFieldName":"A","outputFieldName":"A","outputFieldType":"decimal","decimalPrecision":12,)"
        R"("decimalScale":3},{"sourceFieldName":"B","outputFieldType":{"type":"decimal","precision":9},)"
        R"("decimalScale":1},{"sourceFieldName":"C","outputFieldType":7},"skipped"]})");
    ASSERT_EQ(config.fields().size(), 3);
    EXPECT_EQ(config.fields()[0].formattedOutputTypeSql(), "DECIMAL(12, 3)");
    EXPECT_EQ(config.fields()[1].formattedOutputTypeSql(), "DECIMAL(9, 1)");
    EXPECT_EQ(config.fields()[2].outputFieldType(), "VARCHAR");
}

TEST(CleanseFieldAction, KeepsParametersInDocumentOrder) {
    const Json json = Json::parse(R"({"caseMode":"lower","actionType":"changeCase","x":[1,{"y":null}]})");
    const auto parsed = CleanseFieldAction::fromJson(json);
    // The JSON has no enabled key, and a missing one reads as true.
    EXPECT_TRUE(parsed.enabled());
    // Type and enabled flag are written first wherever they stood, followed by the parameters in
    // their original order.
    EXPECT_EQ(parsed.toJson().dump(),
              R"({"actionType":"changeCase","enabled":true,"caseMode":"lower","x":[1,{"y":null}]})");
}

TEST(CleanseFieldsConfig, OutputFields) {
    // The first number is the start position and the second the length: 1 + 12 = 13 and 13 + 40 =
    // 53.
    const AclField amount("Amount", "Numeric", 1, 12, 2, QString("PACKED"));
    const AclField name("Name", "Character", 13, 40);
    const AclField code("Code", "Character", 53, 0);
    const QList<AclField> input{amount, name, code};
    const auto outputOf = [&](QList<CleanseFieldConfig> fields) {
        return CleanseFieldsConfig(2, std::move(fields)).calculateOutputFields(input);
    };

    // Without any configuration the input fields pass through untouched.
    EXPECT_EQ(outputOf({}), input);
    // an empty output name is no passthrough: the type metadata is rebuilt from the category
    const auto emptyName = outputOf({CleanseFieldConfig("Amount", "")});
    // The output keeps the source name, start and format, but the length goes from 12 to 18, the
    // numeric default.
    EXPECT_EQ(emptyName[0], AclField("Amount", "Numeric", 1, 18, 2, QString("PACKED")));

    // A converted decimal takes its length and decimals from precision and scale, here 10 and 4. A
    // date gets length 8, and text whose input length is 0 gets 255.
    const auto converted = outputOf({CleanseFieldConfig("Amount", "Total", "DECIMAL", 10, 4, {action("convertType")}),
                                     CleanseFieldConfig("Name", "Name", "DATE", {}, {}, {action("convertType")}),
                                     CleanseFieldConfig("Code", "Code", "VARCHAR", {}, {}, {action("trim")})});
    ASSERT_EQ(converted.size(), 3);
    EXPECT_EQ(converted[0], AclField("Total", "Numeric", 1, 10, 4, QString("PACKED")));
    // Still starts at 13 although the field before it shrank from 12 to 10: start positions are
    // copied, not recalculated.
    EXPECT_EQ(converted[1], AclField("Name", "Date", 13, 8));
    EXPECT_EQ(converted[2], AclField("Code", "Character", 53, 255));

    // Without precision and scale a decimal falls back to 18 and 2.
    const auto decimalDefault =
        outputOf({CleanseFieldConfig("Amount", "Amount", "DECIMAL", {}, {}, {action("convertType")})});
    EXPECT_EQ(decimalDefault[0], AclField("Amount", "Numeric", 1, 18, 2, QString("PACKED")));

    // a flagged configuration removes its field, even when the field is delivered again
    const auto missing = outputOf({CleanseFieldConfig("Name", "Name", "VARCHAR", {}, {}, {}, true),
                                   CleanseFieldConfig("Other", "X", "VARCHAR", {}, {}, {action("trim")})});
    // The configuration for Other matches no input field, so it adds nothing to the output.
    EXPECT_EQ(missing, (QList<AclField>{amount, code}));

    // the later configuration of a source name wins
    const auto later = outputOf({CleanseFieldConfig("Code", "C1"), CleanseFieldConfig("Code", "Code")});
    // The second entry is a passthrough, so the field returns unchanged, including its length of
    // 0. Had the first one won, the name would be C1.
    EXPECT_EQ(later[2], code);
}

TEST(CleanseFieldConfig, WithActionAndDerivedProperties) {
    // Holds changeCase twice on purpose, to show which one is read and what happens to the other.
    const CleanseFieldConfig base("A", "A", "VARCHAR", {}, {},
                                  {action("replaceNull", {{"replacementMode", "custom"}, {"replacementValue", 12}}),
                                   action("changeCase", {{"caseMode", " Title "}}),
                                   action("changeCase", {{"caseMode", "lower"}})});
    // Switching off an action that is not there changes nothing.
    EXPECT_EQ(base.withAction("trim", false).actions(), base.actions());
    const auto nullOn = base.withAction("replaceNull", true);
    // Switching on an action that is already there keeps its parameters, so the custom value
    // survives. It is stored as the number 12 and read back as text.
    EXPECT_EQ(nullOn.actions(), base.actions());
    EXPECT_EQ(nullOn.customReplacementValue(), QString("12"));
    // The first changeCase counts, with its mode trimmed and lower-cased.
    EXPECT_EQ(base.changeCaseMode(), QString("title"));

    const auto trimmed = base.withAction("trim", true).withAction("changeCase", false);
    // Switching changeCase off removes both entries, and trim was added at the end, so replaceNull
    // and trim remain.
    ASSERT_EQ(trimmed.actions().size(), 2);
    EXPECT_EQ(trimmed.actions()[1], action("trim"));
    EXPECT_FALSE(trimmed.changeCaseMode());

    const auto shout = base.withAction("changeCase", true, Json{{"caseMode", "whisper"}});
    // The new parameters go to the first changeCase and the count stays at 3. The unknown mode
    // "whisper" then reads as upper.
    EXPECT_EQ(shout.actions().size(), 3);
    EXPECT_EQ(shout.changeCaseMode(), QString("upper"));
    EXPECT_EQ(shout.badgeLabels(), (QStringList{"Null", "UPPER"}));

    const CleanseFieldConfig busy("A", "B", "DATE", {}, {},
                                  {action("convertType", {{"dateParse", {{"mode", "format"}}}}), action("trim"),
                                   action("removeNumbers"), action("removeLetters", Json::object(), false)});
    // Badges have a fixed order of their own: convertType comes first among the actions but Type
    // comes last here. The disabled removeLetters gets no badge.
    EXPECT_EQ(busy.badgeLabels(), (QStringList{"Trim", "No9", "Rename", "Type"}));
    EXPECT_EQ(busy.dateParseSpecJson(), (Json{{"mode", "format"}}));
    EXPECT_TRUE(base.dateParseSpecJson().is_null());
    EXPECT_FALSE(busy.isPassthrough());
    // Unknown and disabled actions do not count as changes, and neither does an output type
    // without a convertType action.
    EXPECT_TRUE(CleanseFieldConfig("A", "A", "INTEGER", {}, {}, {action("unknown"), action("trim", {}, false)})
                    .isPassthrough());
    // A blank output name means that the source name is kept, so it is no rename.
    EXPECT_FALSE(CleanseFieldConfig("A", " ").hasRename());
}

TEST(CleanseFieldsConfig, SummaryText) {
    EXPECT_EQ(CleanseFieldsConfig().summaryText(), "No cleanse actions");
    // C is flagged as missing, so its rename and trim are not counted. That leaves two renames
    // from A and B and one string cleanse from B.
    const CleanseFieldsConfig config(
        2,
        {CleanseFieldConfig("A", "X", "INTEGER", {}, {}, {action("convertType"), action("replaceNull")}),
         CleanseFieldConfig("B", "Y", "VARCHAR", {}, {}, {action("trim")}),
         CleanseFieldConfig("C", "Z", "VARCHAR", {}, {}, {action("trim")}, true)},
        true, true);
    EXPECT_EQ(
        config.summaryText(),
        "NULL replacements, 2 renames, 1 type conversion, 1 string cleanse, Remove null rows, Remove null columns");
}

TEST(CleanseFieldsConfig, ReconcileWithUpstream) {
    const CleanseFieldConfig b("B", "B2", "VARCHAR", {}, {}, {}, true);
    const CleanseFieldConfig c("C", "C", "VARCHAR", {}, {}, {action("trim")});
    const CleanseFieldsConfig stored(1, {b, c}, true, false);
    // The result follows the upstream order and then adds what upstream no longer delivers. A is
    // new and gets a passthrough entry with the type DECIMAL 12, 2. B is back and loses its
    // missing flag. C is gone but stays at the end, flagged and with its actions, so its settings
    // return if the field does.
    const auto result = CleanseFieldsConfig::reconcileWithUpstream(
        stored, {AclField("A", "Numeric", 1, 12, 2), AclField("B", "Character", 13, 5)});
    EXPECT_EQ(result, CleanseFieldsConfig(1,
                                          {CleanseFieldConfig("A", "A", "DECIMAL", 12, 2),
                                           b.copyWith({}, {}, {}, {}, {}, false), c.copyWith({}, {}, {}, {}, {}, true)},
                                          true, false));
    const auto plain = CleanseFieldsConfig::reconcileWithUpstream(CleanseFieldsConfig(), {AclField("D", "Date", 1, 8)});
    // The precision is 18 and not the field length of 8, and no scale is set.
    EXPECT_EQ(plain.fields()[0], CleanseFieldConfig("D", "D", "DATE", 18, std::nullopt));
}

TEST(CleanseFieldType, TypeMappings) {
    // Case, outer blanks and a size in parentheses are ignored. A type that is not recognised,
    // such as UUID, becomes VARCHAR.
    const std::pair<const char *, const char *> toCleanse[] = {
        {"Numeric", "DECIMAL"},   {"decimal(10,2)", "DECIMAL"}, {" bigint ", "BIGINT"},
        {"SMALLINT", "INTEGER"},  {"real", "DOUBLE"},           {"Logical", "BOOLEAN"},
        {"Date", "DATE"},         {"Datetime", "TIMESTAMP"},    {"TIMESTAMP WITH TIME ZONE", "TIMESTAMP"},
        {"Character", "VARCHAR"}, {"UUID", "VARCHAR"}};
    for (const auto &[in, out] : toCleanse)
        EXPECT_EQ(normalizeAclTypeToCleanseType(in), out) << in;
    EXPECT_EQ(CleanseFieldType::baseType(" decimal(18,2)"), "DECIMAL");

    const AclField input("In", "Character", 7, 30, std::nullopt, QString("ASCII"), QString("f"));
    // Start 7, format and the last value come from the input in each case, so only category,
    // length and decimals vary. "DECIMAL(x, 1)" cannot be read as a whole, so both numbers fall
    // back to 18 and 2 and the 1 is not used. BLOB keeps the input length of 30.
    const std::tuple<const char *, const char *, qint64, std::optional<int>> meta[] = {
        {"numeric( 9 ,3 )", "Numeric", 9, 3},
        {"DECIMAL(x, 1)", "Numeric", 18, 2},
        {"HUGEINT", "Numeric", 10, {}},
        {"BIGINT", "Numeric", 18, {}},
        {"FLOAT", "Numeric", 18, 4},
        {"bool", "Logical", 1, {}},
        {"DATE", "Date", 8, {}},
        {"TIMESTAMP", "Datetime", 20, {}},
        {"BLOB", "Character", 30, {}}};
    for (const auto &[type, category, length, decimals] : meta)
        EXPECT_EQ(cleanseTypeToAclFieldMeta(type, input, "Out"),
                  AclField("Out", category, 7, length, decimals, QString("ASCII"), QString("f")))
            << type;
}

TEST(CleanseFieldType, SqlLiterals) {
    // Numbers are trimmed and placed bare inside a cast, so they must look like numbers. Text
    // keeps its blanks and is quoted, with each inner quote doubled. Empty input becomes 0 for
    // numbers and 1900-01-01 for a date. For booleans "TRUE" and "1" give TRUE, while "yes" gives
    // FALSE. Date and timestamp text is quoted without a check that it is a real date.
    const std::tuple<const char *, const char *, const char *> literals[] = {
        {" 12 ", "INTEGER", "CAST(12 AS INTEGER)"},
        {" 12 ", "VARCHAR", "' 12 '"},
        {"O'Brien", "VARCHAR", "'O''Brien'"},
        {"-1.5e3", "DECIMAL(10, 4)", "CAST(-1.5e3 AS DECIMAL(10, 4))"},
        {"", "DOUBLE", "CAST(0 AS DOUBLE)"},
        {"", "DECIMAL(10, 4)", "CAST(0 AS DECIMAL(10, 4))"},
        {"yes", "BOOLEAN", "CAST(FALSE AS BOOLEAN)"},
        {" TRUE ", "BOOLEAN", "CAST(TRUE AS BOOLEAN)"},
        {"1", "BOOLEAN", "CAST(TRUE AS BOOLEAN)"},
        {"", "DATE", "DATE '1900-01-01'"},
        {" 2024-01-31 ", "DATE", "DATE '2024-01-31'"},
        {"x'); DROP TABLE t; --", "TIMESTAMP", "TIMESTAMP 'x''); DROP TABLE t; --'"},
        {"v", "UUID", "'v'"},
    };
    for (const auto &[value, type, sql] : literals)
        EXPECT_EQ(formatReplacementLiteral(value, type), sql) << value << " / " << type;
    EXPECT_EQ(defaultNullReplacementSql("varchar"), "''");
    EXPECT_EQ(defaultNullReplacementSql("TIMESTAMP"), "TIMESTAMP '1900-01-01 00:00:00'");
    EXPECT_EQ(defaultNullReplacementSql("BOOLEAN"), "CAST(FALSE AS BOOLEAN)");
    // An unknown type is treated as text and gets an empty string literal.
    EXPECT_EQ(defaultNullReplacementSql("UUID"), "''");
}

TEST(CleanseFieldType, RefusesWhatCannotSafelyReachSql) {
    // An empty result means that the type was accepted. Case and blanks do not matter, and a scale
    // equal to the precision is the upper limit.
    for (const char *type : {"INTEGER", " decimal ", "DECIMAL(38, 38)", "decimal( 1 ,0 )", "TIMESTAMP"})
        EXPECT_EQ(cleanseTypeSqlProblem(type), "") << type;
    // The whole text has to match, so anything after a valid type is refused. A decimal with a
    // precision but no scale is refused too, and so is HUGEINT, although the metadata mapping
    // accepts it.
    for (const char *type : {"DECIMAL(0, 0)", "DECIMAL(39, 2)", "DECIMAL(10, 11)", "DECIMAL(10)", "HUGEINT",
                             "INTEGER); DROP TABLE t; --", "DECIMAL(10, 2) x"})
        EXPECT_NE(cleanseTypeSqlProblem(type), "") << type;
    EXPECT_EQ(cleanseTypeSqlProblem("DECIMAL(39, 2)").toStdString(),
              "Invalid decimal type \"DECIMAL(39, 2)\": precision must be 1 to 38 and scale 0 to the precision.");

    // The first four fail on the value: trailing text, an exponent without digits or hex notation.
    // The last two have a valid 5 but a bad type, so the type is checked as well.
    const std::pair<const char *, const char *> refused[] = {
        {"1; DROP TABLE t", "INTEGER"}, {"12abc", "DOUBLE"},     {"1e", "BIGINT"}, {"0x10", "INTEGER"},
        {"5", "DECIMAL(40, 2)"},        {"5", "INTEGER(5) AS x"}};
    for (const auto &[value, type] : refused)
        EXPECT_THROW(formatReplacementLiteral(value, type), std::invalid_argument) << value << " / " << type;
    try {
        formatReplacementLiteral("12abc", "INTEGER");
    } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "The replacement value \"12abc\" is not a number.");
    }
    // The default literal goes through a type check too, since the type text becomes part of the
    // cast.
    EXPECT_THROW(defaultNullReplacementSql("DECIMAL(18, 2)) --"), std::invalid_argument);
}

} // namespace
