#include "project_transfer/selection_sections.h"
#include "theme/app_theme.h"
#include "theme/theme_helper.h"

#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace kto;

namespace {

// What a check box's indicator shows: how much of it is filled with a colour, the ink that stands out
// most from that colour, and the picture itself.
struct Indicator {
    QImage picture;
    double filled = 0; // share of the indicator's pixels in the fill colour
    double markContrast = 1;
};

bool near(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
}

Indicator indicatorOf(QCheckBox &box, const QColor &fill) {
    QApplication::processEvents();
    const QImage image = box.grab().toImage().scaled(box.size()); // in logical pixels
    QStyleOptionButton option;
    option.initFrom(&box);
    const QRect area = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
    Indicator seen{image.copy(area)};
    int inFill = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            inFill += near(pixel, fill) ? 1 : 0;
            seen.markContrast = std::max(seen.markContrast, ThemeHelper::contrastRatio(pixel, fill));
        }
    seen.filled = double(inFill) / (area.width() * area.height());
    return seen;
}

// A section of three with one cleared (Export Project's "Tables (3)" with one table unticked, or a date
// of the ACL log with some of its commands ticked) shows a mixed header box: filled like a ticked one,
// with a mark of its own that reads on the fill, neither the empty box it once was nor a tick. While an
// export runs the boxes are disabled, and the mixed one still shows its mark, in the disabled colours.
TEST(MarkStyleSheet, APartlyTickedBoxShowsItsOwnMarkInEveryTheme) {
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    for (const AppTheme *theme : {&AppTheme::lightTheme(), &AppTheme::darkTheme(), &AppTheme::calmTheme()}) {
        SCOPED_TRACE(theme->name.toStdString());
        AppTheme::apply(*app, *theme);
        const QColor primary = ThemeHelper::getPrimaryColor();
        SelectionSections sections(true);
        sections.addSection("table:", "Tables", "table_chart", {{"A", "A", {}}, {"B", "B", {}}, {"C", "C", {}}});
        sections.finish();
        sections.resize(320, 200);
        sections.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sections));
        QCheckBox &header = *sections.headerBox("table:");
        const Indicator ticked = indicatorOf(header, primary);

        QCheckBox &b = *sections.itemBox("table:", "B");
        QStyleOptionButton option;
        option.initFrom(&b);
        QTest::mouseClick(&b, Qt::LeftButton, {},
                          b.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &b).center());
        ASSERT_EQ(header.checkState(), Qt::PartiallyChecked);
        const Indicator mixed = indicatorOf(header, primary);
        EXPECT_GT(mixed.filled, 0.5) << "filled in the primary colour as a ticked box is";
        EXPECT_NEAR(mixed.filled, ticked.filled, 0.2);
        EXPECT_GE(mixed.markContrast, 3.0) << "its mark reads on the fill";
        EXPECT_TRUE(mixed.picture != ticked.picture) << "a mixed box is told from a ticked one";

        sections.setItemsEnabled(false);
        const Indicator mixedOff = indicatorOf(header, primary);
        EXPECT_LT(mixedOff.filled, 0.1) << "a disabled box gives up the primary colour";
        header.setCheckState(Qt::Unchecked);
        const Indicator emptyOff = indicatorOf(header, primary);
        EXPECT_TRUE(mixedOff.picture != emptyOff.picture) << "a disabled mixed box is not an empty one";
    }
    AppTheme::apply(*app, AppTheme::lightTheme());
}

} // namespace
