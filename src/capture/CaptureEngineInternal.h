// Small helpers that the capture engine's sources share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "capture/CaptureState.h"
#include "common/SettingsCatalogue.h"

namespace vd::engine_detail {

// An absent key reads as kNoTime.
inline double dateOrNone(const Settings& d, const settings::DateKey& key) {
    auto v = d.get(key);
    return v ? v->secondsSince1970 : kNoTime;
}

// No stored time gives nullopt, not a huge interval: 12.5 against 12.0 is 500 ms.
inline std::optional<double> msSince(double nowSeconds, double then) {
    if (!hasTime(then)) return std::nullopt;
    return (nowSeconds - then) * 1000.0;
}

// Clamped before narrowing, so 3,000,000,000 becomes 2,147,483,647 instead of wrapping negative.
inline std::int32_t clampToInt(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace vd::engine_detail
