/*
 * Checks the text forms of three column-transform settings: splitting a text column, unpivoting
 * columns into rows, and picking unique or duplicate rows. Each setting is one string of segments
 * separated by "|", with "," between the names in a list. The tests parse such strings, compare
 * the result with an object built directly, and encode it again to show that nothing is lost on
 * the way. They also cover what is derived from the settings, such as output column names, the
 * unpivoted value field, completeness and names that cannot be stored.
 */
#include "model/codecs/text_to_columns_config.h"
#include "model/codecs/unique_config.h"
#include "model/codecs/unpivot_config.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

using Preset = TextToColumnsDelimiterPreset;

TEST(TextToColumnsConfig, ParsesSegmentsAndDerivesColumns) {
    struct Case {
        const char *text;
        TextToColumnsConfig expected;
        QStringList columns;
        bool complete;
    };
    // The text order is column, suffix, preset, count, root, custom delimiter, while the
    // constructor takes the custom delimiter fourth, before count and root. Missing trailing
    // segments fall back to defaults, so "Address" alone means suffix "_", comma and 3 columns,
    // but a suffix segment that is present and empty stays empty. A delimiter that does not decode
    // to valid text, such as %FF, is kept as written.
    const Case cases[] = {
        {"Address|_|comma|3||",
         {"Address", "_", Preset::comma, "", "3", ""},
         {"Address_1", "Address_2", "Address_3"},
         true},
        {"Address||Tab|2", {"Address", "", Preset::tab, "", "2", ""}, {"Address1", "Address2"}, true},
        {"Address", {"Address", "_", Preset::comma, "", "3", ""}, {"Address_1", "Address_2", "Address_3"}, true},
        {" Addr |-|custom| 1 |Part|%7C", {" Addr ", "-", Preset::custom, "|", " 1 ", "Part"}, {"Part-1"}, true},
        {"A|_|custom|2||", {"A", "_", Preset::custom, "", "2", ""}, {"A_1", "A_2"}, false},
        {"A|_|custom|2|| ", {"A", "_", Preset::custom, " ", "2", ""}, {"A_1", "A_2"}, true},
        {"A|_|custom|2||%E0%A4%A", {"A", "_", Preset::custom, "%E0%A4%A", "2", ""}, {"A_1", "A_2"}, true},
        {"A|_|custom|2||%FF", {"A", "_", Preset::custom, "%FF", "2", ""}, {"A_1", "A_2"}, true},
        {"A|_|SEMICOLON|25", {"A", "_", Preset::semicolon, "", "25", ""}, {}, false},
        {"A|_|comma|abc", {"A", "_", Preset::comma, "", "abc", ""}, {"A_1", "A_2", "A_3"}, false},
        {"A|_|comma|0", {"A", "_", Preset::comma, "", "0", ""}, {"A_1"}, false},
        {"A|{{sfx}}|comma|{{n}}", {"A", "{{sfx}}", Preset::comma, "", "{{n}}", ""}, {}, true},
        {"|_|comma|3", {"", "_", Preset::comma, "", "3", ""}, {"_1", "_2", "_3"}, false},
    };
    for (const Case &c : cases) {
        const auto parsed = TextToColumnsConfig::parse(c.text);
        EXPECT_EQ(parsed, c.expected) << c.text;
        // An empty column list in a row means the names are not compared, which spares the
        // 20-column rows from spelling them out.
        if (!c.columns.isEmpty()) {
            EXPECT_EQ(parsed.outputColumnNames(), c.columns) << c.text;
        }
        // The raw count is kept even when it is unusable, so completeness judges the raw text and
        // not the corrected number: "25", "abc" and "0" still yield 20, 3 and 1 columns, yet all
        // three are incomplete.
        EXPECT_EQ(parsed.isComplete(), c.complete) << c.text;
    }
    const auto many = TextToColumnsConfig::parse("A|_|comma|25");
    EXPECT_EQ(many.numColumns(), 20);
    // A {{...}} count is unknown until it is filled in, so the largest number, 20, is assumed. The
    // variable suffix is likewise replaced by "_" in the derived names, which makes the last one
    // A_20.
    const auto variable = TextToColumnsConfig::parse("A|{{sfx}}|comma|{{n}}");
    EXPECT_EQ(variable.numColumns(), 20);
    EXPECT_TRUE(variable.numColumnsIsVariable());
    EXPECT_TRUE(variable.suffixIsVariable());
    EXPECT_EQ(variable.outputColumnNames().last(), "A_20");
    EXPECT_EQ(TextToColumnsConfig::parse("").numColumns(), 3);
    // Braces with nothing between them are not a placeholder; text around a real one does not
    // matter.
    EXPECT_FALSE(TextToColumnsConfig::hasVariablePlaceholder("{{}}"));
    EXPECT_TRUE(TextToColumnsConfig::hasVariablePlaceholder("x{{a b}}y"));
}

