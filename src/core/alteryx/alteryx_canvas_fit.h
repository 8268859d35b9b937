#pragma once

#include "alteryx/alteryx_yxmd_parser.h"

#include <QPointF>

namespace kto {

// Fits the workflow's tool positions into the canvas area, shrinking but never enlarging.
struct AlteryxCanvasFit {
    // The canvas area's top left corner, where a task without a tool's position goes.
    static constexpr double kLeft = 58;
    static constexpr double kTop = 74;

    double minX = 0;
    double maxX = 0;
    double minY = 0;
    double maxY = 0;
    double scale = 1;

    static AlteryxCanvasFit fromTools(const QList<AlteryxToolNode> &tools);
    QPointF map(double x, double y) const;
};

} // namespace kto
