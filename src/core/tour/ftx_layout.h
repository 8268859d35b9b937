#pragma once

// The sizes and places of the tour's cards and video, as plain arithmetic so they are tested without a
// window.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace kto::FtxLayout {

// The step card's largest width and its video's largest size in a window of this size.
double panelMaxWidth(QSizeF window);
QSizeF mediaBounds(QSizeF window);
// 360 without a video; else the video's width plus its margins, between 360 and the largest width.
double panelWidth(QSizeF window, double mediaWidth);
// Where the card sits when it is first shown: centred, with 340 for a card not yet measured.
QPointF initialPanelPosition(QSizeF area, double width);
// Keeps a card of this size 8 px inside the area on every side (8 px from left and top when it cannot).
QPointF clampPosition(QPointF position, QSizeF card, QSizeF area);
// The CSV import coach's width in a page of this width.
double coachWidth(double pageWidth);
// Where the empty-canvas prompt of this size goes in the canvas while the tour's card lies at card (both
// in the canvas's coordinates): centred when the card leaves that place free, else centred in the band of
// the canvas beside, above or below the card that keeps most of its width (narrowed to no less than
// leastWidth), the roomier of equals; none when no band holds it.
std::optional<QRectF> promptPlace(QSizeF prompt, double leastWidth, QRectF canvas, const std::optional<QRectF> &card);
// The video's natural size fitted into the bounds, keeping its proportions, never enlarged; (bounds
// width, 140) while the natural size is unknown.
QSizeF fitVideo(QSizeF natural, QSizeF bounds);
// The largest rectangle with the content's proportions centred in the box (bars along the other side);
// the whole box when the content has no size.
QRectF letterbox(QSizeF content, QRectF box);

} // namespace kto::FtxLayout
