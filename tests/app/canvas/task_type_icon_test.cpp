/*
 * Checks that each task type in the style table names a glyph the icon font has and that its
 * pixmap is not blank, and that mirroring really flips a glyph. Both tests judge rendered pixmaps
 * by the alpha of their pixels, so colour plays no part.
 */
#include "canvas/task_type_icon.h"
#include "model/task/task_type_info.h"
#include "widgets/material_icons.h"

#include <QImage>
#include <gtest/gtest.h>

using namespace kto;

namespace {

bool hasInk(const QPixmap &pixmap) {
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

TEST(TaskTypeIcon, EveryTaskTypeHasAGlyphInTheIconFont) {
    ASSERT_TRUE(MaterialIcons::ensureLoaded());
    // Proves that hasGlyph can answer no; otherwise the loop below would pass for any name.
    EXPECT_FALSE(MaterialIcons::hasGlyph("no_such_glyph_name"));
    for (const auto &row : TaskTypeInfo::styleTable()) {
        EXPECT_TRUE(MaterialIcons::hasGlyph(row.style.icon.name)) << row.style.icon.name.toStdString();
        EXPECT_TRUE(hasInk(TaskTypeIcon::pixmap(row.type, 24))) << row.style.name.toStdString();
    }
}

// The horizontal centre of a glyph's ink, as a fraction of the width.
double inkCentre(const QPixmap &pixmap) {
    const QImage image = pixmap.toImage();
    double sum = 0, weight = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(image.pixel(x, y));
            // Adding 0.5 measures from the pixel's middle, so mirroring turns a centre c into 1 -
            // c. In an image two pixels wide, ink at x = 0 gives 0.25 and at x = 1 gives 0.75.
            sum += a * (x + 0.5);
            weight += a;
        }
    // A blank pixmap gives 0.5 instead of a division by zero, which then fails both bounds in the
    // test below.
    return weight > 0 ? sum / weight / image.width() : 0.5;
}

TEST(TaskTypeIcon, MirroredGlyphIsFlipped) {
    // The sort glyph's bars are left-aligned, so its ink sits left of centre until it is mirrored.
    const double plain = inkCentre(MaterialIcons::pixmap("sort", 48, Qt::black));
    const double flipped = inkCentre(MaterialIcons::pixmap("sort", 48, Qt::black, true));
    EXPECT_LT(plain, 0.48);
    EXPECT_GT(flipped, 0.52);
    EXPECT_NEAR(plain + flipped, 1.0, 0.03);
}

} // namespace
