/*
 * Opens the results dialog on made-up rows and checks its charts for one, two and three leading
 * digits. Two-digit charts have a scroll bar each, and moving either must move the other;
 * one-digit charts have none, and three digits get no chart block. The last test checks that the
 * dialog stays within its parent window. Layout and visibility are read only after show() and a
 * round of events.
 */
#include "charts/benford_charts_block.h"
#include "charts/benford_results_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <gtest/gtest.h>

namespace kto {
namespace {

// One digit gives the 9 rows 1 to 9; any other count gives the 90 rows 10 to 99. So for three
// digits only the summary carries the 3, while the rows remain two-digit ones.
BenfordResults results(int digits) {
    BenfordResults r;
    const int first = digits == 1 ? 1 : 10, last = digits == 1 ? 9 : 99;
    for (int d = first; d <= last; ++d)
        r.rows.append({d, 10, 1.1, 1.0, 0.1, 0.01, QStringLiteral("Low")});
    r.summary = BenfordAnalysisSummary::fromRows(r.rows, QStringLiteral("sales"), QStringLiteral("Amount"), digits, 0);
    return r;
}

QStringList labelTexts(const QWidget &widget) {
    QStringList texts;
    for (const QLabel *label : widget.findChildren<QLabel *>())
        if (label->isVisible())
            texts << label->text();
    return texts;
}

TEST(BenfordChartsBlockTest, TwoDigitChartsScrollTogetherAndSaySo) {
    BenfordResultsDialog dialog(results(2));
    dialog.show();
    QApplication::processEvents();
    const auto *block = dialog.findChild<BenfordChartsBlock *>();
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(labelTexts(*block).contains("Scroll horizontally to view all 90 leading values (charts stay aligned)."))
        << labelTexts(*block).join('|').toStdString();
    QScrollBar *actual = block->scrollBar(BenfordChart::ActualExpected);
    QScrollBar *deviation = block->scrollBar(BenfordChart::Deviation);
    ASSERT_TRUE(actual && deviation);
    EXPECT_TRUE(actual->isVisible() && deviation->isVisible());
    // The range must exceed 100, or setValue(100) below would be clamped and the comparison with
    // 100 would fail. At 14 pixels each, 90 values need 1260 pixels.
    ASSERT_GT(actual->maximum(), 100); // 90 values at 14 pixels do not fit the dialog
    EXPECT_EQ(deviation->maximum(), actual->maximum());

    actual->setValue(100);
    EXPECT_EQ(deviation->value(), 100);
    // Now the other bar is moved, so the link is tested in both directions and at both ends of the
    // range.
    deviation->setValue(deviation->maximum());
    EXPECT_EQ(actual->value(), actual->maximum());
    deviation->setValue(0);
    EXPECT_EQ(actual->value(), 0);
}

TEST(BenfordChartsBlockTest, OneDigitChartsTakeTheWidthAndThreeDigitsHaveNone) {
    BenfordResultsDialog dialog(results(1));
    dialog.show();
    QApplication::processEvents();
    const auto *block = dialog.findChild<BenfordChartsBlock *>();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->scrollBar(BenfordChart::ActualExpected), nullptr);
    EXPECT_EQ(block->scrollBar(BenfordChart::Deviation), nullptr);
    EXPECT_TRUE(labelTexts(*block).filter("Scroll horizontally").isEmpty());

    BenfordResultsDialog threeDigits(results(3)); // only the note that there are no charts
    EXPECT_EQ(threeDigits.findChild<BenfordChartsBlock *>(), nullptr);
}

TEST(BenfordChartsBlockTest, TheResultsOpenInsideTheWindowTheyAreCalledFrom) {
    QWidget window; // smaller than its screen, as an analyst's window often is
    window.setGeometry(40, 40, 640, 480);
    window.show();
    QApplication::processEvents();
    // The window has to be clearly lower than the screen; otherwise a dialog sized by the screen
    // could pass the height check as well.
    ASSERT_LT(window.height(), window.screen()->availableGeometry().height() * 0.92);

    BenfordResultsDialog dialog(results(1), &window);
    dialog.show();
    QApplication::processEvents();
    // Both rectangles are in global coordinates and start at the widget's own top left corner, so
    // window frames are not counted.
    const QRect placed(dialog.mapToGlobal(QPoint(0, 0)), dialog.size());
    const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
    // For a window 480 high the limit is 441, as 441.6 is cut to a whole number.
    EXPECT_LE(dialog.height(), int(window.height() * 0.92));
    EXPECT_LE(dialog.width(), window.width());
    EXPECT_TRUE(inside.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                         << placed.height();
    EXPECT_TRUE(dialog.findChild<QPushButton *>()->isVisible()) << "the copy button stays in reach";
}

} // namespace
} // namespace kto
