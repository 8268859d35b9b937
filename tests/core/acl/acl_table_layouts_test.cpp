/*
 * Reads table layouts from small project texts through the several readers of AclProjectParser and
 * pins down where their answers differ for the same text. The field list takes in computed fields,
 * the table readers leave them out, and the summary of the whole file ends a table's fields at its
 * first computed group. Further cases fix which of several sections of one name is used, what a
 * working copy changes, and how type words map to categories. A change to one reader should
 * therefore be checked against what the others are expected to give.
 */
#include "acl/acl_project_parser.h"
#include "acl_test_support.h"

namespace kto {
namespace {

using testing::AclProjectFixture;

class AclTableLayoutsTest : public AclProjectFixture {};

// Turns a field into one line, such as "AMOUNT|Numeric|21|12|2|PRINT|-", with "-" for a value that
// is not set. The formula is filled in by the last arg call, so a percent sign followed by a digit
// inside it is not taken for a placeholder.
QString describe(const AclField &f) {
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
        .arg(f.name(), f.type())
        .arg(f.startPosition())
        .arg(f.length())
        .arg(f.decimals() ? QString::number(*f.decimals()) : QStringLiteral("-"), f.aclFieldType().value_or("-"),
             f.computedFormula().value_or("-"));
}

QStringList describeAll(const QList<AclField> &fields) {
    QStringList out;
    for (const AclField &f : fields)
        out.append(describe(f));
    return out;
}

TEST_F(AclTableLayoutsTest, FieldLinesAndComputedGroups) {
    // Mixes well-formed lines with ones that test the edges: lower-case type words, words after
    // the numbers, a comment, an empty line, a computed group whose metadata has no numbers, and
    // one with no metadata line.
    writeProject("^LAYOUT   Sales                                80 D.T,\n"
                 "AMOUNT   PRINT   21 12 2\n"
                 "LABEL    ASCII   1  20 2   extra words\n"
                 "lower    print   33 5 1\n"
                 "CODE     D       38 1\n"
                 "STAMP    T       39 8\n"
                 "PACK     packed  47 4 2\n"
                 "* a comment line\n"
                 "\n"
                 "NET COMPUTED\n"
                 "*N 2 14\n"
                 "AMOUNT - 1\n"
                 "  + 2\n"
                 "TAIL ASCII 60 5\n"
                 "NOTE computed\n"
                 "*c 20\n"
                 "BARE COMPUTED\n"
                 "*N\n"
                 "JUNK COMPUTED\n"
                 "not metadata\n"
                 "^FORMAT Sales Sales \"\" \"Sales.fil\" 0 ASCII\n");
    // "*N 2 14" gives NET 2 decimals and length 14, while "*c 20" gives NOTE a length only;
    // computed fields start at 0. Formula lines are trimmed and joined until the next computed
    // header. LABEL loses its 2 because it is not numeric, type words come back in upper case, and
    // JUNK is dropped because no metadata follows its header.
    EXPECT_EQ(describeAll(AclProjectParser::getTableFields(project, "Sales")),
              (QStringList{
                  "AMOUNT|Numeric|21|12|2|PRINT|-",
                  "LABEL|Character|1|20|-|ASCII|-",
                  "lower|Numeric|33|5|1|PRINT|-",
                  "CODE|Character|38|1|-|D|-",
                  "STAMP|Datetime|39|8|-|T|-",
                  "PACK|Numeric|47|4|2|PACKED|-",
                  // the field line after a formula is one more formula line
                  "NET|Numeric|0|14|2|COMPUTED|AMOUNT - 1\n+ 2\nTAIL ASCII 60 5",
                  "NOTE|Character|0|20|-|COMPUTED|-",
                  "BARE|Numeric|0|0|-|COMPUTED|-",
              }));
    // without computed groups
    ASSERT_EQ(AclProjectParser::getAllTables(project).size(), 1);
    const AclTable table = AclProjectParser::getAllTables(project).first();
    EXPECT_EQ(table.recordLength, 80);
    // The six fields before the first computed group and TAIL. The field list above took TAIL into
    // NET's formula, but here it is a field of its own.
    EXPECT_EQ(table.fields.size(), 7);
    EXPECT_EQ(table.fields.last().name(), "TAIL");
    const QList<AclTable> summary = AclProjectParser::parseAclFile(project);
    ASSERT_EQ(summary.size(), 1);
    // the first computed group ends the section for the summary; its formula runs to the header
    EXPECT_EQ(describe(summary.first().fields.last()),
              "NET|Numeric|0|14|2|COMPUTED|AMOUNT - 1\n+ 2\nTAIL ASCII 60 5\nNOTE computed\n*c 20\nBARE COMPUTED\n*N\n"
              "JUNK COMPUTED\nnot metadata");
    EXPECT_EQ(AclProjectParser::getTableFields(project, "Missing"), QList<AclField>{});

    // a number too large for 64 bits: skipped by the field list, ends the table for the others
    writeProject("^LAYOUT T 30 D.T,\nA ASCII 1 10\nBIG ASCII 11 99999999999999999999\nC ASCII 21 10\n");
    // A and C remain here, while the two readers below stop at BIG and keep A alone.
    EXPECT_EQ(AclProjectParser::getTableFields(project, "T").size(), 2);
    EXPECT_EQ(AclProjectParser::getTable(project, "T")->fields.size(), 1);
    EXPECT_EQ(AclProjectParser::parseAclFile(project).first().fields.size(), 1);
}

TEST_F(AclTableLayoutsTest, EachReaderPicksItsSection) {
    // T has three sections, a plain one of length 10, a changed one (^^AYOUT) of length 12 and a
    // later plain one of length 99, so the record length tells which section a reader took.
    writeProject("^LAYOUT   T   10 D.T\n"
                 "A ASCII 1 10\n"
                 "X COMPUTED\n"
                 "*C 3\n"
                 "\"x\"\n"
                 "^^AYOUT   T   12 D.T,\n"
                 "A ASCII 1 10\n"
                 "B ASCII 11 2\n"
                 "^LAYOUT   NoLength\n"
                 "A ASCII 1 5\n"
                 "^LAYOUT   T   99 D.T\n"
                 "Z ASCII 1 1\n"
                 "^LAYOUT   ACLPRE_tmp 5 D.T\n"
                 "A ASCII 1 5\n"
                 "^LAYOUT   Gone 5 D.T\n"
                 "A ASCII 1 5\n"
                 "^^AYOUT   Gone 5 D.T\n");
    EXPECT_EQ(AclProjectParser::getTableFields(project, "T").size(), 2); // the first section with its computed field
    EXPECT_EQ(AclProjectParser::getTableFields(project, "NoLength").size(), 1);
    const std::optional<AclTable> t = AclProjectParser::getTable(project, "T");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->recordLength, 12); // the changed copy replaces, the later plain layout is skipped
    // Also two, but not the same two as in the field list above: A and B from the changed copy,
    // where that list gave A and the computed X.
    EXPECT_EQ(t->fields.size(), 2);
    QStringList names;
    for (const AclTable &table : AclProjectParser::getAllTables(project))
        names.append(table.name);
    EXPECT_EQ(names, QStringList{"T"}); // no length, hidden, emptied by its changed copy
    names.clear();
    for (const AclTable &table : AclProjectParser::parseAclFile(project))
        names.append(table.name);
    // The summary does not choose between sections: T appears once for each of its three, and the
    // hidden ACLPRE_tmp is listed as well. NoLength is still left out, and Gone appears once
    // although it has two headers.
    EXPECT_EQ(names, (QStringList{"T", "T", "T", "ACLPRE_tmp", "Gone"}));

