// The formula catalogue's content and the search, category and highlight of its dialog.

#include "../model/qt_print.h"
#include "help/duckdb_formula_help.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace kto {
namespace {

// 1-based catalogue positions of the filtered entries.
QList<int> positions(const DuckDbFormulaHelpFilter &filter) {
    // The positions follow the filter's order, not the catalogue's, so a reordered result shows
    // up. Syntax and template together identify an entry, and two entries sharing both would each
    // be reported twice.
    QList<int> found;
    const QList<DuckDbFormulaHelpEntry> &all = duckDbFormulaHelpEntries();
    for (const DuckDbFormulaHelpEntry &e : filter.filtered())
        for (int i = 0; i < all.size(); ++i)
            if (all.at(i).syntax == e.syntax && all.at(i).insertTemplate == e.insertTemplate)
                found << i + 1;
    return found;
}

// Both ends are included: range(31, 34) gives 31, 32, 33 and 34. The list is empty when from is
// above to.
QList<int> range(int from, int to) {
    QList<int> r;
    for (int i = from; i <= to; ++i)
        r << i;
    return r;
}

TEST(DuckDbFormulaHelp, CatalogueHoldsSixtyFiveEntriesInSevenCategories) {
    const QList<DuckDbFormulaHelpEntry> &all = duckDbFormulaHelpEntries();
    // Stops on a wrong size, because the checks below index up to 64.
    ASSERT_EQ(all.size(), 65);
    QList<int> perCategory;
    for (const QString &category : duckDbFormulaHelpCategories())
        perCategory << static_cast<int>(std::count_if(
            all.begin(), all.end(), [&](const DuckDbFormulaHelpEntry &e) { return e.category == category; }));
    // The counts follow the order of the category list and add up to 65, so no entry has a
    // category outside that list.
    EXPECT_EQ(perCategory, (QList<int>{15, 14, 11, 15, 4, 5, 1}));
    // at() counts from 0, so this is catalogue position 16 in the terms of the other tests.
    EXPECT_EQ(all.at(15).insertTemplate, "CURRENT_DATE"); // same as its syntax
    EXPECT_EQ(all.at(35).insertTemplate, "POWER(base, exponent)");
    EXPECT_EQ(all.at(51).description, "Parse d/m/Y text to date (NULL on failure)");
    EXPECT_EQ(all.at(64).signature, QString::fromUtf8("ANY, INTEGER[, ANY] → ANY"));
}

TEST(DuckDbFormulaHelp, SearchesEveryTextOfAnEntry) {
    // The entries are expected by position. "cast" skips 49 to 52, the padded " ROUND " is
    // trimmed, and an empty query keeps all 65.
    struct Case {
        const char *query;
        QList<int> entries;
    } cases[] = {
        {"cast", range(41, 48) + QList<int>{53, 54, 55}},
        {" ROUND ", range(31, 34)},
        {"day", QList<int>{16, 20, 21} + range(23, 27)},
        {"zzz", {}},
        {"", range(1, 65)},
    };
    for (const Case &c : cases) {
        DuckDbFormulaHelpFilter filter;
        filter.setQuery(c.query);
        EXPECT_EQ(positions(filter), c.entries) << c.query;
    }
    DuckDbFormulaHelpFilter strings;
    strings.setQuery("string");
    EXPECT_EQ(strings.filtered().size(), 33);
    // The first fifteen matches are exactly the first fifteen entries, so each of those mentions
    // "string" somewhere.
    EXPECT_EQ(positions(strings).mid(0, 15), range(1, 15));
}

TEST(DuckDbFormulaHelp, HighlightWrapsAndEnterInsertsTheSpacedTemplate) {
    DuckDbFormulaHelpFilter filter;
    // This category has a single entry, so the initial highlight already points at it and can be
    // confirmed without moving.
    filter.setCategory(QString("Multi-row"));
    EXPECT_EQ(positions(filter), QList<int>{65});
    EXPECT_EQ(filter.confirmHighlight(), QString("Fetch( columnName , rowOffset , defaultValue )"));

    filter.setCategory(QString("Conditional"));
    // The last index is 3 because the category has four entries.
    filter.moveHighlight(-1);
    EXPECT_EQ(filter.highlightIndex(), 3) << "up from the first reaches the last";
    filter.moveHighlight(+1);
    EXPECT_EQ(filter.highlightIndex(), 0) << "down from the last reaches the first";
    // Two steps down from 0 reach index 2, the third entry of the category.
    filter.moveHighlight(+2);
    EXPECT_EQ(filter.confirmHighlight(), QString("COALESCE( firstValue , secondValue )"));
    filter.setQuery("if");
    EXPECT_EQ(filter.highlightIndex(), 0) << "typing starts again at the first entry";
    // Moves off the first entry, so that the reset by the category change can be seen.
    filter.moveHighlight(1);
    filter.setCategory(std::nullopt);
    EXPECT_EQ(filter.highlightIndex(), 0) << "so does a category change";

    filter.setQuery("nothing matches this");
    // Moving within an empty result must leave the index at 0, and confirming then yields no
    // template.
    filter.moveHighlight(1);
    EXPECT_EQ(filter.highlightIndex(), 0);
    EXPECT_EQ(filter.confirmHighlight(), std::nullopt);
}

} // namespace
} // namespace kto
