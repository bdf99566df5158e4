// Small helpers that the capture engine's run sources share.
#pragma once

#include "platform/av/MediaClock.h"

namespace vd::runner_detail {

inline double nowMedia() {
    return platform::av::MediaClock::now();
}

}  // namespace vd::runner_detail
