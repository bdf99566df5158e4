#include "platform/av/WhiteBalanceModel.h"

#include <algorithm>
#include <cmath>

namespace platform::av {

namespace {

struct Rgb {
    double r, g, b;
};

// Linear sRGB of the Planckian white at `t` kelvin, scaled so that green is 1.
Rgb planckianWhite(double t) {
    t = std::clamp(t, 1667.0, 25000.0);
    const double t2 = t * t, t3 = t2 * t;
    double x;
    if (t <= 4000.0)
        x = -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910;
    else
        x = -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    double y;
    if (t <= 2222.0)
        y = -1.1063814 * x * x * x - 1.34811020 * x * x + 2.18555832 * x - 0.20219683;
    else if (t <= 4000.0)
        y = -0.9549476 * x * x * x - 1.37418593 * x * x + 2.09137015 * x - 0.16748867;
    else
        y = 3.0817580 * x * x * x - 5.87338670 * x * x + 3.75112997 * x - 0.37001483;
    const double X = x / y, Y = 1.0, Z = (1.0 - x - y) / y;
    Rgb c{3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z, -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
          0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z};
    // Very warm whites leave the sRGB gamut in blue; keep every channel positive.
    c.r = std::max(c.r, 1e-3);
    c.b = std::max(c.b, 1e-3);
    return {c.r / c.g, 1.0, c.b / c.g};
}

// Gains relative to green for temperature `t` without tint.
Rgb rawGains(double t) {
    const Rgb w = planckianWhite(t);
    return {1.0 / w.r, 1.0, 1.0 / w.b};
}

}  // namespace

WhiteBalanceGains deviceWhiteBalanceGainsForTemperatureAndTintValues(TemperatureAndTint tt) {
    const double t = std::isfinite(tt.temperature) ? tt.temperature : kSceneTemperature;
    const double tint = std::isfinite(tt.tint) ? std::clamp(static_cast<double>(tt.tint), -999.0, 999.0) : 0.0;
    Rgb g = rawGains(t);
    g.g *= 1.0 - tint / 1000.0;
    const double m = std::min({g.r, g.g, g.b});
    return {static_cast<float>(g.r / m), static_cast<float>(g.g / m), static_cast<float>(g.b / m)};
}

TemperatureAndTint temperatureAndTintValuesForDeviceWhiteBalanceGains(WhiteBalanceGains in) {
    if (!(in.redGain > 0) || !(in.greenGain > 0) || !(in.blueGain > 0)) return {};
    // Red over blue falls as the temperature rises: bisect for it.
    const double want = static_cast<double>(in.redGain) / in.blueGain;
    double lo = 1667.0, hi = 25000.0;
    auto ratio = [](double t) {
        const Rgb g = rawGains(t);
        return g.r / g.b;
    };
    if (want <= ratio(lo)) hi = lo;
    else if (want >= ratio(hi)) lo = hi;
    for (int i = 0; i < 60 && hi - lo > 1e-3; ++i) {
        const double mid = 0.5 * (lo + hi);
        (ratio(mid) < want ? lo : hi) = mid;
    }
    const double t = 0.5 * (lo + hi);
    const Rgb g = rawGains(t);
    // Green over red without tint is g.g / g.r; the tint scaled it by 1 - tint/1000.
    const double greenOverRed = static_cast<double>(in.greenGain) / in.redGain;
    const double tint = 1000.0 * (1.0 - greenOverRed / (g.g / g.r));
    return {static_cast<float>(t), static_cast<float>(tint)};
}

WhiteBalanceGains sceneWhiteBalanceGains() {
    return deviceWhiteBalanceGainsForTemperatureAndTintValues({kSceneTemperature, 0.0f});
}

}  // namespace platform::av
