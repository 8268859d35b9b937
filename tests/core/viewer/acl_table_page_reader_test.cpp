/*
 * Checks the reading of ACL table data: columns, decimals, paging and failure messages. Each test
 * writes a project with an Items table into a temporary directory and loads it with readFirst,
 * mostly with a page size of 200 rows. The result of that first load is handed to readPage for
 * later rows, so the two calls belong in that order.
 */
#include "viewer/acl_table_page_reader.h"

#include "core/acl/acl_test_support.h"
#include "model/task/acl_field.h"

#include <gtest/gtest.h>

using namespace kto;

namespace {

// Gives the message of whatever standard exception the load throws. The marker text is returned
// when nothing is thrown, so a missing failure shows up in the comparison.
QString failureOf(const QString &project, const QString &table) {
    try {
        AclTablePageReader::readFirst(project, table, 200);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return "<no failure>";
}

TEST(AclTablePageReader, ColumnsTakeTheirTypesAndDecimalsFromTheLayout) {
    QTemporaryDir dir;
    const QString project = kto::testing::writeItemsTable(dir, 5);
    const AclTablePageReader::FirstLoad load = AclTablePageReader::readFirst(project, "ITEMS", 200);
    EXPECT_EQ(load.layoutName, "Items") << "the table is found in any letter case";
    EXPECT_EQ(
        load.columns,
        (QList<ViewerColumn>{
            {"CODE", "Character (4)"}, {"AMOUNT", "Numeric (8)"}, {"RATE", "Numeric (8)"}, {"TOTAL", "Computed"}}));
    // Decimals line up with the columns by position; a character column has none.
    EXPECT_EQ(load.decimals, (QList<std::optional<int>>{std::nullopt, 2, 8, 2}))
        << "a PRINT field with 9 decimals shows 8";
    EXPECT_EQ(load.totalRecords, 5);
    ASSERT_EQ(load.rows.size(), 5);
    EXPECT_EQ(load.rows.at(3), (QVariantList{"C003", 4.5, 0.5, QVariant()})) << "a computed field holds no value";

    // A negative count becomes 0. The last two fields differ in their final argument only: NUMERIC
    // makes the decimals count although the type is Character, while ASCII gives none.
    EXPECT_EQ(AclTablePageReader::columnDecimals(AclField("N", "Numeric", 1, 4, -3)), 0);
    EXPECT_EQ(AclTablePageReader::columnDecimals(AclField("N", "Character", 1, 4, 3, "NUMERIC")), 3);
    EXPECT_EQ(AclTablePageReader::columnDecimals(AclField("T", "Character", 1, 4, 3, "ASCII")), std::nullopt);
}

TEST(AclTablePageReader, ASmallTableIsReadWholeAndALargeOneAPageAtATime) {
    struct Case {
        int records;
        qsizetype firstRows;
    };
    // The sizes lie just below, exactly at and above the page size of 200.
    for (const Case &c : {Case{199, 199}, Case{200, 200}, Case{250, 200}}) {
        QTemporaryDir dir;
        const QString project = kto::testing::writeItemsTable(dir, c.records);
        const AclTablePageReader::FirstLoad load = AclTablePageReader::readFirst(project, "Items", 200);
        EXPECT_EQ(load.totalRecords, c.records);
        EXPECT_EQ(load.rows.size(), c.firstRows) << c.records;
        // Asks for 200 rows from row 200 on. With 250 records 50 are left, ending in C249 as codes
        // count from 0; with 199 or 200 the page is empty.
        const QList<QVariantList> page = AclTablePageReader::readPage(load, project, 200, 200);
        EXPECT_EQ(page.size(), c.records - std::min(c.records, 200)) << "a page past the end is cut to the file";
        if (!page.isEmpty())
            EXPECT_EQ(page.last().first(), "C249");
    }
}

TEST(AclTablePageReader, FindsTheDataFileBesideTheProjectOrSaysWhyNot) {
    struct Case {
        QString stored;
        QString failure; // empty: found
    };
    // The stored path need not be valid here: the last part of the Windows path, in any letter
    // case, leads to the file beside the project. A name that matches no file there fails.
    const QList<Case> cases = {
        {"Items.fil", {}},
        {"C:\\Old Projects\\Audit\\ITEMS.FIL", {}}, // a Windows path that does not exist here
        {"Elsewhere.fil", "Failed to parse ACL data file"},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString project = kto::testing::writeItemsTable(dir, 12, c.stored);
        if (c.failure.isEmpty())
            EXPECT_EQ(AclTablePageReader::readFirst(project, "Items", 200).rows.size(), 12) << c.stored.toStdString();
        else
            EXPECT_EQ(failureOf(project, "Items"), c.failure);
    }
    QTemporaryDir dir;
    const QString project = kto::testing::writeItemsTable(dir, 12);
    EXPECT_EQ(failureOf(project, "Sales"), "No data file found for table: Sales");
    // Overwrites the data file only; the project and its layout stay, so the table is still found
    // and the failure concerns its data.
    kto::testing::writeBytes(dir.filePath("Items.fil"), "");
    EXPECT_EQ(failureOf(project, "Items"), "Table \"Items\": its data file \"Items.fil\" is empty.")
        << "a file without records says so, as the imports do";
    // Four characters of code, seven blanks and "1.50" make 15 bytes, five short of a record.
    kto::testing::writeBytes(dir.filePath("Items.fil"), "C000       1.50");
    EXPECT_EQ(failureOf(project, "Items"),
              "Table \"Items\": its data file \"Items.fil\" holds 15 byte(s), less than one record of 20 bytes.");
}

} // namespace
