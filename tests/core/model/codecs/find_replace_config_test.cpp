/*
 * Checks the settings of a find and replace step, which takes its two inputs from other tasks.
 * FindReplaceConfig is stored as a JSON object and read leniently, with mode words that have
 * several spellings. isComplete tells whether the chosen mode has what it needs. resolvePorts
 * matches the two stored task ids with the tasks that are connected now, and
 * syncPortsToLiveConnections returns the updated settings and the connections in port order.
 */
#include "model/codecs/find_replace_config.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

using Find = FindReplaceFindMode;
using Replace = FindReplaceReplaceMode;

// A complete configuration in append mode, from which other tests derive theirs by changing single
// values. replaceWithField is empty on purpose: append mode does not need it.
const FindReplaceConfig kAppend("F1", "R1", "Vendor", "Name", Find::anyPart, true, false, Replace::append, "", true,
                                {"Amount", "Region"});

TEST(FindReplaceConfig, EncodeWritesTheKeysInOrderAndReadsBack) {
    EXPECT_EQ(kAppend.encode(), R"({"v":1,"findTaskId":"F1","replaceTaskId":"R1","findWithinField":"Vendor",)"
                                R"("findValueField":"Name","findMode":"anyPart","caseInsensitive":true,)"
                                R"("matchWholeWord":false,"replaceMode":"append","replaceWithField":"",)"
                                R"("replaceMultipleFound":true,"appendFields":["Amount","Region"]})");
    EXPECT_EQ(FindReplaceConfig::parse(kAppend.encode()), kAppend);
    // An empty {} keeps the current value, so ten of them lead to the append fields in eleventh
    // place. Padding and blank names are gone after encoding and reading.
    const auto padded = kAppend.copyWith({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, QStringList{" Amount ", "", "Region"});
    EXPECT_EQ(FindReplaceConfig::parse(padded.encode()), kAppend);
}

TEST(FindReplaceConfig, ParseIsLenient) {
    // Valid JSON that is no object is treated like broken text and gives the default
    // configuration.
    for (const char *text : {"", "  ", "{", "[]", "\"x\""})
        EXPECT_EQ(FindReplaceConfig::parse(text), FindReplaceConfig()) << text;
    // Numbers become text, so 17 reads as "17", and null becomes empty. A key with a space in
    // front is not recognised, and " Name " keeps its padding. Flags accept only real booleans, so
    // "true" and 1 both read as false.
    const auto parsed = FindReplaceConfig::parse(
        R"({"findTaskId":17,"replaceTaskId":null," findWithinField":"x","findValueField":" Name ","findMode":" FINDANY ",)"
        R"("caseInsensitive":"true","matchWholeWord":1,"replaceMode":"APPEND","appendFields":[" A ",null,"",3,"B"]})");
    EXPECT_EQ(parsed, FindReplaceConfig("17", "", "", " Name ", Find::anyPart, false, false, Replace::append, "", false,
                                        {"A", "3", "B"}));
}

TEST(FindReplaceConfig, ModeWords) {
    const std::pair<const char *, Find> finds[] = {
        {"", Find::entire},         {"beginning", Find::beginning}, {" FindBegin ", Find::beginning},
        {"begin", Find::beginning}, {"anyPart", Find::anyPart},     {"findany", Find::anyPart},
        {"ANY", Find::anyPart},     {"entire", Find::entire},       {"middle", Find::entire}};
    for (const auto &[word, mode] : finds)
        EXPECT_EQ(parseFindMode(word), mode) << word;
    EXPECT_EQ(parseReplaceMode(" Append "), Replace::append);
    EXPECT_EQ(parseReplaceMode("replace"), Replace::replaceText);
    for (const Find mode : {Find::beginning, Find::anyPart, Find::entire})
        EXPECT_EQ(parseFindMode(encodeFindMode(mode)), mode);

    // fromAlteryxFindMode trims but respects letter case. "FindAll" is entire, while "findall" is
    // unknown and gives anyPart, the opposite of parseFindMode, whose fallback is entire.
    EXPECT_EQ(fromAlteryxFindMode(" FindBegin "), Find::beginning);
    EXPECT_EQ(fromAlteryxFindMode("FindAll"), Find::entire);
    EXPECT_EQ(fromAlteryxFindMode("findall"), Find::anyPart);
    EXPECT_EQ(fromAlteryxFindMode(""), Find::anyPart);
    EXPECT_EQ(fromAlteryxReplaceMode("Append"), Replace::append);
    EXPECT_EQ(fromAlteryxReplaceMode("append"), Replace::replaceText);
}

TEST(FindReplaceConfig, IsComplete) {
    EXPECT_TRUE(kAppend.isComplete());
    // Append mode needs at least one field to append.
    EXPECT_FALSE(kAppend.copyWith({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, QStringList{}).isComplete());
    // Once the mode is replaceText the append fields still present do not help; a field to replace
    // with is required.
    const auto replace = kAppend.copyWith({}, {}, {}, {}, {}, {}, {}, Replace::replaceText);
    EXPECT_FALSE(replace.isComplete());
    EXPECT_TRUE(replace.copyWith({}, {}, {}, {}, {}, {}, {}, {}, QString("New")).isComplete());
    // A QString() is a given value and empties the find id, whereas {} would have kept it.
    EXPECT_FALSE(kAppend.copyWith(QString()).isComplete());
    EXPECT_FALSE(FindReplaceConfig().isComplete());
}

TEST(FindReplaceConfig, ResolvesPortsAgainstLiveConnections) {
    const auto configured = [](const char *find, const char *replace) {
        return FindReplaceConfig().copyWith(QString(find), QString(replace));
    };
    struct Case {
        FindReplaceConfig config;
        QStringList live;
        QString find, replace;
        QStringList order;
    };
    // An id that is still connected keeps its port, and the free port takes the first other
    // connection. With A and B stored and B and C live, B stays on replace and C fills find, so
    // the order becomes C, B. Repeated connections appear once, and a blank one is not given a
    // port but stays at the end of the order.
    const Case cases[] = {
        {configured("A", "B"), {"B", "C"}, "C", "B", {"C", "B"}},
        {configured("A", "B"), {"C", "D"}, "C", "D", {"C", "D"}},
        {configured("A", "B"), {"B", "A"}, "A", "B", {"A", "B"}},
        {configured(" A ", "Z"), {"X", "A", "Y"}, "A", "X", {"A", "X", "Y"}},
        {configured("", ""), {"X"}, "X", "", {"X"}},
        {configured("A", "A"), {"A"}, "A", "A", {"A"}},
        {configured("", ""), {" ", "P", "Q", "P"}, "P", "Q", {"P", "Q", " "}},
        {configured("A", "B"), {}, "", "", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FindReplaceConfig::resolvePorts(c.config, c.live), std::pair(c.find, c.replace))
            << c.live.join(',').toStdString();
        // Both functions must agree on the ports, since this one also stores them in the
        // configuration.
        const auto [synced, order] = FindReplaceConfig::syncPortsToLiveConnections(c.config, c.live);
        EXPECT_EQ(synced.findTaskId(), c.find);
        EXPECT_EQ(synced.replaceTaskId(), c.replace);
        EXPECT_EQ(order, c.order) << c.live.join(',').toStdString();
    }
}

} // namespace
