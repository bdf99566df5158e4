/*
 * Plain arithmetic without stored state, so calls depend on nothing but their arguments and may
 * come in any order. The two exposure-duration functions share one ladder of steps and must be
 * changed together.
 */
#include "camera/sliders/SliderRules.h"

#include <algorithm>
#include <cmath>

namespace vd::sliders {

double cameraSliderLength(double height, int screenMaxLength, bool portrait) {
    double l = std::min(height - 75.0, 400.0);
    // A view 667 points high gives min(592, 400) = 400, which becomes 320 here.
    if (screenMaxLength == 667 && portrait) l *= 0.8;
    return l;
}

SliderColumns cameraSliderColumns(double width, bool portrait, double wysiwygButtonCenterX,
                                  double homeButtonCenterX) {
    if (portrait) return {width / 8.0, 7.0 * width / 8.0};
    return {wysiwygButtonCenterX + 90.0, homeButtonCenterX - 90.0};
}

double slidersSegmentItemWidth(double width) {
    if (width > 375.0) return 50.0;
    // Rounded down so six items stay within 80% of the width: 320 gives 42.67, hence 42.
    return std::trunc(width * 0.8 / 6.0);
}

double slidersSegmentCenterY(double screenScale, bool portrait) {
    if (screenScale == 3.0) return portrait ? 90.0 : 45.0;
    return portrait ? 60.0 : 30.0;
}

// Returns the same float literals that exposureDurationTimescaleForPosition compares with, so a
// position set from here falls exactly on its step. An exposure of 1/100 s fails the 1/120 test,
// passes 1/60 and gives 0.2, which reads back as 1/60 s.
float exposureDurationSliderPosition(double s) {
    if (s <= 1.0 / 480.0) return 0.8f;
    if (s <= 1.0 / 240.0) return 0.6f;
    if (s <= 1.0 / 120.0) return 0.4f;
    if (s <= 1.0 / 60.0) return 0.2f;
    return 0.0f;
}

std::int32_t exposureDurationTimescaleForPosition(float v) {
    if (v >= 0.8f) return 480;
    if (v >= 0.6f) return 240;
    if (v >= 0.4f) return 120;
    if (v >= 0.2f) return 60;
    return 30;
}

std::vector<SliderKind> slidersOfGroup(std::int32_t group, bool photoOutputPath, bool durationFixed) {
    switch (group) {
    case 0:
        if (photoOutputPath) return {SliderKind::exposureBias};
        return {SliderKind::zoom, SliderKind::exposureBias};
    case 1:
        if (durationFixed) return {SliderKind::exposureIso};
        return {SliderKind::exposureDuration, SliderKind::exposureIso};
    case 2: return {SliderKind::whiteBalanceTemp, SliderKind::whiteBalanceTint};
    case 3: return {SliderKind::focus};
    default: return {};
    }
}

std::vector<std::int32_t> groupsToReset(std::int32_t group) {
    if (group >= 0 && group <= 3) return {group};
    if (group == 4) return {0, 1, 2, 3};
    return {};
}

Gains clampWhiteBalanceGains(Gains g, float maxGain) {
    // std::clamp needs its lower bound not above the upper, so a maxGain under 1 counts as 1.
    const float hi = std::max(1.0f, maxGain);
    // NaN would pass through std::clamp; it and infinities become 1.
    auto c = [hi](float v) { return std::isfinite(v) ? std::clamp(v, 1.0f, hi) : 1.0f; };
    return {c(g.red), c(g.green), c(g.blue)};
}

std::optional<float> carriedOverIso(float meteredIso, double meteredSeconds, double fixedSeconds, float minISO,
                                    float maxISO) {
    // Written as a negation so that NaN is refused along with zero and negative durations.
    if (!(fixedSeconds > 0)) return std::nullopt;
    // ISO 100 metered at 1/30 s and carried to 1/60 s gives 200, the same exposure.
    const float i = meteredIso * static_cast<float>(meteredSeconds) / static_cast<float>(fixedSeconds);
    if (!std::isfinite(i) || i >= maxISO) return std::nullopt;
    if (i <= minISO) return minISO;
    return i;
}

}  // namespace vd::sliders
