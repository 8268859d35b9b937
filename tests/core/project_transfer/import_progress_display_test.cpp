#include "project_transfer/import_progress_display.h"

#include <gtest/gtest.h>

namespace kto {
namespace {

TEST(ImportProgressDisplayTest, LinesAndPercentagePerPhase) {
    using P = AclToKtoImportPhase;
    const struct {
        AclToKtoTableImportProgress progress;
        QString phase;
        QString detail; // "-" for none
        QString percent;
    } cases[] = {
        {{P::preparing, "", 0, 0, 0}, "Preparing import…", "Opening project…", ""},
        {{P::parsingFil, "Sales", 0, 0, 0}, "Reading Sales.FIL…", "Parsing data file…", ""},
        {{P::parsingFil, "Sales", 1000, 0, 250}, "Reading Sales.FIL…", "Parsing: 250 of 1000 records", "25%"},
        {{P::insertingRows, "Sales", 999, 1000, 0}, "Importing table \"Sales\"", "1000 of 999 records", "100%"},
        {{P::insertingRows, "S", 200, 1, 0}, "Importing table \"S\"", "1 of 200 records", "1%"},
        {{P::insertingRows, "S", 201, 1, 0}, "Importing table \"S\"", "1 of 201 records", "0%"},
        {{P::insertingRows, "S", 0, 0, 0}, "Importing table \"S\"", "-", ""},
        {{P::importingScriptsFlows, "", 0, 0, 0}, "Importing scripts and flows…", "-", ""},
    };
    for (const auto &c : cases) {
        const ImportProgressDisplay display = ImportProgressDisplay::of(c.progress);
        EXPECT_EQ(display.phaseLine, c.phase);
        EXPECT_EQ(display.detailLine.value_or("-"), c.detail) << c.phase.toStdString();
        EXPECT_EQ(display.percentText(), c.percent) << c.phase.toStdString();
    }
    // 1 of 201 shows 0% but the arc is still drawn.
    EXPECT_GT(DonutGeometry::sweepDegrees(*ImportProgressDisplay::of({P::insertingRows, "S", 201, 1, 0}).fraction), 0);
    EXPECT_DOUBLE_EQ(DonutGeometry::sweepDegrees(0.25), 90.0);
    EXPECT_DOUBLE_EQ(DonutGeometry::sweepDegrees(1.5), 360.0);
}

TEST(ImportProgressDisplayTest, DonutFitsTheSmallerSide) {
    const DonutGeometry g = DonutGeometry::in(QSizeF(140, 100));
    EXPECT_DOUBLE_EQ(g.radius, 39.0);
    EXPECT_DOUBLE_EQ(g.strokeWidth, 11.0);
    EXPECT_EQ(g.centre, QPointF(70, 50));
}

} // namespace
} // namespace kto
