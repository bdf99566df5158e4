// Small helpers that the capture engine's sources share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "capture/CaptureState.h"
#include "platform/foundation/UserDefaults.h"

namespace vd::engine_detail {

inline double dateOrNone(const platform::UserDefaults& d, const char* key) {
    auto v = d.objectForKey(key);
    if (v && v->date()) return v->date()->secondsSince1970;
    return kNoTime;
}

inline std::optional<double> msSince(double nowSeconds, double then) {
    if (!hasTime(then)) return std::nullopt;
    return (nowSeconds - then) * 1000.0;
}

inline std::int32_t clampToInt(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace vd::engine_detail