TEST(TextToColumnsConfig, EncodeKeepsTheDelimiterReadable) {
    // Column, count and root are trimmed on encoding, but the suffix keeps its spaces because they
    // become part of the column names.
    const TextToColumnsConfig config(" Address ", " _ ", Preset::custom, "| ;é", " 4 ", " Root ");
    // The delimiter is percent-encoded as UTF-8, so its "|" becomes %7C and cannot be taken for a
    // segment separator; é becomes the two bytes %C3%A9.
    EXPECT_EQ(config.encode(), "Address| _ |custom|4|Root|%7C%20%3B%C3%A9");
    EXPECT_EQ(TextToColumnsConfig::parse(config.encode()),
              TextToColumnsConfig("Address", " _ ", Preset::custom, "| ;é", "4", "Root"));
    EXPECT_EQ(TextToColumnsConfig::parse(TextToColumnsConfig().encode()), TextToColumnsConfig());
    // These punctuation marks stay unescaped, which fixes the exact set of characters the encoder
    // leaves alone.
    EXPECT_EQ(TextToColumnsConfig(".", "_", Preset::custom, "-_.!~*'()", "3", "").encode(), ".|_|custom|3||-_.!~*'()");

    // A numeric count is clamped to 1..20 before it is stored as text: 40 becomes "20" and -2
    // becomes "1".
    const auto imported = TextToColumnsConfig::withNumColumns("", "", 40, Preset::pipe, "A", "_");
    EXPECT_EQ(imported.numColumnsRaw(), "20");
    EXPECT_EQ(TextToColumnsConfig::withNumColumns("", "", -2, Preset::pipe, "A", "_").numColumnsRaw(), "1");

    // A "|" in the delimiter is storable because it is escaped, whereas one in the column name
    // would shift the later segments.
    EXPECT_EQ(config.storageProblem(), "");
    EXPECT_NE(TextToColumnsConfig("A|B", "_", Preset::comma, "", "3", "").storageProblem(), "");
}

TEST(TextToColumnsConfig, PresetWords) {
    // Anything that is not exactly one of the six known delimiters maps to custom, including a
    // doubled colon and the empty string.
    const std::pair<const char *, Preset> delimiters[] = {
        {",", Preset::comma}, {"\t", Preset::tab},  {" ", Preset::space},   {";", Preset::semicolon},
        {"|", Preset::pipe},  {":", Preset::colon}, {"::", Preset::custom}, {"", Preset::custom}};
    for (const auto &[delimiter, preset] : delimiters)
        EXPECT_EQ(TextToColumnsConfig::presetForDelimiter(delimiter), preset) << delimiter;
    for (const Preset preset :
         {Preset::comma, Preset::tab, Preset::space, Preset::semicolon, Preset::pipe, Preset::colon, Preset::custom})
        EXPECT_EQ(TextToColumnsConfig::parsePreset(TextToColumnsConfig::presetWord(preset)), preset);
    // Preset words are matched without regard to case or outer spaces, and an unknown word gives
    // comma.
    EXPECT_EQ(TextToColumnsConfig::parsePreset(" PIPE "), Preset::pipe);
    EXPECT_EQ(TextToColumnsConfig::parsePreset("bar"), Preset::comma);
}

TEST(UnpivotConfig, ParseAndEncode) {
    // Both trailing flags default to true when missing or empty. Only "0" and "false", in any
    // case, are shown to switch one off: " no " still reads as true. List entries are trimmed and
    // blank ones dropped.
    const std::pair<const char *, UnpivotConfig> cases[] = {
        {"", {}},
        {"A,B|Q1,Q2|Quarter|Amount", {{"A", "B"}, {"Q1", "Q2"}, "Quarter", "Amount", true, true}},
        {"A|Q1|Quarter|Amount|0|false", {{"A"}, {"Q1"}, "Quarter", "Amount", false, false}},
        {" A , ,B |Q1| Quarter | Amount | no | FALSE ", {{"A", "B"}, {"Q1"}, "Quarter", "Amount", true, false}},
        {"A|Q1|Q|V||", {{"A"}, {"Q1"}, "Q", "V", true, true}},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(UnpivotConfig::parse(text), expected) << text;
        EXPECT_EQ(UnpivotConfig::parse(expected.encode()), expected) << text;
    }
    EXPECT_EQ(UnpivotConfig({"A", "B"}, {"Q1"}, " Quarter ", "Amount", false, true).encode(),
              "A,B|Q1|Quarter|Amount|0|1");
    EXPECT_TRUE(UnpivotConfig::parse("A|Q1|Quarter|Amount").isComplete());
    // Each text breaks one condition: the two output names must differ, both column lists need an
    // entry, and a blank name counts as missing.
    for (const char *text : {"A|Q1|Amount|Amount", "|Q1|Quarter|Amount", "A||Quarter|Amount", "A|Q1| |Amount"})
        EXPECT_FALSE(UnpivotConfig::parse(text).isComplete()) << text;
    // A comma is refused only inside list entries, where it would split one name into two; a
    // single name may hold a comma but not "|".
    EXPECT_NE(UnpivotConfig({"A,B"}, {"Q"}, "X", "Y").storageProblem(), "");
    EXPECT_NE(UnpivotConfig({"A"}, {"Q"}, "X|Y", "Y").storageProblem(), "");
    EXPECT_EQ(UnpivotConfig({"A"}, {"Q"}, "X,Y", "Y").storageProblem(), "");
}

