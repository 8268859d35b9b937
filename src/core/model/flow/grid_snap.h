#pragma once

#include <cmath>

namespace kto {

// The grid coordinate of a dropped connection's anchor: (c + 10) / 40 truncated toward zero, times 40.
// Truncation makes the band that snaps to 0 twice as wide as the others (-50 < c < 30).
inline int roundToNearest20(double coordinate) { return static_cast<int>(std::trunc((coordinate + 10.0) / 40.0)) * 40; }

} // namespace kto