    // a working copy's last changed layout wins, without its computed fields
    testing::writeBytes(workingCopy(), "^LAYOUT T 10 D.T\nA ASCII 1 10\nX COMPUTED\n*C 3\n"
                                       "^^AYOUT T 10 D.T\nA ASCII 1 10\n"
                                       "^^AYOUT T 10 D.T\nK ASCII 1 4\nY COMPUTED\n*C 3\nZ ASCII 5 6\n"
                                       "^^AYOUT U 10 D.T\nQ ASCII 1 1\n");
    // K and Z come from the last changed section of T; the changed section of U after it does not
    // count. Z follows the computed Y and is still read as a field, unlike TAIL in the test above,
    // which went into the formula before it.
    EXPECT_EQ(describeAll(AclProjectParser::getTableFields(project, "T")),
              (QStringList{"K|Character|1|4|-|ASCII|-", "Z|Character|5|6|-|ASCII|-"}));
    // With no changed layout left in the working copy, computed fields count again: the two are A
    // and X.
    testing::writeBytes(workingCopy(), "^LAYOUT T 10 D.T\nA ASCII 1 10\nX COMPUTED\n*C 3\n");
    EXPECT_EQ(AclProjectParser::getTableFields(project, "T").size(), 2);
}

TEST(AclTypeWordsTest, MapToCategories) {
    // Case does not matter. "D" is text and not a date, which needs the whole word, whereas "T"
    // alone is a date-time. "COMPUTED" and unknown words fall back to Character.
    const std::pair<const char *, const char *> cases[] = {
        {"ACL", "ACL"},
        {"packed", "Numeric"},
        {"PRINT", "Numeric"},
        {"N", "Numeric"},
        {"ZONED", "Numeric"},
        {"unicode", "Character"},
        {"D", "Character"},
        {"DATE", "Date"},
        {"T", "Datetime"},
        {"DateTime", "Datetime"},
        {"L", "Logical"},
        {"COMPUTED", "Character"},
        {"whatever", "Character"},
    };
    for (const auto &[word, category] : cases)
        EXPECT_EQ(AclProjectParser::convertFieldTypeToCategory(word), category) << word;
    // "ACL" is a category of its own, so a caller that asks only for numeric types does not catch
    // it.
    EXPECT_FALSE(AclProjectParser::isNumericType("ACL"));
    EXPECT_TRUE(AclProjectParser::isNumericType("halfbyte"));
}

} // namespace
} // namespace kto
