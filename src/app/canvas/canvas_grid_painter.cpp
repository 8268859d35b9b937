/*
 * Draws the canvas grid from a cached 40 px cell, either as a tiled fill or as blits of a larger
 * cached sheet, keeping both aligned to canvas coordinates.
 */
#include "canvas/canvas_grid_painter.h"

#include "canvas/canvas_ink.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace kto {

void CanvasGridPainter::paint(QPainter &p, const QRectF &exposed, bool blit) {
    // One 40 x 40 cell drawn once.
    static const QImage cell = [] {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter cp(&image);
        const QColor line = canvas_ink::withAlpha(QColor(0xFF9E9E9E), 0.1);
        cp.fillRect(QRectF(18, 0, 1, 40), line);
        // Split around the vertical line, 18 + 1 + 21 = 40, so the translucent crossing is not
        // blended twice and darker.
        cp.fillRect(QRectF(0, 14, 18, 1), line);
        cp.fillRect(QRectF(19, 14, 21, 1), line);
        return image;
    }();
    const QRect whole = exposed.toAlignedRect();
    if (!blit || QRectF(whole) != exposed) {
        // The offset keeps lines in place: an area starting at 95 begins 15 px into a cell.
        p.drawTiledPixmap(exposed, QPixmap::fromImage(cell),
                          QPointF(std::fmod(exposed.left(), 40.0), std::fmod(exposed.top(), 40.0)));
        return;
    }
    // A tiled fill goes through the thread pool row by row; whole blits of a sheet of cells, clipped to
    // the exposed area, do not.
    static const QImage sheet = [] {
        QImage image(480, 480, QImage::Format_ARGB32_Premultiplied);
        QPainter sp(&image);
        // Source mode overwrites the new image's uninitialised pixels, transparent ones included.
        sp.setCompositionMode(QPainter::CompositionMode_Source);
        for (int y = 0; y < image.height(); y += 40)
            for (int x = 0; x < image.width(); x += 40)
                sp.drawImage(x, y, cell);
        return image;
    }();
    p.save();
    p.setClipRect(whole, Qt::IntersectClip);
    // Rounds down for negatives too: -10 starts at -40, where integer division would give 0 and
    // leave a gap.
    const int left = int(std::floor(whole.left() / 40.0)) * 40;
    const int top = int(std::floor(whole.top() / 40.0)) * 40;
    for (int y = top; y <= whole.bottom(); y += sheet.height())
        for (int x = left; x <= whole.right(); x += sheet.width())
            p.drawImage(QPoint(x, y), sheet);
    p.restore();
}

} // namespace kto
