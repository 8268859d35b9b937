#include "canvas/canvas_sprite_cache.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace kto;

namespace {

void drawBox(CanvasSpriteCache &cache, QPainter &p, char name, const QRectF &box, const QRectF &exposed) {
    cache.draw(
        p, box, SpriteKey(name), [&](QPainter &q) { q.fillRect(box, Qt::red); }, exposed);
}

} // namespace

TEST(CanvasSpriteCache, KeepsWhatTheFrameUsesAndDropsTheOldestPastItsBudget) {
    QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    const QRectF all(0, 0, 400, 400);
    CanvasSpriteCache cache(50 * 50 * 4); // room for one 50 x 50 picture
    drawBox(cache, p, 'a', {0, 0, 50, 50}, all);
    drawBox(cache, p, 'b', {100, 0, 50, 50}, all);
    cache.endFrame();
    EXPECT_EQ(cache.count(), 2); // over budget, but both were drawn in that frame
    drawBox(cache, p, 'c', {200, 0, 50, 50}, all);
    cache.endFrame();
    EXPECT_EQ(cache.count(), 1);
    EXPECT_EQ(cache.bytes(), 50 * 50 * 4);
    drawBox(cache, p, 'c', {200, 0, 50, 50}, all); // still kept: drawn again, not made again
    EXPECT_EQ(cache.count(), 1);
}

TEST(CanvasSpriteCache, ALargeItemIsKeptInPiecesAndOnlyExposedPiecesAreDrawn) {
    QImage image(1200, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    CanvasSpriteCache cache(64ll << 20);
    // A thin bar along the top of a 1000 x 300 box: its second row of pieces stays empty.
    const QRectF box(10, 10, 1000, 300);
    cache.draw(
        p, box, SpriteKey('l'), [&](QPainter &q) { q.fillRect(QRectF(10, 10, 1000, 20), Qt::blue); },
        QRectF(0, 0, 600, 400));
    EXPECT_EQ(cache.count(), 6);                 // 3 of 4 columns by 2 rows reach into the exposed 600 px
    EXPECT_EQ(cache.bytes(), 3 * 256 * 256 * 4); // the empty pieces keep no picture
    EXPECT_EQ(image.pixel(500, 20), QColor(Qt::blue).rgba());
    EXPECT_EQ(image.pixel(800, 20), QColor(Qt::white).rgba()); // not exposed, not drawn
}
