/*
 * Places the thumbwheel in the home layout, sets its scroll marks and translates between scroll
 * offsets and window offsets. The half container height computed as demarc is the unit of the
 * other two functions, so they must be given the demarc of the current layout.
 */
#include "home/ThumbwheelGeometry.h"

#include <algorithm>
#include <cmath>

namespace vd {

ThumbwheelGeometry computeThumbwheelGeometry(const HomeGeometry& g, std::int32_t setCount) {
    ThumbwheelGeometry t;
    const double W = g.inWidth, Hs = g.inHeight, v = g.vSpace;
    const auto& row = g.heightOfRow;
    const bool portrait = g.portrait();
    double width = 0, H = 0;
    if (g.device.screenScale == 3.0) {
        width = W - 10;
        H = portrait ? Hs - 44 - row[4] - 3 * v : Hs - 44 - row[1] - v;
    } else {
        width = W - 15;
        if (portrait) {
            // Reduces the row count to a layout of 4, 2 or 1 rows, so 3 rows take the height of
            // row 1.
            const int r = g.numOfRows >= 4 ? 4 : (g.numOfRows == 2 ? 2 : 1);
            H = Hs - 66 - row[r] - 3 * v;
        } else if (g.device.iPad) {
            H = Hs - 66 - row[4] - 2 * v;
        } else {
            H = Hs - 66 - row[1] - v;
        }
    }
    double top = 0;
    const std::int32_t n = std::max<std::int32_t>(setCount, 1);
    if (g.numOfRows >= 4) {
        top = v + row[std::min<std::int32_t>(n, 4)];
    } else if (g.numOfRows == 2) {
        top = v + (n >= 2 ? row[2] : row[1]);
    } else {
        top = v / 2 + row[1];
    }
    t.containerFrame = platform::ui::Rect(W / 2 - width / 2, top, width, H);
    t.demarc = static_cast<float>(H / 2);
    t.scrollDemarc.resize(static_cast<size_t>(n) + 2);
    for (size_t k = 0; k < t.scrollDemarc.size(); ++k) t.scrollDemarc[k] = static_cast<float>(k) * t.demarc;
    const double s = t.demarc;
    // With H 400 and n 3, the marks are 0, 200, 400, 600 and 800, and the content is 400 + 6.5 x
    // 200 = 1700 high.
    t.contentHeight = n >= 2 ? H + (2.0 * n + 0.5) * s : H + 0.5 * s;
    return t;
}

std::optional<std::int32_t> thumbwheelBand(double y, float demarc) {
    if (!(demarc > 0) || !std::isfinite(y) || !(y > 0)) return std::nullopt;
    const double k = std::floor(y / demarc);
    // Keeps the cast below within the range of a 32-bit integer.
    if (k > 2.0e9) return std::nullopt;
    return static_cast<std::int32_t>(k);
}

std::optional<float> thumbwheelForcedPosition(std::int32_t n, float demarc, std::int32_t setCount) {
    if (n < 0 || n >= setCount) return std::nullopt;
    return (static_cast<float>(n) * demarc + static_cast<float>(n + 1) * demarc) / 2.0f;
}

}  // namespace vd
