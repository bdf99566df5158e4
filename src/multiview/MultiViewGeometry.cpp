/*
 * Stateless arithmetic for the multi-view screen: it places two sub-views in a W by H area and
 * turns widths, slider values and typed text into the numbers the settings use.
 */
#include "multiview/MultiViewGeometry.h"

#include <cmath>

namespace vd::mvc {

MultiViewGeometry multiViewGeometry(int layout, double W, double H, long o) {
    MultiViewGeometry g;
    if (o == 1 || o == 2) {
        g.first = {0.375 * H, 0.5 * H, {W / 2, H / 4}};
        g.second = layout == 3 ? SubViewFrame{0.5 * H * 16.0 / 9.0, 0.5 * H, {W / 2, 3 * H / 4}}
                               : SubViewFrame{0.375 * H, 0.5 * H, {W / 2, 3 * H / 4}};
    } else {
        // With W = 1600 the first view is 600 wide around x = 300 and the second 1000 wide around
        // x = 1100, so they meet at 600.
        g.first = {0.375 * W, 0.375 * W * 9.0 / 16.0, {0.1875 * W, H / 2}};
        g.second = layout == 1 ? SubViewFrame{0.625 * W, 0.625 * W * 4.0 / 3.0, {0.6875 * W, H / 2}}
                               : SubViewFrame{0.625 * W, 0.625 * W * 9.0 / 16.0, {0.6875 * W, H / 2}};
    }
    return g;
}

double layoutSegmentWidth(double outWidth) {
    const float w = 0.9f * static_cast<float>(outWidth);
    // An outWidth of 320 gives w = 288 and items of 72.
    return w > 362.0f ? 90.0 : std::floor(w / 4.0f);
}

int scaleDownFactorForSlider(float v) {
    if (v > 3 && v <= 4) return 4;
    if (v > 2 && v <= 3) return 3;
    if (v > 1 && v <= 2) return 2;
    return 1;
}

std::optional<int> codeDigitForText(const std::string& text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return text[0] - '0';
    return std::nullopt;
}

}  // namespace vd::mvc
