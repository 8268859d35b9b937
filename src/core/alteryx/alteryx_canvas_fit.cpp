#include "alteryx/alteryx_canvas_fit.h"

#include "canvas/flow_canvas_geometry.h"

#include <algorithm>

namespace kto {

namespace {

constexpr double kFitWidth = 966;
constexpr double kFitHeight = 526;
constexpr double kRight = 1024;
constexpr double kBottom = 600;

} // namespace

AlteryxCanvasFit AlteryxCanvasFit::fromTools(const QList<AlteryxToolNode> &tools) {
    AlteryxCanvasFit fit;
    if (tools.isEmpty())
        return fit;
    fit.minX = fit.maxX = tools.first().x;
    fit.minY = fit.maxY = tools.first().y;
    for (const AlteryxToolNode &tool : tools) {
        fit.minX = std::min(fit.minX, tool.x);
        fit.maxX = std::max(fit.maxX, tool.x);
        fit.minY = std::min(fit.minY, tool.y);
        fit.maxY = std::max(fit.maxY, tool.y);
    }
    const double width = std::max(fit.maxX - fit.minX, 1.0);
    const double height = std::max(fit.maxY - fit.minY, 1.0);
    fit.scale = std::min({kFitWidth / width, kFitHeight / height, 1.0});
    return fit;
}

QPointF AlteryxCanvasFit::map(double x, double y) const {
    return {std::clamp(flow_geometry::snapStoredPositionX((x - minX) * scale + AlteryxCanvasFit::kLeft),
                       AlteryxCanvasFit::kLeft, kRight),
            std::clamp(flow_geometry::snapStoredPositionY((y - minY) * scale + AlteryxCanvasFit::kTop),
                       AlteryxCanvasFit::kTop, kBottom)};
}

} // namespace kto
