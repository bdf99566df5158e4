// The arithmetic of the camera sliders: their geometry, the steps of the
// exposure-duration slider, the groups of the sliders segment, the white-
// balance gains the device takes, and the ISO that "+ISO" carries over to a
// fixed exposure duration. No views, no device.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vd::sliders {

// Vertical slider length: min(H - 75, 400), times 0.8 on a 667-point screen in portrait.
double cameraSliderLength(double height, int screenMaxLength, bool portrait);

struct SliderColumns {
    double leftX = 0, rightX = 0;
};
// Portrait: W/8 and 7W/8. Landscape: the preview-size button's centre x + 90 and the
// home button's centre x - 90.
SliderColumns cameraSliderColumns(double width, bool portrait, double wysiwygButtonCenterX,
                                  double homeButtonCenterX);

// The sliders segment: item width (50 when W > 375, else trunc(W x 0.8 / 6)) and centre y.
double slidersSegmentItemWidth(double width);
double slidersSegmentCenterY(double screenScale, bool portrait);

// The exposure-duration slider: position for an exposure of `seconds` and the
// duration (1 over the returned timescale) for a position.
float exposureDurationSliderPosition(double seconds);
std::int32_t exposureDurationTimescaleForPosition(float position);

enum class SliderKind { zoom, exposureBias, exposureDuration, exposureIso, whiteBalanceTemp, whiteBalanceTint, focus };
// The sliders of group `group` (0 "i" .. 3 "iv"; others none). On the photo-output path
// group "i" has no zoom; while the shutter angle fixes the duration, "ii" has no duration.
std::vector<SliderKind> slidersOfGroup(std::int32_t group, bool photoOutputPath, bool durationFixedByShutterAngle);

// The groups a reset of `group` resets, in order (4 "RA": all four; other values none).
std::vector<std::int32_t> groupsToReset(std::int32_t group);

// Gains brought into the device's range [1, maxGain] (a conversion may give a gain just
// under 1, which the device refuses).
struct Gains {
    float red = 1, green = 1, blue = 1;
};
Gains clampWhiteBalanceGains(Gains g, float maxGain);

// "+ISO": the metered ISO carried over to the fixed duration, I = iso x metered / fixed.
// Within (minISO, maxISO) it is I, at or below minISO it is minISO, at or above maxISO
// nothing (the exposure stays as metered).
std::optional<float> carriedOverIso(float meteredIso, double meteredSeconds, double fixedSeconds, float minISO,
                                    float maxISO);

}  // namespace vd::sliders
