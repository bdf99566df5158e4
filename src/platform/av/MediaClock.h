// The media clock of the capture layer: presentation times of camera frames
// and the host time the capture engine measures frame timing with. Tests
// switch it to a virtual clock that only moves when they advance it.
#pragma once

#include <cstdint>

namespace platform::av {

// A rational media time (value / timescale seconds), like a CMTime.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;  // 0: invalid

    bool isValid() const { return timescale > 0; }
    double seconds() const { return isValid() ? static_cast<double>(value) / timescale : 0.0; }
    static MediaTime fromSeconds(double s, std::int32_t timescale = 1000000000);
    bool operator==(const MediaTime&) const = default;
};

class MediaClock {
  public:
    // Seconds on the media clock (monotonic; virtual when switched on).
    static double now();
    static MediaTime nowTime();

    // Blocks the caller for `seconds` of media time: a real sleep, or on the
    // virtual clock a plain advance of the clock (nobody waits).
    static void sleepFor(double seconds);

    // Tests: the virtual clock, starting at `start` seconds.
    static void useVirtualClock(double start = 1000.0);
    static void useRealClock();
    static bool isVirtual();
    static void advance(double seconds);  // virtual clock only
    static void setNow(double seconds);   // virtual clock only
};

}  // namespace platform::av
