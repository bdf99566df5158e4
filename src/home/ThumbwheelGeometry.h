// The thumbwheel's arithmetic: the container's size and place for the row
// layout, its marks (one every half container height), the band a content
// offset falls in and the forced position of a window offset.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "home/HomeLayout.h"
#include "platform/ui/Geometry.h"

namespace vd {

struct ThumbwheelGeometry {
    platform::ui::Rect containerFrame;  // in the home container
    float demarc = 0;                   // s: half the container's height
    std::vector<float> scrollDemarc;    // marks 1..count+1 (index 0 holds mark 0 = 0)
    double contentHeight = 0;
};

// The thumbwheel for `setCount` sets (at least 1).
ThumbwheelGeometry computeThumbwheelGeometry(const HomeGeometry& g, std::int32_t setCount);

// The window offset a content offset y stands for: floor(y / s) for y > 0;
// nullopt at or above the top (y <= 0) or without marks.
std::optional<std::int32_t> thumbwheelBand(double y, float demarc);

// The middle of band n, (n + 0.5) x s in 32-bit floats, for 0 <= n < setCount;
// nullopt otherwise.
std::optional<float> thumbwheelForcedPosition(std::int32_t n, float demarc, std::int32_t setCount);

}  // namespace vd
