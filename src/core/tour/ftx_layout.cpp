/*
 * Pure geometry for the tour's cards, prompt and video, with no state kept between calls. The
 * sizing functions build on one another: the window gives a largest panel width, the media bounds
 * are that width less an inset, and the panel width adds the same inset back to the video's width.
 * Placement works on rectangles in one coordinate space, so a caller must pass the card and its
 * area in the same coordinates.
 */
#include "tour/ftx_layout.h"

#include <algorithm>

namespace kto::FtxLayout {

namespace {

constexpr double kMargin = 8;
constexpr double kMediaInset = 28;
constexpr double kNarrowPanel = 360;
constexpr double kUnmeasuredPanelHeight = 340;
constexpr double kPromptGap = 12; // between the prompt and the card or the canvas's edge

QRectF centredIn(QSizeF size, QRectF box) {
    return {box.center() - QPointF(size.width() / 2, size.height() / 2), size};
}

} // namespace

double panelMaxWidth(QSizeF window) { return std::min(640.0, window.width() - 48); }

QSizeF mediaBounds(QSizeF window) {
    return {panelMaxWidth(window) - kMediaInset, std::min(480.0, 0.55 * window.height())};
}

double panelWidth(QSizeF window, double mediaWidth) {
    if (mediaWidth <= 0)
        return kNarrowPanel;
    // The outer max wins over the window's limit, so a window 380 wide still gets 360 although
    // panelMaxWidth is 332. With a window 1000 wide and a 500 wide video the result is 528.
    return std::max(kNarrowPanel, std::min(panelMaxWidth(window), mediaWidth + kMediaInset));
}

QPointF initialPanelPosition(QSizeF area, double width) {
    return {(area.width() - width) / 2, (area.height() - kUnmeasuredPanelHeight) / 2};
}

QPointF clampPosition(QPointF position, QSizeF card, QSizeF area) {
    const auto clampAxis = [](double value, double upper) {
        // std::clamp is undefined when its upper bound lies below its lower one, which happens
        // once the card barely fits: area 400 and card 390 give an upper bound of 2, so 8 is
        // returned.
        return upper < kMargin ? kMargin : std::clamp(value, kMargin, upper);
    };
    return {clampAxis(position.x(), area.width() - card.width() - kMargin),
            clampAxis(position.y(), area.height() - card.height() - kMargin)};
}

double coachWidth(double pageWidth) {
    return std::min(520.0, std::max(420.0, std::min(0.42 * pageWidth, pageWidth - 48)));
}

std::optional<QRectF> promptPlace(QSizeF prompt, double leastWidth, QRectF canvas, const std::optional<QRectF> &card) {
    const QRectF centred = centredIn(prompt, canvas);
    if (!card || !centred.intersects(*card))
        return centred;
    const QRectF bands[] = {
        {canvas.left(), canvas.top(), card->left() - canvas.left(), canvas.height()},
        {card->right(), canvas.top(), canvas.right() - card->right(), canvas.height()},
        {canvas.left(), canvas.top(), canvas.width(), card->top() - canvas.top()},
        {canvas.left(), card->bottom(), canvas.width(), canvas.bottom() - card->bottom()},
    };
    std::optional<QRectF> best;
    double bestArea = 0;
    for (const QRectF &band : bands) {
        const QRectF inner = band.adjusted(kPromptGap, kPromptGap, -kPromptGap, -kPromptGap);
        const QSizeF size(std::min(prompt.width(), inner.width()), prompt.height());
        if (size.width() < leastWidth || inner.height() < size.height())
            continue;
        const double area = inner.width() * inner.height();
        // Widths are capped at the prompt's own, so bands wide enough for the whole prompt tie and
        // the area decides. On equal areas the earlier band stays.
        if (!best || size.width() > best->width() || (size.width() == best->width() && area > bestArea)) {
            best = centredIn(size, inner);
            bestArea = area;
        }
    }
    return best;
}

QSizeF fitVideo(QSizeF natural, QSizeF bounds) {
    if (natural.width() <= 0 || natural.height() <= 0)
        return {bounds.width(), 140};
    // The 1.0 prevents enlarging. A 1920 x 1080 video in 612 x 480 scales by 0.31875 to 612 x
    // 344.25.
    const double scale = std::min({bounds.width() / natural.width(), bounds.height() / natural.height(), 1.0});
    return {natural.width() * scale, natural.height() * scale};
}

QRectF letterbox(QSizeF content, QRectF box) {
    if (content.width() <= 0 || content.height() <= 0)
        return box;
    const QSizeF fitted = content.scaled(box.size(), Qt::KeepAspectRatio);
    return {box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted};
}

} // namespace kto::FtxLayout
