/*
 * Checks the comma-separated sort text, parsed into entries of name, direction and dictionary flag
 * and then encoded again. It also checks the names that this format cannot hold.
 */
#include "model/codecs/sort_data_config.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

TEST(SortDataConfig, ReadsAndWritesEntries) {
    struct Case {
        const char *text;
        QList<SortDataEntry> entries;
        const char *written;
    };
    // The name ends at the first blank and a missing direction becomes ASC. Empty entries are
    // kept, so "A ASC," gives two. A direction keeps its case, and DICTIONARY directly after the
    // name is taken as the direction, not as the flag.
    const Case cases[] = {
        {"", {}, ""},
        {"Date ASC", {{"Date", "ASC"}}, "Date ASC"},
        {"Amount DESC, Vendor", {{"Amount", "DESC"}, {"Vendor", "ASC"}}, "Amount DESC,Vendor ASC"},
        {"A desc", {{"A", "desc"}}, "A desc"},
        {"A ASC,,B DESC", {{"A", "ASC"}, {"", "ASC"}, {"B", "DESC"}}, "A ASC, ASC,B DESC"},
        {"A ASC,", {{"A", "ASC"}, {"", "ASC"}}, "A ASC, ASC"},
        // All after the name is its direction, which the step refuses unless it is ASC or DESC.
        {"First Name DESC", {{"First", "Name DESC"}}, "First Name DESC"},
        {"Id DESC;DROP/**/TABLE/**/x;--", {{"Id", "DESC;DROP/**/TABLE/**/x;--"}}, "Id DESC;DROP/**/TABLE/**/x;--"},
        {"A  DESC", {{"A", "DESC"}}, "A DESC"},
        // A last word DICTIONARY after the direction asks for dictionary order.
        {"Name DESC dictionary,B ASC", {{"Name", "DESC", true}, {"B", "ASC"}}, "Name DESC DICTIONARY,B ASC"},
        {"Name DICTIONARY", {{"Name", "DICTIONARY"}}, "Name DICTIONARY"},
    };
    for (const Case &c : cases) {
        const auto config = SortDataConfig::parse(c.text);
        EXPECT_EQ(config.entries(), c.entries) << c.text;
        EXPECT_EQ(config.encode(), c.written) << c.text;
    }
}

TEST(SortDataConfig, RefusesNamesTheFormatCannotKeep) {
    EXPECT_EQ(SortDataConfig(QList<SortDataEntry>{{"Amount", "DESC"}}).storageProblem(), "");
    // Stored as "First Name DESC", this would read back as the field First with the direction
    // "Name DESC", so the name is reported. A comma would split the entry in two.
    EXPECT_EQ(SortDataConfig(QList<SortDataEntry>{{"First Name", "DESC"}}).storageProblem(),
              "The name \"First Name\" cannot be saved in this configuration because it contains a blank.");
    EXPECT_NE(SortDataConfig(QList<SortDataEntry>{{"A,B", "ASC"}}).storageProblem(), "");
}

} // namespace
