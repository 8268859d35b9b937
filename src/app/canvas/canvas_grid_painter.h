#pragma once

class QPainter;
class QRectF;

namespace kto {

// The snap grid behind the flow: lines at x = 18 + 40k and y = 14 + 40k, 1 px of grey at 10 %.
class CanvasGridPainter {
public:
    // Paints the grid over the exposed area (canvas coordinates). With blit, a whole-pixel area is
    // covered by blits of a ready sheet of cells instead of a tiled fill.
    static void paint(QPainter &painter, const QRectF &exposed, bool blit);
};

} // namespace kto
