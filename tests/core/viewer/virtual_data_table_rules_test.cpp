/*
 * Covers the arithmetic behind a virtual table: paging, single steps, the slider, column width and
 * cell text. Ranges count from 0 and exclude their end, while texts shown to the user count from
 * 1. The slider runs from 1.0 at the first record down to 0.0 at the last page.
 */
#include "viewer/virtual_data_table_rules.h"

#include "model/task/acl_field.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace kto;
namespace Rules = VirtualDataTableRules;
using Range = Rules::Range;

namespace {

TEST(VirtualDataTableRules, RowsPerScreenAndTheRecordNumberColumnFollowTheGrid) {
    EXPECT_EQ(Rules::recordsPerScreen(500), 10);
    EXPECT_EQ(Rules::recordsPerScreen(200), 3);
    EXPECT_EQ(Rules::recordsPerScreen(2000), 50);
    EXPECT_EQ(Rules::recordNumberColumnWidth(false, 0, 10), 80);
    // The width follows the digits of the last record shown. The three values with the column
    // switched on fit 8 per digit plus 24: 9 digits give 96, 7 give 80 and 19 give 176.
    EXPECT_EQ(Rules::recordNumberColumnWidth(true, 123456780, 20), 96) << "9 digits";
    EXPECT_EQ(Rules::recordNumberColumnWidth(true, 1234560, 10), 80) << "7 digits";
    EXPECT_EQ(Rules::recordNumberColumnWidth(true, qint64(1) << 62, 10), 176);
}

TEST(VirtualDataTableRules, PageButtonsStepAWholeScreenAndStopAtTheEnds) {
    // 100 records, 10 a screen.
    EXPECT_EQ(Rules::footerText(0, 10, 100), "Showing records 1-10 of 100");
    EXPECT_FALSE(Rules::canGoUp(0));
    EXPECT_EQ(Rules::nextPage(0, 10, 100), (Range{10, 20}));
    // The slider divides by the last page start, 100 - 10 = 90, and not by the record count.
    EXPECT_DOUBLE_EQ(Rules::sliderForPage(10, 10, 100), 1.0 - 10.0 / 90.0);
    EXPECT_EQ(Rules::nextPage(90, 10, 100), std::nullopt);
    EXPECT_FALSE(Rules::canGoDown(90, 10, 100));
    EXPECT_EQ(Rules::footerText(90, 10, 100), "Showing records 91-100 of 100");
    EXPECT_EQ(Rules::previousPage(0, 10, 100), std::nullopt);
    // A full step back from 5 would start at -5, so the start is held at 0.
    EXPECT_EQ(Rules::previousPage(5, 10, 100), (Range{0, 10}));
    // 25 records at records 11-20: the last page is a full screen.
    EXPECT_EQ(Rules::nextPage(10, 10, 25), (Range{15, 25}));
    EXPECT_EQ(Rules::footerText(20, 10, 25), "Showing records 21-25 of 25");
    // A screen taller than the file.
    EXPECT_DOUBLE_EQ(Rules::sliderForPage(0, 50, 20), 0.0);
}

TEST(VirtualDataTableRules, OneRecordStepsAndTheSlider) {
    EXPECT_EQ(Rules::oneRecordDown(0, 10, 100), (Range{1, 11}));
    // Single steps may go past the last full page and leave a short screen, ending at record index
    // 99. Page steps stop at 90.
    EXPECT_EQ(Rules::oneRecordDown(95, 10, 100), (Range{96, 100}));
    EXPECT_EQ(Rules::oneRecordDown(99, 10, 100), std::nullopt);
    EXPECT_EQ(Rules::oneRecordUp(0, 10, 100), std::nullopt);
    EXPECT_EQ(Rules::oneRecordUp(1, 10, 100), (Range{0, 10}));
    EXPECT_DOUBLE_EQ(Rules::sliderForStep(45, 10, 100), 0.5);
    EXPECT_DOUBLE_EQ(Rules::sliderForStep(3, 50, 20), 1.0) << "no last page to travel to";

    EXPECT_EQ(Rules::sliderReleased(0.0, 10, 100), (Range{90, 100}));
    EXPECT_EQ(Rules::sliderReleased(1.0, 10, 100), (Range{0, 10}));
    // Half of the 90 possible starts is 45. The record under the slider is 46, the same place
    // counted from 1.
    EXPECT_EQ(Rules::sliderReleased(0.5, 10, 100), (Range{45, 55}));
    EXPECT_EQ(Rules::recordUnderSlider(0.5, 10, 100), 46);
    EXPECT_EQ(Rules::recordUnderSlider(0.0, 10, 100), 91);
}

TEST(VirtualDataTableRules, CellsShowPlainValuesAndNothingForBlankText) {
    // Text of only spaces or null characters shows as empty, but " x " keeps its spaces. A double
    // keeps a decimal place, so 5.0 differs from the integer 5.
    const struct {
        QVariant value;
        QString shown;
    } cases[] = {
        {QVariant(), ""},
        {QString(), ""},
        {QString("   "), ""},
        {QString(QChar(0)) + QChar(0), ""},
        {QString(" x "), " x "},
        {qint64(5), "5"},
        {5.0, "5.0"},
        {12.25, "12.25"},
        {0.1, "0.1"},
        {-3.0, "-3.0"},
        {30.0, "30.0"},
        {1234567.5, "1234567.5"},
        {QDateTime(QDate(2024, 2, 29), QTime(0, 0)), "2024-02-29 00:00:00.000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Rules::cellText(c.value), c.shown) << c.value.toString().toStdString();
    // An empty formula gives a message with the field's name instead of a blank.
    EXPECT_EQ(Rules::computedFieldRules(AclField("NET", "Numeric", 0, 8, 2, "COMPUTED", "A - B")), "A - B");
    EXPECT_EQ(Rules::computedFieldRules(AclField("NET", "Numeric", 0, 8, 2, "COMPUTED", "")),
              "Formula not available for NET");
}

} // namespace