TEST(UnpivotConfig, TypeCategoriesAndValueField) {
    // Matching ignores case, an empty type becomes Unknown, and an unrecognised type is returned
    // trimmed rather than refused.
    const std::pair<const char *, const char *> categories[] = {
        {"", "Unknown"},        {"TIMESTAMP", "Datetime"}, {"Datetime", "Datetime"}, {"date", "Date"},
        {"LOGICAL", "Logical"}, {"bool", "Logical"},       {"PRINT", "Numeric"},     {"BIGINT", "Numeric"},
        {"money", "Numeric"},   {"VARCHAR", "Character"},  {"ascii", "Character"},   {" Blob ", "Blob"}};
    for (const auto &[type, category] : categories)
        EXPECT_EQ(unpivotTypeCategory(type), category) << type;

    const QList<AclField> input{AclField("N1", "Numeric", 1, 12, 2), AclField("N2", "Numeric", 13, 12, 2),
                                AclField("C", "Character", 25, 10),  AclField("T1", "TIMESTAMP", 35, 0),
                                AclField("T2", "Datetime", 36, 20),  AclField("E", "", 56, 4)};
    const auto valueFor = [&](QStringList fields, const char *name = "Amount") {
        return UnpivotConfig({"D"}, std::move(fields), "Attr", name).resolveValueField(input);
    };
    // Columns of different categories fall back to Character with length 50. Two Numeric columns
    // keep length 12 and 2 decimals, while the Datetime pair, with lengths 0 and 20, gets 50. A
    // blank output name becomes "Value".
    EXPECT_EQ(valueFor({"N1", "C"}), AclField("Amount", "Character", 0, 50));
    EXPECT_EQ(valueFor({"N1", "N2"}), AclField("Amount", "Numeric", 0, 12, 2));
    EXPECT_EQ(valueFor({"T1", "T2"}), AclField("Amount", "Datetime", 0, 50));
    EXPECT_EQ(valueFor({"E", "N1"}), AclField("Amount", "Character", 0, 4));
    EXPECT_EQ(valueFor({"Missing"}, " "), AclField("Value", "Character", 0, 50));
}

TEST(UniqueConfig, ParseAndEncode) {
    // An unknown mode falls back to all, and only the word "input" in the third segment, trimmed,
    // turns input order on.
    const std::tuple<const char *, QStringList, UniqueMode, bool> cases[] = {
        {"", {}, UniqueMode::all, false},
        {"Customer,Region|duplicates", {"Customer", "Region"}, UniqueMode::duplicatesOnly, false},
        {"Customer", {"Customer"}, UniqueMode::all, false},
        {"|unique", {}, UniqueMode::uniqueOnly, false},
        {" A ,, B | UNIQUE ", {"A", "B"}, UniqueMode::uniqueOnly, false},
        {"A|other", {"A"}, UniqueMode::all, false},
        {"A|duplicates|input", {"A"}, UniqueMode::duplicatesOnly, true},
        {"A|unique| input ", {"A"}, UniqueMode::uniqueOnly, true},
        {"A|unique|other", {"A"}, UniqueMode::uniqueOnly, false},
    };
    for (const auto &[text, keys, mode, inputOrder] : cases) {
        const auto parsed = UniqueConfig::parse(text);
        EXPECT_EQ(parsed, UniqueConfig(keys, mode, inputOrder)) << text;
        EXPECT_EQ(parsed.isComplete(), !keys.isEmpty()) << text;
        EXPECT_EQ(UniqueConfig::parse(parsed.encode()), parsed) << text;
    }
    // The third segment is written only when input order is on, so settings without it keep the
    // two-segment form; the mode is written even when it is the default.
    EXPECT_EQ(UniqueConfig({"A", "B"}, UniqueMode::duplicatesOnly).encode(), "A,B|duplicates");
    EXPECT_EQ(UniqueConfig().encode(), "|all");
    EXPECT_EQ(UniqueConfig({"A"}, UniqueMode::all, true).encode(), "A|all|input");
    EXPECT_EQ(UniqueConfig({"A,B"}, UniqueMode::all).storageProblem(),
              "The name \"A,B\" cannot be saved in this configuration because it contains \",\".");
}

} // namespace
