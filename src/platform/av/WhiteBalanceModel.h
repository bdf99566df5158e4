// Our model of the capture device's white-balance conversions (the stand-in
// for deviceWhiteBalanceGainsForTemperatureAndTintValues: and its inverse).
//
// A temperature T (kelvin) names the white of a Planckian radiator at T; its
// chromaticity (the Kim et al. cubic fit of the Planckian locus, 1667 K to
// 25000 K) goes to linear sRGB through the sRGB primaries (D65 white). The
// gains are the reciprocals of that white's red, green and blue; a tint t
// scales the green gain by 1 - t/1000; the three are then divided by the
// smallest so that it is 1. Temperatures are kept to [1667, 25000] and tints
// to [-999, 999].
#pragma once

#include "platform/av/CaptureDevice.h"

namespace platform::av {

struct TemperatureAndTint {
    float temperature = 5000.0f;
    float tint = 0.0f;
};

WhiteBalanceGains deviceWhiteBalanceGainsForTemperatureAndTintValues(TemperatureAndTint tt);
TemperatureAndTint temperatureAndTintValuesForDeviceWhiteBalanceGains(WhiteBalanceGains g);

// The scene the simulated camera looks at: lit at 5000 K, metered at 1/60 s and ISO 100.
inline constexpr float kSceneTemperature = 5000.0f;
inline constexpr double kSceneExposureDuration = 1.0 / 60.0;
inline constexpr float kSceneISO = 100.0f;
WhiteBalanceGains sceneWhiteBalanceGains();

}  // namespace platform::av
