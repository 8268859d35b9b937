#pragma once

#include "theme/theme_helper.h"

#include <QImage>
#include <QWidget>
#include <algorithm>

namespace kto::test {

// What a filled widget (a button) looks like once painted: its fill, read at its left edge where no text
// lies, and how far the ink that stands out most (its label) stands from that fill.
struct PaintedInk {
    QColor fill;
    double contrast = 1;
};

inline PaintedInk paintedInk(QWidget &widget) {
    const QImage image = widget.grab().toImage().scaled(widget.size()); // in logical pixels
    PaintedInk ink{image.pixelColor(6, image.height() / 2)};
    // The middle band only: the rounded corners show whatever lies behind the button.
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
        for (int x = image.width() / 8; x < image.width() * 7 / 8; ++x)
            ink.contrast = std::max(ink.contrast, ThemeHelper::contrastRatio(image.pixelColor(x, y), ink.fill));
    return ink;
}

} // namespace kto::test
